/*
 * Drives the two commands the page can send, `call` and `prompt_reply`, from the raw invocation to
 * the recorded answer. Each invocation carries a name, and the fixture's answer log files the
 * resolution or rejection under it, so tests can wait for an answer, read it and count how many
 * arrived. Where a test needs a handler that counts, fails, throws or sleeps, it adds an extra
 * channel through FixtureOptions before the fixture is built.
 */
#include "lib/command_table.h"

#include <gtest/gtest.h>

#include "lib/support/app_fixture.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

TEST(CommandTable, MalformedCallsAreRejectedNamingTheMemberAndTheCommand) {
  AppFixture app;
  struct Case {
    const char* name;
    Json args;
    const char* error_start;
  };
  // The member `ch` is checked before `args`: with `ch` absent and `args` set to 5, the error
  // names `ch` alone. A null in place of the argument object counts as `ch` missing.
  const Case cases[] = {
      {"args missing", {{"ch", "settings:get"}},
       "invalid args `args` for command `call`: command call missing required key args"},
      {"args an object", {{"ch", "settings:get"}, {"args", Json::object()}}, "invalid args `args` for command `call`: "},
      {"args a text", {{"ch", "settings:get"}, {"args", "x"}}, "invalid args `args` for command `call`: "},
      {"ch missing, args not examined", {{"args", 5}},
       "invalid args `ch` for command `call`: command call missing required key ch"},
      {"ch a number", {{"ch", 5}, {"args", Json::array()}}, "invalid args `ch` for command `call`: "},
      {"no argument object at all", nullptr, "invalid args `ch` for command `call`: command call missing"},
  };
  for (const auto& c : cases) {
    // True means only that the command was recognised; the rejection itself arrives through the
    // answer log.
    ASSERT_TRUE(app.invoke(c.name, "call", c.args));
    Answer answer = app.answers.answer(c.name);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_TRUE(answer.error.starts_with(c.error_start)) << c.name << ": " << answer.error;
    // Some expected starts end in a colon and a space, so a message without any reason would pass
    // the check above and is caught here.
    EXPECT_FALSE(answer.error.ends_with(": ")) << c.name << " gives a reason";
  }
}

TEST(CommandTable, OnlyCallAndPromptReplyAreHandled) {
  AppFixture app;
  for (const char* name : {"Call", "call2", "prompt_Reply", ""}) {
    auto invocation = app.answers.invocation(name);
    EXPECT_FALSE(app.commands->handle_invoke(name, Json::object(), invocation)) << name;
    // A command that is not handled must leave the caller's pointer untouched, because the shell
    // still needs it to answer.
    EXPECT_NE(invocation, nullptr) << "the invocation stays with the shell for its own rejection";
  }
  EXPECT_EQ(app.answers.count(), 0u);
}

TEST(CommandTable, AnEmptyListReachesTheDispatcherAndAHugeListIsReadWhole) {
  // The handler writes to this by reference, so it is declared before the fixture and destroyed
  // after it.
  std::size_t seen = 0;
  FixtureOptions options;
  options.extra_channels.push_back({"test:count", [&seen](CallContext& call) -> Task<Result<Json>> {
                                      seen = call.args.size();
                                      co_return Json(call.args.size());
                                    }});
  AppFixture app(std::move(options));
  EXPECT_EQ(app.call("test:count").value, 0);
  Json nulls = Json::array();
  for (int i = 0; i < 100000; ++i) nulls.push_back(nullptr);
  EXPECT_EQ(app.call("test:count", nulls).value, 100000);
  EXPECT_EQ(seen, 100000u);
}

TEST(CommandTable, AFailureShowsItsWholeChainOutermostFirst) {
  FixtureOptions options;
  options.extra_channels.push_back({"test:fail", [](CallContext&) -> Task<Result<Json>> {
                                      // Each wrap puts its text in front: "innermost" becomes
                                      // "middle: innermost", then "outer: middle: innermost".
                                      co_return Error("innermost").wrap("middle").wrap("outer");
                                    }});
  AppFixture app(std::move(options));
  Answer answer = app.call("test:fail");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "outer: middle: innermost");
}

