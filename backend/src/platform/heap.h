#pragma once
// The process's heap as the operating system sees it.
//
// Thread-safety: any thread.

namespace velmora {

// Gives the heap's free pages back to the system. The allocator keeps memory freed in the middle
// of its heaps resident, so after a burst (a whole file on its way to the page, a line at a time
// and then a batch at a time) the program stayed tens of megabytes larger long after the lines
// had gone. Takes a few milliseconds on a large heap: for the end of a burst, not for every free.
// Does nothing in a sanitizer build, whose allocator is the sanitizer's.
void release_free_heap();

}  // namespace velmora
