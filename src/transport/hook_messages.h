// What a hook module and the library exchange: a request over the pipe, and the command context that it announces.
#pragma once

#include <orvane/base.h>

#include <array>

namespace orvane {

// Names one message. The first word is the sender's process id.
using Mid = std::array<uint32_t, 3>;

struct PipeEventRequest {
    Mid mid;
    uint32_t reserved12;
    uint64_t completionEvent; // the two handles are valid in the sender's process
    uint64_t section;
    uint32_t contextOffset; // in the section
    uint32_t reserved36;
};
ORVANE_ASSERT_SIZE(PipeEventRequest, 40);
ORVANE_ASSERT_OFFSET(PipeEventRequest, completionEvent, 16);
ORVANE_ASSERT_OFFSET(PipeEventRequest, contextOffset, 32);

// All that ever goes back over the pipe: the event could not be taken.
struct PipeDropReply {
    Mid mid;
    uint32_t reserved12;
};
ORVANE_ASSERT_SIZE(PipeDropReply, 16);

enum class CommandStatus : uint32_t {
    Posted = 2,
    Copying = 3,
    Waiting = 4,
    Allow = 0x00050000,
    Block = 0x00050005,
};

// Packed, because the sender chooses where it lies. The data follows it.
#pragma pack(push, 1)
struct CommandContext {
    CommandStatus status;
    uint32_t mid[3];
    uint32_t reserved16;
    uint32_t dataLength;
    uint32_t reportOffset; // from the start of the context
    uint32_t reserved28;
    uint32_t replyTag;
    uint32_t reserved36;
    uint64_t replyValue;
    uint64_t reserved48;
};
#pragma pack(pop)
ORVANE_ASSERT_SIZE(CommandContext, 56);
ORVANE_ASSERT_OFFSET(CommandContext, dataLength, 20);
ORVANE_ASSERT_OFFSET(CommandContext, replyTag, 32);
ORVANE_ASSERT_OFFSET(CommandContext, replyValue, 40);

} // namespace orvane
