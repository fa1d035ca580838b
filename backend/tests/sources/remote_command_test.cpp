// Sources on an SSH host: the remote command lines, and files and commands streamed from a real
// sshd on loopback through the source task.
#include "sources/remote_command.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "lines/support/marker_lines.h"
#include "platform/support/process_probe.h"
#include "sources/remote_command_line.h"
#include "sources/support/fake_cli.h"
#include "sources/support/file_writes.h"
#include "sources/support/source_run.h"
#include "ssh/exec.h"
#include "ssh/support/async_test.h"
#include "ssh/support/ssh_profiles.h"
#include "ssh/support/test_sshd.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Lines = std::vector<std::string>;

// The table pairs a page's source settings with the exact shell line for the host. A negative
// `tailLines` means the whole file (`+1`), as does leaving it out. Following ends only on a real
// `false`, so the string "no" still follows. A name ending in .gz in either case goes through
// `zcat`, whatever `tailLines` says. A quote inside a path closes the quoted word, adds an escaped
// quote and opens it again.
TEST(RemoteCommandLine, EachKindBecomesOneShellLine) {
  const ClusterProfile token_cluster{.server = "https://api.x:6443", .token = "sha256~t"};
  const struct {
    Json spec;
    // For a followed file only the presence of a resume time counts: the tail count drops from 200
    // to 0, so lines already shown are not asked for again. The time itself is not in the line.
    std::optional<std::string> resume;
    std::string line;
  } cases[] = {
      // A followed file is tailed by a small script that first says where it starts.
      {{{"kind", "file"}, {"path", "/var/log/app.log"}, {"tailLines", 200}}, {},
       follow_file_command("/var/log/app.log", "200", std::nullopt)},
      {{{"kind", "file"}, {"path", "/var/log/app.log"}, {"tailLines", 200}}, "2024-01-01T00:00:00Z",
       follow_file_command("/var/log/app.log", "0", std::nullopt)},
      {{{"kind", "file"}, {"path", "/l"}, {"tailLines", -1}, {"follow", false}}, {}, "tail -n +1 -- /l"},
      {{{"kind", "file"}, {"path", "/l"}, {"follow", "no"}}, {}, follow_file_command("/l", "+1", std::nullopt)},
      {{{"kind", "file"}, {"path", "/logs/it's a.log"}, {"tailLines", 0}, {"follow", false}}, {},
       "tail -n 0 -- '/logs/it'\\''s a.log'"},
      {{{"kind", "file"}, {"path", "/old/App.LOG.GZ"}, {"tailLines", 5}}, {}, "zcat -f -- /old/App.LOG.GZ"},
      {{{"kind", "file"}}, {}, follow_file_command("", "+1", std::nullopt)},
      {{{"kind", "command"}, {"command", "journalctl -f | grep 'x y'"}}, {}, "journalctl -f | grep 'x y'"},
      {{{"kind", "docker"}, {"container", "web app"}, {"tail", 500}}, {}, "docker logs -f --tail 500 -- 'web app'"},
  };
  // No case here is a pod, so the cluster profile stays unset and the kubeconfig path empty.
  for (const auto& c : cases) {
    auto line = remote_command_line(spec_of(c.spec), RemoteLineInputs{std::nullopt, c.resume, ""});
    ASSERT_TRUE(line) << c.spec;
    EXPECT_EQ(*line, c.line) << c.spec;
  }
  // Without `tail` the pod's whole log is asked for (`--tail=-1`), and `follow` false leaves out
  // both `-f` and `--timestamps`. The cluster's token must not show in the line: only the path of
  // the kubeconfig on the host does.
  Json pod = {{"kind", "k8s"}, {"pod", "api-1"}, {"namespace", "my ns"}, {"follow", false}};
  auto line =
      remote_command_line(spec_of(pod), RemoteLineInputs{token_cluster, std::nullopt, "/root/.cache/velmora/kube-1"});
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "oc --kubeconfig /root/.cache/velmora/kube-1 logs -n 'my ns' --tail=-1 -- api-1");
  // A user's own command runs as written; the profile's prefix goes only before the lines built
  // here for the other kinds.
  EXPECT_EQ(remote_line_prefix(spec_of(Json{{"kind", "command"}})), CommandPrefix::none);
  for (const char* kind : {"file", "docker", "k8s"}) {
    EXPECT_EQ(remote_line_prefix(spec_of(Json{{"kind", kind}})), CommandPrefix::apply) << kind;
  }
}

