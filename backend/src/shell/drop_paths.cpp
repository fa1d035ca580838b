/*
 * Turns the URIs of a drop into local paths in their given order, leaving out unsuitable ones
 * without notice.
 */
#include "shell/drop_paths.h"

#include <glib.h>

#include <cstring>

namespace velmora {
namespace {

bool is_local_host(const char* host) { return host == nullptr || *host == '\0' || std::strcmp(host, "localhost") == 0; }

}  // namespace

std::vector<std::string> paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    if (g_ascii_strncasecmp(uri.c_str(), "file:", 5) != 0) continue;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    if (path && is_local_host(host) && g_utf8_validate(path, -1, nullptr)) paths.emplace_back(path);
    // Both pointers may still be null here, which g_free accepts, so a failed conversion needs no
    // branch.
    g_free(path);
    g_free(host);
  }
  return paths;
}

}  // namespace velmora
