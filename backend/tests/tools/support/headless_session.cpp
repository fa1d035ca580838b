/*
 * Spawns the headless program with one pipe to its standard input and one from its standard
 * output, so a test can talk to it while it runs. A reader thread parses the output into JSON
 * lines under a mutex and signals a condition variable, which wait_for sleeps on. The destructor
 * closes the input, waits for the process or kills it, and only then joins the reader. The
 * functions at the end pick one source's events out of a copy of those lines.
 */
#include "tools/support/headless_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace velmora::testing {

// `mutex` guards `lines`, which both threads use; `output` is set before the reader starts.
struct HeadlessSession::Impl {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  int exit_code = -1;
  bool reaped = false;
  std::thread reader;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Json> lines;

  // Runs on the reader thread until end of file or a read error. A read may stop in mid-line, so
  // the tail after the last newline stays in `pending` for the next one.
  void read_lines() {
    std::string pending;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, std::size_t(n));
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        auto parsed = parse_json(std::string_view(pending).substr(start, end - start));
        if (!parsed) continue;  // development lines
        std::lock_guard lock(mutex);
        lines.push_back(std::move(*parsed));
        changed.notify_all();
      }
      pending.erase(0, start);
    }
  }
};

HeadlessSession::HeadlessSession(const std::map<std::string, std::string>& env) : impl_(std::make_unique<Impl>()) {
  // The close-on-exec flag keeps the child from inheriting the parent's ends; with its own copy of
  // in[1] it would never see end of input.
  int in[2], out[2];
  ::pipe2(in, O_CLOEXEC);
  ::pipe2(out, O_CLOEXEC);
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) merged[key] = value;
  merged["ASAN_OPTIONS"] = "detect_leaks=0";
  std::vector<std::string> entries;
  for (const auto& [key, value] : merged) entries.push_back(key + "=" + value);
  std::vector<char*> envp;
  // These pointers refer into `entries`, which must not change before the spawn.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = VELMORA_BINARY_DIR "/bin/velmora-headless";
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn(&impl_->pid, program.c_str(), &actions, nullptr, argv, envp.data());
  // The parent must drop its copy of out[1], or the reader would never reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  impl_->input = in[1];
  impl_->output = out[0];
  impl_->reader = std::thread([impl = impl_.get()] { impl->read_lines(); });
}

HeadlessSession::~HeadlessSession() {
  close_input();
  if (wait_exit() < 0 && impl_->pid > 0) {
    ::kill(impl_->pid, SIGKILL);
    ::waitpid(impl_->pid, nullptr, 0);
  }
  if (impl_->reader.joinable()) impl_->reader.join();
  ::close(impl_->output);
}

void HeadlessSession::send(const std::string& line) {
  std::string text = line + "\n";
  if (impl_->input >= 0) (void)!::write(impl_->input, text.data(), text.size());
}

void HeadlessSession::call(int id, const std::string& channel, const Json& args) {
  send(dump_json(Json{{"id", id}, {"cmd", "call"}, {"args", {{"ch", channel}, {"args", args}}}}));
}

void HeadlessSession::close_input() {
  if (impl_->input >= 0) ::close(impl_->input);
  impl_->input = -1;
}

// Polls every 10 ms. A process can be reaped once only, so the code is kept for later calls; death
// by signal 9 gives 128 + 9 = 137.
int HeadlessSession::wait_exit(std::chrono::milliseconds limit) {
  if (impl_->reaped) return impl_->exit_code;
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(impl_->pid, &status, WNOHANG) == impl_->pid) {
      impl_->reaped = true;
      impl_->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return impl_->exit_code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::vector<Json> HeadlessSession::lines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lines;
}

// `done` runs with the mutex held, so it must use its argument and not call lines(), which would
// deadlock.
bool HeadlessSession::wait_for(const std::function<bool(const std::vector<Json>&)>& done,
                               std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] { return done(impl_->lines); });
}

namespace {

std::vector<Json> payloads(const std::vector<Json>& output, const std::string& event, const std::string& id) {
  std::vector<Json> out;
  for (const auto& line : output) {
    if (line.value("event", "") == event && line["payload"].value("id", "") == id) out.push_back(line["payload"]);
  }
  return out;
}

}  // namespace

std::vector<std::string> source_lines(const std::vector<Json>& output, const std::string& id) {
  std::vector<std::string> lines;
  for (const auto& batch : payloads(output, "src:lines", id)) {
    for (const auto& line : batch["lines"]) lines.push_back(line.get<std::string>());
  }
  return lines;
}

// Each status becomes "state:message"; an empty message leaves the colon at the end.
std::vector<std::string> source_statuses(const std::vector<Json>& output, const std::string& id) {
  std::vector<std::string> statuses;
  for (const auto& status : payloads(output, "src:status", id)) {
    statuses.push_back(status["state"].get<std::string>() + ":" + status["message"].get<std::string>());
  }
  return statuses;
}

}  // namespace velmora::testing
