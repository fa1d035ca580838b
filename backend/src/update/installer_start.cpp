/*
 * Launches a program through posix_spawn, detached from this process. configure must succeed
 * before start, since it fills the attributes and file actions that start hands over.
 */
#include "update/installer_start.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace velmora {
namespace {

// Owns the spawn attributes and file actions for one start.
class DetachedSpawn {
 public:
  DetachedSpawn() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~DetachedSpawn() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  // A copy would destroy the same attributes and actions twice.
  DetachedSpawn(const DetachedSpawn&) = delete;
  DetachedSpawn& operator=(const DetachedSpawn&) = delete;

  // An errno value, 0 on success.
  int configure() {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // The two signal sets below take effect only because their flags are named here.
    if (int error = posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) {
      return error;
    }
    // Ignored signals would otherwise stay ignored across the exec.
    if (int error = posix_spawnattr_setsigdefault(&attributes_, &all)) return error;
    if (int error = posix_spawnattr_setsigmask(&attributes_, &none)) return error;
    return posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }

  int start(const std::string& path) {
    pid_t pid = 0;
    // The path serves as argv[0], and the null ends the list.
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // posix_spawn returns the error number itself and does not report through errno.
    return posix_spawn(&pid, path.c_str(), &actions_, &attributes_, argv, environ);
  }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

Status start_installer(const std::string& path) {
  DetachedSpawn spawn;
  int error = spawn.configure();
  if (error == 0) error = spawn.start(path);
  if (error != 0) return os_error(error).wrap("Couldn't start " + path);
  return {};
}

}  // namespace velmora
