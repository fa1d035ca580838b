#include "ssh/home_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velmora {
namespace {

std::string home_for_expansion() {
  if (const char* home = std::getenv("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

}  // namespace

std::string expand_home(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  auto start = path.find_first_not_of("/\\", 1);
  std::string rest = start == std::string::npos ? "" : path.substr(start);
  std::string home = home_for_expansion();
  if (home.empty()) return rest;
  return home.back() == '/' ? home + rest : home + "/" + rest;
}

}  // namespace velmora
