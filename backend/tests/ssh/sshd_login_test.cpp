// Connecting, host keys and password login against a real OpenSSH sshd on loopback.
#include <gtest/gtest.h>

#include "ssh/exec.h"
#include "ssh/support/async_test.h"
#include "ssh/support/scripted_server.h"
#include "ssh/support/ssh_profiles.h"
#include "ssh/support/test_sshd.h"

namespace velmora {
namespace {

using namespace testing;

// Each test gets its own sshd, runtime and bridge, so pools, answers and log counts start empty.
// SetUp stores a profile and its password but no host key, which leaves the host key as the one
// thing a plain run of ssh-1 has to ask about. Members are destroyed in reverse order, so the
// runtime outlives the bed and the server.
class SshdLogin : public ::testing::Test {
 protected:
  Runtime runtime{4, 1};
  TestSshd sshd;
  SshTestBed bed{runtime};

  void SetUp() override {
    bed.bridge->add_profile(loopback_profile("ssh-1", sshd.port()));
    // The key is the id and the kind joined by a colon, the form in which get_secret looks it up.
    bed.bridge->set_secret("ssh-1:password", TestSshd::kPassword);
  }
  Result<SshCommandOutput> run(const std::string& command, const std::string& id = "ssh-1") {
    return run_task(runtime, run_ssh_command(bed.context, id, command));
  }
  // A new context on the same bridge: nothing pooled, nothing cached.
  void forget_pool() { bed.context = std::make_shared<SshContext>(bed.bridge, short_timings()); }
};

TEST_F(SshdLogin, AnUnknownHostIsAskedAboutOnceAndAChangedKeyWarns) {
  // Exactly one answer is scripted. A second question would find the queue empty and wait until
  // run_task hits its bound and aborts.
  bed.bridge->script_answers({true});
  auto first = run("id -un");
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->stdout_text, "root\n");
  auto asked = bed.bridge->asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, "hostkey");
  EXPECT_EQ(asked[0].payload, (Json{{"title", "Unknown host"},
                                    {"message", "The authenticity of " + sshd.host_port() +
                                                    " can't be established.\nKey fingerprint: " + sshd.fingerprint() +
                                                    "\nTrust this host and continue?"},
                                    {"danger", false}}));
  EXPECT_EQ(bed.bridge->known_host(sshd.host_port()), sshd.fingerprint());

  // The new context has to connect again, but the bridge keeps its known hosts. The count staying
  // at one therefore shows that the stored fingerprint, not a pooled session, made the question
  // unnecessary.
  forget_pool();
  ASSERT_TRUE(run("true").ok());
  EXPECT_EQ(bed.bridge->asked().size(), 1u);

  // Copied before the restart, because fingerprint() gives the new key afterwards and the warning
  // must show both.
  std::string old = sshd.fingerprint();
  sshd.restart_with_new_host_key();
  forget_pool();
  bed.bridge->script_answers({false});
  auto refused = run("true");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "SSH root@" + sshd.host_port() + ": Unknown server key");
  // asked() returns a copy, so the earlier one still holds a single question and has to be fetched
  // again.
  asked = bed.bridge->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].payload["title"], "HOST KEY CHANGED");
  EXPECT_EQ(asked[1].payload["danger"], true);
  EXPECT_EQ(asked[1].payload["message"], "WARNING: the host key for " + sshd.host_port() + " has changed!\nOld: " + old +
                                             "\nNew: " + sshd.fingerprint() +
                                             "\nThis could be a man-in-the-middle attack. Accept the new key?");
  // Refusing must leave the stored fingerprint as it was, or the next connect would accept the new
  // key without a warning.
  EXPECT_EQ(bed.bridge->known_host(sshd.host_port()), old);
}

TEST_F(SshdLogin, AWrongTypedPasswordIsForgottenAndCancelOpensNoConnection) {
  // With the host key already trusted, the questions counted below can only be about the password.
  // ssh-2 has no stored secret, so its password has to be typed.
  bed.bridge->set_known_host(sshd.host_port(), sshd.fingerprint());
  bed.bridge->add_profile(loopback_profile("ssh-2", sshd.port()));
  bed.bridge->script_answers({"wrong"});
  auto rejected = run("true", "ssh-2");
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().text(), "SSH root@" + sshd.host_port() + ": authentication failed");
  EXPECT_EQ(bed.context->cached_credential("ssh-2:password"), std::nullopt);

  // The rejected attempt has already logged its connection, so the count is taken here. An
  // unchanged count after the cancel shows that the password is asked for before a connection is
  // opened.
  int connections = sshd.count_log("Connection from");
  // A JSON null is the answer that means cancel; ask_user also gives null when a waiting question
  // ends without an answer.
  bed.bridge->script_answers({nullptr});
  auto cancelled = run("true", "ssh-2");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().text(), "Cancelled by user");
  EXPECT_EQ(bed.bridge->asked().size(), 2u);  // asked again after the rejection
  EXPECT_EQ(sshd.count_log("Connection from"), connections);

  bed.bridge->script_answers({TestSshd::kPassword});
  ASSERT_TRUE(run("true", "ssh-2").ok());
  // Index 2 is the third question, after the wrong password and the cancelled one.
  EXPECT_EQ(bed.bridge->asked()[2].payload,
            (Json{{"title", "SSH password"}, {"message", "Password for ssh-2 (root@127.0.0.1)"}}));
  EXPECT_EQ(bed.context->cached_credential("ssh-2:password"), std::optional<std::string>(TestSshd::kPassword));
}

