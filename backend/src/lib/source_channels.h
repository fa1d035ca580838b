#pragma once
// The channels that start and stop log sources: "src:start" and "src:stop". The start reads the
// page's source settings once, into a SourceSpec, and only the record goes further in.

#include <vector>

#include "lib/dispatcher.h"

namespace velmora {

std::vector<ChannelRow> source_channel_rows();

}  // namespace velmora
