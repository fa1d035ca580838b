#pragma once
// The data profiles the benchmarks read: seeded, reproducible log text. Every line of the line
// profiles starts with its sequence number and, where there is room, the writer's clock in ns,
// so a reader can check order and completeness and measure lateness.
//
// Thread-safety: a LineMaker belongs to one thread; the free functions are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bench {

enum class Profile { P1, P2, P3, P4, P5, P6, P7 };

struct ProfileInfo {
  Profile profile;
  std::string_view name;
  std::string_view content;
};

// Every profile, in order, with its one-line description.
const std::vector<ProfileInfo>& profiles();
std::optional<Profile> profile_by_name(std::string_view name);

class LineMaker {
 public:
  LineMaker(Profile profile, std::uint64_t seed);

  // Appends one complete line (with its line end) numbered `seq`, stamped `ns`.
  void append_line(std::string& out, std::uint64_t seq, std::uint64_t ns);

 private:
  std::uint64_t next();
  void append_payload(std::string& out, std::size_t length);

  Profile profile_;
  std::uint64_t state_;
  std::string alphabet_;
};

// At least `bytes` of the profile (whole lines), numbered from 0, all stamped `ns`. P7 is one
// line of `bytes` without a line end.
std::string make_profile_text(Profile profile, std::size_t bytes, std::uint64_t seed, std::uint64_t ns = 0);

// CLOCK_MONOTONIC and CLOCK_REALTIME in ns.
std::uint64_t monotonic_ns();
std::uint64_t realtime_ns();

}  // namespace velmora::bench
