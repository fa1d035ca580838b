#pragma once
// Cluster profiles for the channels and pod sources: looking one up with its tool, and the
// change signals that wake pod sources waiting for a fresh login.

#include <memory>
#include <optional>
#include <string>

#include "discovery/cluster_command.h"
#include "store/cluster_signals.h"

namespace velmora {

class AppState;

// The profile (token attached in token mode), under one take of the settings lock.
// Waits for the key that protects stored secrets first: without it the token would be missing
// and the tool would run as whoever it is logged in as.
Task<std::optional<ClusterProfile>> lookup_cluster(AppState& state, std::string cluster_id);

// The profile (token attached in token mode) with `program` resolved by the tool paths. The
// profile and the tool paths are read under two takes of the lock.
Task<std::optional<ClusterProfile>> resolve_cluster(AppState& state, std::string cluster_id);

// Resolves afresh on every call; nothing once the application is gone. Holds the state weakly.
ClusterResolver make_cluster_resolver(std::weak_ptr<AppState> state, std::string cluster_id);

ClusterSubscription watch_cluster(AppState& state, const std::string& cluster_id);
void signal_cluster_change(AppState& state, const std::string& cluster_id);

}  // namespace velmora
