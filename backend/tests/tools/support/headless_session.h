#pragma once
// An interactive run of the real build/bin/velmora-headless: the test writes input lines while
// the program runs and waits for the output lines it expects.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/support/event_bound.h"

namespace velmora::testing {

class HeadlessSession {
 public:
  // Starts the program with this environment on top of the test's own.
  explicit HeadlessSession(const std::map<std::string, std::string>& env);
  ~HeadlessSession();  // closes the input and waits for the program

  void send(const std::string& line);
  void call(int id, const std::string& channel, const Json& args);
  void close_input();
  // The exit code once the program has ended (bounded wait; -1 when it did not end).
  int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(15));

  // Every output line that parsed as JSON so far.
  std::vector<Json> lines() const;
  // Waits until `done(lines)` holds; whether it did within the limit.
  bool wait_for(const std::function<bool(const std::vector<Json>&)>& done,
                std::chrono::milliseconds limit = kEventBound) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The lines and statuses of one source id, in output order, from the event lines.
std::vector<std::string> source_lines(const std::vector<Json>& output, const std::string& id);
std::vector<std::string> source_statuses(const std::vector<Json>& output, const std::string& id);

}  // namespace velmora::testing
