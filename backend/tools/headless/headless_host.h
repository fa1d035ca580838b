#pragma once
// velmora-headless: the back end with standard input and output in place of the window.
// Each input line is one JSON object: an invocation ({"id","cmd","args"}) or a harness line
// ({"harness":"dialog","answer":…}, {"harness":"reload"}). Each output line is one JSON
// object: an answer ({"id","ok","value"|"error"}) or an event ({"event","payload"}).
// End of input is the window going away: sources stop, questions get null, and calls in flight
// get a grace period to answer; then every source's clean-up and every child process ends.
//
// Thread-safety: run() on one thread; answers and events are written from any thread, each
// line whole.

#include <chrono>
#include <istream>
#include <memory>
#include <string_view>

#include "headless/headless_shell.h"
#include "lib/app_setup.h"
#include "lib/app_state.h"
#include "lib/command_table.h"

namespace velmora {

class CallsInFlight;

struct HeadlessOptions {
  LineWriter write_line;  // one whole output line; standard output in the program
  std::chrono::milliseconds end_grace = std::chrono::seconds(5);
  SetupOptions setup;
  ChannelTable channels;  // empty: the product's table
};

class HeadlessHost {
 public:
  explicit HeadlessHost(HeadlessOptions options);
  ~HeadlessHost();

  // Handles every line of `input`, then the end of input. The exit code of the program.
  int run(std::istream& input);

  AppState& state() { return *state_; }

 private:
  void handle_line(std::string_view line);
  void handle_harness(const Json& line);
  void handle_invocation(Json line);
  void end_of_input();

  Runtime runtime_;
  LineWriter write_line_;
  std::chrono::milliseconds end_grace_;
  std::shared_ptr<CallsInFlight> in_flight_;
  std::shared_ptr<HeadlessShell> shell_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<CommandTable> commands_;
};

}  // namespace velmora
