#pragma once
// Drives velmora-headless: in-process through its input loop, or as the real program.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "headless/headless_host.h"
#include "tools/support/answers.h"

namespace velmora::testing {

// Collects the output lines of an in-process host.
class OutputLines {
 public:
  LineWriter writer();
  std::vector<std::string> lines() const;
  // Waits (bounded) until a line holds `fragment`; that line, or "" after the wait.
  std::string wait_for(const std::string& fragment) const;
  std::vector<Json> json_lines() const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// An input stream the test writes to while the host reads it (a pipe underneath).
class PipeInput {
 public:
  PipeInput();
  ~PipeInput();
  std::istream& stream();
  void write_line(const std::string& line);
  void close();  // end of input

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The output of one run of the real program.
struct ProgramRun {
  int exit_code = -1;
  std::vector<std::string> lines;
};

// Runs build/bin/velmora-headless with exactly `env` (plus PATH), `input` on standard input.
ProgramRun run_headless_program(const std::vector<std::string>& input, const std::map<std::string, std::string>& env);

// The input line of a `call` of `channel` with `args`.
std::string call_line(int id, const std::string& channel, const Json& args);

// Runs the program for one call and answers that call's value (null when it failed).
Json call_through_program(const std::string& channel, const Json& args, const std::map<std::string, std::string>& env);

// The answer line with this id, parsed; null when there is none.
Json answer_with_id(const std::vector<std::string>& lines, const Json& id);

}  // namespace velmora::testing
