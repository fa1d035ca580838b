#pragma once
// How long a test waits for an event that must come: an answer, a status, a line, an end. A wait
// ends on the event itself, so the bound only matters when it never comes: it is generous because
// the sanitizer build on a loaded two-core machine runs several times slower than on a quiet one.

#include <chrono>
#include <thread>

namespace velmora::testing {

inline constexpr std::chrono::seconds kEventBound{60};

// Polls `condition` every 10 ms for at most `bound`; true once it holds.
template <class F>
bool eventually(F condition, std::chrono::milliseconds bound = kEventBound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace velmora::testing
