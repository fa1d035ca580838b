#pragma once
// JSON reading and writing. Everything from outside is parsed with size and depth limits;
// everything written (page-bound answers, events, settings) never throws on bad UTF-8.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace velmora {

using Json = nlohmann::json;

struct JsonLimits {
  // Deeper documents are refused: writing one back out would exhaust the stack.
  int max_depth = 512;
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
};

// One JSON text (white space around it allowed, nothing else). A UTF-8 byte-order mark is refused.
// The error text is the reader's message without its internal tag, naming line and column.
Result<Json> parse_json(std::string_view text, const JsonLimits& limits = {});

// Compact form with invalid UTF-8 replaced by U+FFFD. Never throws.
std::string dump_json(const Json& value);

// The pretty form of settings.json and saved JSON files: two blanks per level, ": ",
// keys in byte order, non-ASCII as UTF-8, no final line break. Never throws.
std::string dump_json_pretty(const Json& value);

// Typed readers for outside objects: absent unless the member has exactly that kind.
const Json* find_member(const Json& object, std::string_view key);

}  // namespace velmora
