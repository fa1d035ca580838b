#pragma once
// How long a test waits for an event that must come: an answer, a status, a line, an end. A wait
// ends on the event itself, so the bound only matters when it never comes: it is generous because
// the sanitizer build on a loaded two-core machine runs several times slower than on a quiet one.

#include <chrono>

namespace velmora::testing {

inline constexpr std::chrono::seconds kEventBound{60};

}  // namespace velmora::testing
