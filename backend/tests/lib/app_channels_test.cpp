/*
 * Checks the call dispatcher and the channels that belong to the app itself. A test sends a
 * channel name and a JSON argument list through the fixture and looks at the answer, or at what
 * the fixture's shell recorded. Names must match exactly, while arguments are read leniently: a
 * wrong or absent text counts as empty and does not fail the call.
 */
#include "lib/app_channels.h"
#include "lib/channel_table.h"

#include <gtest/gtest.h>

#include "lib/support/app_fixture.h"

namespace velmora::testing {
namespace {

TEST(Dispatcher, NamesAreMatchedByteForByte) {
  AppFixture app;
  for (const char* name : {"Settings:get", "settings:get ", "settings", "", "app:info\n"}) {
    Answer answer = app.call(name);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.error, std::string("Unknown call: ") + name);
  }
}

TEST(Dispatcher, EveryChannelOfTheProtocolHasARow) {
  const char* const channels[] = {
      "settings:get", "settings:patch", "ssh:save", "ssh:delete", "ssh:forgetHostKey", "ssh:test",
      "cluster:save", "cluster:delete", "cluster:login", "cluster:test", "src:start", "src:stop",
      "discover:docker", "discover:contexts", "discover:namespaces", "discover:pods", "discover:sftp",
      "dialog:openFiles", "dialog:pickFile", "file:export", "file:loadJson", "file:saveJson",
      "update:check", "update:install", "app:info", "app:devtools", "window:titleBar", "dev:log",
  };
  ChannelTable table = product_channel_table();
  for (const char* name : channels) EXPECT_NE(table.find(name), nullptr) << name;
  // The loop finds missing rows and this finds surplus ones: the list has no duplicates, so equal
  // sizes mean the table holds these names and no others.
  EXPECT_EQ(table.size(), std::size(channels));
}

TEST(Dispatcher, ReadingArgumentsNeverFailsACall) {
  AppFixture app;
  const Json arg_lists[] = {Json::array(), Json::array({nullptr}), Json::array({5}),
                            Json::array({Json::array(), Json::object(), true})};
  for (const char* channel : {"settings:get", "app:info", "app:devtools", "window:titleBar", "dev:log",
                              "ssh:delete", "ssh:forgetHostKey", "cluster:delete", "settings:patch"}) {
    for (const auto& args : arg_lists) {
      Answer answer = app.call(channel, args);
      EXPECT_TRUE(answer.ok) << channel << " " << args << ": " << answer.error;
    }
  }
}

TEST(Dispatcher, ArgumentReadersTakeTextsAndValuesByPosition) {
  // The first two fields can be null because the readers look at the argument list alone.
  CallContext call{nullptr, nullptr, Json::object(), Json::array({"a", 5, nullptr, " b "})};
  EXPECT_EQ(call.arg_string(0), "a");
  EXPECT_EQ(call.arg_string(1), "");
  EXPECT_EQ(call.arg_string(2), "");
  EXPECT_EQ(call.arg_string(3), " b ") << "nothing is trimmed";
  // Past the end is treated like a wrong type: an empty text here, and null from arg_value.
  EXPECT_EQ(call.arg_string(9), "");
  EXPECT_EQ(call.arg_value(1), 5);
  EXPECT_EQ(call.arg_value(9), nullptr);
}

TEST(AppChannels, AppInfoNamesVersionPlatformAndDataFolder) {
  AppFixture app;
  Answer answer = app.call("app:info", Json::array({"extra", 1}));
  ASSERT_TRUE(answer.ok);
  // The parentheses around the Json value keep the macro from splitting it at its commas.
  EXPECT_EQ(answer.value, (Json{{"version", "2.2.2"}, {"platform", "linux"}, {"userData", app.data_folder}}));

  FixtureOptions no_folder;
  no_folder.data_folder = false;
  AppFixture homeless(std::move(no_folder));
  EXPECT_EQ(homeless.call("app:info").value["userData"], nullptr);
}

TEST(AppChannels, DevtoolsToggleThroughTheShell) {
  AppFixture app;
  EXPECT_EQ(app.call("app:devtools").value, nullptr);
  EXPECT_EQ(app.call("app:devtools").value, nullptr);
  EXPECT_EQ(app.shell->devtools_toggles(), 2);
}

TEST(AppChannels, TitleBarColoursAreParsedOneByOne) {
  struct Case {
    const char* caption;
    const char* text;
    std::optional<unsigned> want_caption;
    std::optional<unsigned> want_text;
  };
  // A colour is '#' and exactly six hex digits in either case, with blanks around it ignored. One
  // bad colour does not spoil the other: the second caption lacks its '#' and is dropped, while
  // its text still arrives as 0xd7dae0.
  const Case cases[] = {
      {"#1B1E23", "#d7dae0", 0x1b1e23, 0xd7dae0},
      {"1b1e23", "#d7dae0", std::nullopt, 0xd7dae0},
      {"  #1b1e23\t", "", 0x1b1e23, std::nullopt},
      {"#1b1e2", "#d7dxe0", std::nullopt, std::nullopt},
      {"#1b1e234", "#", std::nullopt, std::nullopt},
  };
  AppFixture app;
  for (const auto& c : cases) {
    EXPECT_EQ(app.call("window:titleBar", Json::array({c.caption, c.text})).value, nullptr);
  }
  auto colors = app.shell->title_bar_colors();
  // Calls in which neither colour parses reach the shell too, so there is one record per case; the
  // assertion also keeps the index below in range.
  ASSERT_EQ(colors.size(), std::size(cases));
  for (std::size_t i = 0; i < colors.size(); ++i) {
    EXPECT_EQ(colors[i].caption, cases[i].want_caption) << cases[i].caption;
    EXPECT_EQ(colors[i].text, cases[i].want_text) << cases[i].text;
  }
}

}  // namespace
}  // namespace velmora::testing
