/*
 * Generates log-like text that a seed makes repeatable. A LineMaker first fills a pool of random
 * words, then builds each line from a numbered, stamped head and slices copied from random places
 * in the pool, which costs less than composing words per line. All random choices draw on one
 * generator state, so a line depends on the calls before it, and equal seeds with equal calls
 * differ just in their stamps.
 */
#include "profiles.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora::bench {
namespace {

// Number of possible slice starts. The pool holds 256 bytes more, so a full slice from the last
// start still fits.
constexpr std::size_t ALPHABET_SIZE = 1 << 16;
constexpr std::string_view WORDS[] = {"INFO ", "DEBUG ", "WARN ", "ERROR ", "request ", "done ", "user=", "id=",
                                      "GET /api/v1/items ", "took ", "ms ", "pool-3-thread-7 ", "connection ",
                                      "com.example.Service ", "status=200 ", "retry "};
constexpr std::string_view SGR_ON = "\x1b[1;31m";
constexpr std::string_view SGR_OFF = "\x1b[0m";

std::uint64_t clock_ns(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

const std::vector<ProfileInfo>& profiles() {
  static const std::vector<ProfileInfo> all = {
      {Profile::P1, "P1", "ASCII lines of 40-160 B (mean about 127 B), LF"},
      {Profile::P2, "P2", "P1 with 30 % SGR-coloured lines"},
      {Profile::P3, "P3", "P1 with CRLF line ends"},
      {Profile::P4, "P4", "8 KiB lines"},
      {Profile::P5, "P5", "16 B lines"},
      {Profile::P6, "P6", "P1 with 0.1 % invalid UTF-8 bytes"},
      {Profile::P7, "P7", "one line with no LF (forced cuts)"},
  };
  return all;
}

std::optional<Profile> profile_by_name(std::string_view name) {
  for (const auto& info : profiles()) {
    if (info.name == name) return info.profile;
  }
  return std::nullopt;
}

// The added 1 gives seed 0 a non-zero state; from zero the generator would return zero for ever.
LineMaker::LineMaker(Profile profile, std::uint64_t seed) : profile_(profile), state_(seed * 2654435761u + 1) {
  alphabet_.reserve(ALPHABET_SIZE + 256);
  while (alphabet_.size() < ALPHABET_SIZE + 256) {
    alphabet_ += WORDS[next() % std::size(WORDS)];
    if (next() % 4 == 0) alphabet_ += std::to_string(next() % 100000) + ' ';
  }
}

std::uint64_t LineMaker::next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return state_;
}

void LineMaker::append_payload(std::string& out, std::size_t length) {
  std::size_t start = out.size();
  while (length > 0) {
    // Longer payloads are joined from several slices, each from a new random start.
    std::size_t piece = std::min<std::size_t>(length, 256);
    out.append(alphabet_, next() % ALPHABET_SIZE, piece);
    length -= piece;
  }
  if (profile_ == Profile::P6) {
    // One byte in a thousand is not UTF-8 (the sequence number stays readable).
    for (std::size_t i = start; i < out.size(); i++) {
      if (next() % 1000 == 0) out[i] = static_cast<char>(0xff);
    }
  }
}

void LineMaker::append_line(std::string& out, std::uint64_t seq, std::uint64_t ns) {
  char head[48];
  if (profile_ == Profile::P5) {
    // 15 digits and the LF make exactly 16 bytes, which leaves no room for a stamp. The modulo
    // keeps the width fixed.
    std::snprintf(head, sizeof head, "%015llu\n", static_cast<unsigned long long>(seq % 1000000000000000ull));
    out += head;
    return;
  }
  int n = std::snprintf(head, sizeof head, "%012llu %019llu ", static_cast<unsigned long long>(seq),
                        static_cast<unsigned long long>(ns));
  out.append(head, n);
  std::size_t total;
  if (profile_ == Profile::P4) {
    total = 8192;
  } else {
    // 40 + 120 * u^(1/3): 40-160 bytes, mean 130.
    double u = static_cast<double>(next() % 1000000) / 1000000.0;
    // The cube root favours long lines: u = 0.125 already gives about 100 bytes.
    total = 40 + static_cast<std::size_t>(120.0 * std::cbrt(u));
  }
  const std::size_t end_length = profile_ == Profile::P3 ? 2 : 1;
  // The head takes 33 bytes while seq fits in 12 digits, so the shortest line of 40 leaves 6
  // bytes, or 5 with CRLF, and the subtraction does not wrap.
  std::size_t payload = total - static_cast<std::size_t>(n) - end_length;
  if (profile_ == Profile::P2 && next() % 10 < 3) {
    out += SGR_ON;
    append_payload(out, payload / 2);
    out += SGR_OFF;
    append_payload(out, payload - payload / 2);
  } else {
    append_payload(out, payload);
  }
  out += profile_ == Profile::P3 ? "\r\n" : "\n";
}

std::string make_profile_text(Profile profile, std::size_t bytes, std::uint64_t seed, std::uint64_t ns) {
  std::string out;
  // The slack leaves room for the last line, which may run past `bytes`.
  out.reserve(bytes + 16384);
  LineMaker maker(profile == Profile::P7 ? Profile::P1 : profile, seed);
  if (profile == Profile::P7) {
    std::string line;
    for (std::uint64_t seq = 0; out.size() < bytes; seq++) {
      line.clear();
      maker.append_line(line, seq, ns);
      out.append(line, 0, line.size() - 1);  // without its LF
      out += ' ';
    }
    // Cuts the last piece so that P7 has exactly `bytes` bytes; the other profiles finish their
    // last line.
    out.resize(bytes);
    return out;
  }
  for (std::uint64_t seq = 0; out.size() < bytes; seq++) maker.append_line(out, seq, ns);
  return out;
}

std::uint64_t monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }
std::uint64_t realtime_ns() { return clock_ns(CLOCK_REALTIME); }

}  // namespace velmora::bench
