#pragma once
// Reading benchmark lines back: the strings of a "src:lines" payload, and a check of their
// sequence numbers (lost, duplicated, reordered) with the lateness of each line.
//
// Thread-safety: a LineCheck belongs to one thread at a time.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace velmora::bench {

// Calls `line` with each element of the payload's "lines" array, still JSON-escaped (sequence
// numbers and stamps are digits, so they read the same escaped or not).
void for_each_payload_line(std::string_view payload, const std::function<void(std::string_view)>& line);

struct Lateness {
  double p50_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
};

class LineCheck {
 public:
  // Takes one line; lines without a leading sequence number (markers, forced cuts) are counted
  // apart. `now_ns` on the writer's clock gives the line's lateness, when it has a stamp (0: no lateness).
  void take(std::string_view line, std::uint64_t now_ns);

  std::uint64_t lines() const { return lines_; }
  std::uint64_t unnumbered() const { return unnumbered_; }
  std::uint64_t lost() const { return lost_; }
  std::uint64_t duplicated() const { return duplicated_; }
  std::uint64_t reordered() const { return reordered_; }
  std::uint64_t next_expected() const { return expected_; }
  Lateness lateness() const;

 private:
  std::uint64_t lines_ = 0;
  std::uint64_t unnumbered_ = 0;
  std::uint64_t expected_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t duplicated_ = 0;
  std::uint64_t reordered_ = 0;
  std::uint64_t last_seen_ = 0;
  // Lines per millisecond of lateness, up to a minute; later ones land in the last bucket.
  std::vector<std::uint64_t> late_ms_ = std::vector<std::uint64_t>(60001, 0);
  std::uint64_t late_count_ = 0;
};

}  // namespace velmora::bench
