// Exec channels and remote commands against a real OpenSSH sshd on loopback.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "base/deadline.h"
#include "base/shell_quote.h"
#include "base/support/temp_files.h"
#include "platform/support/process_probe.h"
#include "ssh/exec.h"
#include "ssh/support/async_test.h"
#include "ssh/support/ssh_profiles.h"
#include "ssh/support/test_sshd.h"

namespace velmora {
namespace {

using namespace testing;

class SshdExec : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sshd = new TestSshd(); }
  static void TearDownTestSuite() { delete sshd; }
  static TestSshd* sshd;

  Runtime runtime{4, 1};
  SshTestBed bed{runtime};

  void SetUp() override {
    bed.bridge->add_profile(loopback_profile("ssh-1", sshd->port()));
    bed.bridge->set_secret("ssh-1:password", TestSshd::kPassword);
    bed.bridge->set_known_host(sshd->host_port(), sshd->fingerprint());
  }
  Result<SshCommandOutput> run(const std::string& command, CommandOptions options = {}) {
    return run_task(runtime, run_ssh_command(bed.context, "ssh-1", command, std::move(options)));
  }
};
TestSshd* SshdExec::sshd = nullptr;

TEST_F(SshdExec, OutputIsDecodedOnceAndTheExitStatusKept) {
  struct Case {
    std::string command, out, err;
    std::optional<std::uint32_t> status;
  } cases[] = {
      {"printf '\\303'; sleep 0.2; printf '\\251'", "\xC3\xA9", "", 0},  // é split over two packets
      {"printf 'a\\377b'", "a\xEF\xBF\xBD" "b", "", 0},
      {"exit 3", "", "", 3},
      {"echo out; echo err >&2; exit 1", "out\n", "err\n", 1},
  };
  for (const auto& c : cases) {
    auto output = run(c.command);
    ASSERT_TRUE(output.ok()) << c.command << ": " << output.error().text();
    EXPECT_EQ(output->stdout_text, c.out) << c.command;
    EXPECT_EQ(output->stderr_text, c.err) << c.command;
    EXPECT_EQ(output->exit_status, c.status) << c.command;
    EXPECT_EQ(output->exit_signal, std::nullopt) << c.command;
  }
}

TEST_F(SshdExec, ACommandKilledByASignalHasASignalAndNoStatus) {
  auto output = run("echo before; kill -TERM $$");
  ASSERT_TRUE(output.ok()) << output.error().text();
  EXPECT_EQ(output->stdout_text, "before\n");
  EXPECT_EQ(output->exit_status, std::nullopt);
  EXPECT_EQ(output->exit_signal, std::optional<std::string>("TERM"));
}

// (sshd delivers no "signal" request to root's sessions, which run without privilege
// separation, so whether the TERM stops the remote command cannot be seen here.)
TEST_F(SshdExec, ATimedOutCommandFailsWithoutPartialOutputAndGivesItsUserBack) {
  SshTimings timings = short_timings();
  timings.command_deadline = std::chrono::seconds(1);
  bed.context = std::make_shared<SshContext>(bed.bridge, timings);
  ASSERT_TRUE(run("true").ok());
  auto users = bed.context->pooled_users("ssh-1");
  auto output = run("echo partial; sleep 2.25");
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().text(), "Timed out: echo partial; sleep 2.25");
  EXPECT_EQ(bed.context->pooled_users("ssh-1"), users);

  auto masked = run("sleep 2.5", CommandOptions{.display = "sleep ***", .input = std::nullopt});
  ASSERT_FALSE(masked.ok());
  EXPECT_EQ(masked.error().text(), "Timed out: sleep ***");
}

TEST_F(SshdExec, ChannelsAreClosedWhenDroppedSoManyRunInTurnOnOneConnection) {
  // sshd allows 10 sessions per connection: a leaked channel would make the 11th fail.
  for (int i = 0; i < 20; ++i) {
    PtyRequest pty = i % 2 == 0 ? PtyRequest::dumb : PtyRequest::none;
    auto exec = run_task(runtime, open_exec_channel(bed.context, "ssh-1", "true", pty));
    ASSERT_TRUE(exec.ok()) << i << ": " << exec.error().text();
  }
  EXPECT_EQ(bed.context->pooled_users("ssh-1"), (std::vector<std::uint64_t>{0}));
}

