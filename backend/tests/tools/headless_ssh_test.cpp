// "ssh:test" through the real velmora-headless against a loopback sshd, with the password and
// host-key questions answered by prompt_reply.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>

#include "base/support/temp_files.h"
#include "platform/support/process_probe.h"
#include "ssh/support/async_test.h"
#include "ssh/support/test_sshd.h"
#include "tools/support/headless_process.h"

namespace velmora::testing {
namespace {

// Drives the real program over its line protocol while a test sshd on the same machine plays the
// remote side. A test writes settings.json, starts the program, sends calls, and waits for lines
// picked out by small matcher functions, answering each question with the reqId it came with. The
// waits also set the pace: a step is sent once the line that proves the one before it has arrived.
// Because the remote side is local, tests can change the followed file and look for the remote
// processes directly.
Json call(int id, const std::string& channel, Json args) {
  return Json{{"id", id}, {"cmd", "call"}, {"args", {{"ch", channel}, {"args", std::move(args)}}}};
}

Json prompt_reply(const Json& prompt, Json value) {
  // The id is a string, so the answer to a reply cannot match answer_to(), which compares with a
  // number.
  return Json{{"id", "reply"}, {"cmd", "prompt_reply"},
              {"args", {{"reqId", prompt["payload"]["reqId"]}, {"value", std::move(value)}}}};
}

auto prompt_of_kind(const std::string& kind) {
  // The payload is read only once the event is known to be a prompt, because looking up a missing
  // key in a const Json is not allowed. The kind is captured by value, since the matcher outlives
  // this call.
  return [kind](const Json& line) { return line.value("event", "") == "prompt" && line["payload"].value("kind", "") == kind; };
}

auto answer_to(int id) {
  // Events carry no id of their own at the top, so its presence is tested before it is compared.
  return [id](const Json& line) { return line.contains("id") && line["id"] == id; };
}

void write_fake_tool(const std::string& path, const std::string& output) {
  // The text is put between single quotes in the script, so it must not contain one itself.
  write_file(path, "#!/bin/sh\necho '" + output + "'\n");
  ::chmod(path.c_str(), 0755);
}

// A host whose settings.json is `settings`, with its own data folder and home.
HeadlessProcess start_host(const TempDir& home, const Json& settings, const std::string& program = "") {
  // mkdir makes one level at a time, so the parent comes first. When a test starts several hosts
  // on one home the folders already exist, the failed mkdir is ignored, and the settings are
  // written anew before the program starts.
  std::string config = home.file("config");
  ::mkdir(config.c_str(), 0700);
  ::mkdir((config + "/com.velmora.app").c_str(), 0700);
  write_file(config + "/com.velmora.app/settings.json", dump_json(settings));
  return HeadlessProcess({{"XDG_CONFIG_HOME", config}, {"XDG_CACHE_HOME", home.file("cache")}, {"HOME", home.path()}},
                         program);
}

Json loopback_profile(int port) {
  // The fixed id is what the calls and source specs below use to name this connection.
  return Json{{"id", "ssh-0000beef"}, {"name", "loopback"}, {"host", "127.0.0.1"}, {"port", port}, {"username", "root"}};
}

TEST(HeadlessSshTest, AnswersTheProbeOutputAfterTheQuestionsAreAnswered) {
  TempDir home;
  std::string fakebin = home.file("fakebin");
  ::mkdir(fakebin.c_str(), 0755);
  write_fake_tool(fakebin + "/docker", "docker 99.1.0");
  write_fake_tool(fakebin + "/oc", "Client Version: 4.15.0");
  // The probe gets no prefix, so the fakes are put first on PATH by the server itself.
  TestSshd sshd(SshdOptions{.password_method = true, .extra_config = "SetEnv PATH=" + fakebin + ":/usr/bin:/bin"});
  // Neither a password nor a known host is in the settings, so the connection has to ask for both.
  HeadlessProcess host = start_host(home, Json{{"sshProfiles", {loopback_profile(sshd.port())}}});
  host.send(call(1, "ssh:test", {"ssh-0000beef"}));
  Json password = host.wait_for(prompt_of_kind("password"));
  ASSERT_TRUE(password.is_object());
  EXPECT_EQ(password["payload"]["message"], "Password for loopback (root@127.0.0.1)");
  host.send(prompt_reply(password, TestSshd::kPassword));
  Json hostkey = host.wait_for(prompt_of_kind("hostkey"));
  ASSERT_TRUE(hostkey.is_object());
  EXPECT_EQ(hostkey["payload"]["title"], "Unknown host");
  // The user can judge an unknown key only by its fingerprint, so the one in the question has to
  // be the server's.
  EXPECT_NE(hostkey["payload"]["message"].get<std::string>().find(sshd.fingerprint()), std::string::npos);
  host.send(prompt_reply(hostkey, true));

  Json answer = host.wait_for(answer_to(1));
  ASSERT_EQ(answer["ok"], true) << dump_json(answer);
  // The sshd runs on this machine, so the local uname gives the first line expected from the
  // remote probe. The two fake tools supply the other lines.
  std::string uname = run_shell("uname -a");
  EXPECT_EQ(answer["value"], uname + "\ndocker 99.1.0\nClient Version: 4.15.0");

  host.send(call(2, "ssh:test", {"ssh-nope"}));
  EXPECT_EQ(host.wait_for(answer_to(2))["error"], "Unknown SSH connection: ssh-nope");
}

auto source_event(const std::string& event, const std::string& id, const std::function<bool(const Json&)>& wanted) {
  return [=](const Json& line) {
    // The event name is checked first, so that the payload is looked into only for events of this
    // name, and the caller's test runs only for the wanted source.
    return line.value("event", "") == event && line["payload"].value("id", "") == id && wanted(line["payload"]);
  };
}

auto lines_with(const std::string& text) {
  return [text](const Json& batch) {
    // Lines arrive in batches, so each one is compared, and as a whole: "last" does not match a
    // longer line that contains it.
    for (const auto& line : batch["lines"]) {
      if (line == text) return true;
    }
    return false;
  };
}

auto status_is(const std::string& state, const std::string& message) {
  return [=](const Json& status) { return status["state"] == state && status["message"] == message; };
}

TEST(HeadlessSshTest, RemoteSourcesStreamAfterTheQuestionsAndStopEndsTheRemoteTail) {
  TempDir home;
  TestSshd sshd;
  // The space and the single quotes in the name check that the path reaches the remote shell as
  // one word.
  std::string path = home.file("app 'one'.log");
  write_file(path, "old\nlast\n");
  // The host key is already known here, so the password is the one question to answer.
  HeadlessProcess host = start_host(home, Json{{"sshProfiles", {loopback_profile(sshd.port())}},
                                               {"knownHosts", {{sshd.host_port(), sshd.fingerprint()}}}});
  Json spec = {{"id", "r"}, {"kind", "file"}, {"host", "ssh-0000beef"}, {"path", path}, {"tailLines", 1}};
  host.send(call(1, "src:start", {spec}));
  Json password = host.wait_for(prompt_of_kind("password"));
  ASSERT_TRUE(password.is_object());
  host.send(prompt_reply(password, TestSshd::kPassword));
  // Seeing "last" proves that the remote tail is running, so "new", appended next, has to come
  // from following the file.
  ASSERT_TRUE(host.wait_for(source_event("src:lines", "r", lines_with("last"))).is_object());
  // The temporary stream is flushed and closed at the end of this statement, before the wait
  // begins.
  std::ofstream(path, std::ios::app) << "new\n";
  ASSERT_TRUE(host.wait_for(source_event("src:lines", "r", lines_with("new"))).is_object());
  host.send(call(2, "src:stop", {"r"}));
  ASSERT_EQ(host.wait_for(answer_to(2))["ok"], true);
  // The path is unique to this test, so a process naming it is the tail. The end is awaited, since
  // the answer to the stop may come before the process is gone.
  EXPECT_TRUE(eventually([&] { return processes_naming(path).empty(); })) << "the remote tail survived the stop";

  // The typed password serves the next source on the same connection.
  host.send(call(3, "src:start", {{{"id", "k"}, {"kind", "command"}, {"host", "ssh-0000beef"}, {"command", "kill -9 $$"}}}));
  // The command kills its own shell, $$ being that shell's process id, so the status has to report
  // a signal and not an exit code.
  EXPECT_TRUE(host.wait_for(source_event("src:status", "k", status_is("error", "killed by signal KILL"))).is_object());
}

auto status_containing(const std::string& state, const std::string& words) {
  // For messages with a varying part: the state has to be equal, the words need only occur.
  return [=](const Json& status) {
    return status["state"] == state && status["message"].get<std::string>().find(words) != std::string::npos;
  };
}

// A remote file source of the loopback profile, whose password is stored as `stored_password`
// and whose host key is trusted, or known as another one.
struct RefusalJourney {
  // The order of the members counts: the constructor's launch() runs while the host is being
  // initialised and uses home, sshd and path, so these have to be declared before it.
  TempDir home;
  TestSshd sshd;
  std::string path = home.file("app.log");
  HeadlessProcess host;
  Json spec = {{"id", "r"}, {"kind", "file"}, {"host", "ssh-0000beef"}, {"path", path}, {"tailLines", 1}};

