// "ssh:test" through the real velmora-headless against a loopback sshd, with the password and
// host-key questions answered by prompt_reply.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/support/temp_files.h"
#include "ssh/support/test_sshd.h"
#include "tools/support/headless_process.h"

namespace velmora::testing {
namespace {

Json call(int id, const std::string& channel, Json args) {
  return Json{{"id", id}, {"cmd", "call"}, {"args", {{"ch", channel}, {"args", std::move(args)}}}};
}

Json prompt_reply(const Json& prompt, Json value) {
  return Json{{"id", "reply"}, {"cmd", "prompt_reply"},
              {"args", {{"reqId", prompt["payload"]["reqId"]}, {"value", std::move(value)}}}};
}

auto prompt_of_kind(const std::string& kind) {
  return [kind](const Json& line) { return line.value("event", "") == "prompt" && line["payload"].value("kind", "") == kind; };
}

auto answer_to(int id) {
  return [id](const Json& line) { return line.contains("id") && line["id"] == id; };
}

void write_fake_tool(const std::string& path, const std::string& output) {
  write_file(path, "#!/bin/sh\necho '" + output + "'\n");
  ::chmod(path.c_str(), 0755);
}

TEST(HeadlessSshTest, AnswersTheProbeOutputAfterTheQuestionsAreAnswered) {
  TempDir home;
  std::string fakebin = home.file("fakebin");
  ::mkdir(fakebin.c_str(), 0755);
  write_fake_tool(fakebin + "/docker", "docker 99.1.0");
  write_fake_tool(fakebin + "/oc", "Client Version: 4.15.0");
  // The probe gets no prefix, so the fakes are put first on PATH by the server itself.
  TestSshd sshd(SshdOptions{.password_method = true, .extra_config = "SetEnv PATH=" + fakebin + ":/usr/bin:/bin"});
  std::string config = home.file("config");
  ::mkdir(config.c_str(), 0700);
  ::mkdir((config + "/com.velmora.app").c_str(), 0700);
  write_file(config + "/com.velmora.app/settings.json",
             dump_json(Json{{"sshProfiles", {{{"id", "ssh-0000beef"}, {"name", "loopback"}, {"host", "127.0.0.1"},
                                              {"port", sshd.port()}, {"username", "root"}}}}}));

  HeadlessProcess host({{"XDG_CONFIG_HOME", config}, {"XDG_CACHE_HOME", home.file("cache")}, {"HOME", home.path()}});
  host.send(call(1, "ssh:test", {"ssh-0000beef"}));
  Json password = host.wait_for(prompt_of_kind("password"));
  ASSERT_TRUE(password.is_object());
  EXPECT_EQ(password["payload"]["message"], "Password for root@127.0.0.1");
  host.send(prompt_reply(password, TestSshd::kPassword));
  Json hostkey = host.wait_for(prompt_of_kind("hostkey"));
  ASSERT_TRUE(hostkey.is_object());
  EXPECT_EQ(hostkey["payload"]["title"], "Unknown host");
  EXPECT_NE(hostkey["payload"]["message"].get<std::string>().find(sshd.fingerprint()), std::string::npos);
  host.send(prompt_reply(hostkey, true));

  Json answer = host.wait_for(answer_to(1));
  ASSERT_EQ(answer["ok"], true) << dump_json(answer);
  std::string uname = run_shell("uname -a");
  EXPECT_EQ(answer["value"], uname + "\ndocker 99.1.0\nClient Version: 4.15.0");

  host.send(call(2, "ssh:test", {"ssh-nope"}));
  EXPECT_EQ(host.wait_for(answer_to(2))["error"], "Unknown SSH connection: ssh-nope");
}

}  // namespace
}  // namespace velmora::testing
