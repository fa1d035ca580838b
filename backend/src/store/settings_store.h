#pragma once
// The settings of the program: one JSON document (keys in byte order at every level, which the
// default nlohmann object gives), the secrets that could only be kept in memory, and what is
// known about the file on disk.
//
// Thread-safety: none of its own. The application keeps it in a Guarded<>; every operation on
// it runs with that one lock held. Changes are made to a copy, which replaces it once saved.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "store/secret_protector.h"

namespace velmora {

// What the load found on disk, so saves never lose a file the user may still need.
struct SettingsFileState {
  // The file exists but did not hold a JSON object: copy it aside before the first save.
  bool keep_original_aside = false;
  // The file exists but cannot be read: it is never overwritten, and every save fails with this.
  std::optional<Error> unreadable;
};

struct SettingsStore {
  std::string settings_path;
  // "<id>:<kind>" -> plain text, only for secrets that could not be protected. Never written.
  std::map<std::string, std::string> secret_cache;
  Json document = Json::object();
  SettingsFileState file;
  std::shared_ptr<SecretProtector> protector;
};

}  // namespace velmora