TEST(RemoteCommand, SignalDeathsHaveTheLocalExitCodes) {
  // A shell reports a death by signal as 128 plus the signal's number: HUP is 1 and gives 129,
  // KILL is 9 and gives 137. SSH sends the name instead of the number, so a name outside the known
  // set, or an empty one, falls back to 1.
  const std::pair<const char*, std::int64_t> cases[] = {{"HUP", 129}, {"KILL", 137}, {"SEGV", 139},
                                                        {"TERM", 143}, {"WINCH", 1}, {"", 1}};
  for (auto [name, code] : cases) EXPECT_EQ(remote_signal_code(name), code) << name;
}

bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Lines over SSH may take a login and a session first.
constexpr std::chrono::milliseconds kSshBound = 15s;

// A prefix that shows itself as a first line, then runs the command it was put in front of.
constexpr const char* kVisiblePrefix = "sh -c 'echo prefixed; exec \"$@\"' sh";

// One sshd serves the whole suite, while the runtime, the runner, the SSH context and the
// directory are made anew for each test. The sshd's log therefore grows from test to test, and a
// count taken from it means something only against an earlier count.
class RemoteSources : public ::testing::Test {
 protected:
  // DEBUG2 logs each channel's "send close".
  static void SetUpTestSuite() { sshd = new TestSshd(SshdOptions{.log_level = "DEBUG2"}); }
  static void TearDownTestSuite() { delete sshd; }
  static TestSshd* sshd;

  Runtime runtime{4, 1};
  // Before the SSH layer, which keeps objects made on the runner's executor.
  TaskRunner runner;
  // Members are destroyed in reverse order, so the SSH layer goes before both the runner and the
  // runtime it was built on.
  SshTestBed bed{runtime};
  TempDir dir;

  // Password and host key are stored beforehand, so a login can finish with nobody to answer a
  // question. The visible prefix is the default; a test that compares lines exactly replaces it
  // first.
  void SetUp() override {
    set_profile("loopback", kVisiblePrefix);
    bed.bridge->set_secret("ssh-1:password", TestSshd::kPassword);
    bed.bridge->set_known_host(sshd->host_port(), sshd->fingerprint());
  }
  // The id stays `ssh-1` on every call, so a second call in a test takes the place of the profile
  // made in `SetUp`. It has to come before the source starts.
  void set_profile(const std::string& name, const std::string& prefix) {
    Json profile = loopback_profile("ssh-1", sshd->port());
    profile["name"] = name;
    profile["commandPrefix"] = prefix;
    bed.bridge->add_profile(profile);
  }
  // Takes the SSH context as it is at the call: a test that puts in a context of its own must do
  // so before asking for the environment.
  SourceEnv env() {
    SourceEnv env;
    env.host = "ssh-1";
    env.ssh = bed.context;
    return env;
  }
  std::unique_ptr<Source> start(const Json& spec, SourceEnv source_env) {
    return std::make_unique<Source>(runner, spec.dump(), std::move(source_env));
  }
  // The sshd processes that serve this test's connections.
  std::vector<int> serving_processes() {
    // The kernel lists the children of the sshd's main thread here, separated by spaces. If the
    // file cannot be opened, the first read fails and the answer is empty, which callers have to
    // check.
    std::ifstream in("/proc/" + std::to_string(sshd->pid()) + "/task/" + std::to_string(sshd->pid()) + "/children");
    std::vector<int> pids;
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids;
  }
};
TestSshd* RemoteSources::sshd = nullptr;

