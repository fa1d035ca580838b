#include "sources/source_task.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/support/process_probe.h"
#include "sources/support/fake_cli.h"
#include "sources/support/file_writes.h"
#include "sources/support/source_run.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::fast_timings;
using testing::FakeCli;
using testing::RecordingSink;
using testing::Source;
using testing::TaskRunner;
using testing::write_in;
using testing::fast_timings;
using testing::Source;
using Lines = std::vector<std::string>;

TEST(SourceTask, CommandEndsWithItsOutcome) {
  TaskRunner runner;
  const struct {
    std::string command;
    Lines lines;
    Lines statuses;
  } cases[] = {
      {"printf 'a\\nb\\n'", {"a", "b"}, {"connecting:", "streaming:", "ended:Stream ended"}},
      {"printf 'a\\n\\nb\\nc\\n' >&2; exit 1", {"a", "", "b", "c"},
       {"connecting:", "streaming:", "error: | b | c"}},
      {"exit 4", {}, {"connecting:", "error:exit code 4"}},
      {"echo 'dial tcp 1.2.3.4:6443: connect: connection refused' >&2; exit 1",
       {"dial tcp 1.2.3.4:6443: connect: connection refused"},
       {"connecting:", "streaming:",
        "error:dial tcp 1.2.3.4:6443: connect: connection refused\n\n\u2192 The cluster API is not reachable from here "
        "(VPN / proxy?). You can set the cluster to run oc on an SSH host."}},
      {"kill -TERM $$", {}, {"connecting:", "error:killed by signal TERM"}},
  };
  for (const auto& c : cases) {
    Json spec = {{"kind", "command"}, {"command", c.command}};
    Source source(runner, spec.dump());
    source.finish();
    EXPECT_EQ(source.sink->lines(), c.lines) << c.command;
    EXPECT_EQ(source.sink->statuses(), c.statuses) << c.command;
  }
}

TEST(SourceTask, FileReadOnceEndsFileLoaded) {
  TaskRunner runner;
  testing::TempDir dir;
  auto path = write_in(dir, "a.log", "x\ny");
  Json spec = {{"kind", "file"}, {"path", path}, {"follow", false}};
  Source source(runner, spec.dump());
  source.finish();
  EXPECT_EQ(source.sink->lines(), (Lines{"x", "y"}));
  EXPECT_EQ(source.sink->statuses(), (Lines{"connecting:Opening " + path, "streaming:", "ended:File loaded"}));
}

TEST(SourceTask, MissingFileReconnectsWithGrowingDelay) {
  TaskRunner runner;
  testing::TempDir dir;
  Json spec = {{"kind", "file"}, {"path", dir.file("none.log")}};
  // Whole seconds, since the status shows whole seconds: one wait of 1 s, then a stop in the 2 s one.
  auto timings = fast_timings();
  timings.back_off = BackOff{1000ms, 2000ms};
  Source source(runner, spec.dump(), {}, timings);
  auto reconnects = [](const auto& events) {
    return std::count_if(events.begin(), events.end(), [](const auto& e) {
      return e.name == "src:status" && e.payload["state"] == "reconnecting";
    });
  };
  ASSERT_TRUE(source.sink->wait_for([&](const auto& events) { return reconnects(events) >= 2; }));
  source.handle->stop();
  source.finish();
  const std::string connecting = "connecting:Opening " + dir.file("none.log");
  EXPECT_EQ(source.sink->statuses(), (Lines{connecting, "reconnecting:No such file or directory \u2014 retrying in 1s",
                                            connecting, "reconnecting:No such file or directory \u2014 retrying in 2s"}));
  auto lines = source.sink->lines();
  ASSERT_EQ(lines.size(), 1u) << "one marker for the one reconnect that happened";
  EXPECT_TRUE(lines[0].starts_with("\u2500\u2500\u2500\u2500 reconnecting (")) << lines[0];
}

