#pragma once
// "cluster:test": who the cluster's tool is logged in as, on which server, and how long the
// token stays valid. It only reads.
//
// Thread-safety: one test belongs to the call that awaits it.

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "discovery/cluster_run.h"

namespace velmora {

// "Logged in as {user}[ on {server}]", then a line feed and the token line when the token's
// lifetime is known. Fails only when the user query fails. `now` is read once, after the
// queries that find the token.
Task<Result<std::string>> test_cluster(const PreparedCluster& cluster, ClusterProfile profile,
                                       std::function<std::int64_t()> now);

}  // namespace velmora
