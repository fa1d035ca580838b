/*
 * Turns the window state into JSON text and back, and decides which position to keep and whether
 * it is usable. Each bad field falls back by itself, except that width and height, and x and y,
 * count only as pairs.
 */
#include "shell/window_state.h"

#include <algorithm>
#include <cstdlib>

#include "base/json.h"

namespace velmora {
namespace {

constexpr long long kCoordinateLimit = 100000;

// The range is checked before narrowing to int. A fraction, a string or 100001 counts as missing.
std::optional<int> bounded_int(const Json& object, const char* key) {
  const Json* value = find_member(object, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  const long long number = value->get<long long>();
  if (number > kCoordinateLimit || number < -kCoordinateLimit) return std::nullopt;
  return static_cast<int>(number);
}

bool flag(const Json& object, const char* key) {
  const Json* value = find_member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

WindowState parse_window_state(std::string_view text) {
  WindowState state;
  auto parsed = parse_json(text, JsonLimits{.max_depth = 8, .max_bytes = 64 * 1024});
  if (!parsed || !parsed->is_object()) return state;
  const Json& object = *parsed;
  auto width = bounded_int(object, "width");
  auto height = bounded_int(object, "height");
  // 300 x 700 becomes 800 x 700, but 0 x 700 drops both numbers and leaves 1400 x 900.
  if (width && height && *width > 0 && *height > 0) {
    state.width = std::max(*width, kMinWindowWidth);
    state.height = std::max(*height, kMinWindowHeight);
  }
  auto x = bounded_int(object, "x");
  auto y = bounded_int(object, "y");
  if (x && y) {
    state.x = x;
    state.y = y;
  }
  state.maximized = flag(object, "maximized");
  state.fullscreen = flag(object, "fullscreen");
  return state;
}

std::string serialize_window_state(const WindowState& state) {
  Json object = {{"width", state.width},
                 {"height", state.height},
                 {"maximized", state.maximized},
                 {"fullscreen", state.fullscreen}};
  if (state.x && state.y) {
    object["x"] = *state.x;
    object["y"] = *state.y;
  }
  return dump_json_pretty(object) + "\n";
}

WindowState merge_window_state(const WindowState& stored, const WindowState& current, bool position_known) {
  WindowState merged = current;
  if (!position_known) {
    merged.x = stored.x;
    merged.y = stored.y;
  }
  return merged;
}

// The whole strip must fit in a single area; parts in two areas are not added up. For a 1400 wide
// window on a 1920 x 1080 area at (0, 0), x = 1720 leaves exactly 200 and passes, 1721 leaves 199
// and fails. y = -1 fails too, with 39 of 40 rows.
bool title_strip_reachable(int x, int y, int width, const std::vector<ScreenRect>& work_areas) {
  constexpr int kStripWidth = 200;
  constexpr int kStripHeight = 40;
  const int strip = std::min(width, kStripWidth);
  for (const ScreenRect& area : work_areas) {
    const int left = std::max(x, area.x);
    const int right = std::min(x + width, area.x + area.width);
    const int top = std::max(y, area.y);
    const int bottom = std::min(y + kStripHeight, area.y + area.height);
    if (right - left >= strip && bottom - top >= kStripHeight) return true;
  }
  return false;
}

}  // namespace velmora