TEST(SourceTask, AnExceptionEscapingAnAttemptIsTheSourcesError) {
  TaskRunner runner;
  SourceEnv env;
  env.watch_cluster_changes = []() -> std::optional<ClusterSubscription> {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  };
  Source source(runner, R"({"kind":"command","command":"true"})", env);
  source.finish();
  EXPECT_EQ(source.sink->statuses(), Lines{"error:The source failed: thread: Resource temporarily unavailable"});
}

// The reader of a missing file ends at once, so a stop keeps meeting a reader that is just done.
TEST(SourceTask, AStopAsTheFileReaderEndsStillEndsTheSource) {
  TaskRunner runner;
  testing::TempDir dir;
  Json spec = {{"kind", "file"}, {"path", dir.file("none.log")}};
  auto timings = fast_timings();
  timings.back_off = BackOff{0ms, 0ms};
  for (int round = 0; round < 40; ++round) {
    Source source(runner, spec.dump(), {}, timings);
    ASSERT_TRUE(source.sink->wait_for([&](const auto& events) { return events.size() >= 2u + round % 5; }));
    source.handle->stop();
    source.finish();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(SourceTask, DockerResumesFromTheFirstInterruption) {
  TaskRunner runner;
  FakeCli cli("echo boom >&2; exit 1");
  Source source(runner, R"({"kind":"docker","container":"web","tail":10})");
  ASSERT_TRUE(source.sink->wait_for([&](const auto&) { return cli.calls().size() >= 3; }));
  source.handle->stop();
  source.finish();
  auto calls = cli.calls();
  EXPECT_EQ(calls[0]["argv"], Json::parse(R"(["logs","-f","--tail","10","-t","--","web"])"));
  ASSERT_EQ(calls[1]["argv"][2], "--since");
  EXPECT_EQ(calls[1]["argv"][3].get<std::string>().size(), 20u);
  EXPECT_EQ(calls[2]["argv"], calls[1]["argv"]) << "the resume time does not move";
  EXPECT_EQ(source.sink->statuses()[1], "reconnecting:boom \u2014 retrying in 0s")
      << "the tool's error output alone is no stream";
}

TEST(SourceTask, StopDuringBackOffSendsNothingMore) {
  TaskRunner runner;
  auto timings = fast_timings();
  timings.back_off = BackOff{10s, 60s};
  Source source(runner, R"({"kind":"docker","container":"web"})", {}, timings);
  ASSERT_TRUE(source.has_status("reconnecting"));
  auto events = source.sink->events().size();
  source.handle.reset();  // a dropped handle stops the source
  source.finish();
  EXPECT_EQ(source.sink->events().size(), events);
}

// A change of the SSH host (its key trusted, its profile saved) ends the wait before a reconnect.
TEST(SourceTask, AChangeOfTheSshHostEndsTheBackOffAtOnce) {
  TaskRunner runner;
  ClusterSignals hosts;
  auto timings = fast_timings();
  timings.back_off = BackOff{60s, 60s};
  SourceEnv env;
  env.host = "ssh-1";  // no SSH layer: every attempt fails at once
  env.watch_ssh_host = [&](const std::string& host) -> std::optional<ClusterSubscription> { return hosts.watch(host); };
  Source source(runner, R"({"kind":"file","path":"/var/log/a.log"})", env, timings);
  ASSERT_TRUE(source.has_status("reconnecting"));
  hosts.raise("ssh-1");
  auto two_tries = [](const std::vector<testing::RecordedEvent>& events) {
    return std::count_if(events.begin(), events.end(), [](const auto& e) {
      return e.name == "src:status" && e.payload["state"] == "reconnecting";
    }) >= 2;
  };
  EXPECT_TRUE(source.sink->wait_for(two_tries, 20s)) << "the next attempt came at once, not after 60 s";
}

struct ClusterFixture {
  ClusterSignals signals;
  ClusterProfile profile;
  bool exists = true;

  SourceEnv env() {
    SourceEnv env;
    env.cluster_profile = profile;
    env.cluster_resolver = [this]() -> Task<std::optional<ClusterProfile>> {
      if (!exists) co_return std::nullopt;
      co_return profile;
    };
    env.watch_cluster_changes = [this]() -> std::optional<ClusterSubscription> { return signals.watch("k8s-1"); };
    return env;
  }
};

const char* kExpiredThenOk = R"(
if [ "$CALL" = 1 ]; then echo 'error: You must be logged in to the server (Unauthorized)' >&2; exit 1; fi
echo hello; exit 0)";

TEST(SourceTask, ExpiredLoginWaitsForAClusterChange) {
  TaskRunner runner;
  FakeCli cli(kExpiredThenOk);
  ClusterFixture cluster;
  Source source(runner, R"({"kind":"k8s","pod":"api-1","follow":false})", cluster.env());
  ASSERT_TRUE(source.has_status("auth"));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(cli.calls().size(), 1u) << "waits for the login";
  cluster.signals.raise("k8s-1");
  source.finish();
  EXPECT_EQ(source.sink->lines(), (Lines{"error: You must be logged in to the server (Unauthorized)", "hello"}))
      << "a short attempt sets no resume time, so no marker";
  auto statuses = source.sink->statuses();
  EXPECT_EQ(statuses[1], "auth:Token expired");
  EXPECT_EQ(statuses.back(), "ended:Stream ended");
}

TEST(SourceTask, LoginExpiryAfterALongStreamResumesThere) {
  TaskRunner runner;
  FakeCli cli(kExpiredThenOk);
  ClusterFixture cluster;
  auto timings = fast_timings();
  timings.login_resume_after = 0ms;
  Source source(runner, R"({"kind":"k8s","pod":"api-1","namespace":"prod"})", cluster.env(), timings);
  ASSERT_TRUE(source.has_status("auth"));
  cluster.signals.raise("k8s-1");
  ASSERT_TRUE(source.sink->wait_for([&](const auto&) { return cli.calls().size() >= 2; }));
  source.handle->stop();
  source.finish();
  auto second = cli.calls()[1]["argv"];
  EXPECT_TRUE(second[4].get<std::string>().starts_with("--since-time=")) << second.dump();
  auto lines = source.sink->lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("\u2500\u2500\u2500\u2500 logged in again (")) << lines[1];
}

