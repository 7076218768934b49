#include "tests/transport/report_samples.h"

#include <algorithm>
#include <functional>

namespace orvane::test {
namespace {

constexpr uint64_t kArgument0 = 0x1122334455667788;

// A producer owes nothing about the high half of a reference.
constexpr uint64_t kJunk = 0xBAADF00D00000000;

// Writes a report as a producer does, and notes what is to become of it. Bytes without a meaning are never 0.
class Writer {
public:
    Writer(uint32_t type, uint32_t dataOffset, bool present) : m_base(dataOffset), m_present(present)
    {
        m_sample.report.resize(m_base, 0xA5);
        Set(0, 35000000).Set(8, m_base).Set(12, type).Set(16, 0).Set(40, 3);
        Set(48, 0, 8).Set(56, 0, 8).Set(96, 0, 8).Set(104, 0, 8);
        Append(22); // the path or name
    }

    [[nodiscard]] bool Present() const { return m_present; }
    [[nodiscard]] uint32_t FieldsEnd() const { return static_cast<uint32_t>(m_fieldsEnd); }

    ReportSample Finish(std::string name)
    {
        Set(4, m_sample.report.size());
        m_sample.name = std::move(name);
        return m_sample;
    }

    Writer& Set(size_t at, uint64_t value, size_t width = 4)
    {
        std::memcpy(&m_sample.report.at(at + width - 1) - (width - 1), &value, width);
        return Use(at, width);
    }

    Writer& Header()
    {
        Set(112, 0, 8).RefOrNull(80);
        return (m_present ? Length(112, 1, 8) : *this).Ref(120);
    }

    Writer& DataStart(size_t at) { return Pointer(at, m_base); }
    Writer& Ref(size_t at) { return Offset(at, Append(10), m_base, 4); }
    Writer& WideRef(size_t at) { return Offset(at, Append(10), m_base, 8); }
    Writer& RefOrNull(size_t at) { return m_present ? Ref(at) : Set(at, kJunk | 6, 8).Becomes(at, 0, 8); }

    // The length of what the last pointer leads to.
    Writer& Length(size_t at, size_t unit, size_t width = 4)
    {
        const ReportSample::Change pointer = m_sample.changes.back();
        if (!pointer.isPointer) {
            return Set(at, 0, width);
        }
        if (!m_sample.numbers.empty() && m_sample.numbers.back().at == pointer.at) {
            m_sample.numbers.back().start += 4 * unit;
        }
        m_sample.numbers.push_back({at, width, pointer.value, unit, false});
        m_sample.extents.push_back({pointer.at, at, unit});
        return Set(at, 4, width);
    }

    // The last reference and its length belong to another operation, so they may be stale.
    Writer& Spare(bool isSpare)
    {
        const ReportSample::Extent& extent = m_sample.extents.back();
        for (ReportSample::Number& number : m_sample.numbers) {
            if (isSpare && (number.at == extent.pointer || number.at == extent.length)) {
                number.spare = extent.pointer;
            }
        }
        return *this;
    }

    Writer& IfNonZero(std::initializer_list<size_t> fields)
    {
        for (const size_t at : fields) {
            m_present ? Ref(at) : Set(at, kJunk, 8).Becomes(at, 0, 8);
        }
        return *this;
    }

    // The gate is no length that the library could check, so it may be anything.
    Writer& When(size_t at, size_t gate)
    {
        Set(gate, m_present ? 0x10000 : 0);
        return m_present ? Ref(at) : *this;
    }

    Writer& From448(size_t at)
    {
        Append(448);
        return m_present ? Offset(at, Append(10), 448, 4) : IfNonZero({at});
    }

    Writer& RegistryEntries()
    {
        const size_t count = m_present ? 3 : 0;
        const size_t entries = Append(count * 40);
        Offset(240, entries, m_base, 4, true).Count(232, count, entries, 40);
        for (size_t i = 0; i < count; ++i) {
            Ref(entries + i * 40 + 8).Ref(entries + i * 40 + 24);
        }
        return *this;
    }

