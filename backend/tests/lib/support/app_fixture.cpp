/*
 * Runs the real application setup against a fake window and hands its asynchronous answers to
 * tests as plain return values. A call goes through the command table with a fresh tag; the
 * invocation made for that tag records the result in the log, where the calling thread waits for
 * it. Events and answers arrive from runtime threads, so both the shell and the log guard their
 * lists with a mutex and signal a condition variable. Waits are bounded, so a lost answer becomes
 * a test failure and not a hang.
 */
#include "lib/support/app_fixture.h"


#include "lib/app_setup.h"
#include "lib/channel_table.h"
#include "store/support/fake_key_source.h"

namespace velmora::testing {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);  // only a hang ever waits this long

}  // namespace

void FakeShell::emit_json_event(std::string_view name, std::string payload, Delivered delivered) {
  // A payload that does not parse is kept as a JSON string, so the event is still recorded.
  auto parsed = parse_json(payload);
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), parsed ? *parsed : Json(payload)});
    changed_.notify_all();
  }
  // Runs after the lock is released, since the callback may come back into this shell and the
  // mutex is not recursive.
  if (delivered) delivered();
}

Task<std::vector<std::string>> FakeShell::pick_files(OpenDialogRequest) {
  co_return std::vector<std::string>{};
}

Task<std::optional<std::string>> FakeShell::pick_save_path(std::string, std::string, std::string) {
  co_return std::nullopt;
}

void FakeShell::toggle_devtools() {
  std::lock_guard lock(mutex_);
  ++devtools_toggles_;
}

void FakeShell::set_title_bar_colors(const TitleBarColors& colors) {
  std::lock_guard lock(mutex_);
  colors_.push_back(colors);
}

std::vector<FakeShell::Event> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<FakeShell::Event> FakeShell::wait_for_events(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // On a timeout this returns the events so far, which may be fewer than `count`, so callers
  // should check the size.
  changed_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
  return events_;
}

int FakeShell::devtools_toggles() const {
  std::lock_guard lock(mutex_);
  return devtools_toggles_;
}

std::vector<TitleBarColors> FakeShell::title_bar_colors() const {
  std::lock_guard lock(mutex_);
  return colors_;
}

// Turns either outcome into an Answer under its tag. It holds the log by reference, so the log
// must outlive it.
class LoggedInvocation : public Invocation {
 public:
  LoggedInvocation(AnswerLog& log, std::string tag) : log_(log), tag_(std::move(tag)) {}
  void resolve(Json value) override { log_.record(tag_, {true, std::move(value), {}}); }
  void reject(std::string text) override { log_.record(tag_, {false, nullptr, std::move(text)}); }

 private:
  AnswerLog& log_;
  std::string tag_;
};

std::unique_ptr<Invocation> AnswerLog::invocation(std::string tag) {
  return std::make_unique<LoggedInvocation>(*this, std::move(tag));
}

void AnswerLog::record(std::string tag, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_.emplace_back(std::move(tag), std::move(answer));
  changed_.notify_all();
}

std::vector<std::string> AnswerLog::wait_for(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kPatience, [&] { return answers_.size() >= count; });
  std::vector<std::string> tags;
  for (const auto& [tag, answer] : answers_) tags.push_back(tag);
  return tags;
}

Answer AnswerLog::answer(const std::string& tag) {
  std::unique_lock lock(mutex_);
  // Points into the vector, where a later record could move the elements. It is valid only while
  // the lock is held, so the answer is copied out before returning.
  const Answer* found = nullptr;
  changed_.wait_for(lock, kPatience, [&] {
    for (const auto& [logged, answer] : answers_) {
      if (logged == tag) found = &answer;
    }
    return found != nullptr;
  });
  if (found == nullptr) {
    ADD_FAILURE() << "no answer for " << tag;
    return {};
  }
  return *found;
}

std::size_t AnswerLog::count() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

AppFixture::AppFixture(FixtureOptions options) {
  data_folder = dir.file("config/com.velmora.app");
  settings_path = data_folder + "/settings.json";
  // Takes the folder path by value, so the path must be set before this line.
  shell = std::make_shared<FakeShell>(options.data_folder ? std::optional(data_folder) : std::nullopt);
  SetupOptions setup;
  setup.make_key_source = options.make_key_source
                              ? options.make_key_source
                              : [] { return std::make_unique<MemoryKeySource>(); };
  state = setup_app(shell, runtime, std::move(setup));
  ChannelTable table = product_channel_table();
  table.add_rows(std::move(options.extra_channels));
  commands = std::make_unique<CommandTable>(state, std::move(table));
}

// Members are destroyed in reverse order, commands, state and shell before the runtime. Stopping
// the runtime first keeps its threads from using them while they go.
AppFixture::~AppFixture() { runtime.shutdown(); }

bool AppFixture::invoke(const std::string& tag, const std::string& command, Json args) {
  auto invocation = answers.invocation(tag);
  return commands->handle_invoke(command, std::move(args), invocation);
}

Answer AppFixture::call(const std::string& channel, Json args) {
  // A new number per call keeps answers apart: "call-0", "call-1" and so on.
  std::string tag = "call-" + std::to_string(next_tag_++);
  invoke(tag, "call", Json{{"ch", channel}, {"args", std::move(args)}});
  return answers.answer(tag);
}

}  // namespace velmora::testing
