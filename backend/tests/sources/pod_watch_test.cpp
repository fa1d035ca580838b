/*
 * Follows the pods behind a label selector through a fake oc, and checks that each running pod
 * gets one log stream that starts, restarts and ends as the listings change. The Watch helper
 * holds the fake, the source and the shared state folder: tests change the pods file or drop an
 * end file there, the fake script reacts, and the test waits for the marker, line or status that
 * follows. The fake also records each call with its arguments and process id, which shows how a
 * stream was started and whether it is gone. A source is stopped and finished before its processes
 * are checked.
 */
#include "sources/pod_watch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/support/event_bound.h"
#include "lines/support/marker_lines.h"
#include "platform/support/process_probe.h"
#include "sources/support/fake_cli.h"
#include "sources/support/source_run.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeCli;
using testing::Source;
using testing::TaskRunner;
using Lines = std::vector<std::string>;

TEST(ParseRunningPod, OnlyTheSecondWordRunningCounts) {
  // Blanks, tabs and the no-break space all separate words, leading ones are skipped and further
  // words ignored. The state is compared with its capital, so "running" does not count, nor does a
  // name alone.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"web-1   Running", "web-1"},   {"  web-1\tRunning  extra", "web-1"}, {"web-1\u00A0Running", "web-1"},
      {"web-1 Pending", std::nullopt}, {"web-1 running", std::nullopt},      {"web-1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, name] : cases) EXPECT_EQ(parse_running_pod(line), name) << line;
}

TEST(IsDns1123Name, RefusesNamesThatCouldBeOptions) {
  for (const char* name : {"web-1", "a", "a.b-c", "0x"}) EXPECT_TRUE(is_dns1123_name(name)) << name;
  for (const char* name : {"-x", "A_b", "web-", "Web", "", "a b", "a_b", ".a"}) EXPECT_FALSE(is_dns1123_name(name)) << name;
  // The limit is 253 characters, and a name of exactly that length still passes.
  EXPECT_TRUE(is_dns1123_name(std::string(253, 'a')));
  EXPECT_FALSE(is_dns1123_name(std::string(254, 'a')));
}

// The fake oc: listings print $FAKE_CLI_DIR/pods; a pod's log streams numbered lines until the
// file end-<pod> appears, or fails at once as unauthorized.
const char* const kScenario = R"sh(
pod=""
for word in "$@"; do case "$word" in web-*) pod=$word;; esac; done
case "$*" in
  *"get pods "*) cat "$FAKE_CLI_DIR/pods" 2>/dev/null; exit 0;;
  *"logs -f "*)
    if [ -e "$FAKE_CLI_DIR/unauthorized" ]; then
      echo 'error: You must be logged in to the server (Unauthorized)' >&2; exit 1
    fi
    i=0
    while [ ! -e "$FAKE_CLI_DIR/end-$pod" ]; do echo "[pod/$pod/c] $i"; i=$((i+1)); sleep 0.05; done
    rm -f "$FAKE_CLI_DIR/end-$pod"
    exit 0;;
esac
)sh";

SourceTimings watch_timings() {
  SourceTimings timings = testing::fast_timings();
  // Short periods, so that several listings and a restart fit into one test.
  timings.pod_watch = PodWatchTimings{150ms, 30ms, 600ms};
  return timings;
}

struct Watch {
  TaskRunner runner;
  FakeCli cli;
  // Filled by start(), so a test can put state files in place first. Declared after the runner and
  // the fake, it is destroyed before them.
  std::optional<Source> source;

  explicit Watch(const std::string& pods, const char* scenario = kScenario) : cli(scenario) { set_pods(pods); }
  void start(const std::string& spec) { source.emplace(runner, spec, SourceEnv{}, watch_timings()); }
  // A listing that read half a file would see pods leave that never left.
  void set_pods(const std::string& pods) { testing::replace_file(cli.state_file("pods"), pods); }
  // The fake's loop for this pod ends when it sees the file, then deletes it, so the next stream
  // of the same pod runs on.
  void end_stream(const std::string& pod) { testing::write_file(cli.state_file("end-" + pod), ""); }

