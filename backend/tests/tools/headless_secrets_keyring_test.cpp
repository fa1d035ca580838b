// Secrets through the real program and a real keyring: nothing in clear on disk, and a second
// run of the program decrypts the secret and logs in with it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/support/temp_files.h"
#include "store/keyring_key_source.h"
#include "store/secrets.h"
#include "store/settings_file.h"
#include "ssh/support/test_sshd.h"
#include "tools/support/headless_process.h"
#include "tools/support/headless_run.h"

namespace velmora::testing {
namespace {

TEST(HeadlessSecrets, APasswordIsStoredEncryptedAndReadByTheNextRun) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr) << "needs a session bus with a keyring";
  TempDir config, home;
  TestSshd sshd;
  std::map<std::string, std::string> env = {
      {"XDG_CONFIG_HOME", config.path()}, {"HOME", home.path()}, {"DBUS_SESSION_BUS_ADDRESS", bus}};
  Json profile = {{"id", "ssh-1"}, {"host", "127.0.0.1"}, {"port", sshd.port()}, {"username", "root"}};
  Json view = call_through_program("ssh:save", Json::array({profile, {{"password", TestSshd::kPassword}}}), env);
  EXPECT_EQ(view["canEncrypt"], true);
  EXPECT_EQ(view["sshProfiles"][0]["hasPassword"], true);

  std::string path = config.file("com.velmora.app/settings.json");
  std::string file = read_file(path);
  EXPECT_EQ(file.find(TestSshd::kPassword), std::string::npos);
  Json entry = Json::parse(file)["secrets"]["ssh-1:password"];
  EXPECT_EQ(entry["v"], "ss-aesgcm1");
  EXPECT_TRUE(entry["enc"].is_string());

  Json again = call_through_program("settings:get", Json::array(), env);
  EXPECT_EQ(again["sshProfiles"][0]["hasPassword"], true);

  SettingsStore store;
  store.settings_path = path;
  store.document = load_settings(path).document;
  store.protector = std::make_shared<SecretProtector>(make_keyring_key_source());
  store.protector->prepare(AbsentKey::leave);
  EXPECT_EQ(read_secret(store, "ssh-1", "password"), TestSshd::kPassword);

  // The next run logs in with the stored password: it trusts the host key when asked, and a
  // question for the password would mean it could not decrypt what the first run stored.
  HeadlessProcess next(env);
  next.send(Json{{"id", 1}, {"cmd", "call"}, {"args", {{"ch", "ssh:test"}, {"args", {"ssh-1"}}}}});
  Json answer;
  for (int questions = 0; questions < 4 && answer.is_null(); ++questions) {
    Json line = next.wait_for([](const Json& l) { return l.value("event", "") == "prompt" || (l.contains("id") && l["id"] == 1); });
    ASSERT_TRUE(line.is_object()) << "no answer from the next run";
    if (line.contains("id")) {
      answer = line;
    } else {
      ASSERT_EQ(line["payload"]["kind"], "hostkey") << "the next run asked: " << dump_json(line);
      next.send(Json{{"id", "reply"}, {"cmd", "prompt_reply"}, {"args", {{"reqId", line["payload"]["reqId"]}, {"value", true}}}});
    }
  }
  EXPECT_EQ(answer["ok"], true) << dump_json(answer);
  EXPECT_GE(sshd.count_log("Accepted password for root"), 1) << sshd.log();
}

}  // namespace
}  // namespace velmora::testing
