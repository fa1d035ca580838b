/*
 * Checks how setup_app deals with its surroundings: an environment variable that may name a
 * development script, and a shell that has no data folder.
 */
#include "lib/app_state.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/app_setup.h"
#include "lib/support/app_fixture.h"
#include "store/support/fake_key_source.h"

namespace velmora::testing {
namespace {

// Which script path setup_app hands to the development script runner, if any.
std::optional<std::string> dev_script_started_with(const char* value) {
  if (value == nullptr) {
    unsetenv("VELMORA_DEVSCRIPT");
  } else {
    setenv("VELMORA_DEVSCRIPT", value, 1);
  }
  Runtime runtime(1, 1);
  std::optional<std::string> started;
  SetupOptions options;
  options.make_key_source = [] { return std::make_unique<UnavailableKeySource>(); };
  // The result is read as soon as setup_app returns, so this has to be called before then, not
  // later from another thread.
  options.start_dev_script = [&](std::shared_ptr<AppState> state, std::string path) {
    EXPECT_TRUE(state->ssh_context()) << "the state is complete before anything sees it";
    started = path;
  };
  TempDir dir;
  setup_app(std::make_shared<FakeShell>(dir.path()), runtime, std::move(options));
  // The variable belongs to the whole process and would otherwise leak into later tests.
  unsetenv("VELMORA_DEVSCRIPT");
  return started;
}

TEST(SetupApp, StartsTheDevelopmentScriptOnlyForAValidUtf8Path) {
  EXPECT_EQ(dev_script_started_with(nullptr), std::nullopt);
  EXPECT_EQ(dev_script_started_with("/tmp/missing.json"), "/tmp/missing.json");
  // In UTF-8 the byte 0xE9 must be followed by continuation bytes, which '.' is not, so the path
  // counts as absent.
  EXPECT_EQ(dev_script_started_with("/tmp/caf\xe9.json"), std::nullopt);
}

TEST(SetupApp, UsesTheCurrentFolderWhenTheShellHasNoDataFolder) {
  FixtureOptions options;
  options.data_folder = false;
  AppFixture app(std::move(options));
  EXPECT_EQ(app.state->settings_store.lock()->settings_path, "./settings.json");
}

}  // namespace
}  // namespace velmora::testing
