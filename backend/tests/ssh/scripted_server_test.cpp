// Keyboard-interactive dialogues and channel endings that OpenSSH cannot be made to produce,
// against the scripted libssh server.
#include <gtest/gtest.h>

#include <libssh/callbacks.h>

#include <thread>

#include "ssh/exec.h"
#include "ssh/support/async_test.h"
#include "ssh/support/scripted_server.h"
#include "ssh/support/ssh_profiles.h"
#include "ssh/support/test_sshd.h"

namespace velmora {
namespace {

using namespace testing;

// The bridge holds this as the stored secret and the script accepts it as the login password, so
// an ordinary login needs no password question.
constexpr const char* kPassword = "pw";

// Members are destroyed in reverse order: the bed with its pooled connections first, then the
// server, then the runtime they run on.
class AgainstScriptedServer : public ::testing::Test {
 protected:
  Runtime runtime{4, 1};
  std::unique_ptr<ScriptedServer> server;  // outlives the pool, whose connections it serves
  SshTestBed bed{runtime};

  // The server starts first because the profile needs its port. A second call replaces the server
  // and registers the same profile id again with the new port.
  void serve(ServerScript script) {
    server = std::make_unique<ScriptedServer>(std::move(script));
    bed.bridge->add_profile(loopback_profile("ssh-s", server->port(), "alice"));
    bed.bridge->set_secret("ssh-s:password", kPassword);
  }
  // Meant for the first command of a test, which has to connect and is asked about the host key.
  // Later commands call run_ssh_command directly, since the pooled session is already past that
  // question.
  Result<SshCommandOutput> run(const std::string& command) {
    bed.bridge->script_answers({true});  // the host key
    return run_task(runtime, run_ssh_command(bed.context, "ssh-s", command));
  }
  // Leaves just the login questions, so a test can count them whether or not a connect also asked
  // about the host key.
  std::vector<AskedQuestion> questions_but_the_host_key() {
    auto asked = bed.bridge->asked();
    std::erase_if(asked, [](const AskedQuestion& q) { return q.kind == "hostkey"; });
    return asked;
  }
};

// Plays the steps in order, then ends the channel with EOF and close. A step that is no known
// keyword is sent as stdout bytes, so {"status 3", "after", "status 7"} puts data between two
// statuses. The result is what on_exec returns: true after an orderly end, false for "drop".
bool exit_with(ssh_channel channel, const std::vector<std::string>& steps) {
  for (const auto& step : steps) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Both prefixes are seven characters long, hence substr(7).
    if (step.rfind("status ", 0) == 0) {
      ssh_channel_request_send_exit_status(channel, std::stoi(step.substr(7)));
    } else if (step.rfind("signal ", 0) == 0) {
      // SSH signal names go without the SIG prefix, as in "KILL". The zero says that no core was
      // dumped.
      ssh_channel_request_send_exit_signal(channel, step.substr(7).c_str(), 0, "", "");
    } else if (step == "drop") {
      // Leaves before the EOF and close below, so the client sees no orderly end of the channel.
      return false;
    } else {
      ssh_channel_write(channel, step.data(), static_cast<uint32_t>(step.size()));
    }
  }
  // EOF has to come before the close, because nothing more can be sent on a closed channel.
  ssh_channel_send_eof(channel);
  ssh_channel_close(channel);
  return true;
}

// The command text picks the ending. A command not listed, "drop" among them, falls through to the
// last line, which sends "partial" and then returns false.
ServerScript channel_script() {
  ServerScript script;
  script.password = kPassword;
  script.on_exec = [](ssh_session, ssh_channel channel, const std::string& command) {
    if (command == "two statuses") return exit_with(channel, {"status 3", "after", "status 7"});
    if (command == "no status") return exit_with(channel, {"quiet"});
    if (command == "signal") return exit_with(channel, {"out", "signal KILL"});
    if (command == "hang") return true;  // answers nothing until the client gives up
    return exit_with(channel, {"partial", "drop"});
  };
  return script;
}

// The statuses 3 and 7 arrive with "after" between them. A client that stopped at the first one
// would report 3 and lose the text.
TEST_F(AgainstScriptedServer, TheLastExitStatusCountsAndDataAfterItIsKept) {
  serve(channel_script());
  auto output = run("two statuses");
  ASSERT_TRUE(output.ok()) << output.error().text();
  EXPECT_EQ(output->stdout_text, "after");
  EXPECT_EQ(output->exit_status, std::optional<std::uint32_t>(7));

  // A missing status must stay distinct from 0, which would read as success.
  auto quiet = run_task(runtime, run_ssh_command(bed.context, "ssh-s", "no status"));
  ASSERT_TRUE(quiet.ok());
  EXPECT_EQ(quiet->exit_status, std::nullopt);

  // A command killed by a signal reports the signal's name in place of a status, and the output
  // before it is kept.
  auto killed = run_task(runtime, run_ssh_command(bed.context, "ssh-s", "signal"));
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->stdout_text, "out");
  EXPECT_EQ(killed->exit_signal, std::optional<std::string>("KILL"));
  EXPECT_EQ(killed->exit_status, std::nullopt);
}

