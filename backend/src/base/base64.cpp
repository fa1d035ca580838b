/*
 * Packs bytes into 24-bit groups of four 6-bit digits and unpacks them again. All the bit work
 * sits in the standard-alphabet pair; the URL-safe functions swap two characters and drop or
 * restore padding around it, so a change to what base64_decode refuses changes base64url_decode
 * too.
 */
#include "base/base64.h"

#include <cstdint>

namespace velmora {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for "=" as well, which is how padding in the wrong place gets refused.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_base64url_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    std::size_t left = bytes.size() - at;
    // The cast to an unsigned byte keeps a char of 0x80 or more from sign-extending over the
    // group's other bits.
    std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
    if (left > 1) group |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
    if (left > 2) group |= static_cast<std::uint8_t>(bytes[at + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    // One byte left: "M" (0x4D) makes the group 0x4D0000, digits 19 and 16, so "TQ==".
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Counts at most two "="; a third, as in "T===", reaches sextet and fails.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    bool last = at + 4 == text.size();
    std::size_t pad_here = last ? padding : 0;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int value = i >= 4 - pad_here ? 0 : sextet(text[at + i]);
      if (value < 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // Canonical form: the bits the padding leaves unused must be zero.
    if ((pad_here == 1 && (group & 0xFF) != 0) || (pad_here == 2 && (group & 0xFFFF) != 0)) {
      // "TR==" gives 0x4D1000, whose low 16 bits are not zero, so only "TQ==" decodes to "M".
      return std::nullopt;
    }
    bytes += static_cast<char>((group >> 16) & 0xFF);
    if (pad_here < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (pad_here < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

std::string base64url_encode(std::string_view bytes) {
  std::string text = base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

// By way of the strict standard decoder, so both forms refuse the same things.
std::optional<std::string> base64url_decode(std::string_view text) {
  // A single leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard;
  for (char c : text) {
    if (!is_base64url_char(c)) return std::nullopt;
    standard += c == '-' ? '+' : c == '_' ? '/' : c;
  }
  // The outer % 4 adds nothing when the length is already a multiple of 4.
  standard.append((4 - standard.size() % 4) % 4, '=');
  return base64_decode(standard);
}

}  // namespace velmora
