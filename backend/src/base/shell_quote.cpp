/*
 * Checks whether every character may stand bare, and otherwise builds a single-quoted copy.
 */
#include "base/shell_quote.h"

#include <algorithm>

namespace velmora {
namespace {

bool needs_no_quoting(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_-.,:/=@%+").find(c) != std::string_view::npos;
}

}  // namespace

std::string shell_quote(std::string_view text) {
  // all_of holds for an empty range, so empty text is tested apart and becomes ''.
  if (!text.empty() && std::all_of(text.begin(), text.end(), needs_no_quoting)) {
    return std::string(text);
  }
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Close, escaped quote, reopen: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace velmora