TEST_F(RemoteSources, AFileIsFollowedBehindThePrefixAndStopEndsTheRemoteTail) {
  // The space and the quotes in the name make the test fail if the path is not quoted for the
  // remote shell, and once more for the prefix's.
  std::string path = write_in(dir, "app 'one'.log", "old 1\nold 2\n");
  auto source = start({{"kind", "file"}, {"path", path}, {"tailLines", 1}}, env());
  // The two lines are the prefix's own and "old 2". Appending only after both have come means that
  // "new 3" can arrive by following alone, not as part of the first tail.
  ASSERT_TRUE(source->wait_lines([](const Lines& lines) { return lines.size() == 2; }, kSshBound));
  append_to(path, "new 3\n");
  ASSERT_TRUE(source->wait_lines([](const Lines& lines) { return lines.size() == 3; }, kSshBound));
  EXPECT_EQ(source->sink->lines(), (Lines{"prefixed", "old 2", "new 3"}));
  EXPECT_EQ(source->sink->statuses(), (Lines{"connecting:Connecting to loopback", "streaming:"}));
  // Shows that the probe does find the remote tail while it runs; without this, the empty answer
  // expected after the stop would prove nothing.
  ASSERT_FALSE(processes_naming(path).empty());

  source->handle->stop();
  source->finish();
  EXPECT_TRUE(eventually([&] { return processes_naming(path).empty(); })) << "the remote tail survived the stop";
  // A tail or a reader that outlived the stop would pass this line on, and the short wait gives it
  // time to do so before the counts are compared.
  append_to(path, "after stop\n");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(source->sink->lines().size(), 3u);
  EXPECT_EQ(source->sink->statuses().size(), 2u) << "nothing after stop";
}

TEST_F(RemoteSources, ALostConnectionReconnectsAndAsksOnlyForNewLines) {
  std::string path = write_in(dir, "app.log", "one\n");
  set_profile("loopback", "");
  auto source = start({{"kind", "file"}, {"path", path}, {"tailLines", 10}}, env());
  ASSERT_TRUE(source->wait_lines([](const Lines& lines) { return lines == Lines{"one"}; }, kSshBound));
  // Read after the first line has arrived, when the process serving the connection surely exists.
  auto serving = serving_processes();
  ASSERT_FALSE(serving.empty());
  // SIGKILL leaves these processes no chance to close the channel in good order, so the source
  // sees a lost connection and not an ended stream. The listening sshd is their parent and stays
  // up for the next try.
  for (int pid : serving) ::kill(pid, SIGKILL);
  ASSERT_TRUE(source->sink->wait_for_status("reconnecting", 15s));
  auto statuses = source->sink->statuses();
  EXPECT_TRUE(contains(statuses, "reconnecting:SSH connection lost \u2014 retrying in 0s")) << statuses.back();
  // The new tail starts at the end of the file, at a moment the test cannot see: it appends
  // until something arrives.
  bool seen = false;
  // Up to 30 tries of one second each. More than one "tick" may arrive, so the checks below do not
  // count them.
  for (int i = 0; i < 30 && !seen; ++i) {
    append_to(path, "tick\n");
    seen = source->wait_lines([](const Lines& lines) { return contains(lines, "tick"); }, 1s);
  }
  ASSERT_TRUE(seen);
  auto lines = source->sink->lines();
  // The first request asked for ten lines; sending the same request after the reconnect would
  // bring "one" a second time.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "one"), 1) << "the old line came again";
  // The marker stands between the last line of the old connection and the first of the new one.
  EXPECT_TRUE(lines[1].find("reconnecting") != std::string::npos) << lines[1];
}

// The host goes down under a followed file while its writer goes on; `while_down` changes the
// file meanwhile. Answers the lines of the source once `last` arrived.
Lines across_an_outage(Source& source, TestSshd& sshd, const std::function<void()>& while_down,
                       const std::string& last) {
  // The order matters: the change comes only after the source has noticed the loss, so no tail can
  // have read it, and before the host is back, so the next tail meets it complete.
  sshd.go_down();
  // EXPECT and not ASSERT, because an ASSERT returns without a value and so needs a void function.
  EXPECT_TRUE(source.sink->wait_for_status("reconnecting", 15s));
  while_down();
  sshd.come_back();
  // `last` must be a line the source has not delivered before. The sink keeps the lines of earlier
  // outages too, so an old one would end the wait at once.
  EXPECT_TRUE(source.wait_lines([&](const Lines& lines) { return contains(lines, last); }, kSshBound)) << last;
  return source.sink->lines();
}

