/*
 * Starts real children and checks their output, exit status, signals, descriptors and the ending
 * of whole process groups. The helpers turn coroutines into blocking calls: spawn_ok starts a
 * child with a 300 ms grace time, run_task drives one coroutine on its own io_context, and
 * run_to_end reads stdout, then stderr, then waits for the exit. The tests that end groups look at
 * the result by pid through process_gone.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/support/process_probe.h"

namespace velmora {
namespace {

using testing::process_gone;

struct Run {
  std::string out;
  std::string err;
  ExitStatus status;
};

// Owns the pipe while it reads and collects chunks until an error. End of file arrives as an error
// too, so a normal end and a failure both return the text read so far.
Task<std::string> read_all(asio::posix::stream_descriptor pipe) {
  std::string text;
  char buffer[4096];
  for (;;) {
    auto [error, n] = co_await pipe.async_read_some(asio::buffer(buffer),
                                                    asio::experimental::as_tuple(asio::use_awaitable));
    text.append(buffer, n);
    if (error) co_return text;
  }
}

// Blocks until the task is done: io.run() returns once no work is left, and by then the handler
// has filled `result`. An exception from the task is rethrown in the handler and so leaves through
// io.run() to the caller.
template <class T>
T run_task(Task<T> task) {
  asio::io_context io;
  std::optional<T> result;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    if (e) std::rethrow_exception(e);
    result = std::move(value);
  });
  io.run();
  return std::move(*result);
}

// ADD_FAILURE records the error text without returning, so after a refused start std::get<0>
// throws std::bad_variant_access.
std::unique_ptr<ChildProcess> spawn_ok(const std::vector<std::string>& argv) {
  auto spawned = ChildProcess::spawn(argv, std::chrono::milliseconds(300));
  if (auto* failure = std::get_if<SpawnError>(&spawned)) ADD_FAILURE() << failure->error.text();
  return std::move(std::get<0>(spawned));
}

Run run_to_end(const std::vector<std::string>& argv) {
  auto child = spawn_ok(argv);
  // The closure is a temporary that lives until run_task returns, so the references it captures
  // stay valid while the coroutine is suspended.
  return run_task([&]() -> Task<Run> {
    auto executor = co_await asio::this_coro::executor;
    Run run;
    run.out = co_await read_all(child->take_stdout(executor));
    run.err = co_await read_all(child->take_stderr(executor));
    auto status = co_await child->wait_exit();
    EXPECT_TRUE(status) << status.error().text();
    run.status = *status;
    co_return run;
  }());
}

TEST(ChildProcess, PipesBothOutputsAndReportsTheExitCode) {
  auto run = run_to_end({"sh", "-c", "echo out; echo err >&2; cat; exit 3"});
  EXPECT_EQ(run.out, "out\n");
  EXPECT_EQ(run.err, "err\n");
  EXPECT_EQ(run.status.code, 3) << "cat read /dev/null and ended";
  EXPECT_EQ(run.status.signal, 0);
}

TEST(ChildProcess, DeathBySignalIs128PlusItsNumber) {
  auto run = run_to_end({"sh", "-c", "kill -9 $$"});
  EXPECT_EQ(run.status.code, 137);
  EXPECT_EQ(run.status.signal, 9);
  EXPECT_EQ(signal_death_text(run.status.signal), "killed by signal KILL");
  EXPECT_EQ(signal_death_text(SIGTERM), "killed by signal TERM");
}

TEST(ChildProcess, RefusesWhatCannotStart) {
  auto dir = std::filesystem::temp_directory_path() / ("velmora-spawn-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto script = dir / "no-shebang";
  std::ofstream(script) << "echo hi\n";
  // Executable but without a #! line, so the refusal comes from its format and not from its
  // permissions.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const struct {
    std::vector<std::string> argv;
    bool not_found;
    std::string text;
  } cases[] = {
      {{"velmora-no-such-tool"}, true, "No such file or directory"},
      {{"/nonexistent/docker", "ps"}, true, "No such file or directory"},
      {{"/etc/hostname/x"}, true, "Not a directory"},
      {{script.string()}, false, "Exec format error"},
      {{}, false, "No command given"},
      {{"sh", std::string("-c\0x", 4)}, false, "The command contains a NUL character"},
  };
  // Each count includes the descriptor that lists the folder itself. It is the same in both
  // counts, so comparing them still works.
  auto open_descriptors = [] {
    auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return std::distance(std::filesystem::begin(entries), std::filesystem::end(entries));
  };
  // One refused start first: what the library opens once for good is not counted.
  (void)ChildProcess::spawn({"velmora-no-such-tool"});
  const auto open_before = open_descriptors();
  for (const auto& c : cases) {
    auto spawned = ChildProcess::spawn(c.argv);
    auto* failure = std::get_if<SpawnError>(&spawned);
    ASSERT_NE(failure, nullptr) << c.text;
    EXPECT_EQ(failure->not_found, c.not_found) << c.text;
    EXPECT_EQ(failure->error.text(), c.text);
  }
  EXPECT_EQ(open_descriptors(), open_before) << "a refused start leaves none of its pipes open";
  std::filesystem::remove_all(dir);
}

TEST(ChildProcess, ChildStartsCleanSignalsDefaultAndNoInheritedDescriptors) {
  ignore_sigpipe();
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  // An ignored signal stays ignored through exec, so grep's own SigIgn line shows what the child
  // was started with. $$ names the shell, whose descriptors ls lists.
  auto run = run_to_end({"sh", "-c", "grep SigIgn /proc/self/status; ls /proc/$$/fd"});
  ::close(leaked);
  auto ignored = std::stoull(run.out.substr(run.out.find(':') + 1), nullptr, 16);
  // SigIgn is a hexadecimal mask with signal n at bit n - 1. SIGPIPE is 13 on Linux, so bit 12,
  // 0x1000, must be clear.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << run.out;
  std::istringstream fds(run.out.substr(run.out.find('\n') + 1));
  for (std::string fd; fds >> fd;) EXPECT_NE(fd, std::to_string(leaked)) << run.out;
}

TEST(ChildProcess, TerminateEndsTheWholeGroup) {
  auto child = spawn_ok({"sh", "-c", "trap '' TERM; sleep 999 & echo $!; wait"});
  int grandchild = run_task([&]() -> Task<int> {
    auto executor = co_await asio::this_coro::executor;
    auto out = child->take_stdout(executor);
    asio::streambuf line;
    // The shell prints this line after it has set the trap and started the sleep, so both are in
    // place before terminate() is called.
    co_await asio::async_read_until(out, line, '\n', asio::use_awaitable);
    std::istream in(&line);
    int pid = 0;
    in >> pid;
    co_await child->terminate();
    co_return pid;
  }());
  EXPECT_TRUE(process_gone(child->pid())) << "the leader ignores TERM and gets KILL";
  EXPECT_TRUE(process_gone(grandchild));
}

TEST(ChildProcess, DroppingTheHandleEndsTheGroup) {
  auto child = spawn_ok({"sh", "-c", "sleep 999 & sleep 999"});
  int pid = child->pid();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  child.reset();
  EXPECT_TRUE(process_gone(pid));
}

TEST(ChildProcess, AnAbandonedTerminateStillEndsTheGroup) {
  auto child = spawn_ok({"sh", "-c", "trap '' TERM; while :; do sleep 1; done"});
  int pid = child->pid();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  run_task([&]() -> Task<bool> {
    using namespace asio::experimental::awaitable_operators;
    // The child's grace time is 300 ms and the sleep lasts 20 ms, so the sleep wins and || cancels
    // terminate() midway, before the KILL is due.
    co_await (child->terminate() || sleep_for(std::chrono::milliseconds(20)));
    co_return true;
  }());
  child.reset();
  EXPECT_TRUE(process_gone(pid)) << "the leader ignores TERM and gets KILL after the grace time";
}

TEST(ChildProcess, TheProgramsEndKillsGroupsThatIgnoreTerm) {
  std::vector<int> pids;
  for (int i = 0; i < 2; ++i) {
    // A grace time far past the test's: only the program's end can make these go in time.
    auto spawned = ChildProcess::spawn({"sh", "-c", "trap '' TERM; sleep 999 & while :; do sleep 1; done"},
                                       std::chrono::seconds(600));
    ASSERT_EQ(spawned.index(), 0u);
    // Only the pid is kept. The handle is dropped at the end of each turn, so end_child_groups has
    // to deal with groups that no handle stands for any more.
    pids.push_back(std::get<0>(spawned)->pid());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(end_child_groups(std::chrono::milliseconds(100)));
  for (int pid : pids) {
    EXPECT_TRUE(process_gone(pid));
    // process_gone accepts a zombie, but kill with signal 0 still succeeds on one; its failure
    // shows that the process was reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "reaped, not left a zombie";
  }
}

}  // namespace
}  // namespace velmora