TEST_F(AgainstScriptedServer, ATimedOutCommandFailsAndItsSessionStaysUsable) {
  SshTimings timings = short_timings();
  timings.command_deadline = std::chrono::milliseconds(300);
  // Timings are given to a context when it is built, so the replacement has to be in place before
  // the first connect.
  bed.context = std::make_shared<SshContext>(bed.bridge, timings);
  serve(channel_script());
  auto output = run("hang");
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().text(), "Timed out: hang");
  // One entry with zero users: the session is still pooled, and the timed-out command has given up
  // its place on it.
  EXPECT_EQ(bed.context->pooled_users("ssh-s"), (std::vector<std::uint64_t>{0}));
  auto next = run_task(runtime, run_ssh_command(bed.context, "ssh-s", "two statuses"));
  ASSERT_TRUE(next.ok()) << next.error().text();
  EXPECT_EQ(next->stdout_text, "after");
  EXPECT_EQ(server->connections(), 1) << "the second command ran on the same session";
}

// One run of equal bytes in the order the reader saw them.
struct ByteRun {
  bool is_stderr;
  char byte;
  std::size_t count;
  // Equality lets EXPECT_EQ compare whole vectors of runs, and the stream operator makes a
  // mismatch readable, as in "err b x40000".
  bool operator==(const ByteRun&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ByteRun& run) {
    return out << (run.is_stderr ? "err " : "out ") << run.byte << " x" << run.count;
  }
};

