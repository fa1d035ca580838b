#pragma once
// Child processes: started directly (PATH search, no shell), standard input from /dev/null, both
// outputs piped, every descriptor close-on-exec, signals at their defaults, each child the leader
// of its own process group. Ending a child ends its whole group: SIGTERM, then SIGKILL after a
// grace time, then the reap. Children are waited for one by one through their pidfd, never with
// waitpid(-1), so processes spawned by others (the web view's) are never touched.
//
// Thread-safety: a ChildProcess belongs to the task that spawned it.

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/runtime.h"
#include "platform/unique_fd.h"

namespace velmora {

struct ExitStatus {
  int code = 0;    // the exit code, or 128 + N for a death by signal N
  int signal = 0;  // N, or 0 for a normal exit
};

// "killed by signal TERM" and the like.
std::string signal_death_text(int signal);

// How a spawn failed: the program was not found (ENOENT, ENOTDIR), or something else.
struct SpawnError {
  bool not_found = false;
  Error error;
};

struct ChildGroup;

class ChildProcess {
 public:
  static constexpr std::chrono::milliseconds kDefaultGrace{2000};

  // Starts argv[0] with the arguments argv[1..]. An empty argv or a NUL byte in any element is
  // refused before anything starts.
  static std::variant<std::unique_ptr<ChildProcess>, SpawnError> spawn(
      const std::vector<std::string>& argv, std::chrono::milliseconds grace = kDefaultGrace);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends the group and reaps in the background when that has not happened yet.
  ~ChildProcess();

  int pid() const { return pid_; }

  // The read ends of the output pipes, as stream descriptors on `executor`; each can be taken
  // once. Closing them is the reader's business.
  asio::posix::stream_descriptor take_stdout(const asio::any_io_executor& executor);
  asio::posix::stream_descriptor take_stderr(const asio::any_io_executor& executor);

  // Waits until the process has exited and answers how. The process stays a zombie (its pid and
  // group stay reserved) until terminate() or the destructor reaps it. Cancellable.
  Task<Result<ExitStatus>> wait_exit();

  // SIGTERM to the group; after the leader's exit or the grace time, SIGKILL to the group; reap.
  // Abandoned half-way, it leaves the rest to the destructor.
  Task<void> terminate();

  // SIGKILL to the group at once, without reaping (the handle still does that).
  void kill_group();

 private:
  ChildProcess(std::shared_ptr<ChildGroup> group, UniqueFd out_fd, UniqueFd err_fd, std::chrono::milliseconds grace);

  std::shared_ptr<ChildGroup> group_;
  int pid_;
  UniqueFd out_fd_;
  UniqueFd err_fd_;
  std::chrono::milliseconds grace_;
};

// The program's end: SIGTERM to every child group not reaped yet, SIGKILL to what is left after
// `grace`, and the reaps, waited for at most `grace` more. True when none is left.
bool end_child_groups(std::chrono::milliseconds grace = ChildProcess::kDefaultGrace);

// Ignores SIGPIPE in this process (a closed pipe then fails a write with EPIPE); children still
// start with the default action.
void ignore_sigpipe();

}  // namespace velmora
