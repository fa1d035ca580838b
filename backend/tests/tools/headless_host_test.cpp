/*
 * Drives the headless host with JSON lines and checks the lines it writes back. Most tests run
 * HeadlessHost in this process, with a string stream as input and write_line collecting the
 * output; the last two start the real program. XDG_CONFIG_HOME is set before a host is built, so
 * that each run has its own data folder. The in-process hosts get an UnavailableKeySource, which
 * keeps the real keyring out. Where a test has several answers, it finds them by id and not by
 * position.
 */
#include "headless/headless_host.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "lib/support/app_fixture.h"
#include "store/support/fake_key_source.h"
#include "tools/support/headless_run.h"

namespace velmora::testing {
namespace {

// A host over a temporary data folder whose input is a string.
struct InProcessRun {
  TempDir dir;
  OutputLines output;

  // Hands over all lines at once, so the end of input follows the last request directly. The
  // output is read only after run has returned, when the calls in flight have been answered.
  std::vector<Json> run(const std::vector<std::string>& input) {
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    HeadlessOptions options;
    options.write_line = output.writer();
    options.setup.make_key_source = [] { return std::make_unique<UnavailableKeySource>(); };
    HeadlessHost host(std::move(options));
    std::string text;
    for (const auto& line : input) text += line + "\n";
    std::istringstream stream(text);
    EXPECT_EQ(host.run(stream), 0);
    return output.json_lines();
  }
};

// Ids are compared as JSON values, so a number, a string or an array can be looked up, and 1 is
// not "1". The result is null when no line has the id.
Json by_id(const std::vector<Json>& lines, const Json& id) {
  for (const auto& line : lines) {
    if (line.contains("id") && line["id"] == id) return line;
  }
  return nullptr;
}

TEST(HeadlessHost, AnswersInvocationsInTheWireForm) {
  InProcessRun host;
  // Only the first request is valid. The others cover a command in the wrong case, a call without
  // its args, an unknown channel under an array id, and a reply without its value.
  auto lines = host.run({
      R"({"id":1,"cmd":"call","args":{"ch":"settings:get","args":[]}})",
      R"({"id":"two","cmd":"Call","args":{}})",
      R"({"id":3,"cmd":"call","args":{"ch":"settings:get"}})",
      R"({"id":[4],"cmd":"call","args":{"ch":"nope","args":[]}})",
      R"({"id":5,"cmd":"prompt_reply","args":{"reqId":"r"}})",
  });
  // Failed requests are answered too, one line for each of the five.
  ASSERT_EQ(lines.size(), 5u);
  Json view = by_id(lines, 1);
  EXPECT_EQ(view["ok"], true);
  EXPECT_EQ(view["value"]["sshProfiles"], Json::array());
  EXPECT_EQ(by_id(lines, "two"), (Json{{"id", "two"}, {"ok", false}, {"error", "Unknown command: Call"}}));
  EXPECT_EQ(by_id(lines, 3)["error"], "invalid args `args` for command `call`: command call missing required key args");
  EXPECT_EQ(by_id(lines, Json::array({4}))["error"], "Unknown call: nope");
  EXPECT_TRUE(by_id(lines, 5)["error"].get<std::string>().starts_with("invalid args `value` for command `prompt_reply`"));
}

TEST(HeadlessHost, BadInputLinesAreSkippedWithoutAnAnswer) {
  InProcessRun host;
  // Four lines give nothing to answer: text that is not JSON, an array, an empty line, and a
  // harness object of an unknown kind. The last request shows that the host reads on after them.
  auto lines = host.run({"not json", "[1,2]", "", R"({"harness":"what"})",
                         R"({"id":9,"cmd":"call","args":{"ch":"app:info","args":[]}})"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["id"], 9);
}

TEST(HeadlessHost, ADataFolderThatIsNotUtf8ReachesThePageWithReplacementCharacters) {
  TempDir dir;
  // The byte e9 is not valid UTF-8 when it stands alone, though a Linux file name may hold it.
  std::string folder = dir.file("caf\xe9");
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  OutputLines output;
  HeadlessOptions options;
  options.write_line = output.writer();
  options.setup.make_key_source = [] { return std::make_unique<UnavailableKeySource>(); };
  HeadlessHost host(std::move(options));
  std::istringstream input(R"({"id":1,"cmd":"call","args":{"ch":"app:info","args":[]}})" "\n");
  host.run(input);
  auto lines = output.json_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The bytes ef bf bd are U+FFFD in UTF-8: the one bad byte becomes one replacement character,
  // since JSON text has to be valid UTF-8.
  EXPECT_EQ(lines[0]["value"]["userData"], dir.file("caf\xef\xbf\xbd") + "/com.velmora.app");
}

TEST(HeadlessHost, EndOfInputWaitsForCallsInFlight) {
  TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  OutputLines output;
  HeadlessOptions options;
  options.write_line = output.writer();
  options.setup.make_key_source = [] { return std::make_unique<UnavailableKeySource>(); };
  // The channel must be added before the options are moved into the host. Its 200 ms outlast the
  // reading of the single input line, so the end of input comes while the call is still running.
  options.channels.add("test:slow", [](CallContext&) -> Task<Result<Json>> {
    co_await sleep_for(std::chrono::milliseconds(200));
    co_return Json("done");
  });
  HeadlessHost host(std::move(options));
  std::istringstream input(R"({"id":1,"cmd":"call","args":{"ch":"test:slow","args":[]}})" "\n");
  host.run(input);
  auto lines = output.json_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["value"], "done");
}

// The real program, as the tests of every later subsystem use it.
TEST(HeadlessProgram, SettingsGetAnswersTheTenKeyViewAndWritesNothing) {
  TempDir config, home;
  auto run = run_headless_program({R"({"id":1,"cmd":"call","args":{"ch":"settings:get","args":[]}})"},
                                  {{"XDG_CONFIG_HOME", config.path()}, {"HOME", home.path()}});
  EXPECT_EQ(run.exit_code, 0);
  Json answer = answer_with_id(run.lines, 1);
  EXPECT_EQ(answer["value"], (Json{{"sshProfiles", Json::array()},
                                   {"clusters", Json::array()},
                                   {"highlightRules", nullptr},
                                   {"filterPresets", Json::array()},
                                   {"favorites", Json::array()},
                                   {"knownHosts", Json::object()},
                                   {"tools", Json::object()},
                                   {"ui", Json::object()},
                                   {"session", nullptr},
                                   {"canEncrypt", false}}));
  // The defaults are answered without being saved, so a first read must leave both folders empty.
  EXPECT_TRUE(std::filesystem::is_empty(config.path()));
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(HeadlessProgram, DevLogWritesItsLineBetweenTheProtocolLines) {
  TempDir config;
  auto run = run_headless_program({R"({"id":1,"cmd":"call","args":{"ch":"dev:log","args":["hello"]}})",
                                   R"({"id":2,"cmd":"call","args":{"ch":"dev:log","args":[5]}})"},
                                  {{"XDG_CONFIG_HOME", config.path()}});
  EXPECT_EQ(run.exit_code, 0);
  // Log lines and answers share one output and their order is not fixed, so the lines are counted
  // and not compared by position.
  std::multiset<std::string> lines(run.lines.begin(), run.lines.end());
  EXPECT_EQ(lines.count("[js] hello"), 1u);
  // The number 5 is not a string, so its line holds the prefix alone, and the call still succeeds.
  EXPECT_EQ(lines.count("[js] "), 1u);
  EXPECT_TRUE(answered_null(answer_with_id(run.lines, 1))) << answer_with_id(run.lines, 1);
  EXPECT_EQ(answer_with_id(run.lines, 2)["ok"], true);
}

}  // namespace
}  // namespace velmora::testing
