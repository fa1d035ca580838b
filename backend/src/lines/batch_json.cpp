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

namespace {

// A cursor over the payload; every read answers false on anything unexpected.
class BatchReader {
 public:
  explicit BatchReader(std::string_view in) : in_(in) {}

  bool literal(std::string_view word) {
    if (in_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool peek(char c) const { return at_ < in_.size() && in_[at_] == c; }
  bool at_end() const { return at_ == in_.size(); }

  // A JSON string appended to `out`; false on a malformed one or on LF or NUL inside it.
  bool string(std::string& out) {
    if (!literal("\"")) return false;
    for (;;) {
      std::size_t run = at_;
      while (at_ < in_.size() && in_[at_] != '"' && in_[at_] != '\\') ++at_;
      if (at_ == in_.size()) return false;
      out.append(in_.data() + run, at_ - run);
      if (in_[at_++] == '"') return true;
      if (!escape(out)) return false;
    }
  }

 private:
  bool escape(std::string& out) {
    if (at_ >= in_.size()) return false;
    switch (in_[at_++]) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': return unicode(out);
      default: return false;  // 'n' included: a line feed cannot be carried
    }
  }

  bool hex4(unsigned& value) {
    if (in_.size() - at_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = in_[at_++];
      unsigned digit = c >= '0' && c <= '9' ? unsigned(c - '0')
                       : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10) : 16u;
      if (digit == 16) return false;
      value = value * 16 + digit;
    }
    return true;
  }

  bool unicode(std::string& out) {
    unsigned cp = 0;
    if (!hex4(cp) || cp == 0 || cp == '\n' || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      unsigned low = 0;
      if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }

  std::string_view in_;
  std::size_t at_ = 0;
};

bool read_marks(BatchReader& in, std::size_t count, std::string& marks) {
  if (in.literal("null")) return true;
  if (!in.literal("[")) return false;
  marks.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i && !in.literal(",")) return false;
    if (in.literal("0")) marks.push_back('0');
    else if (in.literal("1")) marks.push_back('1');
    else return false;
  }
  return in.literal("]");
}

}  // namespace

std::optional<JoinedLinesBatch> join_lines_batch(std::string_view payload) {
  BatchReader in(payload);
  JoinedLinesBatch batch;
  if (!in.literal("{\"id\":") || !in.string(batch.id) || !in.literal(",\"lines\":[")) return std::nullopt;
  batch.text.reserve(payload.size());
  while (!in.peek(']')) {
    if (batch.count && !in.literal(",")) return std::nullopt;
    if (batch.count) batch.text.push_back('\n');
    if (!in.string(batch.text)) return std::nullopt;
    ++batch.count;
  }
  if (batch.count == 0 || !in.literal("],\"marks\":") || !read_marks(in, batch.count, batch.marks) ||
      !in.literal("}") || !in.at_end()) {
    return std::nullopt;
  }
  return batch;
}

}  // namespace velmora
