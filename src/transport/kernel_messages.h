// The messages exchanged with the driver over the communication port and the LPC port.
#pragma once

#include "foundation/ntdll.h"

#include <orvane/commands.h>

namespace orvane {

// Where a message's report is. An address is readable in this process.
enum class ReportMemoryType : uint32_t {
    Inline = 1,
    Address = 2,
    OtherAddress = 3,
};

// The verdict as both replies carry it.
struct KernelVerdict {
    uint32_t status;        // 0 allow, kNtAccessDenied block
    uint32_t grantedAccess; // what is left of a blocked open of a process or thread
    uint32_t replied;       // 0 on the wire; set once the reply has gone out
};
ORVANE_ASSERT_SIZE(KernelVerdict, 12);

struct CommPortMessage {
    uint32_t replyLength; // FILTER_MESSAGE_HEADER
    uint32_t reserved4;
    uint64_t messageId;
    uint64_t reserved16;
    ReportMemoryType memoryType;
    uint8_t report[244]; // the report, or its address
};
ORVANE_ASSERT_SIZE(CommPortMessage, 272);
ORVANE_ASSERT_OFFSET(CommPortMessage, messageId, 8);
ORVANE_ASSERT_OFFSET(CommPortMessage, memoryType, 24);
ORVANE_ASSERT_OFFSET(CommPortMessage, report, 28);

struct CommPortReply {
    uint32_t status; // FILTER_REPLY_HEADER
    uint32_t reserved4;
    uint64_t messageId;
    uint32_t reserved16;
    KernelVerdict verdict;
    uint8_t reserved32[240];
};
ORVANE_ASSERT_SIZE(CommPortReply, 272);
ORVANE_ASSERT_OFFSET(CommPortReply, messageId, 8);
ORVANE_ASSERT_OFFSET(CommPortReply, verdict, 20);

// The driver answers with the file's bytes.
struct BackupReadMessage {
    char tag[4] = {'R', 'e', 'a', 'd'};
    BackupInfo info;
    uint32_t offsetHigh;
    uint32_t offsetLow;
    uint32_t length;
};
ORVANE_ASSERT_SIZE(BackupReadMessage, 32);
ORVANE_ASSERT_OFFSET(BackupReadMessage, offsetHigh, 20);

struct LpcRequestMessage {
    LpcMessageHeader header;
    uint32_t reserved40;
    ReportMemoryType memoryType;
    uint8_t report[464]; // the report, or its address
};
ORVANE_ASSERT_SIZE(LpcRequestMessage, 512);
ORVANE_ASSERT_OFFSET(LpcRequestMessage, memoryType, 44);
ORVANE_ASSERT_OFFSET(LpcRequestMessage, report, 48);

struct LpcReplyMessage {
    LpcMessageHeader header;
    KernelVerdict verdict;
    uint8_t reserved52[460];
};
ORVANE_ASSERT_SIZE(LpcReplyMessage, 512);
ORVANE_ASSERT_OFFSET(LpcReplyMessage, verdict, 40);

} // namespace orvane
