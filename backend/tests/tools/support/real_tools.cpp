/*
 * Runs real outside programs for the tests: a Docker engine through a fixture command, and an API
 * server as a child process. Docker commands pass through a shell in run_command, while the server
 * is spawned directly and stopped by its pid. The server is given a temporary folder, and
 * KubeApi's later calls act on it by writing files there.
 */
#include "tools/support/real_tools.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace velmora::testing {
namespace {

const std::string kFixtures = VELMORA_SOURCE_DIR "/tests/fixtures/";

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Single quotes stop the shell from expanding anything; a quote inside closes, escapes and reopens
// them, so it's becomes 'it'\''s'.
std::string shell_word(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Both parts come from one clock reading, so they can't straddle a second. Nine padded digits keep
// 5 ms as .005000000.
std::string now_stamp() {
  auto now = std::chrono::system_clock::now();
  auto seconds = std::chrono::system_clock::to_time_t(now);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1000000000;
  struct tm civil {};
  gmtime_r(&seconds, &civil);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", civil.tm_year + 1900, civil.tm_mon + 1,
                civil.tm_mday, civil.tm_hour, civil.tm_min, civil.tm_sec, static_cast<long long>(nanos));
  return text;
}

}  // namespace

std::string kubectl_1_20_dir() { return VELMORA_SOURCE_DIR "/build/kubectl-1.20/usr/bin"; }

// Only standard output is captured, so callers add 2>&1 for errors. The code is -1 when the shell
// can't be started or ends by a signal.
std::string run_command(const std::string& command, int* code) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (code) *code = -1;
    return output;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = ::pclose(pipe);
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// Exit code 3 means this machine can't run an engine and fills `skip`; other failures fail the
// test. The folder is named by pid, so one process can have one engine at a time.
std::unique_ptr<DockerEngine> DockerEngine::start(std::string& skip) {
  std::string dir = std::filesystem::temp_directory_path() / ("velmora-docker-" + std::to_string(::getpid()));
  int code = 0;
  std::string said = run_command(kFixtures + "docker-engine start " + shell_word(dir) + " 2>&1", &code);
  if (code == 3) {
    skip = trimmed(said);
    return nullptr;
  }
  if (code != 0) {
    ADD_FAILURE() << "the Docker engine did not start: " << said;
    return nullptr;
  }
  return std::unique_ptr<DockerEngine>(new DockerEngine(dir));
}

DockerEngine::~DockerEngine() { run_command(kFixtures + "docker-engine stop " + shell_word(dir_) + " 2>&1"); }

// `arguments` reaches the shell unquoted, so it may hold several words and callers must quote
// special characters.
std::string DockerEngine::docker(const std::string& arguments, int* code) const {
  return trimmed(run_command("DOCKER_HOST=" + shell_word(address()) + " /usr/bin/docker " + arguments + " 2>&1", code));
}

KubeApi::KubeApi() {
  std::filesystem::create_directories(dir_.file("logs"));
  set_pods(Json::array());
  std::string program = kFixtures + "kube-api";
  char* argv[] = {program.data(), const_cast<char*>(dir_.path().c_str()), nullptr};
  if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    ADD_FAILURE() << "could not start " << program;
    return;
  }
  // Waits up to 600 × 50 ms = 30 s. If the server exits early it is reaped here, and pid_ becomes
  // -1 so the destructor won't signal a pid that may be reused.
  for (int i = 0; i < 600 && !std::filesystem::exists(dir_.file("ready")); ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!std::filesystem::exists(dir_.file("ready"))) ADD_FAILURE() << "the cluster API server did not come up";
}

KubeApi::~KubeApi() {
  // kill with -1 would signal every process the test may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string KubeApi::server() const { return "https://127.0.0.1:" + read_file(dir_.file("port")); }

void KubeApi::set_pods(const Json& pods) const {
  replace_file(dir_.file("pods.json"), pods.dump());
  for (const auto& pod : pods) {
    std::filesystem::create_directories(dir_.file("logs/") + pod["namespace"].get<std::string>() + "/" +
                                        pod["name"].get<std::string>());
  }
}

// The pod must have gone through set_pods first: opening the stream creates the file but not its
// folder.
void KubeApi::log(const std::string& ns, const std::string& pod, const std::string& container,
                  const std::string& text) const {
  std::ofstream out(dir_.file("logs/" + ns + "/" + pod + "/" + container), std::ios::app);
  out << now_stamp() << ' ' << text << '\n';
}

// The count makes the file's content differ at each cut: 1, then 2.
void KubeApi::cut_streams() { write_file(dir_.file("cut"), std::to_string(++cuts_)); }

void KubeApi::expire_token() const { write_file(dir_.file("token"), "test-token-2\n"); }

}  // namespace velmora::testing
