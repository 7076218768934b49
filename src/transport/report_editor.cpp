#include "transport/report_editor.h"

#include <algorithm>

namespace orvane {

bool ReportEditor::Fits(uint64_t origin, uint64_t offset, uint64_t size) const
{
    // Any of the three may be as large as its type allows, so nothing is added up.
    const uint64_t length = m_report.ulLength;
    return origin <= length && offset <= length - origin && size <= length - origin - offset;
}

bool ReportEditor::Require(uint64_t origin, uint64_t offset, uint64_t size)
{
    if (!Fits(origin, offset, size)) {
        Refuse();
    }
    return !m_refused;
}

bool ReportEditor::RequireBehindFields(uint64_t position, uint64_t size)
{
    if (size != 0 && position < m_fieldsEnd) {
        Refuse();
    }
    return Require(position, 0, size);
}

void ReportEditor::Point(size_t field, uint64_t origin, uint64_t offset, uint64_t size)
{
    if (Require(origin, offset, size)) {
        Write(field, Address(origin + offset));
    }
}

void ReportEditor::PointAtData(size_t field, uint64_t size)
{
    Point(field, m_report.ulDataOffset, 0, size);
}

uint64_t ReportEditor::Reference(size_t field, uint64_t size)
{
    const uint64_t offset = Read<uint32_t>(field);
    Point(field, m_report.ulDataOffset, offset, size);
    return m_report.ulDataOffset + offset;
}

void ReportEditor::ReferenceOrNull(size_t field, bool present, uint64_t size)
{
    if (present) {
        Reference(field, size);
    } else {
        Write<uint64_t>(field, 0);
    }
}

void ReportEditor::ReferenceIfFits(size_t field, uint64_t size)
{
    ReferenceOrNull(field, Fits(m_report.ulDataOffset, Read<uint32_t>(field), size), size);
}

void ReportEditor::PointEntry(uint64_t position, uint64_t origin, uint64_t offset)
{
    if (Require(origin, offset, 0)) {
        Store(position, Address(origin + offset));
    }
}

void ReportEditor::NoteUse(size_t field, size_t size)
{
    // A field that a short report does not reach stands in the copy's padding, where it is in nobody's way.
    if (field < m_report.ulLength) {
        m_fieldsEnd = std::max(m_fieldsEnd, field + size);
    }
}

} // namespace orvane
