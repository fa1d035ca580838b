#include "base/utf8.h"

#include <cstdint>

namespace velmora {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadInfo {
  int length;                  // total bytes of the sequence; 0 for a byte that starts none
  unsigned char second_low;    // allowed range of the second byte
  unsigned char second_high;
};

LeadInfo lead_info(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Bytes of the valid sequence at `i`, or the negative length of its maximal invalid subpart.
long sequence_at(std::string_view bytes, std::size_t i) {
  auto b = static_cast<unsigned char>(bytes[i]);
  if (b < 0x80) return 1;
  LeadInfo lead = lead_info(b);
  if (lead.length == 0) return -1;
  std::size_t k = 1;
  for (; k < std::size_t(lead.length); ++k) {
    if (i + k >= bytes.size()) return -long(k);
    auto c = static_cast<unsigned char>(bytes[i + k]);
    unsigned char low = k == 1 ? lead.second_low : 0x80;
    unsigned char high = k == 1 ? lead.second_high : 0xBF;
    if (c < low || c > high) return -long(k);
  }
  return lead.length;
}

bool is_ascii(std::string_view bytes) {
  std::uint64_t any_high = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    __builtin_memcpy(&word, bytes.data() + i, 8);
    any_high |= word;
  }
  for (; i < bytes.size(); ++i) any_high |= static_cast<unsigned char>(bytes[i]);
  return (any_high & 0x8080808080808080ull) == 0;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  std::size_t run = 0;  // start of the valid stretch not yet copied
  while (i < bytes.size()) {
    long n = sequence_at(bytes, i);
    if (n > 0) {
      i += n;
      continue;
    }
    out.append(bytes, run, i - run);
    out += kReplacement;
    i += -n;
    run = i;
  }
  out.append(bytes, run);
  return out;
}

std::size_t utf8_safe_cut(std::string_view bytes) {
  std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    auto b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    LeadInfo lead = lead_info(b);
    if (lead.length > int(back) && sequence_at(bytes, n - back) == -long(back)) return n - back;
    return n;
  }
  return n;
}

}  // namespace velmora
