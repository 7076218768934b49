#include "transport/api_fixup.h"

#include <array>

namespace orvane {
namespace {

// Walks a packed list whose entries are a tag, which says nothing that the code does not, and a value.
class ParameterList {
public:
    struct Block {
        uint64_t position;
        uint32_t size;
    };

    ParameterList(ReportEditor& editor, uint64_t position) : m_editor(editor), m_position(position) {}

    [[nodiscard]] uint64_t Position() const { return m_position; }

    // 0 once the report is refused.
    template <typename T>
    T TakeNumber()
    {
        const uint64_t value = m_position + kTagSize;
        return Skip(kTagSize + sizeof(T)) ? m_editor.Load<T>(value) : 0;
    }

    Block TakeBlock()
    {
        const auto size = TakeNumber<uint32_t>();
        const Block block = {m_position, size};
        Skip(size);
        return block;
    }

    bool Skip(uint64_t size)
    {
        m_position += size;
        return m_editor.Require(m_position, 0, 0);
    }

private:
    static constexpr size_t kTagSize = sizeof(uint32_t);

    ReportEditor& m_editor;
    uint64_t m_position;
};

enum class Action : uint8_t {
    None,

    // These take the next entry of the parameter list.
    Number32,
    Number64,
    SkipNumber64,
    Text,
    TextOrNone,
    Bytes, // with the field for their size