TEST_F(SshdLogin, AHostKeyAcceptedAfterItsConnectWasAbandonedIsStillStoredAndItsConnectionFreed) {
  int threads = thread_count();
  // Abandoned once the question is open, as a stop or the connect deadline abandons it.
  auto stop = std::make_shared<StopSignal>();
  // No answer is scripted, so the host key question stays open and the connect cannot finish
  // before the stop.
  Started<std::optional<Result<SshCommandOutput>>> connecting(
      runtime, until_stopped(run_ssh_command(bed.context, "ssh-1", "true"), stop));
  // Stopping earlier could abandon the connect before it asks. Once the question is recorded its
  // sender is queued too, as ask_user does both under one lock, so answer_next below is sure to
  // find it.
  ASSERT_TRUE(eventually([&] { return bed.bridge->asked().size() == 1; }, std::chrono::seconds(60)));
  stop->stop();
  EXPECT_EQ(connecting.get(), std::nullopt);
  ASSERT_TRUE(bed.bridge->answer_next(true));
  // Nobody awaits the abandoned connect any more, so its late save can only be observed by
  // polling.
  EXPECT_TRUE(eventually([&] { return bed.bridge->known_host(sshd.host_port()) == sshd.fingerprint(); }));
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads + 1; }));  // + the resolver's thread
  ASSERT_TRUE(run("true").ok());
  EXPECT_EQ(bed.bridge->asked().size(), 1u);
}

TEST_F(SshdLogin, NineConcurrentUsersOpenTwoConnections) {
  bed.bridge->set_known_host(sshd.host_port(), sshd.fingerprint());
  std::vector<testing::Started<Result<SessionLease>>> waiting;
  // All nine requests are started before the first result is awaited, so they compete for the pool
  // together.
  for (int i = 0; i < 9; ++i) {
    waiting.emplace_back(runtime, get_session(bed.context, "ssh-1"));
  }
  // The leases stay alive in this vector so that all nine users still count when the pool is read.
  // The first connection carries eight and the ninth user needs a second, hence {8, 1}.
  std::vector<SessionLease> leases;
  for (auto& future : waiting) leases.push_back(std::move(*future.get()));
  EXPECT_EQ(bed.context->pooled_users("ssh-1"), (std::vector<std::uint64_t>{8, 1}));
  EXPECT_EQ(sshd.count_log("Connection from"), 2);
}

TEST_F(SshdLogin, ProfileErrorsComeBeforeAnyTraffic) {
  // Port 70000 lies above the largest TCP port, 65535. The next profile uses port 0 and has no
  // username, which is why its expected text has nothing before the @.
  bed.bridge->add_profile(Json{{"id", "ssh-big"}, {"host", "127.0.0.1"}, {"port", 70000}, {"username", "u"}});
  bed.bridge->add_profile(Json{{"id", "ssh-zero"}, {"host", "127.0.0.1"}, {"port", 0}});
  struct Case {
    std::string id, error;
  } cases[] = {{"ssh-none", "Unknown SSH connection: ssh-none"},
               {"ssh-big", "SSH u@127.0.0.1:70000: invalid port"},
               {"ssh-zero", "SSH @127.0.0.1:0: invalid port"}};
  for (const auto& c : cases) {
    auto failed = run("true", c.id);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), c.error);
  }
  EXPECT_TRUE(bed.bridge->asked().empty());
  EXPECT_EQ(sshd.count_log("Connection from"), 0);
}

TEST_F(SshdLogin, KeyboardInteractivePasswordPromptIsAnsweredWithoutAQuestion) {
  // This second server has the password method switched off, so the stored secret can only get in
  // as the reply to a keyboard-interactive prompt.
  TestSshd kbdint_only(SshdOptions{.password_method = false, .extra_config = ""});
  bed.bridge->add_profile(loopback_profile("ssh-k", kbdint_only.port()));
  bed.bridge->set_secret("ssh-k:password", TestSshd::kPassword);
  bed.bridge->set_known_host(kbdint_only.host_port(), kbdint_only.fingerprint());
  auto who = run("id -un", "ssh-k");
  ASSERT_TRUE(who.ok()) << who.error().text();
  EXPECT_EQ(who->stdout_text, "root\n");
  EXPECT_TRUE(bed.bridge->asked().empty());
}

TEST(SshTransport, RefusedSilentAndNonSshPeersFailWithTheirOwnTexts) {
  Runtime runtime{4, 1};
  SshTimings timings = short_timings();
  // The silent peer uses up the whole connect deadline, so it is cut from 10 seconds to 500 ms.
  timings.connect_deadline = std::chrono::milliseconds(500);
  SshTestBed bed(runtime, timings);
  SilentListener silent;
  RefusingLoopbackPort refusing;
  const int refused_port = refusing.port();
  bed.bridge->add_profile(loopback_profile("ssh-silent", silent.port()));
  bed.bridge->add_profile(loopback_profile("ssh-refused", refused_port));
  bed.bridge->set_secret("ssh-silent:password", "x");
  bed.bridge->set_secret("ssh-refused:password", "x");
  // The refused connect runs first because it also starts the resolver's thread. Otherwise that
  // thread would be missing from the baseline below and the final comparison could not match.
  auto refused = run_task(runtime, run_ssh_command(bed.context, "ssh-refused", "true"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "SSH root@127.0.0.1:" + std::to_string(refused_port) + ": Connection refused");
  int threads = thread_count();  // after the resolver's own thread has started
  auto silent_result = run_task(runtime, run_ssh_command(bed.context, "ssh-silent", "true"));
  ASSERT_FALSE(silent_result.ok());
  EXPECT_EQ(silent_result.error().text(), "SSH root@127.0.0.1:" + std::to_string(silent.port()) + ": connection timed out");
  // The abandoned handshake's thread ends on its own.
  EXPECT_TRUE(eventually([&] { return thread_count() == threads; }));
}

}  // namespace
}  // namespace velmora