  // Looks through everything received so far, so a line that came before the call counts too. The
  // same goes for markers and statuses, which is why a test waits for words that have not appeared
  // earlier.
  bool wait_line(const std::string& line) {
    return source->wait_lines([&](const Lines& lines) { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
  }
  bool wait_marker(const std::string& words) {
    return source->wait_lines([&](const Lines& lines) { return count_markers(lines, words) > 0; });
  }
  static int count_markers(const Lines& lines, const std::string& words) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return testing::is_marker(line, words); }));
  }
  bool wait_status(const std::string& status) {
    // Compares "state:message" with each recorded status, not just the latest, so a short-lived
    // status is not missed.
    return source->sink->wait_for([&](const std::vector<testing::RecordedEvent>& events) {
      for (const auto& event : events) {
        if (event.name == "src:status" &&
            event.payload["state"].get<std::string>() + ":" + event.payload["message"].get<std::string>() == status) {
          return true;
        }
      }
      return false;
    });
  }
  // The log commands of one pod, in order.
  std::vector<Json> log_calls(const std::string& pod) const {
    std::vector<Json> calls;
    for (const auto& call : cli.calls()) {
      auto argv = call["argv"].get<std::vector<std::string>>();
      // The recorded arguments start after the program name. The pod must match a whole word, so
      // web-1 would not match web-10.
      if (argv.at(0) == "logs" && std::find(argv.begin(), argv.end(), pod) != argv.end()) calls.push_back(call);
    }
    return calls;
  }
  // The pod's `n`-th log command once the fake has recorded it (it records after it started).
  Json log_call(const std::string& pod, std::size_t n) const {
    testing::eventually([&] { return log_calls(pod).size() > n; });
    auto calls = log_calls(pod);
    // If the call does not come in time, the result is a null value instead of a read past the
    // end.
    return calls.size() > n ? calls[n] : Json();
  }
  std::size_t listings() const {
    auto calls = cli.calls();
    return std::count_if(calls.begin(), calls.end(), [](const Json& call) { return call["argv"].at(0) == "get"; });
  }
  void wait_for_listings(std::size_t count) const {
    testing::eventually([&] { return listings() >= count; });
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_GE(listings(), count);
  }
  void stop_and_check_no_process_is_left() {
    source->handle->stop();
    source->finish();
    // Covers listings as well as log streams, since the fake records both.
    for (const auto& call : cli.calls()) EXPECT_TRUE(testing::process_gone(call["pid"].get<int>())) << call.dump();
  }
};

TEST(PodWatch, FollowsPodsAsTheyJoinLeaveAndRestart) {
  // Two pods remain of seven rows: the repeated web-1 counts once, web-3 is pending, "-x" and
  // "A_b" are no valid names, and web-4 has its state in lower case.
  Watch watch("web-1   Running\nweb-2 Running\nweb-3 Pending\n-x Running\nA_b Running\nweb-1 Running\nweb-4 running\n");
  watch.start(R"({"kind":"k8s","selector":"app=web","namespace":"prod","tail":10})");
  ASSERT_TRUE(watch.wait_status("streaming:2 pods"));
  ASSERT_TRUE(watch.wait_line("[pod/web-1/c] 0"));
  ASSERT_TRUE(watch.wait_line("[pod/web-2/c] 0"));
  EXPECT_EQ(watch.source->sink->statuses().front(), "connecting:Listing pods matching app=web");
  EXPECT_EQ(watch.cli.calls()[0]["argv"],
            Json::parse(R"(["get","pods","-n","prod","-l","app=web","-o",
                "custom-columns=NAME:.metadata.name,PHASE:.status.phase","--no-headers"])"));
  // Pods of the first listing get the tail count of the description. The fake prints no times,
  // though the watch asks for them.
  EXPECT_EQ(watch.log_call("web-1", 0)["argv"], Json::parse(R"(["logs","-f","-n","prod","--tail=10","--timestamps","--prefix","--","web-1"])"));
  EXPECT_EQ(Watch::count_markers(watch.source->sink->lines(), "pod web-1 joined"), 0) << "no marker in the first pass";

  watch.set_pods("web-1 Running\nweb-2 Running\nweb-3 Running\n");
  ASSERT_TRUE(watch.wait_marker("pod web-3 joined"));
  ASSERT_TRUE(watch.wait_status("streaming:3 pods"));
  // A pod that joins later is read from its beginning, with -1 in place of 10, so its first lines
  // are not cut off.
  EXPECT_EQ(watch.log_call("web-3", 0)["argv"], Json::parse(R"(["logs","-f","-n","prod","--tail=-1","--timestamps","--prefix","--","web-3"])"));

  // Read before the pod leaves, so that its process can be looked up afterwards.
  int web2 = watch.log_call("web-2", 0)["pid"];
  watch.set_pods("web-1 Running\nweb-3 Running\n");
  ASSERT_TRUE(watch.wait_marker("pod web-2 left"));
  EXPECT_TRUE(testing::process_gone(web2));

  // The pod is still listed as running, so the end of its stream leads to a restart and not to a
  // "left" marker.
  watch.end_stream("web-1");
  ASSERT_TRUE(watch.wait_marker("pod web-1 reconnected"));
  auto restarted = watch.log_call("web-1", 1)["argv"];
  // The nine words are logs, -f, -n, prod, the start time, --timestamps, --prefix, -- and the pod.
  // The start time stands at index 4, where the tail count was; its value depends on the run, so
  // only the start of the word is compared.
  ASSERT_EQ(restarted.size(), 9u) << restarted;
  EXPECT_TRUE(restarted[4].get<std::string>().starts_with("--since-time=")) << restarted;

  // The pod leaves the list and its stream ends at nearly the same time. Whichever the watch
  // notices first, the result must be one "left" marker and no restart.
  watch.set_pods("web-1 Running\n");
  watch.end_stream("web-3");
  ASSERT_TRUE(watch.wait_marker("pod web-3 left"));
  ASSERT_TRUE(watch.wait_status("streaming:1 pod"));
  // Five more listings are at least five relist periods, past the restart delay: a late end of
  // web-3 must not bring it back.
  watch.wait_for_listings(watch.listings() + 5);
  watch.stop_and_check_no_process_is_left();
  Lines lines = watch.source->sink->lines();
  EXPECT_EQ(Watch::count_markers(lines, "pod web-2 left"), 1);
  EXPECT_EQ(Watch::count_markers(lines, "pod web-3 left"), 1);
  EXPECT_EQ(Watch::count_markers(lines, "pod web-3 reconnected"), 0);
  // Still the one call from when it joined, so no second stream was started.
  EXPECT_EQ(watch.log_calls("web-3").size(), 1u);
  EXPECT_TRUE(watch.log_calls("-x").empty());
}

