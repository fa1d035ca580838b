/*
 * Checks the rules that decide how a source goes on or ends: how long it waits before a reconnect,
 * which text explains an end, which SSH errors rule out another try, and whether it follows and
 * reconnects at all. They are plain functions of their arguments, so tables of inputs and answers
 * cover them without a process or a connection.
 */
#include "sources/source_decisions.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(SourceDecisions, BackOffGrowsByFiveSecondsUpToAMinute) {
  std::vector<long> seconds;
  for (std::uint64_t n = 1; n <= 14; ++n) seconds.push_back(std::chrono::duration_cast<std::chrono::seconds>(backoff_delay(n)).count());
  EXPECT_EQ(seconds, (std::vector<long>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 60, 60}));
  // The largest 64-bit count: multiplied by five seconds it would wrap around, so the limit has to
  // hold before that.
  EXPECT_EQ(backoff_delay(std::uint64_t(-1)), 60s) << "no overflow however many reconnects";
  // Three steps of 10 ms make 30 ms, cut to the limit of 25.
  EXPECT_EQ(backoff_delay(3, BackOff{10ms, 25ms}), 25ms);
}

// Blank lines inside the message count among the three, which is why the first reason starts with
// a separator. The exit code stands in only when nothing but white space is left, and code 0 then
// gives no reason at all.
TEST(SourceDecisions, SummaryKeepsTheLastThreeLines) {
  const struct {
    std::string message;
    std::int64_t code;
    std::string reason;
  } cases[] = {
      {"a\n\nb\nc\n", 1, " | b | c"},
      {"  one line  ", 1, "one line"},
      {"x\r\ny\r\n", 1, "x | y"},
      {"", 2, "exit code 2"},
      {" \n\n ", 3, "exit code 3"},
      {"", 0, ""},
      {"", -1, "exit code -1"},
      {"1\n2\n3\n4\n5", 0, "3 | 4 | 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(end_reason(c.message, c.code), c.reason) << c.message;
}

TEST(SourceDecisions, ReconnectingTextNamesTheDelay) {
  EXPECT_EQ(reconnecting_text("exit code 1", 5s), "exit code 1 \u2014 retrying in 5s");
  EXPECT_EQ(reconnecting_text("", 60s), "retrying in 60s");
}

// An empty text means that trying again is allowed. A refusal behind a jump host counts as well,
// but "preauthentication failed" does not, though it ends in the same words.
TEST(SourceDecisions, OnlyARefusedLoginOrHostKeyEndsTheSourceWithItsOwnText) {
  const struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"SSH u@h:22: authentication failed",
       "R \u2014 the login was refused; restart the source or save the connection to log in again"},
      {"SSH u@h:22: Jump host: SSH j@k:22: authentication failed",
       "R \u2014 the login was refused; restart the source or save the connection to log in again"},
      {"SSH u@h:22: Unknown server key", "R \u2014 the host key was refused; restart the source to be asked again"},
      {"SSH u@h:22: connection timed out", ""},
      {"Cancelled by user", ""},
      {"SSH u@h:22: preauthentication failed", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_text(connect_refusal(c.message), "R"), c.text) << c.message;
}

// Only a real `false` switches either setting off; "false" and 0 do not. A compressed file is read
// once, and a command is never run a second time.
TEST(SourceDecisions, FollowAndReconnect) {
  const struct {
    const char* spec;
    const char* kind;
    const char* path;
    bool follow;
    bool reconnect;
  } cases[] = {
      {"{}", "file", "/var/log/a.log", true, true},
      {R"({"follow":false})", "file", "/var/log/a.log", false, false},
      {R"({"follow":"false"})", "file", "a.log", true, true},
      {"{}", "file", "/var/log/a.LOG.Gz", false, false},
      {"{}", "docker", "x.gz", true, true},
      {R"({"reconnect":false})", "docker", "", true, false},
      {R"({"reconnect":0})", "docker", "", true, true},
      {"{}", "command", "", true, false},
  };
  for (const auto& c : cases) {
    auto page_spec = Json::parse(c.spec);
    page_spec["kind"] = c.kind;
    page_spec["path"] = c.path;
    auto spec = read_source_spec(page_spec);
    ASSERT_TRUE(spec) << c.spec;
    bool follow = decide_follow(*spec);
    EXPECT_EQ(follow, c.follow) << c.spec << c.kind << c.path;
    EXPECT_EQ(decide_reconnect(*spec, follow), c.reconnect) << c.spec << c.kind;
  }
}

}  // namespace
}  // namespace velmora
