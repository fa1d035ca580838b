/*
 * Writes both payloads straight into one string. Their texts go through one string writer, which
 * looks up each byte in a table and copies the stretches between escapes in one append. Batch
 * lines are taken as they are, while status texts are made valid UTF-8 first.
 */
#include "lines/batch_json.h"

#include <array>

#include "base/utf8.h"

namespace velmora {
namespace {

// 0: copied as is; otherwise the character after the backslash ('u' for the \u00XX form).
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  // Must run before the named escapes, which overwrite some of these entries.
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}
constexpr std::array<char, 256> kEscapes = make_escape_table();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    char escape = kEscapes[byte];
    if (escape == 0) continue;
    out.append(text.data() + run, i - run);
    out.push_back('\\');
    out.push_back(escape);
    if (escape == 'u') {
      out.append("00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_lines_batch_json(std::string& out, const LinesBatch& batch) {
  // Leaves room for quotes and a comma per line, plus a digit and a comma when marked. Escapes are
  // not counted, so the string may still grow.
  out.reserve(out.size() + 40 + batch.id().size() + batch.text().size() + batch.size() * (batch.marked() ? 6 : 4));
  out.append("{\"id\":");
  append_json_string(out, batch.id());
  out.append(",\"lines\":[");
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) out.push_back(',');
    append_json_string(out, batch.line(i));
  }
  out.append("],\"marks\":");
  if (!batch.marked()) {
    out.append("null}");
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) out.push_back(',');
    // The marks are already the characters '0' and '1', so "01" becomes [0,1].
    out.push_back(batch.marks()[i]);
  }
  out.append("]}");
}

std::string lines_batch_json(const LinesBatch& batch) {
  std::string out;
  append_lines_batch_json(out, batch);
  return out;
}

std::string source_status_json(std::string_view id, std::string_view state, std::string_view message) {
  std::string out;
  out.reserve(48 + id.size() + state.size() + message.size());
  out.append("{\"id\":");
  append_json_string(out, to_valid_utf8(id));
  out.append(",\"state\":");
  append_json_string(out, to_valid_utf8(state));
  out.append(",\"message\":");
  append_json_string(out, to_valid_utf8(message));
  out.push_back('}');
  return out;
}

}  // namespace velmora
