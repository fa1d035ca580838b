#pragma once
// Reading "latest.json" from the release server.
//
// Thread-safety: any thread; the transfer runs on the blocking pool.

#include <asio/thread_pool.hpp>

#include "base/runtime.h"
#include "update/release_data.h"
#include "update/updater_config.h"

namespace velmora {

// GETs base + "latest.json" and validates it. The first failure wins: "Couldn't reach <host>",
// "<host> answered <status> for the release data", "Couldn't read the release data", then the
// document's own checks (read_release_data). `current_version` only names us in the user agent.
Task<Result<ReleaseInfo>> fetch_release_info(asio::thread_pool& pool, UpdaterConfig config,
                                             std::string current_version);

// "1 MiB", "64 KiB" or "1000 bytes": a cap as a message names it.
std::string size_text(std::uint64_t bytes);

}  // namespace velmora
