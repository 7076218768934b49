#include "transport/fixup.h"

#include "transport/api_fixup.h"
#include "transport/report_editor.h"

#include <algorithm>

namespace orvane {
namespace {

// Types that are valid, and whose blocks the fix-up declines.
constexpr bool IsUnsupportedType(uint32_t type)
{
    return type == 2 || type == 16 || type == 32 || type == 128;
}

constexpr uint64_t SizeOfText(uint32_t characters)
{
    return uint64_t{characters} * sizeof(wchar_t);
}

// A reference of the file block, which is present when the 32 bits at its gate are not 0.
struct FileRule {
    enum Form {
        KeptWhenAbsent,
        NullWhenAbsent,
        Path, // null when absent, and the gate is its length in characters
    };

    uint32_t operations; // a bit for each
    size_t field;
    size_t gate;
    Form form = KeptWhenAbsent;
};

// Operations from 31 on, which have no rules of their own, share the last bit.
constexpr uint32_t Operations(auto... operations)
{
    return ((1u << std::min<uint32_t>(operations, 31)) | ...);
}

constexpr uint32_t kEveryOperation = ~0u;

#define FILE_FIELD(member) REPORT_FIELD(File.member)

constexpr FileRule kFileRules[] = {
    {kEveryOperation, FILE_FIELD(pwszTargetPath), FILE_FIELD(ulTargetPathLength), FileRule::Path},
    {kEveryOperation, FILE_FIELD(pExtraData), FILE_FIELD(pExtraData), FileRule::NullWhenAbsent},
    {kEveryOperation, FILE_FIELD(Data.pData), FILE_FIELD(Data.ulLength)},
    {Operations(4), FILE_FIELD(Operation4.pFirst), FILE_FIELD(Operation4.ulFirstLength)},
    {Operations(4), FILE_FIELD(Operation4.pPair[0]), FILE_FIELD(Operation4.ulPairLength)},
    {Operations(4), FILE_FIELD(Operation4.pPair[1]), FILE_FIELD(Operation4.ulPairLength)},
    {Operations(4), FILE_FIELD(Operation4.pLast), FILE_FIELD(Operation4.ulLastLength)},
    {Operations(1, 4), FILE_FIELD(Create.pExtraData), FILE_FIELD(Create.pExtraData)},
    {Operations(1, 4), FILE_FIELD(Create.Data.pData), FILE_FIELD(Create.Data.ulLength)},
    {Operations(5, 7), FILE_FIELD(RenameOrDelete.pExtraData), FILE_FIELD(RenameOrDelete.pExtraData)},
    {Operations(5, 7), FILE_FIELD(RenameOrDelete.Data.pData), FILE_FIELD(RenameOrDelete.Data.ulLength)},
    {Operations(9, 10), FILE_FIELD(Security[0].pData), FILE_FIELD(Security[0].ulLength)},
    {Operations(9, 10), FILE_FIELD(Security[1].pData), FILE_FIELD(Security[1].ulLength)},
    {Operations(9, 10), FILE_FIELD(Security[2].pData), FILE_FIELD(Security[2].ulLength)},
    {Operations(9, 10), FILE_FIELD(Security[3].pData), FILE_FIELD(Security[3].ulLength)},
    {Operations(9, 10), FILE_FIELD(Security[4].pData), FILE_FIELD(Security[4].ulLength)},
    {Operations(18, 19), FILE_FIELD(pwszLinkName), FILE_FIELD(ulLinkNameLength), FileRule::Path},
    {Operations(20, 21), FILE_FIELD(ReparsePoint.Data.pData), FILE_FIELD(ReparsePoint.Data.ulLength),
     FileRule::NullWhenAbsent},
};

void FixupHeader(ReportEditor& editor)
{
    const uint64_t optionalSize = editor.Report().ullOptionalDataLength;
    editor.ReferenceOrNull(REPORT_FIELD(pOptionalData), optionalSize != 0, optionalSize);
    editor.Reference(REPORT_FIELD(pCommonData));
}

void FixupProcess(ReportEditor& editor)
{
    editor.PointAtData(REPORT_FIELD(Process.pProcessData));
    editor.Reference(REPORT_FIELD(Process.pExtraData));
}

void FixupRegistryEntries(ReportEditor& editor)
{
    const EventReport& report = editor.Report();
    const uint64_t size = uint64_t{report.Registry.ulEntryCount} * sizeof(RegistryEventEntry);
    const uint64_t entries = editor.Reference(REPORT_FIELD(Registry.pEntries));
    if (!editor.RequireBehindFields(entries, size)) {
        return;
    }

    for (uint64_t entry = entries; entry < entries + size; entry += sizeof(RegistryEventEntry)) {
        for (const size_t member : {offsetof(RegistryEventEntry, pFirst), offsetof(RegistryEventEntry, pSecond)}) {
            editor.PointEntry(entry + member, report.ulDataOffset, editor.Load<uint32_t>(entry + member));
        }
    }
}

// Only the access type that uses a reference vouches for its length. Any other may carry a stale one, which costs the
// reference but not the report.
void RegistryReference(ReportEditor& editor, size_t field, uint64_t size, uint32_t usedBy)
{
    if (editor.Report().Registry.ulAccessType == usedBy) {
        editor.Reference(field, size);
    } else {
        editor.ReferenceIfFits(field, size);
    }
}

void FixupRegistry(ReportEditor& editor)
{
    const RegistryEventBlock& block = editor.Report().Registry;
    editor.PointAtData(REPORT_FIELD(Registry.pwszKeyPath), SizeOfText(block.ulKeyPathLength));
    editor.Reference(REPORT_FIELD(Registry.pwszSubKeyPath));
    editor.Reference(REPORT_FIELD(Registry.pwszValueName));
    RegistryReference(editor, REPORT_FIELD(Registry.pValueData), block.ulValueDataSize, REGISTRY_ACCESS_SET_VALUE);
    RegistryReference(editor, REPORT_FIELD(Registry.pwszNewKeyName), SizeOfText(block.ulNewKeyNameLength),
                      REGISTRY_ACCESS_RENAME_KEY);

    if (block.ulAccessType == REGISTRY_ACCESS_WITH_ENTRIES) {
        FixupRegistryEntries(editor);
    } else if (block.ulAccessType == REGISTRY_ACCESS_WITH_DATA) {
        editor.Reference(REPORT_FIELD(Registry.pData));
    }
}

void FixupFile(ReportEditor& editor)
{
    const FileEventBlock& block = editor.Report().File;
    editor.PointAtData(FILE_FIELD(pwszFilePath), SizeOfText(block.ulFilePathLength));

    for (const FileRule& rule : kFileRules) {
        if ((rule.operations & Operations(block.ulOperation)) == 0) {
            continue;
        }
        const uint32_t gate = editor.Read<uint32_t>(rule.gate);
        if (gate != 0 || rule.form != FileRule::KeptWhenAbsent) {
            editor.ReferenceOrNull(rule.field, gate != 0, rule.form == FileRule::Path ? SizeOfText(gate) : 0);
        }
    }
}

void FixupApi(ReportEditor& editor)
{
    editor.PointAtData(REPORT_FIELD(Api.pszRoutineName));
    const uint64_t parameters = editor.Reference(REPORT_FIELD(Api.pParameters));

    const bool fromHookModule = (editor.Report().ulFlags & EVENT_FLAG_FROM_UMH) != 0;
    if (fromHookModule && editor.Read<uint32_t>(REPORT_FIELD(Api.pHookData[0])) != 0) {
        editor.Reference(REPORT_FIELD(Api.pHookData[0]));
        editor.Reference(REPORT_FIELD(Api.pHookData[1]));
        editor.Reference(REPORT_FIELD(Api.pHookData[2]));
    }
    _FixupBehaviorEventRecord(editor, parameters);
}

void FixupAmsi(ReportEditor& editor)
{
    if (editor.Report().Amsi.SubType != AMSI_SUBTYPE_SCAN) {
        return;
    }
    // Unlike other references, these hold offsets of 64 bits.
    for (const size_t field :
         {REPORT_FIELD(Amsi.pScanData0), REPORT_FIELD(Amsi.pScanData1), REPORT_FIELD(Amsi.pScanData2)}) {
        editor.Point(field, editor.Report().ulDataOffset, editor.Read<uint64_t>(field));
    }
}

Status FixupBlock(ReportEditor& editor)
{
    switch (const uint32_t type = editor.Report().ulEventType) {
    case EVENT_TYPE_PROCESS:
        FixupProcess(editor);
        return QNCE_SUCCESS;
    case EVENT_TYPE_REGISTRY:
        FixupRegistry(editor);
        return QNCE_SUCCESS;
    case EVENT_TYPE_FILE:
        FixupFile(editor);
        return QNCE_SUCCESS;
    case EVENT_TYPE_API:
        FixupApi(editor);
        return QNCE_SUCCESS;
    case EVENT_TYPE_AMSI:
        FixupAmsi(editor);
        return QNCE_SUCCESS;
    default:
        return IsUnsupportedType(type) ? QNCE_ERROR_NOT_SUPPORTED : QNCE_ERROR_INVALID_PARAMETER;
    }
}

} // namespace

Status FixupEventRecord(EventReport* report)
{
    if (!report) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (report->ulEventType == EVENT_TYPE_INTEGRATION) {
        return QNCE_SUCCESS;
    }

    ReportEditor editor(*report);
    FixupHeader(editor);
    const Status status = FixupBlock(editor);
    return editor.IsRefused() ? kReportOutOfBounds : status;
}

} // namespace orvane