// A pod stream that prints the tool's times: every stream repeats the pod's whole log, as a
// kubectl whose start time is a whole second before the last line would.
const char* const kStampedScenario = R"sh(
case "$*" in
  *"get pods "*) cat "$FAKE_CLI_DIR/pods"; exit 0;;
  *"logs -f "*)
    echo "[pod/web-1/c] 2026-12-17T06:00:00.123456789Z one"
    [ -e "$FAKE_CLI_DIR/second" ] && echo "[pod/web-1/c] 2026-12-17T06:00:01Z two"
    touch "$FAKE_CLI_DIR/second"
    while [ ! -e "$FAKE_CLI_DIR/end-web-1" ]; do sleep 0.05; done
    rm -f "$FAKE_CLI_DIR/end-web-1"
    exit 0;;
esac
)sh";

TEST(PodWatch, APodThatComesBackGoesOnAfterItsLastLine) {
  Watch watch("web-1 Running\n", kStampedScenario);
  watch.start(R"({"kind":"k8s","selector":"app=web"})");
  // The fake printed a time in front of "one"; the line arrives without it, prefix kept.
  ASSERT_TRUE(watch.wait_line("[pod/web-1/c] one"));
  watch.end_stream("web-1");
  ASSERT_TRUE(watch.wait_marker("pod web-1 reconnected"));
  // The restart uses the time of the last line with all nine decimals. Without a namespace, the
  // start time is the third word.
  EXPECT_EQ(watch.log_call("web-1", 1)["argv"][2], "--since-time=2026-12-17T06:00:00.123456789Z");
  // The second stream prints "one" again before "two", so once "two" is here the repeat has
  // already been handled and the count below is reliable.
  ASSERT_TRUE(watch.wait_line("[pod/web-1/c] two"));
  watch.stop_and_check_no_process_is_left();
  Lines lines = watch.source->sink->lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[pod/web-1/c] one"), 1) << "the seam's repeat is dropped";
}

TEST(PodWatch, WithoutRunningPodsItKeepsListing) {
  Watch watch("web-1 Pending\n");
  watch.start(R"({"kind":"k8s","selector":"app=x"})");
  // No matching pod is not an error: the state is streaming, and the message says what it waits
  // for.
  ASSERT_TRUE(watch.wait_status("streaming:No running pods match app=x, watching"));
  // Two more listings after the first; the wait ends once they came (a loaded machine lists slower).
  testing::eventually([&] { return watch.cli.calls().size() >= 3; });
  EXPECT_GE(watch.cli.calls().size(), 3u);
  EXPECT_EQ(watch.cli.calls()[0]["argv"][2], "-l") << "no namespace, no -n";
  watch.stop_and_check_no_process_is_left();
}

TEST(PodWatch, OnePodsExpiredLoginStopsEveryStream) {
  Watch watch("web-1 Running\nweb-2 Running\n");
  // Written before the start, so the first log command of either pod fails. Listings still work,
  // so the auth status can only come from a pod's stream.
  testing::write_file(watch.cli.state_file("unauthorized"), "");
  watch.start(R"({"kind":"k8s","selector":"app=web"})");
  ASSERT_TRUE(watch.wait_status("auth:Token expired"));
  watch.source->finish();
  // Both pods' processes must be gone, not just the one whose failure was seen first.
  for (const auto& call : watch.cli.calls()) EXPECT_TRUE(testing::process_gone(call["pid"].get<int>()));
}

TEST(PodWatch, AFailedListingEndsTheAttemptWithoutItsAdvice) {
  TaskRunner runner;
  // This script ignores its arguments, so the first listing fails already. With reconnect off, the
  // source ends after that attempt.
  FakeCli cli(R"(echo 'dial tcp 10.0.0.1:6443: connect: connection refused' >&2; exit 1)");
  Source source(runner, R"({"kind":"k8s","selector":"app=web","reconnect":false})", SourceEnv{}, watch_timings());
  source.finish();
  auto statuses = source.sink->statuses();
  // One status for connecting and one for the error.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_TRUE(statuses[1].starts_with("error:dial tcp 10.0.0.1:6443: connect: connection refused\n\n\u2192 The cluster API"))
      << statuses[1] << " (the source adds the advice once)";
  // Searches for a second arrow after the first; finding one would mean the advice was added
  // twice.
  EXPECT_EQ(statuses[1].find("\u2192", statuses[1].find("\u2192") + 1), std::string::npos);
}

}  // namespace
}  // namespace velmora
