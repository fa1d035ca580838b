#pragma once
// The two updater channels: "update:check" and "update:install". Nothing is kept between calls
// but the flag that lets only one installation run at a time.
//
// Thread-safety: any thread. Downloads and disk work run on the blocking pool.

#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/runtime.h"
#include "update/updater_config.h"

namespace velmora {

struct UpdateCheckResult {
  std::string current;
  std::string latest;
  bool available = false;
  std::optional<std::string> published;
  bool installed = false;
};

// {current, latest, available, published (text or null), installed}
Json update_check_json(const UpdateCheckResult& result);

class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  const UpdaterConfig& config() const { return config_; }

  // Reads the release data and compares its version with `current`.
  // Transfers and disk work run on `blocking`.
  Task<Result<UpdateCheckResult>> check_for_update(asio::thread_pool& blocking, std::string current);

  // Reads the release data again; when it is newer, downloads, verifies, saves and starts its
  // installer, and answers the release's version text. The caller then ends the program
  // (exit_after_update). "An update is already being installed" while another one runs.
  Task<Result<std::string>> install_update(asio::thread_pool& blocking, std::string current);

 private:
  Task<Result<std::string>> download_and_start(asio::thread_pool& blocking, std::string current);

  UpdaterConfig config_;
  std::atomic<bool> installing_{false};
};

// Waits `delay`, then calls `end_program` (which ends the program with exit code 0).
Task<void> exit_after_update(std::chrono::milliseconds delay, std::function<void()> end_program);

}  // namespace velmora