TEST_F(SshdExec, APtyIsRequestedOnlyWhenAsked) {
  auto with_pty = run_task(runtime, open_exec_channel(bed.context, "ssh-1", "tty; stty size", PtyRequest::dumb));
  ASSERT_TRUE(with_pty.ok()) << with_pty.error().text();
  std::string out;
  while (auto message = run_task(runtime, with_pty->channel->next())) {
    if (auto* data = std::get_if<ChannelData>(&*message)) out += data->bytes;
  }
  EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << out;
  EXPECT_NE(out.find("24 4096"), std::string::npos) << out;
  auto without = run("tty");
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->stdout_text, "not a tty\n");
}

TEST_F(SshdExec, StandardInputIsWrittenThenClosed) {
  auto output = run("cat; echo done", CommandOptions{.display = std::nullopt, .input = std::string("line 1\nline 2\n")});
  ASSERT_TRUE(output.ok()) << output.error().text();
  EXPECT_EQ(output->stdout_text, "line 1\nline 2\ndone\n");
}

TEST_F(SshdExec, ACommandWithANulIsRefusedBeforeAnythingIsSent) {
  int connections = sshd->count_log("Connection from");
  auto output = run(std::string("echo a\0b", 8));
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().text(), "The command contains a NUL character");
  EXPECT_EQ(sshd->count_log("Connection from"), connections);
}

TEST_F(SshdExec, QuotedArgumentsReachTheRemoteShellUnchanged) {
  const std::string nasty[] = {"", "'", "it's", "$(id)", "`id`", "a\\b", "line\nfeed", "café.log",
                               "-n", "~root", "a b\tc", "\"quoted\"", "*", ";exit 7"};
  for (const auto& text : nasty) {
    auto output = run("printf %s " + shell_quote(text));
    ASSERT_TRUE(output.ok()) << output.error().text();
    EXPECT_EQ(output->stdout_text, text);
  }
}

TEST_F(SshdExec, DroppingTheProfileEndsLeasedChannelsAndTheNextCallConnectsAnew) {
  auto exec = run_task(runtime, open_exec_channel(bed.context, "ssh-1", "sleep 30", PtyRequest::none));
  ASSERT_TRUE(exec.ok());
  int connections = sshd->count_log("Connection from");
  bed.context->drop_profile_sessions("ssh-1");
  while (run_task(runtime, exec->channel->next())) {
  }
  EXPECT_TRUE(exec->channel->connection_lost());
  ASSERT_TRUE(run("true").ok());
  EXPECT_EQ(sshd->count_log("Connection from"), connections + 1);
}

// What a channel's reader gets until the channel ends.
struct ChannelEnd {
  std::string out;
  std::optional<std::uint32_t> status;
  bool lost = false;
};

ChannelEnd read_to_end(Runtime& runtime, SshChannel& channel) {
  ChannelEnd end;
  while (auto message = run_task(runtime, channel.next())) {
    if (auto* data = std::get_if<ChannelData>(&*message)) end.out += data->bytes;
    if (auto* status = std::get_if<ChannelExitStatus>(&*message)) end.status = status->status;
  }
  end.lost = channel.connection_lost();
  return end;
}

// A bed with one profile on `sshd`, whose host key is trusted.
struct OneProfile {
  OneProfile(Runtime& runtime, const TestSshd& sshd, SshTimings timings = short_timings()) : bed(runtime, timings) {
    bed.bridge->add_profile(loopback_profile("ssh-1", sshd.port()));
    bed.bridge->set_secret("ssh-1:password", TestSshd::kPassword);
    bed.bridge->set_known_host(sshd.host_port(), sshd.fingerprint());
  }
  SshTestBed bed;
};

