/*
 * Checks that window state survives a round trip through text, that bad text falls back to
 * defaults or limits, and that a saved position is used again only where the title strip can still
 * be reached.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(WindowStateTest, ReadsWhatItWrote) {
  WindowState state{1200, 700, 40, 60, true, false};
  EXPECT_EQ(parse_window_state(serialize_window_state(state)), state);
  WindowState unplaced{900, 600, std::nullopt, std::nullopt, false, true};
  EXPECT_EQ(parse_window_state(serialize_window_state(unplaced)), unplaced);
}

TEST(WindowStateTest, UnusableFilesGiveTheDefaults) {
  const WindowState defaults;
  // One row is valid JSON with a width but no height: half a size is dropped rather than paired
  // with a default.
  for (const char* text : {"", "garbage", "[1400, 900]", "{\"width\": \"wide\"}", "{\"width\": 1000}", "null",
                           "{\"width\": 1000, \"height\": 800", "\xEF\xBB\xBF{}"}) {
    EXPECT_EQ(parse_window_state(text), defaults) << text;
  }
}

TEST(WindowStateTest, SizesAreClampedAndWildNumbersDropped) {
  struct Case {
    const char* text;
    WindowState expected;
  };
  // Small sizes rise to at least 800 x 500, each side on its own: 2000 x 100 becomes 2000 x 500. A
  // wild or fractional side drops both sides, and a wild or missing coordinate drops both x and y,
  // while slightly negative ones stay.
  const Case cases[] = {
      {R"({"width": 300, "height": 200})", {800, 500}},
      {R"({"width": 2000, "height": 100})", {2000, 500}},
      {R"({"width": 200000, "height": 900})", {}},
      {R"({"width": 1000, "height": 800, "x": 100001, "y": 5})", {1000, 800}},
      {R"({"width": 1000, "height": 800, "x": -50, "y": -20})", {1000, 800, -50, -20}},
      {R"({"width": 1000, "height": 800, "x": 10})", {1000, 800}},
      {R"({"width": 1000.5, "height": 800})", {}},
      {R"({"maximized": 1, "fullscreen": true})", {1400, 900, std::nullopt, std::nullopt, false, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_window_state(c.text), c.expected) << c.text;
}

TEST(WindowStateTest, PositionIsKeptFromTheFileWhenTheSystemCannotTellIt) {
  const WindowState stored{1000, 800, 30, 40};
  const WindowState current{1200, 900, 26, 23, true};
  EXPECT_EQ(merge_window_state(stored, current, true), current);
  // Only x and y come from the stored state; size and flags are the current ones.
  const WindowState merged = merge_window_state(stored, current, false);
  EXPECT_EQ(merged, (WindowState{1200, 900, 30, 40, true}));
}

TEST(WindowStateTest, OnlyReachableTitleStripsArePlaced) {
  const std::vector<ScreenRect> one_screen{{0, 0, 1920, 1080}};
  EXPECT_TRUE(title_strip_reachable(100, 100, 1400, one_screen));
  EXPECT_TRUE(title_strip_reachable(1720, 1040, 1400, one_screen));  // exactly 200 x 40 visible
  // At x = 1721 only 1920 - 1721 = 199 columns show, one too few. At x = -1300 the strip ends at
  // 100, so 100 columns show.
  EXPECT_FALSE(title_strip_reachable(1721, 100, 1400, one_screen));
  EXPECT_FALSE(title_strip_reachable(100, 1041, 1400, one_screen));
  EXPECT_FALSE(title_strip_reachable(5000, 4000, 1400, one_screen));
  EXPECT_FALSE(title_strip_reachable(-1300, 100, 1400, one_screen));
  EXPECT_FALSE(title_strip_reachable(100, -30, 1400, one_screen));
  EXPECT_FALSE(title_strip_reachable(100, 100, 1400, {}));
  const std::vector<ScreenRect> two_screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  // The second screen spans x from 1920 to 3200, so 700 columns of this strip lie on it.
  EXPECT_TRUE(title_strip_reachable(2500, 900, 1400, two_screens));
}

}  // namespace
}  // namespace velmora
