#pragma once
// The private kubeconfig of a token profile on this PC: a 0600 file in a 0700 folder of this
// user, holding server, token and the insecure flag, so the token never appears in an argument
// list. The file lives as long as its handle (remote_kubeconfig.h makes the same on SSH hosts).
//
// Thread-safety: a handle belongs to the run that made it.

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "store/cluster_profiles.h"

namespace velmora {

class PrivateKubeconfig {
 public:
  explicit PrivateKubeconfig(std::string path) : path_(std::move(path)) {}
  // A file elsewhere, removed by `remove` (called once, with the path, from the destructor).
  PrivateKubeconfig(std::string path, std::function<void(const std::string&)> remove)
      : path_(std::move(path)), remove_(std::move(remove)) {}
  PrivateKubeconfig(const PrivateKubeconfig&) = delete;
  PrivateKubeconfig& operator=(const PrivateKubeconfig&) = delete;
  ~PrivateKubeconfig();  // removes the file

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::function<void(const std::string&)> remove_;  // empty: a local file, unlinked
};

// The folder: $XDG_RUNTIME_DIR/com.velmora.app when $XDG_RUNTIME_DIR is an existing folder of
// this user with mode 0700, else $XDG_CACHE_HOME/com.velmora.app/kube (the cache folder defaults
// to ~/.cache); made 0700 when missing, refused unless it is a real folder of this user with no
// group or other access.
Result<std::string> private_kubeconfig_folder();

// Writes the profile's private kubeconfig as kube-<pid>-XXXXXX.json.
Result<std::unique_ptr<PrivateKubeconfig>> make_local_kubeconfig(const ClusterProfile& profile);

// Removes the kube-<pid>-* files of processes that no longer run (a crash leaves them behind)
// in both folders; files of running instances stay.
void sweep_stale_kubeconfigs();

}  // namespace velmora
