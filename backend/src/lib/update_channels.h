#pragma once
// The updater's channels: "update:check" and "update:install" (no arguments).

#include <vector>

#include "lib/dispatcher.h"

namespace velmora {

// The rows share one updater, configured once, so that only one installation runs at a time.
std::vector<ChannelRow> update_channel_rows();

}  // namespace velmora
