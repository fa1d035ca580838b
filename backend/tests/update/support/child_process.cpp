/*
 * Starts a program with its standard input and output on pipes and lets a test talk to it line by
 * line within time limits. The constructor spawns the child, read_line collects its output in a
 * buffer that outlives the call, and running is the one place that reaps it and keeps its status.
 * run_to_end combines these steps for programs whose exit code is all that counts. Standard error
 * is not redirected and goes where the test's own does.
 */
#include "update/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora::testing {
namespace {

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    // Inherited entries that are overridden are dropped first, so no name appears twice. A name
    // with an empty value is dropped here and not added again below, which is how it gets unset.
    if (!overrides.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : overrides) {
    if (!value.empty()) entries.push_back(name + "=" + value);
  }
  return entries;
}

// The pointers lead into the strings passed in, so these must stay alive and unchanged until the
// spawn. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps the pipe ends themselves out of the child, which gets only the copies made
  // by dup2 as 0 and 1. With its own copy of the input's write end, it would never see the end of
  // its input.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::vector<std::string> args = argv;
  std::vector<std::string> env = merged_environment(environment);
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(env);
  // There is no search through PATH, so the first argument has to be a path to the program.
  int error = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. If it kept the output's write end, read_line would not
  // see the end of output after the child exits.
  close(to_child[0]);
  close(from_child[1]);
  input_ = to_child[1];
  output_ = from_child[0];
  if (error != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
}

ChildProcess::~ChildProcess() {
  close_input();
  // The signal goes out only while the child is not yet reaped, since a reaped pid may already
  // belong to another process.
  if (running()) {
    kill(pid_, SIGKILL);
    wait_for_exit();
  }
  if (output_ >= 0) close(output_);
}

void ChildProcess::write_line(const std::string& line) {
  std::string whole = line + "\n";
  for (std::size_t done = 0; done < whole.size();) {
    // A pipe may take only part of a long line, so the loop goes on from the first unwritten byte.
    ssize_t n = write(input_, whole.data() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("the child's input is closed");
    done += static_cast<std::size_t>(n);
  }
}

void ChildProcess::close_input() {
  if (input_ >= 0) close(input_);
  // Marks the end as closed, so a second call, such as the one from the destructor, does nothing.
  input_ = -1;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // One read can bring several lines. From "a\nb\nc" this call returns "a", the next one "b"
    // without reading, and "c" waits for its newline.
    if (auto newline = pending_.find('\n'); newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{output_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the deadline decides whether
    // to go on.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // At the end of output, text without a closing newline is not returned as a line.
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool ChildProcess::running() {
  if (status_) return false;
  int status = 0;
  // The status can be collected only once, so it is stored, and later calls answer from it without
  // asking the kernel again.
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return !status_;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

int run_to_end(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
  ChildProcess child(argv, environment);
  child.close_input();
  // The output is read and dropped so that the child can't block on a full pipe.
  while (child.read_line()) {
  }
  auto status = child.wait_for_exit();
  // A child that still runs after the wait also gives -1, and the destructor then kills it.
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

}  // namespace velmora::testing