    // Its entries are 32 bits that count from the array. An absent one has the count 0.
    Writer& OffsetArray(size_t countAt, size_t at, size_t tailAt)
    {
        if (!m_present) {
            return Set(countAt, 0).RefOrNull(at).RefOrNull(tailAt);
        }
        const size_t array = Array(countAt, at);
        return Offset(array, Append(6), array, 4).Offset(array + 16, Append(6), array, 4).Ref(tailAt);
    }

    // Its entries are 64 bits that count from the data area.
    Writer& PointerArray(size_t countAt, size_t at)
    {
        if (!m_present) {
            return Set(countAt, 0).IfNonZero({at});
        }
        const size_t array = Array(countAt, at);
        return WideRef(array).WideRef(array + 16);
    }

    // The entries that follow are appended one after the other.
    Writer& Parameters() { return Offset(208, Append(0), m_base, 4, true); }
    Writer& Num32(size_t at) { return Becomes(at, Entry(4), 4); }
    Writer& Num64(size_t at) { return Becomes(at, Entry(8), 8); }
    Writer& Arg0(size_t at, size_t width) { return Becomes(at, kArgument0, width); }
    Writer& Text(size_t at, size_t sizeAt) { return Block(at, sizeAt, m_present ? 14 : 2, 2); }
    Writer& Bytes(size_t at, size_t sizeAt) { return Block(at, sizeAt, m_present ? 7 : 0, 0); }

    Writer& Skipped64()
    {
        Entry(8);
        return *this;
    }

    Writer& Text0(size_t at, size_t sizeAt)
    {
        return m_present ? Text(at, sizeAt) : Set(Append(10) + 4, 0).Becomes(at, 0, 8).Becomes(sizeAt, 0, 4);
    }

private:
    size_t Append(size_t size)
    {
        const size_t position = m_sample.report.size();
        for (size_t i = position; i < position + size; ++i) {
            m_sample.report.push_back(static_cast<uint8_t>(1 + i % 251));
        }
        return position;
    }

    Writer& Use(size_t at, size_t width)
    {
        if (at < m_base) {
            m_fieldsEnd = std::max(m_fieldsEnd, at + width);
        }
        return *this;
    }

    Writer& Becomes(size_t at, uint64_t value, size_t width, bool isPointer = false)
    {
        m_sample.changes.push_back({at, width, value, isPointer});
        return Use(at, width);
    }

    Writer& Pointer(size_t at, size_t position) { return Becomes(at, position, 8, true); }

    Writer& Offset(size_t at, size_t position, size_t origin, size_t width, bool isWalked = false)
    {
        m_sample.numbers.push_back({at, width, origin, 1, isWalked});
        return Set(at, kJunk, 8).Set(at, position - origin, width).Pointer(at, position);
    }

    Writer& Count(size_t at, size_t count, size_t start, size_t unit)
    {
        m_sample.numbers.push_back({at, 4, start, unit, true});
        return Set(at, count);
    }

    // Three entries, of which the second is 0.
    size_t Array(size_t countAt, size_t at)
    {
        const size_t array = Append(24);
        Offset(at, array, m_base, 4, true).Count(countAt, 3, array, 8).Set(array + 8, 0, 8);
        return array;
    }

    uint64_t Entry(size_t width)
    {
        const size_t value = Append(4 + width) + 4;
        return width == 4 ? sim::Peek<uint32_t>(m_sample.report, value) : sim::Peek<uint64_t>(m_sample.report, value);
    }

    Writer& Block(size_t at, size_t sizeAt, size_t size, size_t zero)
    {
        const size_t start = Append(8 + size) + 8;
        m_sample.extents.push_back({at, sizeAt, 1});
        return Count(start - 4, size, start, 1).Pointer(at, start).Becomes(sizeAt, size - zero, 4);
    }

