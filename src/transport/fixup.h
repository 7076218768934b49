// Turns the offsets in a report into pointers, in place, and decodes the parameters of an API report.
#pragma once

#include "foundation/status.h"

#include <orvane/event_report.h>

namespace orvane {

// An offset, count or length leads outside the report, or an array or parameter list lies over the report's own fields.
// The report is then partly rewritten and must not be delivered; its pEventAction is intact.
constexpr Status kReportOutOfBounds = QNCE_ERROR_EXCEPTION;

// Runs once, on a copy made by _DuplicateEventReport, and allocates nothing. A type without a rule answers
// QNCE_ERROR_INVALID_PARAMETER or QNCE_ERROR_NOT_SUPPORTED, and is delivered all the same.
Status FixupEventRecord(EventReport* report);

} // namespace orvane