// Sends far more than the client's queue holds before anything is read, then checks that no byte
// is lost and that stdout, stderr and the ending keep their order.
TEST_F(AgainstScriptedServer, BytesHeldForASlowReaderComeInTheServersOrderBeforeTheEnd) {
  SshTimings timings = short_timings();
  // 65,536, against the 281,000 bytes the script sends, so the cap is passed more than four times
  // over.
  timings.connection.channel_queue_cap = 64 << 10;
  bed.context = std::make_shared<SshContext>(bed.bridge, timings);
  // The streams alternate and every run has its own letter, so a swap between stdout and stderr
  // shows up as a different list of runs.
  const std::vector<ByteRun> sent = {{false, 'a', 200000}, {true, 'b', 40000}, {false, 'c', 40000}, {true, 'd', 1000}};
  auto finished = std::make_shared<std::atomic<bool>>(false);
  ServerScript script = channel_script();
  // Well within the channel window, so the server sends everything, its exit and the close
  // while the reader has not read a byte.
  script.on_exec = [sent, finished](ssh_session, ssh_channel channel, const std::string&) {
    for (const auto& run : sent) {
      std::string bytes(run.count, run.byte);
      auto size = static_cast<uint32_t>(bytes.size());
      run.is_stderr ? ssh_channel_write_stderr(channel, bytes.data(), size) : ssh_channel_write(channel, bytes.data(), size);
    }
    ssh_channel_request_send_exit_status(channel, 5);
    ssh_channel_send_eof(channel);
    ssh_channel_close(channel);
    *finished = true;
    return true;
  };
  serve(script);
  bed.bridge->script_answers({true});
  // Opens the channel itself instead of using run_ssh_command, which would read the output at
  // once. Here the test decides when reading starts.
  auto exec = run_task(runtime, open_exec_channel(bed.context, "ssh-s", "held", PtyRequest::none));
  ASSERT_TRUE(exec.ok()) << exec.error().text();
  ASSERT_TRUE(eventually([&] { return finished->load(); }));
  // The server has flushed everything, its close included; the reader stays away until the
  // client has read it all too, so the close arrives while the client holds bytes.
  ASSERT_TRUE(eventually([&] { return loopback_queues_empty(server->port()); }, std::chrono::seconds(60)));

  std::vector<ByteRun> seen;
  std::vector<std::string> after_data;
  // Each call takes one message, and an empty result ends the loop.
  while (auto message = run_task(runtime, exec->channel->next())) {
    if (auto* data = std::get_if<ChannelData>(&*message)) {
      EXPECT_TRUE(after_data.empty()) << "data after " << after_data.back();
      for (char byte : data->bytes) {
        // A new run starts when the stream or the letter changes, not with each message, so the
        // result does not depend on how the data was cut into packets.
        if (seen.empty() || seen.back().is_stderr != data->is_stderr || seen.back().byte != byte) {
          seen.push_back({data->is_stderr, byte, 0});
        }
        ++seen.back().count;
      }
    } else if (auto* status = std::get_if<ChannelExitStatus>(&*message)) {
      after_data.push_back("status " + std::to_string(status->status));
    } else if (std::holds_alternative<ChannelEof>(*message)) {
      after_data.push_back("eof");
    } else if (std::holds_alternative<ChannelClosed>(*message)) {
      after_data.push_back("closed");
    }
  }
  EXPECT_EQ(seen, sent);
  EXPECT_EQ(after_data, (std::vector<std::string>{"status 5", "eof", "closed"}));
  // A close sent by the server is a normal end and must not be taken for a lost connection.
  EXPECT_FALSE(exec->channel->connection_lost());
}

TEST_F(AgainstScriptedServer, AConnectionLostMidCommandIsAFailureAndTheSessionLeavesThePool) {
  serve(channel_script());
  auto output = run("drop");
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().text(), "SSH connection lost");
  // The lost session may leave the pool a little later than the command fails, so this leases
  // again until the server counts a second connection. A lease taken in a failed attempt is
  // released when the lambda returns.
  ASSERT_TRUE(eventually([&] {
    auto lease = run_task(runtime, get_session(bed.context, "ssh-s"));
    return lease.ok() && server->connections() == 2;
  }));
}

// Login succeeds once every given round is answered. The count is read from the script because the
// parameter has been moved from; an empty list gives 0. No password is set here, unlike in
// channel_script.
ServerScript kbdint_script(std::vector<KbdintRound> rounds) {
  ServerScript script;
  script.kbdint_rounds = std::move(rounds);
  script.kbdint_success_after = static_cast<int>(script.kbdint_rounds.size());
  script.on_exec = [](ssh_session, ssh_channel channel, const std::string&) { return exit_with(channel, {"ok"}); };
  return script;
}

TEST_F(AgainstScriptedServer, ASilentServerIsGivenUpAfterTheUnansweredKeepalives) {
  SshTimings timings = short_timings();
  timings.connection.keepalive_interval = std::chrono::milliseconds(200);
  bed.context = std::make_shared<SshContext>(bed.bridge, timings);
  // The server stops answering anything until the test ends, so only the keepalive can end the
  // command.
  auto released = std::make_shared<std::atomic<bool>>(false);
  ServerScript script = channel_script();
  script.on_exec = [released](ssh_session, ssh_channel, const std::string&) {
    // Blocks inside the handler, within the bound of eventually, so this server cannot answer
    // keepalives either.
    eventually([&] { return released->load(); });
    return false;
  };
  serve(script);
  // The flag is set before the asserts, since a failing ASSERT leaves the test at once and would
  // keep the handler waiting.
  auto output = run("freeze");
  *released = true;
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().text(), "SSH connection lost");
}

