#pragma once
// The settings and profile channels: "settings:get", "settings:patch", "ssh:save",
// "ssh:delete", "ssh:forgetHostKey", "cluster:save", "cluster:delete". Each answers the
// settings view as saved after the change; a failed save rejects the call with "Couldn't save
// <path>: <cause>" while the change stays in memory (the next successful save writes it).
// No handler holds the settings lock while it calls the SSH layer or raises a signal.

#include <vector>

#include "lib/dispatcher.h"

namespace velmora {

std::vector<ChannelRow> settings_channel_rows();

}  // namespace velmora
