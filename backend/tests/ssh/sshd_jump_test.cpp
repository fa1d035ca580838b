// Connections through jump hosts: direct-tcpip channels on the jump profile's pooled session,
// against real OpenSSH sshd instances on loopback.
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/support/process_probe.h"

#include "ssh/exec.h"
#include "ssh/support/async_test.h"
#include "ssh/support/scripted_server.h"
#include "ssh/support/ssh_profiles.h"
#include "ssh/support/test_sshd.h"

namespace velmora {
namespace {

using namespace testing;

class SshdJump : public ::testing::Test {
 protected:
  Runtime runtime{4, 1};
  TestSshd jump{SshdOptions{.log_level = "DEBUG"}};
  TestSshd target;
  SshTestBed bed{runtime};

  void SetUp() override {
    add("J", jump, "");
    add("P", target, "J");
  }
  void add(const std::string& id, const TestSshd& sshd, const std::string& jump_id) {
    Json profile = loopback_profile(id, sshd.port());
    if (!jump_id.empty()) profile["jumpId"] = jump_id;
    bed.bridge->add_profile(profile);
    bed.bridge->set_secret(id + ":password", TestSshd::kPassword);
    bed.bridge->set_known_host(sshd.host_port(), sshd.fingerprint());
  }
  Result<SshCommandOutput> run(const std::string& id) {
    return run_task(runtime, run_ssh_command(bed.context, id, "id -un"));
  }
  std::string failure(const std::string& id) {
    auto result = run(id);
    EXPECT_FALSE(result.ok());
    return result.ok() ? "" : result.error().text();
  }
  std::string prefix(const std::string& host_port) { return "SSH root@" + host_port + ": "; }
};

TEST_F(SshdJump, AProfileThroughAJumpHostCountsAsOneUserOfIt) {
  auto who = run("P");
  ASSERT_TRUE(who.ok()) << who.error().text();
  EXPECT_EQ(who->stdout_text, "root\n");
  EXPECT_EQ(bed.context->pooled_users("J"), std::vector<std::uint64_t>{1});
  EXPECT_EQ(bed.context->pooled_users("P"), std::vector<std::uint64_t>{0});
  EXPECT_EQ(jump.count_log("originator 127.0.0.1 port 0, target 127.0.0.1 port " +
                           std::to_string(target.port())), 1);
  // Each host key is checked under its own host:port; nothing new was asked.
  EXPECT_TRUE(bed.bridge->asked().empty());

  bed.context->drop_profile_sessions("P");
  EXPECT_TRUE(eventually([&] { return bed.context->pooled_users("J") == std::vector<std::uint64_t>{0}; }));
  ASSERT_TRUE(run("P").ok());
  EXPECT_EQ(bed.context->pooled_users("J"), std::vector<std::uint64_t>{1});
}

// When the connection a tunnel carries has died, the jump host's end of it closes at once, not
// when the pool next looks at the dead session (its pumps would spin on the ended socket).
TEST_F(SshdJump, ATunnelClosesAsSoonAsTheConnectionItCarriesHasEnded) {
  ASSERT_TRUE(run("P").ok());
  ASSERT_EQ(jump.count_log("free: direct-tcpip"), 0);
  for (int pid : descendant_processes(target.pid())) ::kill(pid, SIGKILL);
  EXPECT_TRUE(eventually([&] { return jump.count_log("free: direct-tcpip") == 1; }, std::chrono::seconds(60)));
}

TEST_F(SshdJump, AChainOfThreeConnectsFromTheFarEnd) {
  TestSshd far;
  add("C", far, "");
  add("B", target, "C");
  add("A", jump, "B");
  auto who = run("A");
  ASSERT_TRUE(who.ok()) << who.error().text();
  EXPECT_EQ(bed.context->pooled_users("C"), std::vector<std::uint64_t>{1});
  EXPECT_EQ(bed.context->pooled_users("B"), std::vector<std::uint64_t>{1});
  EXPECT_EQ(bed.context->pooled_users("A"), std::vector<std::uint64_t>{0});
  bed.context->drop_profile_sessions("A");
  EXPECT_TRUE(eventually([&] { return bed.context->pooled_users("B") == std::vector<std::uint64_t>{0}; }));
  EXPECT_EQ(bed.context->pooled_users("C"), std::vector<std::uint64_t>{1});
}

TEST_F(SshdJump, JumpFailuresNameTheirCause) {
  Json self = loopback_profile("S", target.port());
  self["jumpId"] = "S";
  bed.bridge->add_profile(self);
  Json unknown = loopback_profile("U", target.port());
  unknown["jumpId"] = "nowhere";
  bed.bridge->add_profile(unknown);
  Json numeric = loopback_profile("N", target.port());
  numeric["jumpId"] = 7;
  bed.bridge->add_profile(numeric);
  for (const char* id : {"S", "U", "N"}) bed.bridge->set_secret(std::string(id) + ":password", TestSshd::kPassword);
  RefusingLoopbackPort refusing;
  const int free_port = refusing.port();
  add("D", target, "J");
  Json dead = loopback_profile("D", free_port);
  dead["jumpId"] = "J";
  bed.bridge->add_profile(dead);

  EXPECT_EQ(failure("S"), prefix(target.host_port()) + "A connection cannot be its own jump host");
  EXPECT_EQ(failure("U"), prefix(target.host_port()) + "Jump host: Unknown SSH connection: nowhere");
  EXPECT_EQ(target.count_log("Connection from"), 0);
  EXPECT_TRUE(bed.context->pooled_users("U").empty());
  EXPECT_EQ(failure("D"), prefix("127.0.0.1:" + std::to_string(free_port)) + "Jump host could not reach 127.0.0.1:" +
                              std::to_string(free_port) + ": Failed to open channel (ConnectFailed)");
  EXPECT_EQ(bed.context->pooled_users("J"), std::vector<std::uint64_t>{0});
  ASSERT_TRUE(run("N").ok());  // a number is no jump id
  EXPECT_EQ(target.count_log("Connection from"), 1);
}

// MaxSessions 0, a common jump-only setting: a command on the jump profile is refused, and only
// that command fails; the connections carried through it go on.
TEST_F(SshdJump, ACommandRefusedByAJumpOnlyHostLeavesTheTunnelsThroughItAlone) {
  TestSshd jump_only(SshdOptions{.extra_config = "MaxSessions 0"});
  add("J", jump_only, "");
  ASSERT_TRUE(run("P").ok());
  EXPECT_FALSE(run("J").ok());
  auto again = run("P");
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(target.count_log("Connection from"), 1);
  EXPECT_EQ(jump_only.count_log("Connection from"), 1);
}

TEST_F(SshdJump, ARefusedForwardLeavesTheJumpSessionPooled) {
  TestSshd no_forwarding(SshdOptions{.tcp_forwarding = false});
  add("J", no_forwarding, "");
  EXPECT_EQ(failure("P"), prefix(target.host_port()) + "Jump host could not reach " + target.host_port() +
                              ": Failed to open channel (AdministrativelyProhibited)");
  EXPECT_EQ(bed.context->pooled_users("J"), std::vector<std::uint64_t>{0});
  EXPECT_TRUE(bed.context->pooled_users("P").empty());
}

TEST_F(SshdJump, AnAbandonedTunnelCountsAsAUserOfTheJumpSessionUntilItCloses) {
  TestSshd unknown;  // its host key is not trusted yet
  Json profile = loopback_profile("Q", unknown.port());
  profile["jumpId"] = "J";
  bed.bridge->add_profile(profile);
  bed.bridge->set_secret("Q:password", TestSshd::kPassword);
  // Abandoned once Q's host-key question is open, as a stop or the connect deadline abandons it.
  auto stop = std::make_shared<StopSignal>();
  Started<std::optional<Result<SshCommandOutput>>> connecting(
      runtime, until_stopped(run_ssh_command(bed.context, "Q", "true"), stop));
  ASSERT_TRUE(eventually([&] { return bed.bridge->asked().size() == 1; }, std::chrono::seconds(60)));
  stop->stop();
  EXPECT_EQ(connecting.get(), std::nullopt);
  EXPECT_EQ(jump.count_log("free: direct-tcpip"), 0);  // the question keeps the tunnel open
  EXPECT_EQ(bed.context->pooled_users("J"), std::vector<std::uint64_t>{1});
  ASSERT_TRUE(bed.bridge->answer_next(false));
  EXPECT_TRUE(eventually([&] { return jump.count_log("free: direct-tcpip") == 1; }));
  EXPECT_TRUE(eventually([&] { return bed.context->pooled_users("J") == std::vector<std::uint64_t>{0}; }));
  EXPECT_EQ(bed.bridge->known_host(unknown.host_port()), std::nullopt);
}

TEST_F(SshdJump, ACycleIsReportedAtOnceNamingItsProfilesAndLeavesBothLocksFree) {
  add("J", jump, "P");
  add("Q", target, "J");  // leads into the loop without being part of it
  EXPECT_EQ(failure("P"), prefix(target.host_port()) + "Jump hosts form a loop: P \u2192 J \u2192 P");
  EXPECT_EQ(failure("Q"), prefix(target.host_port()) + "Jump hosts form a loop: J \u2192 P \u2192 J");
  EXPECT_EQ(jump.count_log("Connection from"), 0);
  EXPECT_EQ(target.count_log("Connection from"), 0);
  EXPECT_TRUE(bed.context->pooled_users("P").empty());
  EXPECT_TRUE(bed.context->pooled_users("J").empty());
  add("J", jump, "");  // the cycle broken: both connect at once, so neither lock was left held
  ASSERT_TRUE(run("P").ok());
  EXPECT_EQ(bed.context->pooled_users("J"), std::vector<std::uint64_t>{1});
}

// The jump host's own connect starts just after the outer one with the same limit; whichever
// timer fires first, the chain reports the outer profile's time-out.
TEST_F(SshdJump, AChainThatTimesOutAlwaysReportsTheOuterProfile) {
  SilentListener silent;
  SshTimings timings = short_timings();
  timings.connect_deadline = std::chrono::milliseconds(50);
  bed.context = std::make_shared<SshContext>(bed.bridge, timings);
  add("J", jump, "");
  Json silent_jump = loopback_profile("J", silent.port());
  bed.bridge->add_profile(silent_jump);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(failure("P"), prefix(target.host_port()) + "connection timed out") << i;
  }
}

}  // namespace
}  // namespace velmora
