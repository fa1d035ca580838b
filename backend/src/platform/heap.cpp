#include "platform/heap.h"

#include <malloc.h>

namespace velmora {

void release_free_heap() { ::malloc_trim(0); }

}  // namespace velmora
