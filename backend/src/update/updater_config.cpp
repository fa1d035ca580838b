/*
 * Fills the updater's configuration from the compiled-in address, the environment and the
 * process's own executable link. A folder or path that can't be determined is left empty rather
 * than reported as an error.
 */
#include "update/updater_config.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace velmora {
namespace {

std::string download_folder() {
  std::string cache;
  // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask, and the home folder is used
  // instead.
  if (const char* variable = std::getenv("XDG_CACHE_HOME"); variable != nullptr && variable[0] == '/') {
    cache = variable;
  } else if (auto home = home_folder()) {
    cache = *home + "/.cache";
  } else {
    return {};
  }
  return cache + "/" + kAppIdentifier + "/Velmora-update";
}

std::optional<std::string> executable_path() {
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path silently and adds no terminator. A length of 4096 fills the buffer
  // and may be a cut path, so it counts as unknown.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

[[maybe_unused]] std::optional<std::string> non_empty_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

UpdaterConfig production_updater_config() {
  UpdaterConfig config;
  config.base_url = VELMORA_RELEASE_BASE_URL;
#if VELMORA_DEV_OVERRIDES
  if (auto base = non_empty_variable("VELMORA_DEV_RELEASE_BASE_URL")) config.base_url = *base;
  config.ca_file = non_empty_variable("VELMORA_DEV_CA_FILE");
#endif
  config.download_dir = download_folder();
  config.exe_path = executable_path();
  return config;
}

}  // namespace velmora
