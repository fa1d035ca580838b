#include "lines/batch_json.h"

#include <array>

#include "base/utf8.h"

namespace velmora {
namespace {

// 0: copied as is; otherwise the character after the backslash ('u' for the \u00XX form).
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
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
constexpr std::array<char, 256> ESCAPES = make_escape_table();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    char escape = ESCAPES[byte];
    if (escape == 0) continue;
    out.append(text.data() + run, i - run);
    out.push_back('\\');
    out.push_back(escape);
    if (escape == 'u') {
      out.append("00");
      out.push_back(HEX[byte >> 4]);
      out.push_back(HEX[byte & 15]);
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string lines_batch_json(std::string_view id, std::span<const PendingLine> lines) {
  std::size_t bytes = 40 + id.size() + lines.size() * 5;
  bool marked = false;
  for (const auto& line : lines) {
    bytes += line.text.size();
    marked = marked || line.mark != 0;
  }
  std::string out;
  out.reserve(bytes + (marked ? lines.size() * 2 : 0));
  out.append("{\"id\":");
  append_json_string(out, id);
  out.append(",\"lines\":[");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back(',');
    append_json_string(out, lines[i].text);
  }
  out.append("],\"marks\":");
  if (!marked) {
    out.append("null}");
    return out;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back(',');
    out.push_back(lines[i].mark ? '1' : '0');
  }
  out.append("]}");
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