// Everything but the reconnecting markers (one per try while the host is away).
Lines without_reconnects(const Lines& lines) {
  // How many tries fall into an outage depends on timing, so exact comparisons need these markers
  // out. Markers for a rotated or truncated file stay in.
  Lines kept;
  for (const auto& line : lines) {
    if (!is_marker(line, "reconnecting")) kept.push_back(line);
  }
  return kept;
}

TEST_F(RemoteSources, AFollowedFileGoesOnAfterItsLastLineUnlessRotatedOrCutMeanwhile) {
  std::string path = write_in(dir, "app.log", "old 1\nold 2\n");
  set_profile("loopback", "");
  auto source = start({{"kind", "file"}, {"path", path}, {"tailLines", 1}}, env());
  ASSERT_TRUE(source->wait_lines([](const Lines& lines) { return lines == Lines{"old 2"}; }, kSshBound));
  append_to(path, "line 3\nunfin");
  ASSERT_TRUE(source->wait_lines([](const Lines& lines) { return contains(lines, "line 3"); }, kSshBound));

  // Written while the host is away, after an unfinished line: nothing lost, nothing twice.
  auto lines = across_an_outage(*source, *sshd, [&] { append_to(path, "ished 4\nline 5\n"); }, "line 5");
  EXPECT_EQ(without_reconnects(lines), (Lines{"old 2", "line 3", "unfinished 4", "line 5"}));

  // A rotated file is read from its start, after the marker a local file gets.
  lines = across_an_outage(*source, *sshd, [&] {
    // The rename takes the old inode along to the new name, and the file then written at `path` is
    // another one. That is what tells a rotation from a file cut short.
    std::filesystem::rename(path, path + ".1");
    write_in(dir, "app.log", "fresh 1\n");
  }, "fresh 1");
  lines = without_reconnects(lines);
  // Guards the index below: the marker is expected directly before "fresh 1", which is the last
  // line.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(is_marker(lines[lines.size() - 2], "file rotated")) << lines[lines.size() - 2];

  // So is a file cut short in place.
  lines = across_an_outage(*source, *sshd, [&] { write_in(dir, "app.log", "cut\n"); }, "cut");
  // The file went from the 8 bytes of "fresh 1" and its line end to 4, so the place reached before
  // lies past its end and reading starts again from 0.
  lines = without_reconnects(lines);
  EXPECT_TRUE(is_marker(lines[lines.size() - 2], "file truncated")) << lines[lines.size() - 2];
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "fresh 1"), 1);
}

// The visible prefix from `SetUp` is still in the profile, so a "prefixed" line would show here if
// commands got it too.
TEST_F(RemoteSources, CommandsRunWithoutThePrefixAndEndWithTheirOutcome) {
  const struct {
    std::string command;
    Lines lines;
    // The last status tells how the command ended: what it printed serves as the reason when it
    // fails, and the exit code or the signal when it printed nothing. The command with a NUL is
    // built with its length of 8, as a plain literal would stop at "echo a".
    std::string last;
  } cases[] = {
      {"printf 'a\\nb\\n'", {"a", "b"}, "ended:Stream ended"},
      {"echo oops >&2; exit 1", {"oops"}, "error:oops"},  // the pty merges the error output
      {"exit 3", {}, "error:exit code 3"},
      {"kill -9 $$", {}, "error:killed by signal KILL"},
      {std::string("echo a\0b", 8), {}, "error:The command contains a NUL character"},
  };
  for (const auto& c : cases) {
    auto source = start({{"kind", "command"}, {"command", c.command}}, env());
    source->finish(30s);
    EXPECT_EQ(source->sink->lines(), c.lines) << c.command;
    auto statuses = source->sink->statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "connecting:Connecting to loopback") << c.command;
    EXPECT_EQ(statuses.back(), c.last) << c.command;
  }
}

