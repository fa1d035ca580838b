#pragma once
// The version grammar of releases and the test whether a release is newer than this program.
//
// Thread-safety: pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace velmora {

struct VersionTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// "x.y.z" after trimming Unicode white space and every leading lower-case "v"; a "-pre" or
// "+build" suffix plays no part. Each part is ASCII digits fitting 64 bits. Nothing otherwise.
std::optional<VersionTriple> parse_version(std::string_view text);

// Whether `latest` is newer than `current`, comparing the numbers only; equal is not newer.
// "Not a version: <text>" when either does not parse (`latest` is tried first).
Result<bool> is_update_available(std::string_view latest, std::string_view current);

}  // namespace velmora
