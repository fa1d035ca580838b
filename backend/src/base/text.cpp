#include "base/text.h"

#include <cstddef>

namespace velmora {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  std::size_t length;  // 0 when the byte cannot start a sequence
  unsigned char second_low;
  unsigned char second_high;
};

// The sequence a lead byte opens and the range its second byte must fall in, which excludes
// overlong forms, surrogates and code points above U+10FFFF.
LeadByte classify(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from `at` form a valid sequence (its full length), or, when invalid, the length
// of the maximal subpart to replace (at least 1), negated.
long long sequence_at(std::string_view bytes, std::size_t at) {
  const auto lead = classify(static_cast<unsigned char>(bytes[at]));
  if (lead.length == 0) return -1;
  std::size_t taken = 1;
  for (; taken < lead.length; ++taken) {
    if (at + taken >= bytes.size()) return -static_cast<long long>(taken);
    const auto byte = static_cast<unsigned char>(bytes[at + taken]);
    const unsigned char low = taken == 1 ? lead.second_low : 0x80;
    const unsigned char high = taken == 1 ? lead.second_high : 0xBF;
    if (byte < low || byte > high) return -static_cast<long long>(taken);
  }
  return static_cast<long long>(taken);
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      text += bytes[at++];
      continue;
    }
    const long long length = sequence_at(bytes, at);
    if (length > 0) {
      text.append(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      text.append(kReplacement);
      at += static_cast<std::size_t>(-length);
    }
  }
  return text;
}

}  // namespace velmora
