// Questions to the page through the host's input loop, driven in-process from a pipe.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/support/event_bound.h"
#include "base/support/temp_files.h"
#include "store/support/fake_key_source.h"
#include "tools/support/headless_run.h"

namespace velmora::testing {
namespace {

// A host whose input loop runs on a thread of its own, reading what the test writes.
struct RunningHost {
  // Members are destroyed in reverse order, so the host goes before the input and output it works
  // with, and the temp folder goes last.
  TempDir dir;
  OutputLines output;
  PipeInput input;
  std::unique_ptr<HeadlessHost> host;
  std::thread loop;

  RunningHost() {
    // Set before the host is built, so that its configuration folder lies in this test's temp
    // folder. The variable belongs to the whole process, so a later RunningHost replaces it with
    // its own.
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    HeadlessOptions options;
    options.write_line = output.writer();
    options.setup.make_key_source = [] { return std::make_unique<UnavailableKeySource>(); };
    host = std::make_unique<HeadlessHost>(std::move(options));
    loop = std::thread([this] { host->run(input.stream()); });
  }
  ~RunningHost() {
    // Closing the pipe is what lets the loop return. Joining first would wait for an end of input
    // that nothing produces, and destroying a thread that is still joinable terminates the
    // process.
    input.close();
    loop.join();
  }

  // Asks the page through the application's host bridge; the prompt's id once the event is out.
  std::pair<std::future<Json>, std::string> ask() {
    auto& runtime = host->state().runtime;
    // Counted before the question goes out: the runtime's threads may write the event at once.
    std::size_t before = prompts().size();
    auto answer = asio::co_spawn(runtime.io(),
                                 host->state().ssh_context()->bridge().ask_user("hostkey", Json{{"danger", true}}),
                                 asio::use_future);
    EXPECT_TRUE(eventually([&] { return prompts().size() > before; }));
    std::vector<Json> asked = prompts();
    // EXPECT_TRUE does not leave the function, so when no event came out this returns an empty id
    // instead of indexing past the end.
    if (asked.size() <= before) return {std::move(answer), ""};
    EXPECT_EQ(asked[before]["payload"]["kind"], "hostkey");
    return {std::move(answer), asked[before]["payload"]["reqId"].get<std::string>()};
  }

  std::vector<Json> prompts() const {
    std::vector<Json> events = output.json_lines();
    std::erase_if(events, [](const Json& event) { return event.value("event", "") != "prompt"; });
    return events;
  }
};

TEST(HeadlessPrompts, APromptReplyLineAnswersTheWaitingQuestion) {
  RunningHost running;
  auto [answer, id] = running.ask();
  running.input.write_line(dump_json(Json{{"id", 7}, {"cmd", "prompt_reply"}, {"args", {{"reqId", id}, {"value", true}}}}));
  EXPECT_EQ(answer.get(), true);
  EXPECT_EQ(Json::parse(running.output.wait_for("\"id\":7")), (Json{{"id", 7}, {"ok", true}, {"value", nullptr}}));
}

TEST(HeadlessPrompts, AReloadAnswersPendingQuestionsWithNull) {
  RunningHost running;
  auto [first, first_id] = running.ask();
  auto [second, second_id] = running.ask();
  // ask() has waited for both events, so both questions are pending when this single line is read,
  // and it has to settle both futures.
  running.input.write_line(R"({"harness":"reload"})");
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(second.get(), nullptr);
  EXPECT_EQ(running.host->state().pending_prompts.size(), 0u);
}

TEST(HeadlessPrompts, EndOfInputAnswersPendingQuestionsWithNull) {
  RunningHost running;
  auto [answer, id] = running.ask();
  running.input.close();
  EXPECT_EQ(answer.get(), nullptr);
}

TEST(HeadlessShell, DialogsAnswerFromTheQueueInOrder) {
  Runtime runtime(1, 1);
  OutputLines output;
  HeadlessShell shell(output.writer());
  // The first three entries go to pick_files: a string gives one path, the array loses its 5 and
  // keeps two paths, and null gives an empty list. The last two go to pick_save_path: the string
  // is the path, and the empty array gives nullopt.
  for (const char* answer : {R"("/a.log")", R"(["/b.log", 5, "/c.log"])", "null", R"("/save.json")", "[]"}) {
    shell.queue_dialog_answer(Json::parse(answer));
  }
  auto pick = [&]() {
    OpenDialogRequest request{.many = true, .with_log_filters = true};
    return asio::co_spawn(runtime.io(), shell.pick_files(std::move(request)), asio::use_future).get();
  };
  EXPECT_EQ(pick(), std::vector<std::string>{"/a.log"});
  EXPECT_EQ(pick(), (std::vector<std::string>{"/b.log", "/c.log"}));
  EXPECT_EQ(pick(), std::vector<std::string>{});
  auto save = [&]() {
    return asio::co_spawn(runtime.io(), shell.pick_save_path("x.json", "JSON", "json"), asio::use_future).get();
  };
  EXPECT_EQ(save(), "/save.json");
  EXPECT_EQ(save(), std::nullopt);
  // The five queued answers were used up by the five calls before, so this sixth call finds
  // nothing.
  EXPECT_EQ(save(), std::nullopt) << "an empty queue cancels";
}

}  // namespace
}  // namespace velmora::testing
