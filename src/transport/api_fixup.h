// The fix-up of an API report's argument area, whose layout depends on the report's ApiCode.
#pragma once

#include "transport/report_editor.h"

namespace orvane {

// Takes the position of the serialised parameter list. A code without a rule changes nothing.
void _FixupBehaviorEventRecord(ReportEditor& editor, uint64_t parameters);

} // namespace orvane
