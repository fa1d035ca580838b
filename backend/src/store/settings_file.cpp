#include "store/settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/files.h"
#include "store/settings_document.h"

namespace velmora {
namespace {

// settings.json is written by us and edited by hand; anything bigger is not ours.
constexpr std::size_t kMaxSettingsBytes = 64u << 20;

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Only a missing file is new. (A parent that is no folder cannot hold one either.)
bool nothing_at(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Read as an imported file is: a regular file only, opened without waiting for a writer (a FIFO),
// and never more than the cap (a device streams without end).
Result<std::string> read_settings_bytes(const std::string& path) {
  CappedRead read = read_regular_file(path, kMaxSettingsBytes);
  if (read.too_large) return Error("It is larger than " + std::to_string(kMaxSettingsBytes >> 20) + " MiB");
  return std::move(read.bytes);
}

// Copies the file that did not parse to a name of its own before anything replaces it.
Status keep_original_aside(const std::string& settings_path) {
  if (nothing_at(settings_path)) return {};  // gone meanwhile: nothing to keep
  auto original = read_settings_bytes(settings_path);
  if (!original) return original.error().wrap("Couldn't keep a copy of the unreadable settings file");
  std::string base = settings_path + ".bad-" + utc_stamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    int error = 0;
    Status written = write_new_file(name, *original, 0600, &error);
    if (written) return {};
    if (error != EEXIST) {
      return std::move(written).error().wrap("Couldn't keep a copy of the unreadable settings file");
    }
  }
  return Error("Couldn't keep a copy of the unreadable settings file: too many copies exist");
}

Status write_settings(SettingsStore& store) {
  if (store.file.unreadable) return *store.file.unreadable;
  if (auto folder = make_private_folders(folder_of(store.settings_path)); !folder) return folder;
  if (store.file.keep_original_aside) {
    if (auto kept = keep_original_aside(store.settings_path); !kept) return kept;
    store.file.keep_original_aside = false;
  }
  // A settings.json that is a symbolic link stays one: its target is replaced.
  return replace_file_atomically(link_target(store.settings_path), dump_json_pretty(store.document), 0600);
}

}  // namespace

LoadedSettings load_settings(const std::string& settings_path) {
  LoadedSettings loaded;
  if (nothing_at(settings_path)) {
    complete_settings(loaded.document);
    return loaded;
  }
  auto bytes = read_settings_bytes(settings_path);
  if (!bytes) {
    loaded.file.unreadable = bytes.error().wrap("The existing file can't be read");
  } else {
    auto parsed = parse_json(*bytes, JsonLimits{.max_bytes = kMaxSettingsBytes});
    if (parsed && parsed->is_object()) {
      loaded.document = std::move(*parsed);
    } else {
      loaded.file.keep_original_aside = true;
    }
  }
  complete_settings(loaded.document);
  return loaded;
}

Status save_settings(SettingsStore& store) {
  Status written = write_settings(store);
  if (!written) return std::move(written).error().wrap("Couldn't save " + store.settings_path);
  return {};
}

}  // namespace velmora
