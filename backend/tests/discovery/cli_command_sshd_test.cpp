// Tools on an SSH host: the fake CLIs reached on a loopback sshd through a command prefix that
// puts them first on PATH, as the tools would be found on a real host.
#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/cli_command.h"
#include "discovery/cluster_run.h"
#include "discovery/remote_kubeconfig.h"
#include "sources/support/fake_cli.h"
#include "ssh/exec.h"
#include "ssh/support/async_test.h"
#include "ssh/support/ssh_profiles.h"
#include "ssh/support/test_sshd.h"

namespace velmora {
namespace {

using namespace testing;

// It opens with a blank line because the advice is a paragraph put straight after the tool's own
// error text; only the unauthorized case below expects it.
const std::string kLoginHint =
    "\n\n\u2192 The login token is missing or expired. Copy a fresh login command from the OpenShift console and use "
    "\u201c\U0001F511 Paste oc login\u2026\u201d.";

// The fake's bin folder goes first on PATH and its parent becomes FAKE_CLI_DIR: for /tmp/f/bin the
// folder is /tmp/f. The system folders stay on PATH so that the scenario's sleep is still found.
// The timeout test builds its expected text from this same string.
std::string fake_prefix(const FakeCli& cli) {
  std::string dir = std::filesystem::path(cli.bin()).parent_path();
  return "env PATH=" + cli.bin() + ":/usr/bin:/bin FAKE_CLI_DIR=" + dir;
}

// Each test gets a fresh fake CLI, runtime and bed, while the sshd is shared by the suite. The bed
// is built from the runtime, so it must stay declared after it.
class CliOverSshd : public ::testing::Test {
 protected:
  // One sshd serves the whole suite, so files left under its /root would still be there for the
  // next test. The kubeconfig tests expect an empty folder at their end and so depend on each
  // other's cleanup.
  static void SetUpTestSuite() { sshd = new TestSshd(); }
  static void TearDownTestSuite() { delete sshd; }
  static TestSshd* sshd;

  // The scenario answers by the first argument.
  FakeCli cli{
      "case \"$1\" in\n"
      "  ok) printf ' listed \\n'; exit 0 ;;\n"
      "  stdout-only) echo 'only on stdout'; exit 1 ;;\n"
      "  silent) exit 255 ;;\n"
      "  unauthorized) echo 'error: You must be logged in to the server (Unauthorized)' >&2; exit 1 ;;\n"
      "  killed) kill -KILL $$ ;;\n"
      "  stall) sleep 30; exit 0 ;;\n"
      "  *) exit 0 ;;\n"
      "esac\n"};
  Runtime runtime{4, 1};
  SshTestBed bed{runtime};

