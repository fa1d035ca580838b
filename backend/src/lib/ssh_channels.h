#pragma once
// The SSH connection test channel: "ssh:test".

#include <vector>

#include "lib/dispatcher.h"

namespace velmora {

std::vector<ChannelRow> ssh_channel_rows();

}  // namespace velmora
