/*
 * Repairs the UTF-8 first, then strips escapes only if asked to and an ESC is present.
 */
#include "lines/decode_line.h"

#include "base/utf8.h"
#include "lines/ansi_escape.h"

namespace velmora {

std::string decode_line(std::string_view bytes, bool strip_ansi) {
  std::string text = to_valid_utf8(bytes);
  if (!strip_ansi || text.empty() || !contains_escape(text)) return text;
  return strip_ansi_escapes(text);
}

}  // namespace velmora
