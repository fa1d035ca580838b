#pragma once
// The picker channels: "discover:docker", "discover:contexts", "discover:namespaces" and
// "discover:pods".

#include <vector>

#include "lib/dispatcher.h"

namespace velmora {

std::vector<ChannelRow> discovery_channel_rows();

}  // namespace velmora
