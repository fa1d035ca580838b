#pragma once
// The real velmora-headless as a child process that a test talks to line by line, for dialogues
// that need the program's own output first (answering a "prompt" event by its reqId).

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

#include "base/json.h"
#include "base/support/event_bound.h"

namespace velmora::testing {

class HeadlessProcess {
 public:
  // Starts build/bin/velmora-headless, or `program`, with exactly `env` (plus PATH=/usr/bin:/bin).
  explicit HeadlessProcess(const std::map<std::string, std::string>& env, std::string program = "");
  // Ends the input, waits a bounded time for the exit, and kills the child if it is still there.
  ~HeadlessProcess();

  pid_t pid() const { return pid_; }
  void send(const Json& line);
  // Ends the input and waits up to `bound` for the exit: the wait status, nothing when the
  // program was still running (it is then killed).
  std::optional<int> end_input_and_wait(std::chrono::milliseconds bound);
  // The next output line that is a JSON object satisfying `wanted`; null after `bound`.
  Json wait_for(const std::function<bool(const Json&)>& wanted,
                std::chrono::milliseconds bound = kEventBound);

 private:
  bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

}  // namespace velmora::testing
