#pragma once
// The channels that start and stop log sources: "src:start" and "src:stop".

#include <vector>

#include "lib/dispatcher.h"

namespace velmora {

std::vector<ChannelRow> source_channel_rows();

}  // namespace velmora
