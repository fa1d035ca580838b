/*
 * Cuts the path at its last slash and asks lstat for the mark, so a dangling symlink counts too.
 */
#include "update/installed_copy.h"

#include <sys/stat.h>

namespace velmora {

bool is_installed_copy(const std::optional<std::string>& exe_path) {
  if (!exe_path) return false;
  auto slash = exe_path->rfind('/');
  if (slash == std::string::npos) return false;
  std::string mark = exe_path->substr(0, slash) + "/uninstall";
  struct stat info {};
  return lstat(mark.c_str(), &info) == 0;
}

}  // namespace velmora
