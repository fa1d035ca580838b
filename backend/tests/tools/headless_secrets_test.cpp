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
  auto first = run_headless_program(
      {R"({"id":1,"cmd":"call","args":{"ch":"ssh:save","args":[{"id":"ssh-1"},{"password":"memory only 7"}]}})"},
      env);
  Json view = answer_with_id(first.lines, 1)["value"];
  EXPECT_EQ(view["canEncrypt"], false);
  EXPECT_EQ(view["sshProfiles"][0]["hasPassword"], true);
  std::string file = read_file(config.file("com.velmora.app/settings.json"));
  EXPECT_EQ(file.find("memory only"), std::string::npos);
  EXPECT_EQ(Json::parse(file)["secrets"], Json::object());

  auto restarted = run_headless_program({R"({"id":2,"cmd":"call","args":{"ch":"settings:get","args":[]}})"}, env);
  EXPECT_EQ(answer_with_id(restarted.lines, 2)["value"]["sshProfiles"][0]["hasPassword"], false);
}

}  // namespace
}  // namespace velmora::testing
