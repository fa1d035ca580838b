#pragma once
// The channels about the program and its window: "app:info", "app:devtools",
// "window:titleBar" and "dev:log".

#include <optional>
#include <string_view>
#include <vector>

#include "lib/dispatcher.h"

namespace velmora {

std::vector<ChannelRow> app_channel_rows();

// "#rrggbb" (either case, white space around it allowed) as 0xRRGGBB; anything else is nothing.
std::optional<unsigned> parse_title_bar_color(std::string_view text);

}  // namespace velmora
