#pragma once
// The real Docker engine and the real kubectl for the journeys: a private dockerd
// (tests/fixtures/docker-engine) and a small cluster API server (tests/fixtures/kube-api), each
// started and stopped by its own pid and leaving nothing behind.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/support/temp_files.h"

namespace velmora::testing {

// kubectl 1.20, unpacked by scripts/setup into a folder of the tests' own.
std::string kubectl_1_20_dir();

// Runs a shell command line and answers its standard output (the exit code in `code`).
std::string run_command(const std::string& command, int* code = nullptr);

class DockerEngine {
 public:
  // Starts an engine; nothing, with the reason in `skip`, on a machine that cannot run one.
  static std::unique_ptr<DockerEngine> start(std::string& skip);
  ~DockerEngine();  // removes its containers, stops it by its pid, removes its folder and cgroups

  // For DOCKER_HOST.
  std::string address() const { return "unix://" + dir_ + "/docker.sock"; }
  // Runs the engine's client ("run -d …", "stop …") and answers its trimmed output.
  std::string docker(const std::string& arguments, int* code = nullptr) const;

 private:
  explicit DockerEngine(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

class KubeApi {
 public:
  KubeApi();   // fails the test when the server does not come up
  ~KubeApi();  // SIGTERM by its pid, then reaped

  std::string kubeconfig() const { return dir_.file("kubeconfig"); }
  std::string server() const;
  // [{"namespace", "name", "containers", "labels", "annotations", "phase"}]
  void set_pods(const Json& pods) const;
  // Appends one log line stamped with the present time.
  void log(const std::string& ns, const std::string& pod, const std::string& container, const std::string& text) const;
  // Ends every followed log, as a dropped connection does.
  void cut_streams();
  // Another token: every request with the old one gets 401.
  void expire_token() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int cuts_ = 0;
};

}  // namespace velmora::testing
