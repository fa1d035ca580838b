#pragma once
// Everything the updater depends on from outside its own code: the release server, the bounds
// of every wait and buffer, the download folder and the running executable. Production fills
// it from constants and the environment; tests pass short time-outs and small caps.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct UpdaterConfig {
  // "https://<host>/velmora/"; the release data is base + "latest.json", every installer lies below.
  std::string base_url;
  // A CA bundle used instead of the system's (test builds only).
  std::optional<std::string> ca_file;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds release_timeout{30'000};
  std::chrono::milliseconds download_timeout{600'000};
  std::uint64_t max_installer_bytes = 209'715'200;
  // A hostile server could otherwise push gigabytes within the release-data time-out.
  std::uint64_t max_release_bytes = 1 << 20;
  // Between starting the installer and beginning to end the program (which then lets the page
  // save its session, at most 2 s more).
  std::chrono::milliseconds exit_delay{400};
  // The private folder the installer is saved in; empty when no home folder is known.
  std::string download_dir;
  // The running executable; nothing when the system cannot tell.
  std::optional<std::string> exe_path;
};

// The compiled-in release address (test builds: `VELMORA_DEV_RELEASE_BASE_URL` and
// `VELMORA_DEV_CA_FILE` override it), `$XDG_CACHE_HOME/com.velmora.app/Velmora-update` and
// the path of this process's executable.
UpdaterConfig production_updater_config();

}  // namespace velmora
