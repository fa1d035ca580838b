// Secrets through the real program and a real keyring: nothing in clear on disk, and a second
// process reads the secret back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/support/temp_files.h"
#include "store/keyring_key_source.h"
#include "store/secrets.h"
#include "store/settings_file.h"
#include "tools/support/headless_run.h"

namespace velmora::testing {
namespace {

TEST(HeadlessSecrets, APasswordIsStoredEncryptedAndReadByTheNextRun) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr) << "needs a session bus with a keyring";
  TempDir config, home;
  std::map<std::string, std::string> env = {
      {"XDG_CONFIG_HOME", config.path()}, {"HOME", home.path()}, {"DBUS_SESSION_BUS_ADDRESS", bus}};
  Json view = call_through_program("ssh:save", Json::parse(R"([{"id": "ssh-1"}, {"password": "correct horse 42"}])"), env);
  EXPECT_EQ(view["canEncrypt"], true);
  EXPECT_EQ(view["sshProfiles"][0]["hasPassword"], true);

  std::string path = config.file("com.velmora.app/settings.json");
  std::string file = read_file(path);
  EXPECT_EQ(file.find("correct horse"), std::string::npos);
  Json entry = Json::parse(file)["secrets"]["ssh-1:password"];
  EXPECT_EQ(entry["v"], "ss-aesgcm1");
  EXPECT_TRUE(entry["enc"].is_string());

  Json again = call_through_program("settings:get", Json::array(), env);
  EXPECT_EQ(again["sshProfiles"][0]["hasPassword"], true);

  SettingsStore store;
  store.settings_path = path;
  store.document = load_settings(path).document;
  store.protector = std::make_shared<SecretProtector>(make_keyring_key_source());
  store.protector->prepare(false);
  EXPECT_EQ(read_secret(store, "ssh-1", "password"), "correct horse 42");
}

}  // namespace
}  // namespace velmora::testing
