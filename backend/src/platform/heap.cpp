#include "platform/heap.h"

#include <malloc.h>

// A sanitizer build allocates with the sanitizer's own allocator: glibc's trim would walk heaps
// glibc never set up, and crashed doing so.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace velmora {

void release_free_heap() {
#ifndef VELMORA_SANITIZER_ALLOCATOR
  ::malloc_trim(0);
#endif
}

}  // namespace velmora