// The page stops reading: the output, then the channel's inbox fill up, and libssh holds the rest
// while the command ends. Its end must still come after every line.
TEST_F(RemoteSources, ACommandThatEndsWhileThePageIsNotReadingDeliversEveryLineBeforeItsEnd) {
  SshTimings timings = short_timings();
  // 262144 bytes, well under what `seq` makes of the pty: 488895 digits, and a CR LF for each of
  // the 100000 lines, together 688895 bytes.
  timings.connection.channel_queue_cap = 256 << 10;
  // Has to be in place before `env()` is called below, or the source would run with the inbox size
  // of the fixture's context.
  bed.context = std::make_shared<SshContext>(bed.bridge, timings);
  OutputLimits limits;
  limits.pending_lines = 1000;
  std::string ended = dir.file("ended");
  // About 690 KB through the pty: more than the output and the inbox take, less than they take
  // with what libssh may hold, so the command can end while nothing is read.
  Json spec = {{"kind", "command"}, {"command", "seq 1 100000; touch " + ended}};
  // Taken before the source starts, since the shared sshd has logged the closes of earlier tests
  // as well.
  int closes = sshd->count_log("send close");
  Source source(runner, spec.dump(), env(), fast_timings(), limits);
  source.sink->hold_delivery(true);
  // The file appears only once `seq` has written its last line, so from here on the whole output
  // is under way and unread.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ended); }, 30s));
  // sshd queues the close behind the last bytes once the command has ended; a command answered
  // after that on the same connection proves that the close has reached this side.
  ASSERT_TRUE(eventually([&] { return sshd->count_log("send close") > closes; }, 30s));
  ASSERT_TRUE(run_task(runtime, run_ssh_command(bed.context, "ssh-1", "true")).ok());
  source.sink->hold_delivery(false);
  source.finish(30s);

  Lines expected;
  for (int i = 1; i <= 100000; ++i) expected.push_back(std::to_string(i));
  auto lines = source.sink->lines();
  // Comparing the sizes first ends the test with two numbers, before two lists of 100000 lines are
  // compared.
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_EQ(lines, expected);
  auto events = source.sink->events();
  ASSERT_FALSE(events.empty());
  // No lines event may follow the final status, or the page would get output for a source that has
  // ended.
  EXPECT_EQ(events.back().name, "src:status");
  EXPECT_EQ(source.sink->statuses().back(), "ended:Stream ended");
}

TEST_F(RemoteSources, ACompressedFileIsReadOnceWholeUnderTheProfileId) {
  std::string plain = write_in(dir, "part", "first\n");
  write_in(dir, "part2", "second\n");
  std::string gz = dir.file("old.log.GZ");
  // Two gzip members in one file unpack to one text after the other. Reading must not end after
  // the first member, and `tailLines` 0 must not cut anything.
  run_shell("gzip -c '" + plain + "' > '" + gz + "' && gzip -c '" + dir.file("part2") + "' >> '" + gz + "'");
  // With an empty name the status falls back to the profile's id. This prefix prints nothing, so
  // the lines are the file's alone.
  set_profile("", "env X=1");
  auto source = start({{"kind", "file"}, {"path", gz}, {"tailLines", 0}}, env());
  source->finish(30s);
  EXPECT_EQ(source->sink->lines(), (Lines{"first", "second"}));
  EXPECT_EQ(source->sink->statuses().front(), "connecting:Connecting to ssh-1");
  EXPECT_EQ(source->sink->statuses().back(), "ended:Stream ended");
}

TEST_F(RemoteSources, APodOfATokenClusterReadsItsTokenFromAPrivateFileOnTheHost) {
  // The fake tool prints its own arguments, with the kubeconfig's path replaced by K because the
  // name of that file is not fixed.
  FakeCli cli("echo \"pod line for $*\" | sed 's/--kubeconfig [^ ]*/K/'; exit 0");
  std::string fake_dir = std::filesystem::path(cli.bin()).parent_path();
  // The prefix carries both variables to the remote process and puts the fake tool's directory
  // first in the search path there.
  set_profile("loopback", "env PATH=" + cli.bin() + ":/usr/bin:/bin FAKE_CLI_DIR=" + fake_dir);
  SourceEnv source_env = env();
  source_env.cluster_profile =
      ClusterProfile{.auth = ClusterAuth::token, .server = "https://api.x:6443", .token = "sha256~secret"};
  auto source = start({{"kind", "k8s"}, {"pod", "api-1"}, {"namespace", "prod"}, {"follow", false}}, source_env);
  source->finish(30s);
  EXPECT_EQ(source->sink->lines(), (Lines{"pod line for K logs -n prod --tail=-1 -- api-1"}));
  EXPECT_EQ(source->sink->statuses().back(), "ended:Stream ended");
  auto calls = cli.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"][0], "--kubeconfig");
  // Arguments can be read by other users in the process list, so the token may reach the tool only
  // through the file, which mode 600 keeps to its owner.
  EXPECT_EQ(calls[0]["argv"].dump().find("secret"), std::string::npos) << "a token in the argument list";
  EXPECT_EQ(calls[0]["kubeconfig"]["mode"], "600");
  EXPECT_NE(calls[0]["kubeconfig"]["content"].get<std::string>().find("sha256~secret"), std::string::npos);
  // The file is removed after the stream's end has been reported, hence the wait. `ls -A` lists
  // hidden names too, so an empty answer leaves no entry over.
  EXPECT_TRUE(eventually([&] {
    auto listed = run_task(runtime, run_ssh_command(bed.context, "ssh-1", "ls -A /root/.cache/velmora"));
    return listed && listed->stdout_text.empty();
  }, 15s)) << "the private kubeconfig stayed on the host";
}

