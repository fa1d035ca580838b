/*
 * Splits a batch payload into its lines without a JSON parser and keeps running counts of how
 * their sequence numbers depart from 0, 1, 2 and so on. Each line is compared with the next
 * expected number, and a stamp after the number feeds a histogram of millisecond delays.
 * Percentiles are read from that histogram later, so memory stays fixed however many lines pass.
 */
#include "line_check.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace velmora::bench {
namespace {

// The digits at the start of `text` as a number, and where they end.
std::optional<std::uint64_t> leading_number(std::string_view text, std::size_t& end) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < text.size() && i < 20 && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  end = i;
  if (i == 0) return std::nullopt;
  return value;
}

// The end of the JSON string whose body starts at `from` (the index of its closing quote).
std::size_t string_end(std::string_view payload, std::size_t from) {
  for (;;) {
    const char* base = payload.data();
    const void* quote = std::memchr(base + from, '"', payload.size() - from);
    if (!quote) return payload.size();
    std::size_t at = static_cast<const char*>(quote) - base;
    // A quote closes the string when an even number of backslashes precedes it: one backslash
    // escapes the quote, two are an escaped backslash.
    std::size_t slashes = 0;
    while (at - slashes > from && payload[at - slashes - 1] == '\\') slashes++;
    if (slashes % 2 == 0) return at;
    from = at + 1;
  }
}

}  // namespace

void for_each_payload_line(std::string_view payload, const std::function<void(std::string_view)>& line) {
  std::size_t at = payload.find("\"lines\":[");
  if (at == std::string_view::npos) return;
  at += 9;
  while (at < payload.size() && payload[at] == '"') {
    std::size_t end = string_end(payload, at + 1);
    line(payload.substr(at + 1, end - at - 1));
    at = end + 1;
    if (at < payload.size() && payload[at] == ',') at++;
  }
}

void LineCheck::take(std::string_view line, std::uint64_t now_ns) {
  lines_++;
  std::size_t end = 0;
  auto seq = leading_number(line, end);
  if (!seq) {
    unnumbered_++;
    return;
  }
  if (*seq == expected_) {
    expected_++;
  } else if (*seq > expected_) {
    // Expecting 5 and getting 8 counts 3 lost and expects 9 next. If 6 turns up later it counts as
    // reordered, and the 3 stays.
    lost_ += *seq - expected_;
    expected_ = *seq + 1;
  } else if (*seq == last_seen_) {
    duplicated_++;
  } else {
    reordered_++;
  }
  last_seen_ = *seq;
  if (now_ns == 0 || end + 1 >= line.size() || line[end] != ' ') return;
  std::size_t stamp_end = 0;
  auto stamp = leading_number(line.substr(end + 1), stamp_end);
  if (!stamp || *stamp == 0) return;
  // A stamp ahead of now_ns counts as 0, which keeps the unsigned subtraction from wrapping.
  std::uint64_t late = now_ns > *stamp ? (now_ns - *stamp) / 1000000 : 0;
  late_ms_[std::min<std::uint64_t>(late, late_ms_.size() - 1)]++;
  late_count_++;
}

Lateness LineCheck::lateness() const {
  Lateness result;
  if (late_count_ == 0) return result;
  auto rank = [&](double q) {
    // One-based rank of the wanted sample: with 101 samples, q = 0.5 gives the 51st.
    std::uint64_t wanted = static_cast<std::uint64_t>(q * static_cast<double>(late_count_ - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t ms = 0; ms < late_ms_.size(); ms++) {
      seen += late_ms_[ms];
      if (seen >= wanted) return static_cast<double>(ms);
    }
    return static_cast<double>(late_ms_.size() - 1);
  };
  result.p50_ms = rank(0.5);
  result.p99_ms = rank(0.99);
  result.max_ms = rank(1.0);
  return result;
}

}  // namespace velmora::bench