// sshd's MaxSessions 1 refuses a second session channel on a connection. The refusal is the
// opener's alone: the channel already open streams on, and the connection stays.
TEST(SshdRefusedOpen, OnlyItsCallerFailsWhileTheOtherChannelAndTheConnectionCarryOn) {
  TestSshd sshd(SshdOptions{.extra_config = "MaxSessions 1"});
  Runtime runtime{4, 1};
  OneProfile one(runtime, sshd);
  std::string go = sshd.dir() + "/go";
  auto streaming = run_task(runtime, open_exec_channel(one.bed.context, "ssh-1",
                                                       "echo first; while [ ! -e " + go + " ]; do sleep 0.05; done; echo second",
                                                       PtyRequest::none));
  ASSERT_TRUE(streaming.ok()) << streaming.error().text();
  auto first = run_task(runtime, streaming->channel->next());
  ASSERT_TRUE(first && std::holds_alternative<ChannelData>(*first));
  for (int i = 0; i < 3; ++i) {
    auto refused = run_task(runtime, run_ssh_command(one.bed.context, "ssh-1", "true"));
    EXPECT_FALSE(refused.ok()) << i;
  }
  write_file(go, "");
  auto end = read_to_end(runtime, *streaming->channel);
  EXPECT_EQ(end.out, "second\n");
  EXPECT_EQ(end.status, std::optional<std::uint32_t>(0));
  EXPECT_FALSE(end.lost);
  streaming = Error("dropped");  // closes the channel: the one session is free again
  // sshd frees the session in the step that logs its end, before it reads the next open.
  ASSERT_TRUE(eventually([&] { return sshd.count_log("Close session:") == 1; }, std::chrono::seconds(60)));
  auto after = run_task(runtime, run_ssh_command(one.bed.context, "ssh-1", "echo again"));
  ASSERT_TRUE(after.ok()) << after.error().text();
  EXPECT_EQ(after->stdout_text, "again\n");
  EXPECT_EQ(sshd.count_log("Connection from"), 1);
}

// Opens given up on at about the moment the server confirms them. Whoever gives up owns the
// close, so every channel the server opened is closed again.
TEST(SshdAbandonedOpen, EveryChannelTheServerOpenedIsClosedAgain) {
  TestSshd sshd(SshdOptions{.log_level = "DEBUG1", .extra_config = "MaxSessions 1000"});  // DEBUG1 logs each channel
  Runtime runtime{4, 1};
  OneProfile one(runtime, sshd);
  auto lease = run_task(runtime, get_session(one.bed.context, "ssh-1"));
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  int given_up = 0;
  for (int i = 0; i < 300; ++i) {
    // From well before to well after a loopback answer, so some limits meet it.
    auto limit = std::chrono::microseconds(100 + (i % 30) * 100);
    auto opened = run_task(runtime, within_deadline(lease->client().open_session_channel(), limit));
    if (!opened) ++given_up;
  }
  EXPECT_GT(given_up, 0);
  auto opened = [&] { return sshd.count_log("new session [server-session]"); };
  auto freed = [&] { return sshd.count_log("free: server-session"); };
  EXPECT_TRUE(eventually([&] { return opened() == freed(); }, std::chrono::seconds(60)))
      << opened() << " channels opened, " << freed() << " freed";
}