TEST(CommandTable, AHandlerThatThrowsIsRejectedExactlyOnce) {
  FixtureOptions options;
  options.extra_channels.push_back({"test:throw", [](CallContext& call) -> Task<Result<Json>> {
                                      // The kind of mistake nlohmann punishes with an exception.
                                      Json list = Json::array();
                                      // Looking up a key by name in an array throws a type error
                                      // inside the coroutine, before any result is returned.
                                      co_return Json(list.at("member"));
                                    }});
  AppFixture app(std::move(options));
  Answer answer = app.call("test:throw");
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.error.empty());
  EXPECT_EQ(app.call("settings:get").ok, true) << "the program goes on";
  // One answer for the throwing call and one for settings:get; a second rejection of the first
  // would make three.
  EXPECT_EQ(app.answers.count(), 2u);
}

TEST(CommandTable, ASlowCallDoesNotHoldUpALaterFastOne) {
  FixtureOptions options;
  options.extra_channels.push_back({"test:slow", [](CallContext&) -> Task<Result<Json>> {
                                      co_await sleep_for(300ms);
                                      co_return Json("slow");
                                    }});
  AppFixture app(std::move(options));
  app.invoke("slow", "call", Json{{"ch", "test:slow"}, {"args", Json::array()}});
  app.invoke("fast", "call", Json{{"ch", "settings:get"}, {"args", Json::array()}});
  // The log lists answers in the order they arrived, so "fast" comes first although it was sent
  // second.
  EXPECT_EQ(app.answers.wait_for(2), (std::vector<std::string>{"fast", "slow"}));
  EXPECT_EQ(app.answers.answer("slow").value, "slow");
}

TEST(CommandTable, ACallAbandonedWithoutAnswerIsRejectedWhenItsTaskGoesAway) {
  AnswerLog log;
  {
    // Leaving the block destroys the answer unresolved, and its destructor has to send the
    // rejection.
    CallAnswer answer(log.invocation("dropped"));
  }
  CallAnswer twice(log.invocation("twice"));
  // The first outcome wins: the later reject and resolve are dropped, so the value stays 1 and the
  // log holds two entries in total.
  twice.resolve(1);
  twice.reject("ignored");
  twice.resolve(2);
  ASSERT_EQ(log.wait_for(2).size(), 2u);
  EXPECT_FALSE(log.answer("dropped").ok);
  EXPECT_EQ(log.answer("twice").value, 1);
  EXPECT_EQ(log.count(), 2u);
}

TEST(CommandTable, PromptReplyChecksItsMembersAndAnswersNull) {
  AppFixture app;
  struct Case {
    const char* name;
    Json args;
    const char* error_start;
  };
  const Case cases[] = {
      {"value missing", {{"reqId", "x"}}, "invalid args `value` for command `prompt_reply`: command prompt_reply missing"},
      {"reqId missing", {{"value", 1}}, "invalid args `reqId` for command `prompt_reply`: command prompt_reply missing"},
      {"reqId a number", {{"reqId", 5}, {"value", 1}}, "invalid args `reqId` for command `prompt_reply`: "},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(app.invoke(c.name, "prompt_reply", c.args));
    Answer answer = app.answers.answer(c.name);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_TRUE(answer.error.starts_with(c.error_start)) << c.name << ": " << answer.error;
  }
  // A null value counts as present, and an id that no question waits for is still a success,
  // answered with null.
  ASSERT_TRUE(app.invoke("unknown id", "prompt_reply", Json{{"reqId", "nobody"}, {"value", nullptr}}));
  Answer answer = app.answers.answer("unknown id");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
}

}  // namespace
}  // namespace velmora::testing
