// Rewrites the library's copy of a report in place without trusting a number in it. All that the fix-up writes goes
// through here.
#pragma once

#include <orvane/event_report.h>

#include <cstring>

// Where a member of EventReport stands.
#define REPORT_FIELD(member) offsetof(EventReport, member)

namespace orvane {

// Places are counted in bytes from the start of the report. A "field" is a place that the library chose, within
// EventReport, which the copy always has room for. A "position" is one that the producer chose.
//
// A check that fails refuses the report for good, so the steps need not be tested one by one.
class ReportEditor {
public:
    explicit ReportEditor(EventReport& report) : m_report(report) {}

    [[nodiscard]] const EventReport& Report() const { return m_report; }
    [[nodiscard]] bool IsRefused() const { return m_refused; }
    void Refuse() { m_refused = true; }

    // Whether `size` bytes lie within the report, `offset` bytes behind `origin`. Require refuses the report when they
    // do not.
    [[nodiscard]] bool Fits(uint64_t origin, uint64_t offset, uint64_t size) const;
    bool Require(uint64_t origin, uint64_t offset, uint64_t size);

    // The same for an array or list that is walked, which must also stay clear of the header and of the fields used so
    // far: otherwise rewriting the one would undo what was checked of the other. Call it after the last use of a field.
    bool RequireBehindFields(uint64_t position, uint64_t size);

    template <typename T>
    T Read(size_t field)
    {
        NoteUse(field, sizeof(T));
        return Load<T>(field);
    }

    template <typename T>
    void Write(size_t field, T value)
    {
        NoteUse(field, sizeof(T));
        Store(field, value);
    }

    // These put a pointer to `size` bytes into a field. A reference counts its own low half from the data area, and
    // returns the position that it leads to.
    void Point(size_t field, uint64_t origin, uint64_t offset, uint64_t size = 0);
    void PointAtData(size_t field, uint64_t size = 0);
    uint64_t Reference(size_t field, uint64_t size = 0);
    void ReferenceOrNull(size_t field, bool present, uint64_t size = 0);

    // A reference whose bytes do not fit becomes null here, where Reference would refuse the report.
    void ReferenceIfFits(size_t field, uint64_t size);

    // These two are for positions that have been required.
    template <typename T>
    [[nodiscard]] T Load(uint64_t position) const
    {
        T value;
        std::memcpy(&value, Address(position), sizeof(value));
        return value;
    }
    void PointEntry(uint64_t position, uint64_t origin, uint64_t offset);

private:
    template <typename T>
    void Store(uint64_t position, T value)
    {
        std::memcpy(Address(position), &value, sizeof(value));
    }

    [[nodiscard]] uint8_t* Address(uint64_t position) const { return reinterpret_cast<uint8_t*>(&m_report) + position; }
    void NoteUse(size_t field, size_t size);

    EventReport& m_report;
    size_t m_fieldsEnd = REPORT_FIELD(Process); // where the header ends and every type's block starts
    bool m_refused = false;
};

} // namespace orvane
