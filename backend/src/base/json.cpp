#include "base/json.h"

#include "base/utf8.h"

namespace velmora {
namespace {

// Text outside ASCII is written as UTF-8, not as \u escapes.
constexpr bool kEscapeNonAscii = false;

// The reader's message without its tag, as valid UTF-8: its "last read" quotes the bytes it
// stopped at, which can end inside a character.
std::string without_reader_tag(std::string message) {
  // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." -> "parse error at ..."
  if (message.rfind("[json.exception.", 0) == 0) {
    auto close = message.find("] ");
    if (close != std::string::npos) message.erase(0, close + 2);
  }
  return to_valid_utf8(message);
}

}  // namespace

Result<Json> parse_json(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return Error("The JSON text is larger than " + std::to_string(limits.max_bytes) + " bytes");
  }
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return Error("parse error at line 1, column 1: a byte-order mark is not allowed before the JSON value");
  }
  bool too_deep = false;
  const int max_depth = limits.max_depth;
  Json::parser_callback_t depth_guard = [&](int depth, Json::parse_event_t, Json&) {
    if (depth >= max_depth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), depth_guard, /*allow_exceptions=*/true);
    if (too_deep) {
      return Error("The JSON text is nested more than " + std::to_string(max_depth) + " levels deep");
    }
    return value;
  } catch (const Json::exception& e) {
    if (too_deep) {
      return Error("The JSON text is nested more than " + std::to_string(max_depth) + " levels deep");
    }
    return Error(without_reader_tag(e.what()));
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

std::string dump_json(const Json& value) {
  try {
    return value.dump(-1, ' ', kEscapeNonAscii, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

std::string dump_json_pretty(const Json& value) {
  try {
    return value.dump(2, ' ', kEscapeNonAscii, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace velmora
