#pragma once
// A real application state over a temporary data folder, with a shell that records what the
// back end asks of the window and an invocation that records its answers.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/support/temp_files.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "lib/dispatcher.h"
#include "lib/invocation.h"
#include "lib/shell.h"

namespace velmora::testing {

class FakeShell : public IShell {
 public:
  explicit FakeShell(std::optional<std::string> data_folder) : data_folder_(std::move(data_folder)) {}

  void emit_json_event(std::string_view name, std::string payload, Delivered delivered) override;
  Task<std::vector<std::string>> pick_files(OpenDialogRequest request) override;
  Task<std::optional<std::string>> pick_save_path(std::string, std::string, std::string) override;
  void toggle_devtools() override;
  void set_title_bar_colors(const TitleBarColors& colors) override;
  void end_program(int) override {}
  std::optional<std::string> data_folder() const override { return data_folder_; }

  struct Event {
    std::string name;
    Json payload;
  };
  std::vector<Event> events() const;
  // Waits (bounded) until `count` events were emitted.
  std::vector<Event> wait_for_events(std::size_t count) const;
  int devtools_toggles() const;
  std::vector<TitleBarColors> title_bar_colors() const;

 private:
  std::optional<std::string> data_folder_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  int devtools_toggles_ = 0;
  std::vector<TitleBarColors> colors_;
};

struct Answer {
  bool ok = false;
  Json value;
  std::string error;
};

// Collects the answers of any number of invocations, in the order they arrive.
class AnswerLog {
 public:
  std::unique_ptr<Invocation> invocation(std::string tag);
  // Waits (bounded) until `count` answers arrived; their tags in order of arrival.
  std::vector<std::string> wait_for(std::size_t count);
  // Waits (bounded) for the answer of `tag`.
  Answer answer(const std::string& tag);
  std::size_t count() const;

 private:
  friend class LoggedInvocation;
  void record(std::string tag, Answer answer);
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Answer>> answers_;
};

struct FixtureOptions {
  std::function<std::unique_ptr<MasterKeySource>()> make_key_source;  // default: a working one
  std::vector<ChannelRow> extra_channels;
  bool data_folder = true;  // false: the shell has no data folder
};

// A state, a command table and a log of answers. `call` runs one channel and waits for it.
class AppFixture {
 public:
  explicit AppFixture(FixtureOptions options = {});
  ~AppFixture();

  Answer call(const std::string& channel, Json args = Json::array());
  // Sends one invocation of `command` with `args`; false when the table does not handle it.
  bool invoke(const std::string& tag, const std::string& command, Json args);

  TempDir dir;
  std::string data_folder;
  std::string settings_path;
  AnswerLog answers;  // outlives the runtime, whose abandoned calls still answer
  Runtime runtime{3, 2};
  std::shared_ptr<FakeShell> shell;
  std::shared_ptr<AppState> state;
  std::unique_ptr<CommandTable> commands;

 private:
  int next_tag_ = 0;
};

}  // namespace velmora::testing
