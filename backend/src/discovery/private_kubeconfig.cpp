#include "discovery/private_kubeconfig.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "discovery/cluster_args.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace velmora {
namespace {

std::string env_absolute(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : "";
}

Status ensure_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error("Couldn't create " + path + ": " + os_error_text(errno));
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Error(path + ": " + os_error_text(errno));
  if (!is_private_folder(path)) return Error("Not a private folder of this user: " + path);
  return {};
}

}  // namespace

PrivateKubeconfig::~PrivateKubeconfig() {
  if (remove_) remove_(path_);
  else ::unlink(path_.c_str());
}

namespace {

struct FolderChoice {
  std::string parent;  // created when missing; its mode is not ours to judge
  std::string folder;  // ours alone
};

// $XDG_RUNTIME_DIR counts only as what it promises to be: an existing folder of this user that
// nobody else may enter. A stale value (a session that ended) or another user's folder would
// break every token cluster, or hand the token to that user.
std::string usable_runtime_folder() {
  std::string runtime = env_absolute("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime.empty() || ::stat(runtime.c_str(), &info) != 0) return "";
  // Exactly 0700, as the session promises it, and the effective user's, as for our own folders.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0777) != 0700) return "";
  return runtime;
}

std::optional<FolderChoice> cache_folder_choice() {
  std::string cache = env_absolute("XDG_CACHE_HOME");
  if (cache.empty()) {
    auto home = home_folder();
    if (!home) return std::nullopt;
    cache = *home + "/.cache";
  }
  std::string app = cache + "/" + kAppIdentifier;
  return FolderChoice{app, app + "/kube"};
}

std::optional<FolderChoice> choose_folder() {
  std::string runtime = usable_runtime_folder();
  if (!runtime.empty()) return FolderChoice{"", runtime + "/" + kAppIdentifier};
  return cache_folder_choice();
}

void sweep_folder(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with("kube-")) continue;
    auto dash = name.find('-', 5);
    if (dash == std::string::npos) continue;
    int pid = std::atoi(name.substr(5, dash - 5).c_str());
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace

Result<std::string> private_kubeconfig_folder() {
  auto choice = choose_folder();
  if (!choice) return Error("No folder for the private kubeconfig: neither XDG_RUNTIME_DIR nor a home folder");
  if (!choice->parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(choice->parent, error);
    if (error) return Error("Couldn't create " + choice->parent + ": " + error.message());
  }
  if (auto made = ensure_private_folder(choice->folder); !made) return made.error();
  return choice->folder;
}

Result<std::unique_ptr<PrivateKubeconfig>> make_local_kubeconfig(const ClusterProfile& profile) {
  auto folder = private_kubeconfig_folder();
  if (!folder) return folder.error();
  std::string path = *folder + "/kube-" + std::to_string(::getpid()) + "-XXXXXX.json";
  int fd = ::mkostemps(path.data(), 5, O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) return Error("Couldn't create the private kubeconfig: " + os_error_text(errno));
  auto file = std::make_unique<PrivateKubeconfig>(path);
  std::string content = dump_json(private_kubeconfig(profile));
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      return Error("Couldn't write the private kubeconfig: " + os_error_text(saved));
    }
    written += std::size_t(n);
  }
  ::close(fd);
  return file;
}

void sweep_stale_kubeconfigs() {
  // Both places: an earlier run may have had another runtime folder, or none.
  if (std::string runtime = usable_runtime_folder(); !runtime.empty()) sweep_folder(runtime + "/" + kAppIdentifier);
  if (auto cache = cache_folder_choice()) sweep_folder(cache->folder);
}

}  // namespace velmora
