#pragma once
// Reading and writing settings.json.

#include <string>

#include "base/error.h"
#include "base/json.h"
#include "store/settings_store.h"

namespace velmora {

struct LoadedSettings {
  Json document = Json::object();  // completed
  SettingsFileState file;
};

// Tolerant: a missing file, an unparsable file and one that holds no object all give the
// completed empty document. Anything but a regular file (a FIFO, a device) or a file over the
// cap is unreadable, and is never overwritten. Writes nothing.
LoadedSettings load_settings(const std::string& settings_path);

// Writes the document to settings.json (folder 0700 created when missing, file 0600, temp file,
// fsync, rename; through a symbolic link to its target). Keeps an unparsable original aside
// first, as settings.json.bad-<UTC stamp>.
// On failure the document stays as it is in memory: "Couldn't save <path>: <cause>".
Status save_settings(SettingsStore& store);

}  // namespace velmora
