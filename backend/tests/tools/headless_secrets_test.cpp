// Secrets through the real program without any keyring: nothing is written, and nothing is
// left after a restart.
#include <gtest/gtest.h>

#include "base/support/temp_files.h"
#include "tools/support/headless_run.h"

namespace velmora::testing {
namespace {

TEST(HeadlessSecrets, WithoutAKeyringASecretLastsOnlyForTheRun) {
  TempDir config, home;
  std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config.path()}, {"HOME", home.path()}};
  Json view = call_through_program("ssh:save", Json::parse(R"([{"id": "ssh-1"}, {"password": "memory only 7"}])"), env);
  EXPECT_EQ(view["canEncrypt"], false);
  EXPECT_EQ(view["sshProfiles"][0]["hasPassword"], true);
  std::string file = read_file(config.file("com.velmora.app/settings.json"));
  EXPECT_EQ(file.find("memory only"), std::string::npos);
  EXPECT_EQ(Json::parse(file)["secrets"], Json::object());

  Json restarted = call_through_program("settings:get", Json::array(), env);
  EXPECT_EQ(restarted["sshProfiles"][0]["hasPassword"], false);
}

}  // namespace
}  // namespace velmora::testing
