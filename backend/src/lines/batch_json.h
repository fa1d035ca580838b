#pragma once
// The hand-written serialiser of the two source events. A 20,000-line batch is written several
// times faster than through a JSON tree, and the flush time bounds the pipeline's throughput.
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <string_view>

#include "lines/lines_batch.h"

namespace velmora {

// `text` as a JSON string literal appended to `out`. `text` must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

// The "src:lines" payload {"id","lines","marks"} appended to `out`; marks is null unless a line
// is marked.
void append_lines_batch_json(std::string& out, const LinesBatch& batch);
std::string lines_batch_json(const LinesBatch& batch);

// The "src:status" payload {"id","state","message"}. Invalid UTF-8 in any of them becomes U+FFFD.
std::string source_status_json(std::string_view id, std::string_view state, std::string_view message);

}  // namespace velmora
