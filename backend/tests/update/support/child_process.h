#pragma once
// Test support: a child program with piped standard input and output, stopped by its own pid.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

class ChildProcess {
 public:
  // Starts `argv` with this process's environment plus `environment` (an empty value unsets).
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);
  ~ChildProcess();  // closes its input and, if it still runs, kills it by its pid and reaps it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void write_line(const std::string& line);
  void close_input();
  // The next line of its standard output; nothing at its end or after `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Waits (bounded) for it to end; its wait status, or nothing when it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(60));
  bool running();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

// Runs `argv` to its end (bounded) and returns its exit code; -1 for a death by signal.
int run_to_end(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);

}  // namespace velmora::testing
