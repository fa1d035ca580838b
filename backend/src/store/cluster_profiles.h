#pragma once
// Looking up a cluster profile for running its tool. The caller holds the settings lock.

#include <optional>
#include <string_view>

#include "base/json.h"
#include "store/settings_store.h"

namespace velmora {

// A copy of the cluster profile with this id, or nothing. A `token` member is never taken from
// the file; in token mode the stored token is attached in memory, for the command builder only.
std::optional<Json> get_cluster(const SettingsStore& store, std::string_view id);

}  // namespace velmora