// The reader is held (a small queue cap) while the server sends far more, then the serving
// processes die. What the client had received is delivered in full; a channel that was still
// open then learns that the connection was lost.
TEST(SshdDroppedServer, WhatWasReceivedReachesTheReaderBeforeTheLoss) {
  TestSshd sshd(SshdOptions{.log_level = "DEBUG2"});  // DEBUG2 logs "send eof"
  Runtime runtime{4, 1};
  SshTimings timings = short_timings();
  timings.connection.channel_queue_cap = 16u << 10;
  OneProfile one(runtime, sshd, timings);
  auto held = run_task(runtime, open_exec_channel(one.bed.context, "ssh-1", "head -c 600000 /dev/zero | tr '\\0' x",
                                                  PtyRequest::none));
  ASSERT_TRUE(held.ok()) << held.error().text();
  auto running = run_task(runtime, open_exec_channel(one.bed.context, "ssh-1", "exec sleep 60", PtyRequest::none));
  ASSERT_TRUE(running.ok()) << running.error().text();
  // sshd has packed every byte once it sends the EOF behind them; a command answered later on
  // the same connection then proves the client has received them all.
  ASSERT_TRUE(eventually([&] { return sshd.count_log("send eof") >= 1; }, std::chrono::seconds(60)));
  ASSERT_TRUE(run_task(runtime, run_ssh_command(one.bed.context, "ssh-1", "true")).ok());
  // All of them stopped first: a command killed while its server process still ran would be
  // reported as its channel's clean end, not as the loss of the connection.
  const auto serving = descendant_processes(sshd.pid());
  for (int pid : serving) ::kill(pid, SIGSTOP);
  for (int pid : serving) ::kill(pid, SIGKILL);

  auto end = read_to_end(runtime, *held->channel);
  EXPECT_EQ(end.out.size(), 600000u);
  EXPECT_EQ(end.out.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(end.status, std::optional<std::uint32_t>(0));
  auto lost = read_to_end(runtime, *running->channel);
  EXPECT_TRUE(lost.lost);
}

// sshd logs each global request it receives at DEBUG1; a keepalive is one.
TEST(SshdKeepalive, OneKeepaliveGoesOutPerSilentInterval) {
  TestSshd sshd(SshdOptions{.log_level = "DEBUG1"});
  Runtime runtime{4, 1};
  SshTimings timings = short_timings();
  // A short interval hides the fault. At 1 s, a call that finds the previous reply only collects
  // it, and about five keepalives go out where eight are due.
  timings.connection.keepalive_interval = std::chrono::seconds(1);
  SshTestBed bed(runtime, timings);
  bed.bridge->add_profile(loopback_profile("ssh-1", sshd.port()));
  bed.bridge->set_secret("ssh-1:password", TestSshd::kPassword);
  bed.bridge->set_known_host(sshd.host_port(), sshd.fingerprint());
  auto lease = run_task(runtime, get_session(bed.context, "ssh-1"));
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  auto start = std::chrono::steady_clock::now();
  // Waits for the eighth keepalive rather than counting what came in a fixed window. Eight are
  // due after eight silent intervals; a client that skips every other one needs about sixteen,
  // so half as much again leaves room for a busy machine's late wake-ups.
  ASSERT_TRUE(eventually([&] { return sshd.count_log("rtype keepalive@openssh.com") >= 8; },
                         std::chrono::seconds(60)))
      << sshd.log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8 * timings.connection.keepalive_interval * 3 / 2);
}

// Before the login sshd answers a keepalive only with "unimplemented", which libssh never takes for
// the reply it waits for: one sent while the user types must not keep the later ones from going out.
TEST(SshdKeepalive, KeepalivesGoOutAfterALoginThatOutlastedTheInterval) {
  TestSshd sshd(SshdOptions{.password_method = false, .log_level = "DEBUG1"});
  Runtime runtime{4, 1};
  SshTimings timings = short_timings();
  timings.connection.keepalive_interval = std::chrono::milliseconds(5);
  timings.connection.keepalive_max = 1000;  // a busy machine's late replies end nothing
  SshTestBed bed(runtime, timings);
  bed.bridge->add_profile(loopback_profile("ssh-1", sshd.port()));
  bed.bridge->set_known_host(sshd.host_port(), sshd.fingerprint());
  Started<Result<SessionLease>> connecting(runtime, get_session(bed.context, "ssh-1"));
  ASSERT_TRUE(eventually([&] { return bed.bridge->asked().size() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // many silent intervals
  ASSERT_TRUE(bed.bridge->answer_next(TestSshd::kPassword));
  auto lease = connecting.get();
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  EXPECT_TRUE(eventually([&] { return sshd.count_log("rtype keepalive@openssh.com") >= 3; })) << sshd.log();
}

}  // namespace
}  // namespace velmora