    ReportSample m_sample;
    uint32_t m_base;
    bool m_present;
    size_t m_fieldsEnd = 0;
};

struct Rule {
    std::vector<uint32_t> selectors;
    void (*write)(Writer& w);
};

// clang-format off
const Rule kRegistryRules[] = {
    {{0, 15, 17, 19, 21, 23, 29, 32}, [](Writer&) {}},
    {{30}, [](Writer& w) { w.RegistryEntries(); }},
    {{31}, [](Writer& w) { w.Ref(232); }},
};

const Rule kFileRules[] = {
    {{1}, [](Writer& w) { w.When(376, 376).When(392, 400); }},
    {{4}, [](Writer& w) { w.When(312, 300).When(320, 304).When(328, 304).When(336, 308).When(376, 376).When(392, 400); }},
    {{5, 7}, [](Writer& w) { w.When(368, 368).When(384, 392); }},
    {{9, 10}, [](Writer& w) { w.When(368, 376).When(384, 392).When(400, 408).When(432, 440).When(416, 424); }},
    {{18, 19}, [](Writer& w) { w.RefOrNull(368).Length(376, 2); }},
    {{20, 21}, [](Writer& w) { w.RefOrNull(376).Set(384, w.Present() ? 0x10000 : 0); }},
    {{0, 2, 3, 6, 8, 11, 16, 17, 22, 31, 33, 36, 0xFFFFFFFF}, [](Writer&) {}},
};

const Rule kApiRules[] = {
    {{1, 37, 0, 41, 43, 88, 91, 94, 95, 96, 101, 258, 0xFFFFFFFF}, [](Writer&) {}},
    {{2, 11, 12, 27}, [](Writer& w) { w.Num32(224).Text(232, 240); }},
    {{3}, [](Writer& w) { w.Num64(224).Num32(232); }},
    {{4}, [](Writer& w) { w.Num64(224).Num64(232).Arg0(240, 4); }},
    {{5, 6}, [](Writer& w) { w.Arg0(224, 8).Skipped64().Num64(232); }},
    {{7}, [](Writer& w) { w.Arg0(232, 8).Num32(240).Num64(224); }},
    {{8}, [](Writer& w) { w.Arg0(232, 8).Num32(240).Num64(224).From448(256); }},
    {{9, 10, 15, 16, 17, 21, 25, 26, 28, 33}, [](Writer& w) { w.Text(224, 232); }},
    {{13}, [](Writer& w) { w.Num32(224).Num32(228).Text(232, 240); }},
    {{14, 20}, [](Writer& w) { w.Num64(224).Num64(232); }},
    {{18}, [](Writer& w) { w.Num32(224).Bytes(232, 228); }},
    {{19}, [](Writer& w) { w.Num32(224).Num32(228).Num32(232).Num32(236); }},
    {{22}, [](Writer& w) { w.Text(224, 232).Text(240, 248).Num32(252); }},
    {{23}, [](Writer& w) { w.Text0(232, 240).Text0(272, 280).IfNonZero({248, 288, 304}); }},
    {{23}, [](Writer& w) { w.Text0(232, 240).Text(272, 280).IfNonZero({248, 288, 304}); }},
    {{24}, [](Writer& w) { w.IfNonZero({256, 272, 288}); }},
    {{29, 30, 31, 32}, [](Writer& w) { w.Num64(224).Num64(232).Num32(240); }},
    {{34, 56, 92}, [](Writer& w) { w.IfNonZero({224}); }},
    {{35, 42, 69, 70, 71, 72, 75, 78, 79, 80, 81, 82, 83, 97}, [](Writer& w) { w.IfNonZero({232}); }},
    {{36}, [](Writer& w) { w.Set(240, 1).IfNonZero({248}); }},
    {{36}, [](Writer& w) { w.Set(240, 6).OffsetArray(248, 256, 264); }},
    {{36}, [](Writer& w) { w.Set(240, 2); }},
    {{38}, [](Writer& w) { w.OffsetArray(240, 248, 256); }},
    {{39, 66, 67, 87}, [](Writer& w) { w.IfNonZero({240}); }},
    {{40, 68}, [](Writer& w) { w.IfNonZero({248}); }},
    {{44, 45, 46, 47, 49, 52, 61, 90}, [](Writer& w) { w.IfNonZero({224, 240}); }},
    {{48, 50, 51}, [](Writer& w) { w.IfNonZero({224, 240, 256}); }},
    {{53, 54, 55, 57, 58, 59, 60}, [](Writer& w) { w.IfNonZero({224, 232, 240}); }},
    {{62, 63}, [](Writer& w) { w.IfNonZero({232, 248, 272, 288}); }},
    {{64, 65}, [](Writer& w) { w.IfNonZero({232, 248, 264, 280}); }},
    {{73, 74, 76, 77, 84, 86, 89}, [](Writer& w) { w.IfNonZero({232, 248}); }},
    {{85}, [](Writer& w) { w.IfNonZero({240, 224}); }},
    {{93}, [](Writer& w) { w.IfNonZero({240, 248}).PointerArray(224, 232); }},
    {{98}, [](Writer& w) { w.IfNonZero({248, 272}).PointerArray(260, 264); }},
    {{99}, [](Writer& w) { w.IfNonZero({240, 256}); }},
    {{100}, [](Writer& w) { w.Bytes(288, 296); }},
};
// clang-format on

void WriteRegistry(Writer& w, uint32_t accessType)
{
    w.Set(184, accessType).DataStart(144).Length(192, 2).Ref(152).Ref(160);
    w.Ref(168).Length(188, 1).Spare(accessType != 15).Ref(216).Length(224, 2).Spare(accessType != 21);
}

void WriteFile(Writer& w, uint32_t operation)
{
    w.Set(168, operation).DataStart(144).Length(172, 2).RefOrNull(240).Length(236, 2).When(352, 360).IfNonZero({344});
}

void WriteApi(Writer& w, uint32_t code)
{
    w.Set(216, code).Set(176, 0).Set(184, kArgument0, 8).DataStart(144).Parameters();
}

void WriteHookApi(Writer& w, uint32_t code)
{
    w.Set(40, 0x43).Set(336, 0);
    if (w.Present()) {
        w.Ref(344).Ref(336).Ref(352);
    }
    WriteApi(w, code);
}

ReportSample MakeSample(SampleShape shape, uint32_t type, std::string name, const std::function<void(Writer&)>& write)
{
    const auto writeAt = [&](uint32_t dataOffset) {
        Writer writer(type, dataOffset, shape != SampleShape::Bare);
        write(type == 32768 ? writer : writer.Header());
        return writer;
    };

    Writer roomy = writeAt(472);
    if (shape == SampleShape::Roomy || shape == SampleShape::Bare) {
        return roomy.Finish(std::move(name));
    }
    return writeAt(roomy.FieldsEnd() + (shape == SampleShape::Crooked ? 1 : 0)).Finish(std::move(name));
}

} // namespace

std::vector<ReportSample> ReportSamples(SampleShape shape)
{
    std::vector<ReportSample> samples;
    const auto add = [&](uint32_t type, std::string name, const std::function<void(Writer&)>& write) {
        samples.push_back(MakeSample(shape, type, std::move(name), write));
    };
    const auto addRules = [&](uint32_t type, const char* name, auto writeBlock, std::span<const Rule> rules) {
        for (const Rule& rule : rules) {
            for (const uint32_t selector : rule.selectors) {
                add(type, name + std::to_string(selector), [&](Writer& w) {
                    writeBlock(w, selector);
                    rule.write(w);
                });
            }
        }
    };

    addRules(4, "registry access ", WriteRegistry, kRegistryRules);
    addRules(8, "file operation ", WriteFile, kFileRules);
    addRules(64, "driver's API ", WriteApi, kApiRules);
    addRules(64, "hook module's API ", WriteHookApi, kApiRules);
    for (const uint32_t operation : {8, 9, 14, 16}) {
        add(1, "process", [&](Writer& w) { w.Set(168, operation).DataStart(152).Ref(240); });
    }
    add(16384, "AMSI scan", [](Writer& w) { w.Set(144, 0).WideRef(148).WideRef(164).WideRef(204); });
    add(16384, "AMSI close", [](Writer& w) { w.Set(144, 1); });
    add(32768, "integration",
        [](Writer& w) { w.Set(144, 25).Set(148, 1).Set(152, 0).Set(164, 1, 8).Set(188, 0).Set(192, 22); });
    for (const uint32_t type : {0u, 2u, 3u, 16u, 32u, 128u, 256u, 512u, 1024u, 2048u, 4096u, 8192u, 0x80000000u}) {
        add(type, "type " + std::to_string(type), [](Writer&) {});
    }
    return samples;
}

std::vector<ReportSample> ReportSamplesOfEveryShape()
{
    std::vector<ReportSample> samples;
    for (const auto shape : {SampleShape::Roomy, SampleShape::Bare, SampleShape::Tight, SampleShape::Crooked}) {
        for (ReportSample& sample : ReportSamples(shape)) {
            sample.name += " in shape " + std::to_string(static_cast<int>(shape));
            samples.push_back(std::move(sample));
        }
    }
    return samples;
}

sim::Bytes DamagedReports::Next()
{
    // Most of the samples are API reports, so every other choice is made among the rest.
    const bool mayBeApi = Below(2) == 0;
    do {
        m_current = Below(m_samples.size());
    } while (!mayBeApi && sim::Peek<uint32_t>(Original().report, 12) == 64);

    sim::Bytes report = Original().report;
    for (size_t count = 1 + Below(3); count != 0; --count) {
        Damage(report);
    }
    sim::Poke(report, 0, uint32_t{35000000});
    sim::Poke(report, 4, static_cast<uint32_t>(report.size()));
    return report;
}

uint64_t DamagedReports::AwkwardNumber(const sim::Bytes& report)
{
    const uint64_t dataOffset = sim::Peek<uint32_t>(report, 8);
    const uint64_t edges[] = {0,          report.size(), report.size() - dataOffset, 88 - dataOffset, 1ull << 29,
                              1ull << 31, 1ull << 32,    (1ull << 32) / 40,          1ull << 63};
    return Below(2) == 0 ? Below(report.size()) : edges[Below(std::size(edges))] + Below(9) - 4;
}

void DamagedReports::Damage(sim::Bytes& report)
{
    const auto overwrite = [&](size_t at, size_t width) {
        const uint64_t value = AwkwardNumber(report);
        if (at + width <= report.size()) {
            std::memcpy(&report[at], &value, width);
        }
    };

    const std::vector<ReportSample::Number>& numbers = Original().numbers;
    switch (Below(6)) {
    case 0:
        report.resize(128 + Below(report.size() - 127));
        break;
    case 1:
        overwrite(Below(report.size() / 4) * 4, Below(2) == 0 ? 4 : 8);
        break;
    case 2: {
        // The data area slides towards the header, and takes the arrays and lists with it. What they then lie over is
        // made small, or a wild offset would have the report refused before the overlap could do harm.
        const auto dataOffset = sim::Peek<uint32_t>(report, 8);
        sim::Poke(report, 8, static_cast<uint32_t>(Below(uint64_t{dataOffset} + 1)));
        for (size_t at = 128; at + 4 <= report.size(); at += 4) {
            if (sim::Peek<uint32_t>(report, at) > 0xFFFF) {
                sim::Poke(report, at, static_cast<uint32_t>(Below(2) * Below(16)));
            }
        }
        break;
    }
    case 3:
        overwrite(8, 4);
        break;
    default:
        if (!numbers.empty()) {
            const ReportSample::Number& number = numbers[Below(numbers.size())];
            overwrite(number.at, number.width);
        }
    }
}

} // namespace orvane::test
