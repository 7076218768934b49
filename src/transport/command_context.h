// Access to a command context. It lies in a section of the sender's making, so any byte of it may change at any moment
// and any page of it may fault.
#pragma once

#include "transport/event_action.h"

#include <optional>

namespace orvane {

// No context can be opened before this has succeeded.
[[nodiscard]] bool BindNtMapViewOfSection();

struct CommandContextView {
    UniqueView view;
    CommandContext* context; // to be touched only inside Guarded
    size_t size;             // of the header and the data, as the sender gave it once; it lies within the view
};

std::optional<CommandContextView> _OpenCommandContextSharedMemory(const SharedMemDescriptor& descriptor);

enum class Migration {
    Moved,
    Refused,
    Faulted,
};

// Moves the status word on, provided that the context still belongs to this message and is in the expected state.
Migration _CommandStatusMigrate(const CommandContextView& view, const Mid& mid, CommandStatus expected,
                                CommandStatus next);

// Null unless a whole report lies within the context.
HeapPtr<EventReport> CopyContextReport(const CommandContextView& view);

// False when the client's record or the context faults.
bool WriteReplyExtension(const CommandContextView& view, const ReplyExtension& extension);

} // namespace orvane
