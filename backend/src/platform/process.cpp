#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <variant>

extern char** environ;

namespace velmora {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

bool has_nul(const std::vector<std::string>& argv) {
  for (const auto& arg : argv) {
    if (arg.find('\0') != std::string::npos) return true;
  }
  return false;
}

// Spawn settings: own process group, every signal at its default, nothing blocked, stdin from
// /dev/null, the pipes on 1 and 2, every other descriptor closed.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  SpawnSetup(int out_fd, int err_fd) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

// A child group until its leader is reaped. The leader stays a zombie until then, so its pid
// and group id stay reserved and a signal to the group cannot reach a stranger; every signal
// and the reap go through here.
struct ChildGroup {
  ChildGroup(int pid, int pidfd) : pid(pid), pidfd(pidfd) {}
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;
  ~ChildGroup() { ::close(pidfd); }

  const int pid;
  const int pidfd;  // closed when the last holder lets go
  // Under the registry's lock. Reaping: SIGKILLed, the reap under way.
  bool reaping = false;
  bool reaped = false;
};

namespace {

// Every child group not reaped yet, so the program's end can see to all of them.
class ChildGroups {
 public:
  void add(const std::shared_ptr<ChildGroup>& group) {
    std::lock_guard lock(mutex_);
    live_.insert(group);
  }

  bool ending(const ChildGroup& group) {
    std::lock_guard lock(mutex_);
    return group.reaping || group.reaped;
  }

  void signal(ChildGroup& group, int signal) {
    std::lock_guard lock(mutex_);
    if (!group.reaping && !group.reaped) ::kill(-group.pid, signal);
  }

  // SIGKILL to what is left of the group, then the leader's reap. Once only.
  void reap(const std::shared_ptr<ChildGroup>& group) {
    {
      std::lock_guard lock(mutex_);
      if (group->reaping || group->reaped) return;
      group->reaping = true;
      ::kill(-group->pid, SIGKILL);
    }
    siginfo_t info{};
    while (::waitid(P_PIDFD, group->pidfd, &info, WEXITED) < 0 && errno == EINTR) {}
    std::lock_guard lock(mutex_);
    group->reaped = true;
    live_.erase(group);
    changed_.notify_all();
  }

  std::vector<std::shared_ptr<ChildGroup>> snapshot() {
    std::lock_guard lock(mutex_);
    return {live_.begin(), live_.end()};
  }

  // True once no group is left, or when `limit` passed.
  bool wait_until_none(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return live_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::shared_ptr<ChildGroup>> live_;
};

ChildGroups& child_groups() {
  // Never destroyed: a background reap may still run while the process runs its exit handlers.
  static ChildGroups* groups = new ChildGroups;
  return *groups;
}

// Waits up to `grace` for the leader to exit, then ends the group and reaps the leader.
void finish_group(const std::shared_ptr<ChildGroup>& group, std::chrono::milliseconds grace) {
  pollfd watch{group->pidfd, POLLIN, 0};
  while (::poll(&watch, 1, int(grace.count())) < 0 && errno == EINTR) {}
  child_groups().reap(group);
}

// A second pidfd of its own for an asio watcher: asio makes its descriptors non-blocking, and a
// shared file description would make the blocking reap (waitid) fail with EAGAIN.
int open_watch_fd(int pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

asio::posix::stream_descriptor take_fd(UniqueFd& fd, const asio::any_io_executor& executor) {
  asio::posix::stream_descriptor descriptor(executor);
  if (fd.valid()) descriptor.assign(fd.release());
  return descriptor;
}

}  // namespace

std::string signal_death_text(int signal) {
  const char* name = sigabbrev_np(signal);
  return "killed by signal " + (name ? std::string(name) : std::to_string(signal));
}

std::variant<std::unique_ptr<ChildProcess>, SpawnError> ChildProcess::spawn(
    const std::vector<std::string>& argv, std::chrono::milliseconds grace) {
  if (argv.empty()) return SpawnError{false, Error("No command given")};
  if (has_nul(argv)) return SpawnError{false, Error("The command contains a NUL character")};
  auto out = make_pipe();
  if (!out) return SpawnError{false, out.error()};
  auto err = make_pipe();
  if (!err) return SpawnError{false, err.error()};
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int failure;
  {
    SpawnSetup setup(out->write.get(), err->write.get());
    failure = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  }
  // The child has its own copies now: the parent's write ends must go, or the reads never end.
  out->write.reset();
  err->write.reset();
  if (failure != 0) return SpawnError{failure == ENOENT || failure == ENOTDIR, os_error(failure)};
  // The glibc 2.36 header declares pidfd_open without C linkage, so call it directly.
  int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    int saved = errno;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return SpawnError{false, os_error(saved)};
  }
  ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  auto group = std::make_shared<ChildGroup>(pid, pidfd);
  child_groups().add(group);
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(group), std::move(out->read), std::move(err->read), grace));
}

