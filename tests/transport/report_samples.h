// An honest report of every type, operation and ApiCode, each with what the fix-up must make of it; and ways to damage
// them. The offsets are the producers' own, and owe nothing to the library's structures.
#pragma once

#include "sim/bytes.h"

#include <random>
#include <string>

namespace orvane::test {

struct ReportSample {
    // A field or an entry that the fix-up writes.
    struct Change {
        size_t at;
        size_t width;
        uint64_t value;
        bool isPointer; // the value then counts from the start of the report
    };

    // An offset, count or length: it leads to byte `start + value * unit` of the report.
    struct Number {
        size_t at;
        size_t width;
        size_t start;
        size_t unit;
        bool isWalked;    // another value makes the fix-up read other bytes, which may be wrong in turn
        size_t spare = 0; // when not 0: a value that leads too far makes the reference there null, and keeps the report
    };

    // A pointer in the fixed-up report, and the field that tells a client how much to read there.
    struct Extent {
        size_t pointer;
        size_t length;
        size_t unit;
    };

    std::string name;
    sim::Bytes report;
    std::vector<Change> changes;
    std::vector<Number> numbers;
    std::vector<Extent> extents;
};

enum class SampleShape {
    Roomy,   // every reference is present, and the data area starts some way behind the largest block
    Bare,    // whatever may be absent is
    Tight,   // the data area starts right behind the last field in use
    Crooked, // and here one byte later
};

std::vector<ReportSample> ReportSamples(SampleShape shape);
std::vector<ReportSample> ReportSamplesOfEveryShape();

// An endless series of samples with a few things wrong in each. Their version is right and their ulLength is true, so
// each passes the transport and reaches the fix-up.
class DamagedReports {
public:
    DamagedReports(std::vector<ReportSample> samples, uint32_t seed) : m_random(seed), m_samples(std::move(samples)) {}

    sim::Bytes Next();

    // What the last report was made from.
    [[nodiscard]] const ReportSample& Original() const { return m_samples[m_current]; }

private:
    size_t Below(size_t limit) { return m_random() % limit; }
    uint64_t AwkwardNumber(const sim::Bytes& report);
    void Damage(sim::Bytes& report);

    std::mt19937_64 m_random;
    std::vector<ReportSample> m_samples;
    size_t m_current = 0;
};

} // namespace orvane::test
