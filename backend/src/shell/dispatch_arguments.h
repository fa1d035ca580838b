#pragma once
// The arguments of the host script's dispatch functions for one queued event: {name, payload}
// for a JSON event, {id, text, count, marks} for a batch of lines. A batch's joined text is not
// copied into the arguments: they hold the batch itself, whose buffers go back to their pool
// once the arguments are released.
//
// Thread-safety: any thread; the arguments belong to their caller.

#include "shell/event_queue.h"

typedef struct _GVariant GVariant;

namespace velmora {

// A floating a{sv}; takes `event.lines` over.
GVariant* dispatch_arguments(QueuedEvent& event);

}  // namespace velmora