TEST(SourceTask, DeletedClusterEndsTheSource) {
  TaskRunner runner;
  FakeCli cli("echo gone >&2; exit 1");
  ClusterFixture cluster;
  Source source(runner, R"({"kind":"k8s","pod":"p"})", cluster.env());
  ASSERT_TRUE(source.has_status("reconnecting"));
  cluster.exists = false;
  source.finish();
  EXPECT_EQ(source.sink->statuses().back(), "error:Unknown OpenShift cluster profile");
}

TEST(SourceTask, TokenProfileRunsWithAPrivateKubeconfig) {
  TaskRunner runner;
  testing::TempDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  FakeCli cli(R"(case "$*" in "--kubeconfig "*" logs --tail=-1 -- p") echo x; exit 0;; esac)");
  ClusterFixture cluster;
  cluster.profile = ClusterProfile{.server = "https://api:6443", .token = "sha256~tok"};
  Source source(runner, R"({"kind":"k8s","pod":"p","follow":false})", cluster.env());
  source.finish();
  unsetenv("XDG_RUNTIME_DIR");
  auto call = cli.calls().at(0);
  EXPECT_EQ(call["argv"].dump().find("sha256~tok"), std::string::npos) << "no token in argv";
  EXPECT_EQ(call["kubeconfig"]["mode"], "600");
  EXPECT_NE(call["kubeconfig"]["content"].get<std::string>().find("sha256~tok"), std::string::npos);
  std::string path = call["argv"][1];
  EXPECT_FALSE(std::filesystem::exists(path)) << "removed when the attempt ended";
  EXPECT_EQ(source.sink->statuses().back(), "ended:Stream ended");
}

}  // namespace
}  // namespace velmora
