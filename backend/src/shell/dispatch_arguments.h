#pragma once
// The arguments of the host script's dispatch functions for one queued event: {name, payload}
// for a JSON event, {id, text, count, marks, wide, wideAt} for a batch of lines. A batch's joined
// text is not copied into the arguments: they hold the batch itself, whose buffers go back to
// their pool once the arguments are released. Lines the page must hold at two bytes per character
// ("wide": one above U+00FF) cross apart from the others, in `wide` with their indices in
// `wideAt`, their places in `text` left empty, so that they do not double the others' memory.
//
// Thread-safety: any thread; the arguments belong to their caller.

#include "shell/event_queue.h"

typedef struct _GVariant GVariant;

namespace velmora {

// A floating a{sv}; takes `event.lines` over.
GVariant* dispatch_arguments(QueuedEvent& event);

}  // namespace velmora