TEST_F(AgainstScriptedServer, AServerSilentAfterTheLoginRequestIsGivenUp) {
  SshTimings timings = short_timings();
  timings.connection.keepalive_interval = std::chrono::milliseconds(200);
  bed.context = std::make_shared<SshContext>(bed.bridge, timings);
  ServerScript script = channel_script();
  // The silence now falls in the login, before there is a session or a command, and the same
  // keepalive limit must end it.
  script.answers_logins = false;
  serve(script);
  auto output = run("true");
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().text(), "SSH connection lost");
}

// The hidden "Password: " prompt is filled from the stored secret, so the one question is about
// the code. Its message joins the instruction and the prompt with a newline and drops the trailing
// space. Both answers go back in prompt order.
TEST_F(AgainstScriptedServer, AOneTimeCodeIsAskedWithTheServersTextsAndSentWithThePassword) {
  serve(kbdint_script({{"Corp login", "Enter your code.", {{"Password: ", false}, {"Code: ", true}}}}));
  bed.bridge->script_answers({true, "123456"});
  auto output = run_task(runtime, run_ssh_command(bed.context, "ssh-s", "x"));
  ASSERT_TRUE(output.ok()) << output.error().text();
  auto asked = questions_but_the_host_key();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, "password");
  EXPECT_EQ(asked[0].payload, (Json{{"title", "Corp login"}, {"message", "Enter your code.\nCode:"}, {"echo", true}}));
  EXPECT_EQ(server->kbdint_answers(), (std::vector<std::vector<std::string>>{{kPassword, "123456"}}));
}

TEST_F(AgainstScriptedServer, ACancelledQuestionSendsAnEmptyAnswerAndNamelessRequestsSayLogin) {
  serve(kbdint_script({{"", "", {{"PIN", false}}}}));
  // The null is the user's cancel. The round is still answered, with an empty text, and this
  // script accepts any answer after one round.
  bed.bridge->script_answers({true, nullptr});
  auto output = run_task(runtime, run_ssh_command(bed.context, "ssh-s", "x"));
  ASSERT_TRUE(output.ok()) << output.error().text();
  auto asked = questions_but_the_host_key();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].payload, (Json{{"title", "SSH login"}, {"message", "PIN"}, {"echo", false}}));
  EXPECT_EQ(server->kbdint_answers(), (std::vector<std::vector<std::string>>{{""}}));
}

TEST_F(AgainstScriptedServer, FiveRequestsAreAnsweredAndASixthIsRefused) {
  // The prompt counts as a password prompt despite its capitals and extra words, so the stored
  // secret answers it and the user is not asked.
  KbdintRound password_round{"", "", {{"New PASSWORD again:", false}}};
  ServerScript endless = kbdint_script({password_round});
  endless.kbdint_endless = true;
  endless.kbdint_success_after = 0;
  serve(endless);
  auto output = run("x");
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().text(), "SSH alice@" + server->host_port() + ": authentication failed");
  EXPECT_EQ(server->kbdint_answers().size(), 5u);
  EXPECT_TRUE(questions_but_the_host_key().empty());

  // Five rounds with success after the fifth show that the limit includes the fifth request.
  ServerScript fifth = kbdint_script(std::vector<KbdintRound>(5, password_round));
  serve(fifth);
  bed.bridge->script_answers({kPassword});  // the refused password is asked for, not sent again
  EXPECT_TRUE(run("x").ok());
}

TEST_F(AgainstScriptedServer, AServerRefusingBothMethodsIsRejectedWithoutAQuestion) {
  // With no rounds and no password set, neither method can succeed, so there is nothing to ask the
  // user.
  serve(kbdint_script({}));
  auto output = run("x");
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error().text(), "SSH alice@" + server->host_port() + ": authentication failed");
  EXPECT_TRUE(questions_but_the_host_key().empty());
}

}  // namespace
}  // namespace velmora
