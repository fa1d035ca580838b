#pragma once
// The hand-written serialiser of the two source events. A 20,000-line batch is written several
// times faster than through a JSON tree, and the flush time bounds the pipeline's throughput.
//
// Thread-safety: pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// One line waiting to be sent: decoded text (valid UTF-8) and 1 for a marker line, else 0.
struct PendingLine {
  std::string text;
  std::uint8_t mark = 0;
};

// `text` as a JSON string literal appended to `out`. `text` must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

// The "src:lines" payload {"id","lines","marks"}; marks is null unless a line is marked.
std::string lines_batch_json(std::string_view id, std::span<const PendingLine> lines);

// A "src:lines" payload in the form the page's host script takes from the shell: the lines
// joined by LF into one text, their count, and the marks as a text of '0' and '1' (empty when
// `marks` is null). The page splits the text again, which costs a fraction of a JSON parse.
struct JoinedLinesBatch {
  std::string id;
  std::string text;
  std::size_t count = 0;
  std::string marks;
};

// Reads back a payload that lines_batch_json wrote. Nothing when the payload has another form,
// or when the joined form cannot carry it exactly: no lines, or a line (or the id) holding LF
// or NUL.
std::optional<JoinedLinesBatch> join_lines_batch(std::string_view payload);

// The "src:status" payload {"id","state","message"}. Invalid UTF-8 in any of them becomes U+FFFD.
std::string source_status_json(std::string_view id, std::string_view state, std::string_view message);

}  // namespace velmora