TEST_F(RemoteSources, APodWatchOnTheHostListsAndStreamsWithOneKubeconfigThere) {
  // The listing answers once and exits, while the log stream counts on without end, so that only a
  // stop from outside can finish it.
  FakeCli cli(R"sh(
case "$*" in
  *"get pods "*) echo 'web-1 Running'; exit 0;;
  *"logs -f "*) i=0; while :; do echo "[pod/web-1/c] $i"; i=$((i+1)); sleep 0.05; done;;
esac
)sh");
  std::string fake_dir = std::filesystem::path(cli.bin()).parent_path();
  set_profile("loopback", "env PATH=" + cli.bin() + ":/usr/bin:/bin FAKE_CLI_DIR=" + fake_dir);
  SourceEnv source_env = env();
  source_env.cluster_profile =
      ClusterProfile{.auth = ClusterAuth::token, .server = "https://api.x:6443", .token = "sha256~secret"};
  auto source = start({{"kind", "k8s"}, {"selector", "app=web"}, {"namespace", "prod"}, {"tail", 10}}, source_env);
  ASSERT_TRUE(source->wait_lines([](const Lines& lines) { return contains(lines, "[pod/web-1/c] 1"); }, kSshBound));
  ASSERT_TRUE(source->sink->wait_for_status("streaming", 15s));
  EXPECT_EQ(source->sink->statuses(), (Lines{"connecting:Listing pods matching app=web", "streaming:1 pod"}))
      << "the pod stream is quiet";
  auto calls = cli.calls();
  // One call lists the pods and one streams the single pod found.
  ASSERT_EQ(calls.size(), 2u);
  const Json listing = calls[0]["argv"];
  const Json stream = calls[1]["argv"];
  ASSERT_EQ(listing[0], "--kubeconfig");
  EXPECT_TRUE(listing[1].get<std::string>().starts_with("/root/.cache/velmora/kube-")) << listing;
  // Taking the path from the listing's own arguments proves that both calls share one file.
  // `--timestamps` is there because a followed pod can reconnect and needs a time to resume from.
  EXPECT_EQ(stream, Json::array({"--kubeconfig", listing[1], "logs", "-f", "-n", "prod", "--tail=10", "--timestamps", "--prefix", "--", "web-1"}))
      << "the stream names the watch's file";
  for (const auto& call : calls) {
    EXPECT_EQ(call["argv"].dump().find("secret"), std::string::npos) << "a token in the argument list";
    EXPECT_EQ(call["kubeconfig"]["mode"], "600");
  }

  source->handle->stop();
  source->finish();
  // The sshd is on this machine, so the process id the fake tool recorded can be checked directly.
  EXPECT_TRUE(eventually([&] { return process_gone(calls[1]["pid"].get<int>()); })) << "the pod stream survived the stop";
  EXPECT_TRUE(eventually([&] {
    auto listed = run_task(runtime, run_ssh_command(bed.context, "ssh-1", "ls -A /root/.cache/velmora"));
    return listed && listed->stdout_text.empty();
  }, 15s)) << "the private kubeconfig stayed on the host";
}

}  // namespace
}  // namespace velmora
