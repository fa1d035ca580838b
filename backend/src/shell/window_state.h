#pragma once
// The window's size, position and state between runs (".window-state.json" in the data folder).
// Pure: reading, writing and the placement rules; the GTK side lives in main_window.cpp.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr int kDefaultWindowWidth = 1400;
inline constexpr int kDefaultWindowHeight = 900;
inline constexpr int kMinWindowWidth = 800;
inline constexpr int kMinWindowHeight = 500;
inline constexpr const char* kWindowStateFileName = ".window-state.json";

struct WindowState {
  int width = kDefaultWindowWidth;
  int height = kDefaultWindowHeight;
  // Only known on X11; elsewhere the system places the window.
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

struct ScreenRect {
  int x, y, width, height;
};

// The state in a file's text. Anything unreadable gives the defaults; sizes are raised to the
// minimum, and numbers beyond +-100000 are dropped (the default size, no position).
WindowState parse_window_state(std::string_view text);

std::string serialize_window_state(const WindowState& state);

// The state to store after a run: size and flags from `current`; the position from `current`
// only when it is known (X11), otherwise the stored one stays.
WindowState merge_window_state(const WindowState& stored, const WindowState& current, bool position_known);

// Whether a window at (x, y) of this width keeps a 200 x 40 strip of its top inside one work
// area, so the user can still reach its title bar.
bool title_strip_reachable(int x, int y, int width, const std::vector<ScreenRect>& work_areas);

}  // namespace velmora
