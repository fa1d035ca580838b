#include "update/installer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace velmora {
namespace {

// mkdir -p with 0700 for every folder it creates.
Status make_folders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string prefix = folder.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return Error(os_error_text(errno));
    }
    if (slash == std::string::npos) return {};
  }
}

bool is_private_folder(const std::string& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Writes, syncs and closes the open temp file; the error is the system's text.
Status fill_temp_file(int fd, std::string_view bytes) {
  Status written = write_all(fd, bytes);
  if (written && fsync(fd) != 0) written = Error(os_error_text(errno));
  if (written && fchmod(fd, 0700) != 0) written = Error(os_error_text(errno));
  if (close(fd) != 0 && written) written = Error(os_error_text(errno));
  return written;
}

std::string temp_template(const std::string& path) {
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "/." + name + ".XXXXXX";
}

}  // namespace

Status prepare_download_folder(const std::string& folder, const std::string& installer_path) {
  if (folder.empty() || folder[0] != '/') {
    return Error("no cache folder is known").wrap("Couldn't save " + installer_path);
  }
  if (Status made = make_folders(folder); !made) return made;
  if (!is_private_folder(folder)) {
    return Error("unsafe download folder").wrap("Couldn't save " + installer_path);
  }
  return {};
}

Status save_installer(const std::string& path, std::string_view bytes) {
  std::string temp = temp_template(path);
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Error(os_error_text(errno)).wrap("Couldn't save " + path);
  Status saved = fill_temp_file(fd, bytes);
  if (saved && rename(name.data(), path.c_str()) != 0) saved = Error(os_error_text(errno));
  if (!saved) {
    unlink(name.data());
    return std::move(saved).error().wrap("Couldn't save " + path);
  }
  return {};
}

}  // namespace velmora