    Argument32,
    Argument64,
    Reference,
    FixedBaseReference,
    PointerArray, // with the field of its count
    OffsetArray,
    DataOrOffsetArray,
};

struct Step {
    Action action;
    size_t field;
    size_t otherField;
};

// Both arrays are filled up with zeros. A step that rewrites an array comes last.
struct Rule {
    uint8_t codes[14];
    Step steps[5];
};

#define ARG(member) REPORT_FIELD(Api.Arguments.member)

constexpr Step Ref(size_t index)
{
    return {Action::Reference, ARG(References) + index * sizeof(void*)};
}

using enum Action;

// clang-format off
constexpr Rule kRules[] = {
    {{2, 11, 12, 27},   {{Number32, ARG(Code2.ulNumber)}, {Text, ARG(Code2.Text)}}},
    {{3},               {{Number64, ARG(Code3.ullFirst)}, {Number32, ARG(Code3.ulSecond)}}},
    {{4},               {{Number64, ARG(Code4.ullFirst)}, {Number64, ARG(Code4.ullSecond)},
                         {Argument32, ARG(Code4.ulThird)}}},
    {{5, 6},            {{Argument64, ARG(Code4.ullFirst)}, {SkipNumber64}, {Number64, ARG(Code4.ullSecond)}}},
    {{7},               {{Argument64, ARG(Code4.ullSecond)}, {Number32, ARG(Code4.ulThird)},
                         {Number64, ARG(Code4.ullFirst)}}},
    {{8},               {{Argument64, ARG(Code4.ullSecond)}, {Number32, ARG(Code4.ulThird)},
                         {Number64, ARG(Code4.ullFirst)}, {FixedBaseReference, ARG(References[4])}}},
    {{9, 10, 15, 16, 17, 21, 25, 26, 28, 33},
                        {{Text, ARG(Code9.Text)}}},
    {{13},              {{Number32, ARG(Code13.ulFirst)}, {Number32, ARG(Code13.ulSecond)}, {Text, ARG(Code13.Text)}}},
    {{14, 20},          {{Number64, ARG(Code4.ullFirst)}, {Number64, ARG(Code4.ullSecond)}}},
    {{18},              {{Number32, ARG(Code18.ulNumber)}, {Bytes, ARG(Code18.pBytes), ARG(Code18.ulSize)}}},
    {{19},              {{Number32, ARG(Code19.ulNumbers[0])}, {Number32, ARG(Code19.ulNumbers[1])},
                         {Number32, ARG(Code19.ulNumbers[2])}, {Number32, ARG(Code19.ulNumbers[3])}}},
    {{22},              {{Text, ARG(Code22.First)}, {Text, ARG(Code22.Second)}, {Number32, ARG(Code22.ulNumber)}}},
    {{23},              {{TextOrNone, ARG(Code23.First)}, {TextOrNone, ARG(Code23.Second)}, Ref(3), Ref(8), Ref(10)}},
    {{29, 30, 31, 32},  {{Number64, ARG(Code4.ullFirst)}, {Number64, ARG(Code4.ullSecond)},
                         {Number32, ARG(Code4.ulThird)}}},
    {{100},             {{Bytes, ARG(Code100.pBytes), ARG(Code100.ulSize)}}},

    {{36},              {{DataOrOffsetArray}}},
    {{38},              {{OffsetArray, ARG(Code38.Array)}}},
    {{93},              {Ref(2), Ref(3), {PointerArray, ARG(Code93.ppEntries), ARG(Code93.ulCount)}}},
    {{98},              {Ref(3), Ref(6), {PointerArray, ARG(Code98.ppEntries), ARG(Code98.ulCount)}}},

    {{24},                                                      {Ref(4), Ref(6), Ref(8)}},
    {{34, 56, 92},                                              {Ref(0)}},
    {{35, 42, 69, 70, 71, 72, 75, 78, 79, 80, 81, 82, 83, 97},  {Ref(1)}},
    {{39, 66, 67, 87},                                          {Ref(2)}},
    {{40, 68},                                                  {Ref(3)}},
    {{44, 45, 46, 47, 49, 52, 61, 85, 90},                      {Ref(0), Ref(2)}},
    {{48, 50, 51},                                              {Ref(0), Ref(2), Ref(4)}},
    {{53, 54, 55, 57, 58, 59, 60},                              {Ref(0), Ref(1), Ref(2)}},
    {{62, 63},                                                  {Ref(1), Ref(3), Ref(6), Ref(8)}},
    {{64, 65},                                                  {Ref(1), Ref(3), Ref(5), Ref(7)}},
    {{73, 74, 76, 77, 84, 86, 89},                              {Ref(1), Ref(3)}},
    {{99},                                                      {Ref(2), Ref(4)}},
};
// clang-format on

constexpr size_t kLastApiCode = 100;

constexpr auto kRuleByCode = [] {
    std::array<const Rule*, kLastApiCode + 1> byCode = {};
    for (const Rule& rule : kRules) {
        for (const uint8_t code : rule.codes) {
            byCode[code] = code != 0 ? &rule : nullptr;
        }
    }
    return byCode;
}();

void DecodeText(ReportEditor& editor, ParameterList& list, size_t field, bool mayBeAbsent)
{
    const size_t sizeField = field + offsetof(ApiText, ulSize);
    const auto [position, size] = list.TakeBlock();
    if (size >= sizeof(wchar_t)) {
        editor.Point(field, position, 0);
        editor.Write<uint32_t>(sizeField, size - sizeof(wchar_t));
    } else if (size == 0 && mayBeAbsent) {
        // The place of the terminating zero is there all the same.
        list.Skip(sizeof(wchar_t));
        editor.Write<uint64_t>(field, 0);
        editor.Write<uint32_t>(sizeField, 0);
    } else {
        // Taking the zero off would wrap the size around to 4 GB.
        editor.Refuse();
    }
}

void DecodeBytes(ReportEditor& editor, ParameterList& list, size_t field, size_t sizeField)
{
    const auto [position, size] = list.TakeBlock();
    editor.Point(field, position, 0);
    editor.Write(sizeField, size);
}

void FixupReference(ReportEditor& editor, size_t field, uint64_t origin)
{
    if (const auto offset = editor.Read<uint32_t>(field)) {
        editor.Point(field, origin, offset);
    } else {
        editor.Write<uint64_t>(field, 0);
    }
}

// Each entry that is not 0 holds an Offset from the origin.
template <typename Offset>
void FixupEntries(ReportEditor& editor, uint64_t array, uint32_t count, uint64_t origin)
{
    const uint64_t size = count * sizeof(uint64_t);
    if (!editor.RequireBehindFields(array, size)) {
        return;
    }
    for (uint64_t entry = array; entry < array + size; entry += sizeof(uint64_t)) {
        if (const auto value = editor.Load<uint64_t>(entry)) {
            editor.PointEntry(entry, origin, static_cast<Offset>(value));
        }
    }
}

void FixupPointerArray(ReportEditor& editor, size_t field, size_t countField)
{
    const auto count = editor.Read<uint32_t>(countField);
    if (editor.Read<uint32_t>(field) != 0) {
        FixupEntries<uint64_t>(editor, editor.Reference(field), count, editor.Report().ulDataOffset);
    } else if (count == 0) {
        editor.Write<uint64_t>(field, 0);
    } else {
        editor.Refuse();
    }
}

void FixupOffsetArray(ReportEditor& editor, size_t field, bool mayStartTheData)
{
    const size_t entriesField = field + offsetof(ApiOffsetArray, ppEntries);
    const auto count = editor.Read<uint32_t>(field + offsetof(ApiOffsetArray, ulCount));
    const bool present = count != 0 && (mayStartTheData || editor.Read<uint32_t>(entriesField) != 0);

    editor.ReferenceOrNull(field + offsetof(ApiOffsetArray, pData), present);
    if (present) {
        const uint64_t array = editor.Reference(entriesField);
        FixupEntries<uint32_t>(editor, array, count, array);
    } else {
        editor.Write<uint64_t>(entriesField, 0);
    }
}

void FixupDataOrOffsetArray(ReportEditor& editor)
{
    const auto kind = editor.Read<uint32_t>(ARG(Code36.ulKind));
    if (kind == API_CODE36_KIND_DATA) {
        FixupReference(editor, ARG(Code36.pData), editor.Report().ulDataOffset);
    } else if (kind == API_CODE36_KIND_ARRAY) {
        FixupOffsetArray(editor, ARG(Code36.Array), true);
    }
}

void Apply(const Step& step, ReportEditor& editor, ParameterList& list)
{
    const EventReport& report = editor.Report();
    switch (step.action) {
    case None:
        return;
    case Number32:
        return editor.Write(step.field, list.TakeNumber<uint32_t>());
    case Number64:
        return editor.Write(step.field, list.TakeNumber<uint64_t>());
    case SkipNumber64:
        list.TakeNumber<uint64_t>();
        return;
    case Text:
    case TextOrNone:
        return DecodeText(editor, list, step.field, step.action == TextOrNone);
    case Bytes:
        return DecodeBytes(editor, list, step.field, step.otherField);
    case Argument32:
        return editor.Write(step.field, static_cast<uint32_t>(report.Api.ullArgument0));
    case Argument64:
        return editor.Write(step.field, report.Api.ullArgument0);
    case Reference:
        return FixupReference(editor, step.field, report.ulDataOffset);
    case FixedBaseReference:
        // This one counts from the end of EventReport, wherever the data area starts.
        return FixupReference(editor, step.field, sizeof(EventReport));
    case PointerArray:
        return FixupPointerArray(editor, step.field, step.otherField);
    case OffsetArray:
        return FixupOffsetArray(editor, step.field, false);
    case DataOrOffsetArray:
        return FixupDataOrOffsetArray(editor);
    }
}

} // namespace

void _FixupBehaviorEventRecord(ReportEditor& editor, uint64_t parameters)
{
    const uint32_t code = editor.Report().Api.ApiCode;
    const Rule* rule = code <= kLastApiCode ? kRuleByCode[code] : nullptr;
    if (!rule) {
        return;
    }

    ParameterList list(editor, parameters);
    for (const Step& step : rule->steps) {
        Apply(step, editor, list);
    }
    editor.RequireBehindFields(parameters, list.Position() - parameters);
}

} // namespace orvane
