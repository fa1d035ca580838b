// The .run installer the build makes, installed into a temporary home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "update/support/child_process.h"
#include "update/support/release_server.h"
#include "version.h"

namespace velmora {
namespace {

using testing::ChildProcess;
using testing::ReleaseServer;
using testing::TempDir;
using testing::read_file;
using testing::run_to_end;
namespace fs = std::filesystem;

// The file name carries the version compiled into the tests, so the package has to be built from
// the same version before this test runs.
std::string built_installer() {
  return std::string(VELMORA_BINARY_DIR) + "/Velmora-" + app_version_text + "-linux-x86_64-setup.run";
}

TEST(InstallerPackage, InstallsForTheUserAndTheInstalledCopyKnowsIt) {
  ASSERT_TRUE(fs::exists(built_installer())) << built_installer();
  ReleaseServer server;
  server.serve_release("good", "9.9.9", {{"body", "#!/bin/sh\n"}}, std::string(64, '0'));
  TempDir home;
  // Empty values take the XDG variables out of the child's environment, so the installer falls
  // back to folders below HOME and the developer's own folders stay untouched. LeakSanitizer is
  // switched off for the children.
  std::map<std::string, std::string> environment = {
      {"HOME", home.path()}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", ""},
      {"VELMORA_DEV_RELEASE_BASE_URL", server.base_url("good")}, {"VELMORA_DEV_CA_FILE", server.ca_file()},
      {"ASAN_OPTIONS", "detect_leaks=0"}};
  std::string target = home.path() + "/.local/opt/velmora";

  // Twice: the second run replaces the first copy.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(run_to_end({built_installer()}, environment), 0);
  }
  struct stat uninstall {};
  ASSERT_EQ(stat((target + "/uninstall").c_str(), &uninstall), 0);
  EXPECT_TRUE(uninstall.st_mode & S_IXUSR);
  EXPECT_TRUE(fs::exists(target + "/com.velmora.app.svg"));
  // Anything the second run leaves beside the target, such as a staging or backup folder, would
  // show up as an extra entry in this list.
  std::vector<std::string> leftovers;
  for (const auto& entry : fs::directory_iterator(home.path() + "/.local/opt")) leftovers.push_back(entry.path());
  EXPECT_EQ(leftovers, std::vector<std::string>{target});

  if (fs::exists(target + "/velmora")) {  // the desktop program, in builds that have it
    EXPECT_EQ(fs::read_symlink(home.path() + "/.local/bin/velmora"), target + "/velmora");
    std::string entry = read_file(home.path() + "/.local/share/applications/com.velmora.app.desktop");
    EXPECT_NE(entry.find("Exec=\"" + target + "/velmora\""), std::string::npos) << entry;
  }

  ChildProcess installed({target + "/velmora-headless"}, environment);
  installed.write_line(R"({"id": 1, "cmd": "call", "args": {"ch": "update:check", "args": []}})");
  // A child that ends or stays silent yields the text null, which still parses, so the failure
  // appears in the comparison below and not as an empty optional.
  auto answer = parse_json(installed.read_line().value_or("null"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["value"]["installed"], true) << answer->dump();
  // The program gets the end of its input and up to 60 seconds to stop before the uninstaller
  // deletes the folder it runs from.
  installed.close_input();
  installed.wait_for_exit();

  EXPECT_EQ(run_to_end({target + "/uninstall"}, environment), 0);
  EXPECT_FALSE(fs::exists(target));
  // The status of the link itself is asked for. Following the link would report a dangling one as
  // absent, because its target is already gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.path() + "/.local/bin/velmora")));
  EXPECT_FALSE(fs::exists(home.path() + "/.local/share/applications/com.velmora.app.desktop"));
}

}  // namespace
}  // namespace velmora
