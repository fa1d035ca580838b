#include "update/updater_config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velmora {
namespace {

// An environment variable that is set to an absolute path.
std::optional<std::string> absolute_path_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_folder() {
  if (auto home = absolute_path_variable("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::string download_folder() {
  auto cache = absolute_path_variable("XDG_CACHE_HOME");
  if (!cache) {
    auto home = home_folder();
    if (!home) return {};
    cache = *home + "/.cache";
  }
  return *cache + "/com.velmora.app/Velmora-update";
}

std::optional<std::string> executable_path() {
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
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