ChildProcess::ChildProcess(std::shared_ptr<ChildGroup> group, UniqueFd out_fd, UniqueFd err_fd,
                           std::chrono::milliseconds grace)
    : group_(std::move(group)), pid_(group_->pid), out_fd_(std::move(out_fd)), err_fd_(std::move(err_fd)), grace_(grace) {}

ChildProcess::~ChildProcess() {
  // Closed before the signal, as a reader that gave up would.
  out_fd_.reset();
  err_fd_.reset();
  auto& groups = child_groups();
  if (groups.ending(*group_)) return;
  groups.signal(*group_, SIGTERM);
  // The grace wait must not hold up the task that dropped the child; the program's end sees to
  // a group whose wait is still running (end_child_groups).
  try {
    std::thread(finish_group, group_, grace_).detach();
  } catch (const std::system_error&) {
    groups.reap(group_);  // no thread to wait on: no grace either
  }
}

asio::posix::stream_descriptor ChildProcess::take_stdout(const asio::any_io_executor& executor) {
  return take_fd(out_fd_, executor);
}

asio::posix::stream_descriptor ChildProcess::take_stderr(const asio::any_io_executor& executor) {
  return take_fd(err_fd_, executor);
}

Task<Result<ExitStatus>> ChildProcess::wait_exit() {
  int watch_fd = open_watch_fd(pid_);
  if (watch_fd < 0) co_return os_error(errno);
  asio::posix::stream_descriptor watch(co_await asio::this_coro::executor, watch_fd);
  co_await watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
  siginfo_t info{};
  int rc;
  while ((rc = ::waitid(P_PIDFD, group_->pidfd, &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {}
  if (rc < 0) co_return os_error(errno);
  if (info.si_code == CLD_EXITED) co_return ExitStatus{info.si_status, 0};
  co_return ExitStatus{128 + info.si_status, info.si_status};
}

Task<void> ChildProcess::terminate() {
  child_groups().signal(*group_, SIGTERM);
  auto executor = co_await asio::this_coro::executor;
  int watch_fd = open_watch_fd(pid_);
  if (watch_fd >= 0) {
    using namespace asio::experimental::awaitable_operators;
    asio::posix::stream_descriptor watch(executor, watch_fd);
    asio::steady_timer timer(executor, grace_);
    co_await (watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable) ||
              timer.async_wait(asio::use_awaitable));
  }
  // The leader has exited or had its time; SIGKILL makes the reap immediate. A terminate that is
  // abandoned before this point leaves the group to the destructor.
  child_groups().reap(group_);
}

void ChildProcess::kill_group() { child_groups().signal(*group_, SIGKILL); }

bool end_child_groups(std::chrono::milliseconds grace) {
  auto& groups = child_groups();
  for (const auto& group : groups.snapshot()) groups.signal(*group, SIGTERM);
  groups.wait_until_none(grace);
  for (const auto& group : groups.snapshot()) groups.reap(group);
  return groups.wait_until_none(grace);
}

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace velmora
