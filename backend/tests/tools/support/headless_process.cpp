/*
 * Starts the program with pipes on its standard input and output and holds a dialogue with it in
 * JSON lines. send() writes one line; wait_for() takes lines through read_line(), which cuts them
 * out of buffer_, until one satisfies the caller. Output is read only inside wait_for(), so
 * between waits the child's output stays in the pipe and can fill it. Closing the input is the
 * signal to finish, and the child is collected once, by an explicit wait or by the destructor.
 */
#include "tools/support/headless_process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {

HeadlessProcess::HeadlessProcess(const std::map<std::string, std::string>& env, std::string program) {
  int to_child[2], from_child[2];
  // Close-on-exec removes the original ends from the child. Otherwise it would hold the write end
  // of its own input and never see the end of it. The copies made by dup2 at 0 and 1 stay open.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::vector<std::string> entries{"PATH=/usr/bin:/bin"};
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into the strings of `entries`, which must not change from here until the
  // spawn.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  if (program.empty()) program = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-headless";
  char* argv[] = {program.data(), nullptr};
  int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  input_ = to_child[1];
  output_ = from_child[0];
  if (spawned != 0) ADD_FAILURE() << "could not start " << program;
}

HeadlessProcess::~HeadlessProcess() {
  end_input_and_wait(std::chrono::seconds(10));
  if (output_ >= 0) ::close(output_);
}

std::optional<int> HeadlessProcess::end_input_and_wait(std::chrono::milliseconds bound) {
  if (input_ >= 0) ::close(std::exchange(input_, -1));
  if (pid_ <= 0) return std::nullopt;
  // Forgetting the pid first makes a second call, such as the destructor's, return at once instead
  // of waiting for a child already collected.
  pid_t pid = std::exchange(pid_, -1);
  auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  // WNOHANG gives 0 while the child still runs, so the loop can watch the deadline between looks
  // 20 ms apart.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

void HeadlessProcess::send(const Json& line) {
  std::string text = dump_json(line) + "\n";
  EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool HeadlessProcess::read_line(std::string& line, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // One read may bring several lines or a part of one. Whole lines already buffered are handed
    // out before the pipe is touched, and the rest stays for the next call.
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

// Lines that do not match are consumed and gone for later waits, so answers must be awaited in the
// order they arrive. The bound covers the whole search, not each line.
Json HeadlessProcess::wait_for(const std::function<bool(const Json&)>& wanted, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  std::string line;
  while (read_line(line, deadline)) {
    auto parsed = parse_json(line);
    if (parsed && parsed->is_object() && wanted(*parsed)) return *parsed;
  }
  return nullptr;
}

}  // namespace velmora::testing
