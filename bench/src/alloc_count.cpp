/*
 * Keeps the program's one allocation count in a function-local static, ready for allocations made
 * during start-up.
 */
#include "alloc_count.h"

namespace velmora::bench {

std::atomic<std::uint64_t>& allocation_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

}  // namespace velmora::bench