  RefusalJourney(bool key_known, const std::string& stored_password) : host(launch(key_known)) {
    // The password goes in through the program's own save, and the answer is awaited, so that a
    // source started next finds it stored.
    host.send(call(1, "ssh:save", {loopback_profile(sshd.port()), {{"password", stored_password}}}));
    EXPECT_EQ(host.wait_for(answer_to(1))["ok"], true);
  }
  HeadlessProcess launch(bool key_known) {
    write_file(path, "old\nlast\n");
    // With a fingerprint that is not the server's, the host counts as known under another key,
    // which leads to the changed-key question and not to the one for an unknown host.
    std::string known = key_known ? sshd.fingerprint() : "SHA256:an-older-key";
    return start_host(home, Json{{"sshProfiles", {loopback_profile(sshd.port())}},
                                 {"knownHosts", {{sshd.host_port(), known}}}});
  }
  Json wait_status(const std::function<bool(const Json&)>& wanted) {
    return host.wait_for(source_event("src:status", "r", wanted));
  }
  bool streams() { return host.wait_for(source_event("src:lines", "r", lines_with("last"))).is_object(); }
};

TEST(HeadlessSshTest, AStoredPasswordTheServerRefusesIsNotSentAgainAndTheNextAttemptAsks) {
  // The user comes back by restarting the source, or by saving the connection (unchanged).
  const std::pair<const char*, std::function<Json(RefusalJourney&)>> ways[] = {
      {"restart", [](RefusalJourney& j) { return call(3, "src:start", {j.spec}); }},
      {"save", [](RefusalJourney& j) { return call(3, "ssh:save", {loopback_profile(j.sshd.port()), Json::object()}); }},
  };
  for (const auto& [way, come_back] : ways) {
    // Each way gets its own server and program, so a refusal remembered in one round cannot affect
    // the next.
    RefusalJourney journey(true, "not the password");
    journey.host.send(call(2, "src:start", {journey.spec}));
    Json refused = journey.wait_status(status_containing("error", "the login was refused"));
    ASSERT_TRUE(refused.is_object()) << way << ": a refused stored password is not tried again by itself";
    EXPECT_NE(refused["payload"]["message"].get<std::string>().find("authentication failed"), std::string::npos);

    // Sent only after the error status has arrived, so the question that follows belongs to this
    // second attempt.
    journey.host.send(come_back(journey));
    Json password = journey.host.wait_for(prompt_of_kind("password"));
    ASSERT_TRUE(password.is_object()) << way << ": asks instead of sending the refused password again";
    journey.host.send(prompt_reply(password, TestSshd::kPassword));
    EXPECT_TRUE(journey.streams()) << way;
  }
}

TEST(HeadlessSshTest, ARefusedHostKeyEndsTheSourceAndOnlyTheRestartAsksAgain) {
  RefusalJourney journey(false, TestSshd::kPassword);
  journey.host.send(call(2, "src:start", {journey.spec}));
  Json changed = journey.host.wait_for(prompt_of_kind("hostkey"));
  ASSERT_TRUE(changed.is_object());
  EXPECT_EQ(changed["payload"]["title"], "HOST KEY CHANGED");
  // Refusing the key has to end the source with an error; the second question below comes after
  // the explicit restart.
  journey.host.send(prompt_reply(changed, false));
  ASSERT_TRUE(journey.wait_status(status_containing("error", "the host key was refused")).is_object());

  journey.host.send(call(3, "src:start", {journey.spec}));
  Json asked_again = journey.host.wait_for(prompt_of_kind("hostkey"));
  ASSERT_TRUE(asked_again.is_object());
  journey.host.send(prompt_reply(asked_again, true));
  // The stored password is the right one, so once the key is accepted the lines arrive without a
  // password being typed.
  EXPECT_TRUE(journey.streams());
}

// The optimised program, when its tree was built (scripts/build run): the exit race shows there.
std::string quitting_program() {
  std::string optimised = std::string(VELMORA_BINARY_DIR) + "/run/bin/velmora-headless";
  // An empty result makes start_host run its default program, so the test still works when the
  // optimised tree was not built.
  return ::access(optimised.c_str(), X_OK) == 0 ? optimised : std::string();
}

// At the end of input the program quits while the connection's thread is alive: nothing of it
// may still run while the exit handlers tear the crypto library down.
TEST(HeadlessSshTest, QuittingWithALiveRemoteSourceEndsCleanlyEveryTime) {
  TempDir home;
  TestSshd sshd;
  std::string program = quitting_program();
  std::cout << "quitting " << (program.empty() ? "the test build's program" : program) << "\n";
  Json settings = {{"sshProfiles", {loopback_profile(sshd.port())}}, {"knownHosts", {{sshd.host_port(), sshd.fingerprint()}}}};
  Json spec = {{"id", "r"}, {"kind", "command"}, {"host", "ssh-0000beef"},
               {"command", "while :; do echo tick; sleep 0.01; done"}};
  // A race at exit shows only now and then, so one clean end proves little; the whole journey is
  // repeated. The settings are written again in each round, so the password is asked for again
  // too.
  for (int run = 0; run < 20; ++run) {
    HeadlessProcess host = start_host(home, settings, program);
    host.send(call(1, "src:start", {spec}));
    Json password = host.wait_for(prompt_of_kind("password"));
    ASSERT_TRUE(password.is_object()) << run;
    host.send(prompt_reply(password, TestSshd::kPassword));
    // The first tick shows that the connection is up and the endless command is running, so the
    // input ends while there is something alive to tear down.
    ASSERT_TRUE(host.wait_for(source_event("src:lines", "r", lines_with("tick"))).is_object()) << run;
    auto status = host.end_input_and_wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << run << ": the program did not end";
    // Both parts are needed: a crash in the exit handlers ends the program by a signal, which is
    // no exit code at all.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << run << ": " << (WIFSIGNALED(*status) ? "killed by signal " + std::to_string(WTERMSIG(*status)) : "exit " + std::to_string(WEXITSTATUS(*status)));
  }
}

TEST(HeadlessSshTest, AReloadCancelsTheQuestionsOfATestAndTheNextTestAsksAgain) {
  TempDir home;
  TestSshd sshd;
  HeadlessProcess host = start_host(home, Json{{"sshProfiles", {loopback_profile(sshd.port())}}});

  host.send(call(1, "ssh:test", {"ssh-0000beef"}));
  ASSERT_TRUE(host.wait_for(prompt_of_kind("password")).is_object());
  // The reload arrives while the password question is open, and the waiting test has to fail
  // instead of hanging on an answer the page can no longer give.
  host.send(Json{{"harness", "reload"}});
  EXPECT_EQ(host.wait_for(answer_to(1)), (Json{{"id", 1}, {"ok", false}, {"error", "Cancelled by user"}}));

  host.send(call(2, "ssh:test", {"ssh-0000beef"}));
  Json password = host.wait_for(prompt_of_kind("password"));
  ASSERT_TRUE(password.is_object()) << "the next test asks again";
  host.send(prompt_reply(password, TestSshd::kPassword));
  ASSERT_TRUE(host.wait_for(prompt_of_kind("hostkey")).is_object());
  // This time the password is already given and the host-key question is open, so the null answer
  // counts as not accepting the key and the error is a different one.
  host.send(Json{{"harness", "reload"}});
  std::string refused = host.wait_for(answer_to(2)).value("error", "");
  EXPECT_TRUE(refused.ends_with("Unknown server key")) << refused;
}

}  // namespace
}  // namespace velmora::testing