  // Only the context is replaced. The bridge stays, and with it the profile, password and host key
  // from SetUp, so a test can change the timings and go on with the same connection data.
  void use(SshTimings timings) { bed.context = std::make_shared<SshContext>(bed.bridge, timings); }
  void SetUp() override {
    Json profile = loopback_profile("ssh-1", sshd->port());
    // The blanks around the prefix must not survive: the timeout test expects the line to start
    // with env and to have a single space before oc.
    profile["commandPrefix"] = " " + fake_prefix(cli) + " ";
    bed.bridge->add_profile(profile);
    bed.bridge->set_secret("ssh-1:password", TestSshd::kPassword);
    bed.bridge->set_known_host(sshd->host_port(), sshd->fingerprint());
  }
  // Blocks until the coroutine has finished on the runtime. The context is read at each call, so
  // timings set through use() apply to the runs after it.
  Result<std::string> run(std::vector<std::string> argv, std::string host = "ssh-1") {
    return run_task(runtime, run_cli_command(bed.context, std::move(host), std::move(argv), CommandPrefix::apply));
  }
  // A success is turned into text too, so a command that passes unexpectedly shows its output in
  // the failed comparison and error() is not asked of a result that has none.
  std::string failure(const Result<std::string>& result) {
    return result ? "(success) " + *result : result.error().text();
  }
};
TestSshd* CliOverSshd::sshd = nullptr;

TEST_F(CliOverSshd, OutcomesOfARemoteTool) {
  auto listed = run({"oc", "ok"});
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(*listed, " listed \n") << "untrimmed";
  // With nothing on stderr the message falls back to stdout, and with both empty to the exit code.
  // The local runs in cli_command_test.cpp differ: there, text on stdout alone still gives the
  // exit code.
  const struct {
    std::string first;
    std::string message;
  } failures[] = {
      {"stdout-only", "only on stdout"},
      {"silent", "exit code 255"},
      {"unauthorized", "error: You must be logged in to the server (Unauthorized)" + kLoginHint},
      // the shell execs the fake: the death reaches sshd as an exit signal, never as success
      {"killed", "killed by signal KILL"},
  };
  for (const auto& c : failures) EXPECT_EQ(failure(run({"oc", c.first})), c.message) << c.first;
  // Host names are compared by exact case, so "Local" is looked up as an SSH connection and not
  // found.
  EXPECT_EQ(failure(run({"oc", "version"}, "Local")), "Unknown SSH connection: Local");
  // The explicit length of 3 keeps the NUL and the b; built from the bare literal, the string
  // would end after the a.
  EXPECT_EQ(failure(run({"oc", std::string("a\0b", 3)})), "The command contains a NUL character");
}

TEST_F(CliOverSshd, EveryWordReachesTheToolAsOneArgumentBehindThePrefix) {
  // A remote shell would split, expand or drop these words if they were not quoted. Seven must
  // arrive after the tool name, the last one empty.
  ASSERT_TRUE(run({"oc", "get", "pods", "-n", "my ns", "it's", "$(id)", ""}));
  auto calls = cli.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["tool"], "oc") << "the bare name, found through the prefix's PATH";
  EXPECT_EQ(calls[0]["argv"], Json::array({"get", "pods", "-n", "my ns", "it's", "$(id)", ""}));
}

TEST_F(CliOverSshd, ATimedOutCommandShowsTheFullLineWithTokensMasked) {
  SshTimings timings = short_timings();
  // One second is far below the 30 seconds the stall branch sleeps, so the deadline is what ends
  // the command.
  timings.command_deadline = std::chrono::seconds(1);
  use(timings);
  const std::string prefix = "Timed out: " + fake_prefix(cli) + " oc stall ";
  EXPECT_EQ(failure(run({"oc", "stall", "--token=sha256~secret", "--server=https://api.x:6443"})),
            prefix + "'--token=\u2022\u2022\u2022\u2022\u2022\u2022' --server=https://api.x:6443");
  // The quotes come from the mask, not from the token: plain-secret needs none, but the bullets
  // do, so masking happens before the line is quoted for display.
  EXPECT_EQ(failure(run({"oc", "stall", "--token", "plain-secret"})),
            prefix + "--token '\u2022\u2022\u2022\u2022\u2022\u2022'");
}

TEST_F(CliOverSshd, APrivateKubeconfigIsWrittenPrivatelyOnTheHostAndRemovedWhenDropped) {
  ClusterProfile profile{.auth = ClusterAuth::token, .server = "https://api.x:6443", .token = "sha256~tok"};
  auto made = run_task(runtime, make_kubeconfig_on_host(bed.context, "ssh-1", profile));
  ASSERT_TRUE(made) << made.error().text();
  // Copied out as a string, because the object that knows the path is released further down.
  std::string path = (*made)->path();
  EXPECT_TRUE(path.starts_with("/root/.cache/velmora/kube-")) << path;
  // The host's /root is private to the sshd, so the file is looked at through the tool.
  ASSERT_TRUE(run({"oc", "whoami", "--kubeconfig", path}));
  auto calls = cli.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["kubeconfig"]["mode"], "600");
  EXPECT_NE(calls[0]["kubeconfig"]["content"].get<std::string>().find("sha256~tok"), std::string::npos);
  auto folder = run_task(runtime, run_ssh_command(bed.context, "ssh-1", "stat -c %a /root/.cache/velmora"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->stdout_text, "700\n");

  // This resets the pointer inside the result and so lets go of the file's owner. The removal has
  // to travel to the host, so the folder is polled until it is empty.
  made->reset();
  EXPECT_TRUE(eventually([&] {
    auto listed = run_task(runtime, run_ssh_command(bed.context, "ssh-1", "ls -A /root/.cache/velmora"));
    return listed && listed->stdout_text.empty();
  }));
}

TEST_F(CliOverSshd, ATokenClusterOnTheHostRunsWithItsPrivateKubeconfigThere) {
  ClusterProfile profile{
      .auth = ClusterAuth::token, .host = "ssh-1", .server = "https://api.x:6443", .token = "sha256~tok"};
  {
    // The prepared cluster owns the private kubeconfig and has to live until the run is over; the
    // end of this block is what triggers the removal checked below.
    auto prepared = run_task(runtime, prepare_cluster(bed.context, profile, Json::object()));
    ASSERT_TRUE(prepared) << prepared.error().text();
    // The kubeconfig option is put before "ok", so the fake sees --kubeconfig as its first
    // argument and answers from the catch-all branch, with no output.
    auto listed = run_task(runtime, prepared->run({"ok"}));
    ASSERT_TRUE(listed) << listed.error().text();
  }  // the prepared cluster goes, and its file with it
  auto calls = cli.calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0]["argv"].size(), 3u) << calls[0]["argv"];
  EXPECT_EQ(calls[0]["argv"][0], "--kubeconfig");
  EXPECT_TRUE(calls[0]["argv"][1].get<std::string>().starts_with("/root/.cache/velmora/kube-")) << calls[0]["argv"];
  // Arguments show up in process listings, so the token may be in the file but not in any word of
  // the command.
  EXPECT_EQ(calls[0]["argv"].dump().find("sha256~tok"), std::string::npos) << "a token in the argument list";
  EXPECT_EQ(calls[0]["kubeconfig"]["mode"], "600");
  EXPECT_NE(calls[0]["kubeconfig"]["content"].get<std::string>().find("sha256~tok"), std::string::npos);
  EXPECT_TRUE(eventually([&] {
    auto left = run_task(runtime, run_ssh_command(bed.context, "ssh-1", "ls -A /root/.cache/velmora"));
    return left && left->stdout_text.empty();
  })) << "the private kubeconfig stayed on the host";
}

TEST(RemoteKubeconfigPath, OnlyAnAbsolutePathWithoutControlCharactersIsTaken) {
  EXPECT_EQ(read_remote_kubeconfig_path("/root/.cache/velmora/kube-AbC12345\n"),
            std::optional<std::string>("/root/.cache/velmora/kube-AbC12345"));
  // A single line end is dropped before the check. "/a\nb\n" therefore still holds a line feed and
  // is refused, while "\n" becomes empty and fails for not being absolute.
  for (const char* printed : {"", "\n", "relative/kube-1", "/a\tb", "/a\x1b[0mb", "/a\nb\n"}) {
    EXPECT_EQ(read_remote_kubeconfig_path(printed), std::nullopt) << printed;
  }
}

}  // namespace
}  // namespace velmora
