#include "lines/ansi_escape.h"

#include <cstring>

namespace velmora {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

bool in_range(char c, char low, char high) { return c >= low && c <= high; }

// Each function answers the end of a match starting at the ESC at `start`, or 0 for none.
// Every class of the pattern is ASCII and disjoint from the class after it, so greedy scanning
// without backtracking finds exactly what the regular expression finds.
std::size_t match_control_sequence(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  if (i >= text.size() || text[i] != '[') return 0;
  ++i;
  while (i < text.size() && (in_range(text[i], '0', '9') || text[i] == ';' || text[i] == '?')) ++i;
  while (i < text.size() && in_range(text[i], ' ', '/')) ++i;
  if (i < text.size() && in_range(text[i], '@', '~')) return i + 1;
  return 0;
}

std::size_t match_os_command(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  if (i >= text.size() || text[i] != ']') return 0;
  ++i;
  while (i < text.size() && text[i] != kBel && text[i] != kEsc) ++i;
  if (i < text.size() && text[i] == kBel) return i + 1;
  if (i + 1 < text.size() && text[i] == kEsc && text[i + 1] == '\\') return i + 2;
  return 0;
}

std::size_t match_two_character(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  if (i < text.size() && (in_range(text[i], '@', 'Z') || in_range(text[i], '\\', '_'))) return i + 1;
  return 0;
}

std::size_t match_escape(std::string_view text, std::size_t start) {
  if (auto end = match_control_sequence(text, start)) return end;
  if (auto end = match_os_command(text, start)) return end;
  return match_two_character(text, start);
}

}  // namespace

bool contains_escape(std::string_view text) {
  if (text.size() <= 15) {
    for (char c : text) {
      if (c == kEsc) return true;
    }
    return false;
  }
  return std::memchr(text.data(), kEsc, text.size()) != nullptr;
}

std::string strip_ansi_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const void* found = std::memchr(text.data() + i, kEsc, text.size() - i);
    if (!found) break;
    std::size_t at = static_cast<const char*>(found) - text.data();
    std::size_t end = match_escape(text, at);
    if (end == 0) {
      // No match here: the ESC stays and the search goes on at the next byte.
      i = at + 1;
      continue;
    }
    out.append(text, copied, at - copied);
    copied = i = end;
  }
  out.append(text, copied);
  return out;
}

}  // namespace velmora
