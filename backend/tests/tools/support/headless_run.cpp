/*
 * Gives tests an input and an output to use inside their own process, and a way to run the real
 * program from start to end. OutputLines gathers written lines under a mutex and wakes waiting
 * tests; PipeInput turns a pipe into a blocking stream that ends when close() is called.
 * run_headless_program() instead feeds all input from a file and reads the output after the exit,
 * so it cannot answer to what the program says. call_line() and answer_with_id() build and find
 * the JSON lines for such a run.
 */
#include "tools/support/headless_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <streambuf>

#include <sys/wait.h>
#include <unistd.h>

#include "base/support/event_bound.h"
#include "lib/support/app_fixture.h"

namespace velmora::testing {

LineWriter OutputLines::writer() {
  // The writer captures a copy of shared_, not `this`, so it does not refer to the OutputLines
  // object itself.
  return [shared = shared_](std::string_view line) {
    std::lock_guard lock(shared->mutex);
    shared->lines.emplace_back(line);
    shared->changed.notify_all();
  };
}

std::vector<std::string> OutputLines::lines() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->lines;
}

// Lines that came before the call count too. With several matches the last one is returned, and an
// empty string means that none came in time.
std::string OutputLines::wait_for(const std::string& fragment) const {
  std::unique_lock lock(shared_->mutex);
  std::string found;
  shared_->changed.wait_for(lock, kEventBound, [&] {
    for (const auto& line : shared_->lines) {
      if (line.find(fragment) != std::string::npos) found = line;
    }
    return !found.empty();
  });
  return found;
}

std::vector<Json> OutputLines::json_lines() const {
  std::vector<Json> parsed;
  // lines() returns a copy, so the parsing runs without the lock and does not hold up a writer.
  for (const auto& line : lines()) parsed.push_back(Json::parse(line));
  return parsed;
}

namespace {

// Reads a file descriptor as a stream, blocking until data or end of file.
class FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd) : fd_(fd) {}

 protected:
  // Called when the buffer is used up. It hands over whatever one read brings, so a single line
  // reaches the reader without waiting for 4096 bytes.
  int_type underflow() override {
    ssize_t count;
    do {
      // A signal can interrupt the read before any data came; without the retry that would look
      // like the end of the input.
      count = ::read(fd_, buffer_, sizeof buffer_);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + count);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  int fd_;
  char buffer_[4096];
};

}  // namespace

// The stream uses the buffer, so it is declared after it and destroyed before it.
struct PipeInput::Impl {
  int fds[2] = {-1, -1};
  std::unique_ptr<FdBuffer> buffer;
  std::unique_ptr<std::istream> stream;
};

PipeInput::PipeInput() : impl_(std::make_unique<Impl>()) {
  if (::pipe(impl_->fds) != 0) std::abort();
  impl_->buffer = std::make_unique<FdBuffer>(impl_->fds[0]);
  impl_->stream = std::make_unique<std::istream>(impl_->buffer.get());
}

PipeInput::~PipeInput() {
  close();
  ::close(impl_->fds[0]);
}

std::istream& PipeInput::stream() { return *impl_->stream; }

void PipeInput::write_line(const std::string& line) {
  std::string whole = line + "\n";
  // After close() the descriptor is -1, so a late write fails and aborts the test program.
  if (::write(impl_->fds[1], whole.data(), whole.size()) != static_cast<ssize_t>(whole.size())) std::abort();
}

void PipeInput::close() {
  if (impl_->fds[1] >= 0) ::close(impl_->fds[1]);
  // Marks the end as closed, so the destructor's own call does nothing after an explicit one.
  impl_->fds[1] = -1;
}

namespace {

std::string shell_word(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
  // added and the word opened again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

ProgramRun run_headless_program(const std::vector<std::string>& input, const std::map<std::string, std::string>& env) {
  TempDir io;
  std::string in_path = io.file("in"), out_path = io.file("out");
  std::string content;
  for (const auto& line : input) content += line + "\n";
  write_file(in_path, content);
  // env -i drops the test's own environment, so the program sees only this PATH and the given
  // variables. Values are quoted, names go in as they are.
  std::string command = "env -i PATH=/usr/bin:/bin";
  for (const auto& [name, value] : env) command += " " + name + "=" + shell_word(value);
  command += " " + shell_word(std::string(VELMORA_BINARY_DIR) + "/bin/velmora-headless");
  command += " < " + shell_word(in_path) + " > " + shell_word(out_path);
  ProgramRun run;
  int status = std::system(command.c_str());
  // -1 stands for a shell that did not exit normally, a value no real exit code can have.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream out(read_file(out_path));
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  return run;
}

std::string call_line(int id, const std::string& channel, const Json& args) {
  return dump_json(Json{{"id", id}, {"cmd", "call"}, {"args", {{"ch", channel}, {"args", args}}}});
}

Json call_through_program(const std::string& channel, const Json& args, const std::map<std::string, std::string>& env) {
  auto run = run_headless_program({call_line(1, channel, args)}, env);
  return answer_with_id(run.lines, 1)["value"];
}

// Skips events and lines that are not JSON, and returns the first object whose id equals `id` as a
// JSON value: the number 1 does not match the string "1".
Json answer_with_id(const std::vector<std::string>& lines, const Json& id) {
  for (const auto& line : lines) {
    auto parsed = parse_json(line);
    if (parsed && parsed->is_object() && parsed->contains("id") && (*parsed)["id"] == id) return *parsed;
  }
  return nullptr;
}

}  // namespace velmora::testing
