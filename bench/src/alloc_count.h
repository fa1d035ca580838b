#pragma once
// Heap allocations counted by the replaced global operator new of the benchmark programs
// (alloc_hook.cpp is part of each program, never of a library).
//
// Thread-safety: any thread.

#include <atomic>
#include <cstdint>

namespace velmora::bench {

std::atomic<std::uint64_t>& allocation_counter();

inline std::uint64_t allocations() { return allocation_counter().load(std::memory_order_relaxed); }

}  // namespace velmora::bench
