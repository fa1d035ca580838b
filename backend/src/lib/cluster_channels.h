#pragma once
// The cluster login channels: "cluster:login" and "cluster:test".

#include <cstdint>
#include <functional>
#include <vector>

#include "lib/dispatcher.h"

namespace velmora {

// `now` gives the time "cluster:test" measures token lifetimes against.
std::vector<ChannelRow> cluster_channel_rows(std::function<std::int64_t()> now);
std::vector<ChannelRow> cluster_channel_rows();

}  // namespace velmora
