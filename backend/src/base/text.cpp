/*
 * Trimming, splitting and validation step through the text with decode_at, which reports a
 * malformed sequence as length 0, and each gives that its own meaning. Trimming stops there,
 * validation fails, and splitting keeps the byte in the current word. Lower-casing works on single
 * bytes, since every byte of a multi-byte sequence lies above the ASCII range.
 */
#include "base/text.h"

#include <cstdint>

namespace velmora {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence at `text[at]`; its length, or 0 when malformed.
std::size_t decode_at(std::string_view text, std::size_t at, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(at);
  std::size_t length;
  char32_t value;
  char32_t lowest;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed; this also keeps the loop below
  // in bounds.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // The lower bound rejects overlong forms: C0 80 decodes to 0, below 0x80.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

// Start of the last UTF-8 sequence ending at `end` (exclusive), or `end` when none decodes.
std::size_t last_sequence_start(std::string_view text, std::size_t end, char32_t& out) {
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    std::size_t start = end - length;
    // The length must match exactly: for 'a' followed by a stray 0x80, the try at length 2 decodes
    // only 'a', so no sequence ends here.
    if (decode_at(text, start, out) == length) return start;
  }
  return end;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  char32_t c;
  while (begin < text.size()) {
    std::size_t length = decode_at(text, begin, c);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = last_sequence_start(text, end, c);
    // The first test must come first: when nothing decodes, c may hold a character from a rejected
    // try.
    if (start == end || start < begin || !is_white_space(c)) break;
    end = start;
  }
  // A view into the caller's text, valid only as long as that is.
  return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view text) {
  char32_t c;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = decode_at(text, at, c);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::vector<std::string> split_at_unicode_white_space(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  char32_t c;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = decode_at(text, at, c);
    if (length != 0 && is_white_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      word.clear();
    } else {
      // A malformed spot advances one byte, so decoding can resume at the next.
      length = length == 0 ? 1 : length;
      word.append(text.substr(at, length));
    }
    at += length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace velmora
