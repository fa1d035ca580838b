#include "lib/file_channels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "lib/support/app_fixture.h"

namespace velmora::testing {
namespace {

mode_t mode_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(FileChannelsTest, LoadJsonAnswersAnyValueAndRefusesWhatIsNotOneJsonText) {
  TempDir dir;
  struct Case {
    const char* bytes;
    bool ok;
    const char* error_fragment;
  };
  const Case cases[] = {
      {"[1, {\"a\": null}]\n", true, ""},
      {"  \"text\"  ", true, ""},
      {"[1] trailing", false, "parse error at line 1"},
      {"", false, "parse error"},
      {"\xEF\xBB\xBF[]", false, "byte-order mark"},
  };
  for (const Case& c : cases) {
    write_file(dir.file("rules.json"), c.bytes);
    auto loaded = load_json_file(dir.file("rules.json"));
    EXPECT_EQ(loaded.ok(), c.ok) << c.bytes;
    if (!loaded.ok()) {
      EXPECT_NE(loaded.error().text().find(c.error_fragment), std::string::npos) << loaded.error().text();
      EXPECT_EQ(loaded.error().text().find("json.exception"), std::string::npos);
    }
  }
  write_file(dir.file("rules.json"), "[1, {\"a\": null}]");
  EXPECT_EQ(*load_json_file(dir.file("rules.json")), Json::parse(R"([1, {"a": null}])"));
}

TEST(FileChannelsTest, PathsThatAreNotUtf8AreRefused) {
  EXPECT_TRUE(check_chosen_path("/tmp/caf\xC3\xA9 logs/app.log").ok());
  EXPECT_EQ(check_chosen_path("/tmp/caf\xE9.log").error().text(), "The chosen file's path isn't valid UTF-8");
}

TEST(FileChannelsTest, LoadJsonRefusesHugeDeepAndUnreadableFiles) {
  TempDir dir;
  write_file(dir.file("big.json"), "[" + std::string(100, ' ') + "]");
  EXPECT_EQ(load_json_file(dir.file("big.json"), 50).error().text(), "The file is too large to import");
  write_file(dir.file("deep.json"), std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_NE(load_json_file(dir.file("deep.json")).error().text().find("nested"), std::string::npos);
  EXPECT_EQ(load_json_file(dir.file("missing.json")).error().text(), "No such file or directory");
  EXPECT_EQ(load_json_file(dir.path()).error().text(), "Is a directory");
}

TEST(FileChannelsTest, SaveWritesExactBytesAndKeepsModeAndLinks) {
  TempDir dir;
  const std::string path = dir.file("export.log");
  ASSERT_TRUE(save_file(path, "a\nb").ok());
  EXPECT_EQ(read_file(path), "a\nb");

  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(save_file(path, "second").ok());
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(mode_of(path), 0640u);

  std::filesystem::create_symlink(path, dir.file("link.log"));
  ASSERT_TRUE(save_file(dir.file("link.log"), "through the link").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.log")));
  EXPECT_EQ(read_file(path), "through the link");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temp file left
}

TEST(FileChannelsTest, FailedWritesLeaveTheOldFileAsItWas) {
  TempDir dir;
  write_file(dir.file("parent"), "a file, not a folder");
  EXPECT_EQ(save_file(dir.file("parent") + "/x.log", "new").error().text(), "Not a directory");
  EXPECT_EQ(read_file(dir.file("parent")), "a file, not a folder");

  std::filesystem::create_directory(dir.file("folder.log"));
  EXPECT_FALSE(save_file(dir.file("folder.log"), "new").ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.log")));
}

}  // namespace
}  // namespace velmora::testing
