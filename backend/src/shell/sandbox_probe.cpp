/*
 * Starts bwrap as a child with its standard streams on /dev/null, polls for its end, and turns a
 * failed start, a bad exit or a timeout into an error text.
 */
#include "shell/sandbox_probe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace velmora {
namespace {

// For an ended child that did not exit with 0. Without WUNTRACED, waitpid reports no stopped
// children, so what is not a signal is an exit.
std::string exit_reason(int status) {
  if (WIFSIGNALED(status)) return std::string("bwrap was killed by signal ") + strsignal(WTERMSIG(status));
  return "bwrap exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

Status probe_web_sandbox(std::chrono::milliseconds deadline) {
  const char* argv[] = {"bwrap", "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "/bin/true", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "bwrap", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno.
  if (spawned != 0) return Error("cannot run bwrap: " + os_error_text(spawned));

  const auto give_up = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // A result of 0 means still running; EINTR falls through to the deadline check and another
    // round.
    if (done < 0 && errno != EINTR) return Error("cannot wait for bwrap: " + os_error_text(errno));
    if (std::chrono::steady_clock::now() >= give_up) {
      kill(pid, SIGKILL);
      // Reaps the killed child, which would otherwise stay a zombie.
      waitpid(pid, &status, 0);
      return Error("bwrap did not finish within " + std::to_string(deadline.count()) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return Error(exit_reason(status));
}

}  // namespace velmora
