/*
 * Checks how the data folder is chosen from XDG_CONFIG_HOME, HOME and the password database. The
 * environment is shared by the whole process, so each test sets or unsets both variables before it
 * asks.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora {
namespace {

// A null value removes the variable, which is not the same as setting it to empty text; the cases
// cover both.
void set_or_unset(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

TEST(DefaultDataFolder, FollowsXdgConfigHomeOnlyWhenItIsAbsolute) {
  struct Case {
    const char* config;
    const char* home;
    std::string want;
  };
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/com.velmora.app"},
      {"relative/config", "/home/u", "/home/u/.config/com.velmora.app"},
      {"", "/home/u", "/home/u/.config/com.velmora.app"},
      {nullptr, "/home/u", "/home/u/.config/com.velmora.app"},
  };
  for (const auto& c : cases) {
    set_or_unset("XDG_CONFIG_HOME", c.config);
    set_or_unset("HOME", c.home);
    // Streaming a null char pointer is undefined, so an unset variable is printed as "(unset)".
    EXPECT_EQ(default_data_folder(), c.want) << (c.config ? c.config : "(unset)");
  }
}

TEST(DefaultDataFolder, WithoutHomeAsksThePasswordDatabase) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  auto home = home_folder();
  ASSERT_TRUE(home.has_value()) << "the test user has an entry in the password database";
  EXPECT_EQ(default_data_folder(), *home + "/.config/com.velmora.app");
}

}  // namespace
}  // namespace velmora
