/*
 * Tests loading and saving of the settings against real files in a temporary folder. store_at
 * loads a path and carries both the document and the file's state into a SettingsStore, and
 * save_settings then acts on the two. That state decides what a save does: write, put an
 * unparsable original aside first, or refuse because the file could not be read. Loading only
 * records the state and leaves the disk alone.
 */
#include "store/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "base/support/temp_files.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  // The mask drops the file type, so a regular file's 0100600 compares equal to 0600.
  return info.st_mode & 0777;
}

// Matches by prefix: "settings.json" also finds "settings.json.bad-" copies and any leftover whose
// name begins that way. The order is whatever the directory gives.
std::vector<std::string> files_named(const std::string& folder, const std::string& start) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(start)) names.push_back(name);
  }
  return names;
}

SettingsStore store_at(const std::string& path) {
  LoadedSettings loaded = load_settings(path);
  SettingsStore store;
  store.settings_path = path;
  store.document = std::move(loaded.document);
  // Without this state a save would not know that the original has to be kept aside or must not be
  // touched.
  store.file = std::move(loaded.file);
  return store;
}

TEST(SettingsFile, APrettyFormWithSortedKeysPinnedByAGoldenFile) {
  TempDir dir;
  SettingsStore store;
  store.settings_path = dir.file("settings.json");
  // The keys are out of order on purpose, and the list holds non-ASCII text, a tab and a control
  // character, so sorting and escaping both show in the byte-for-byte comparison.
  store.document = Json::parse(R"({"nested": {"y": true, "x": null}, "b": 1, "a": [], "c": {},
                                   "list": [1, "café → 🔑", "tab\there\u0001"]})");
  ASSERT_TRUE(save_settings(store));
  EXPECT_EQ(read_file(store.settings_path),
            read_file(std::string(VELMORA_SOURCE_DIR) + "/backend/tests/store/golden/settings_pretty.json"));
}

TEST(SettingsFile, LoadingIsTolerantAndWritesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    // Whether the next save has to put the original aside before it writes.
    bool kept_aside;
    Json want_ui;
  };
  // Valid JSON that is not an object is treated like broken JSON. So is an object behind a
  // byte-order mark: its "ui" is not read, and the default comes back.
  const Case cases[] = {
      {"no file", std::nullopt, false, Json::object()},
      {"a list", "[1, 2]", true, Json::object()},
      {"a number", "5", true, Json::object()},
      {"broken JSON", "{\"ui\": ", true, Json::object()},
      {"a byte-order mark", "\xEF\xBB\xBF{\"ui\": {\"a\": 1}}", true, Json::object()},
      {"an object", "{\"ui\": {\"a\": 1}, \"mine\": 2}", false, Json{{"a", 1}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.file("settings.json");
    if (c.content) write_file(path, *c.content);
    LoadedSettings loaded = load_settings(path);
    EXPECT_EQ(loaded.document["ui"], c.want_ui) << c.name;
    EXPECT_EQ(loaded.document["sshProfiles"], Json::array()) << c.name;
    // At this point it is only a flag. The checks below show that no copy has been made and no
    // missing file created.
    EXPECT_EQ(loaded.file.keep_original_aside, c.kept_aside) << c.name;
    EXPECT_FALSE(loaded.file.unreadable.has_value()) << c.name;
    EXPECT_EQ(fs::exists(path), c.content.has_value()) << c.name;
    EXPECT_EQ(files_named(dir.path(), "settings.json").size(), c.content ? 1u : 0u) << c.name;
  }
}

TEST(SettingsFile, TheFirstSaveKeepsAnUnparsableFileAsideOnce) {
  TempDir dir;
  std::string path = dir.file("settings.json");
  write_file(path, "{broken");
  SettingsStore store = store_at(path);
  ASSERT_TRUE(save_settings(store));
  auto copies = files_named(dir.path(), "settings.json.bad-");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(dir.file(copies[0])), "{broken");
  EXPECT_EQ(mode_of(dir.file(copies[0])), 0600u);
  EXPECT_EQ(Json::parse(read_file(path))["sshProfiles"], Json::array());
  // The file now holds what the first save wrote, so a second save must not put that aside as
  // well.
  ASSERT_TRUE(save_settings(store));
  EXPECT_EQ(files_named(dir.path(), "settings.json.bad-").size(), 1u);
}

TEST(SettingsFile, ASaveCreatesAPrivateFolderAndFileAndLeavesNoTempFile) {
  TempDir dir;
  // None of these folders exists yet, so the save has to create the whole chain.
  std::string folder = dir.file("a/b/com.velmora.app");
  SettingsStore store = store_at(folder + "/settings.json");
  store.document["mine"] = "kept";
  ASSERT_TRUE(save_settings(store));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder + "/settings.json"), 0600u);
  // The prefix search would also list a temporary file named after the target, so one name means
  // that none was left.
  EXPECT_EQ(files_named(folder, "settings.json"), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(Json::parse(read_file(folder + "/settings.json"))["mine"], "kept");
}

TEST(SettingsFile, AFileThatCannotBeReadIsNeverOverwritten) {
  TempDir dir;
  std::string path = dir.file("settings.json");
  // A directory in the file's place fails to be read even for root, whom permission bits would not
  // stop.
  fs::create_directory(path);  // EISDIR when read
  // With something inside, a save that replaced the directory would be noticed by the loss of this
  // file.
  write_file(path + "/inside", "x");
  SettingsStore store = store_at(path);
  ASSERT_TRUE(store.file.unreadable.has_value());
  Status saved = save_settings(store);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("Couldn't save " + path + ": ")) << saved.error().text();
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(read_file(path + "/inside"), "x");
}

// A FIFO without a writer would hold the start for good, a device would be read without end.
TEST(SettingsFile, AFifoADeviceOrAnOversizedFileIsUnreadableAndStaysAsItIs) {
  struct Case {
    const char* name;
    // Puts the unreadable thing at the given path; the cause below is a part of the error text
    // that loading must then report.
    std::function<void(const std::string&)> make;
    const char* cause;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "Not a regular file: "},
      {"a link to a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "Not a regular file: "},
      {"over the cap",
       [](const std::string& p) {
         write_file(p, "{}");
         // One byte over 64 MiB, 67108865 in all. Resizing extends the file without writing the
         // data, so the case stays quick.
         fs::resize_file(p, (64u << 20) + 1);
       },
       "It is larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.file("settings.json");
    c.make(path);
    // symlink_status does not follow links, so a save that replaced the link by a regular file
    // would show as a changed type.
    auto type_before = fs::symlink_status(path).type();
    SettingsStore store = store_at(path);
    ASSERT_TRUE(store.file.unreadable.has_value()) << c.name;
    EXPECT_NE(store.file.unreadable->text().find(c.cause), std::string::npos) << store.file.unreadable->text();
    ASSERT_FALSE(save_settings(store)) << c.name;
    EXPECT_EQ(fs::symlink_status(path).type(), type_before) << c.name;
    // Still one name: an unreadable file is not copied aside the way an unparsable one is.
    EXPECT_EQ(files_named(dir.path(), "settings.json").size(), 1u) << c.name;
  }
}

TEST(SettingsFile, AFolderWhoseParentIsAFileFailsWithTheOsText) {
  TempDir dir;
  write_file(dir.file("file"), "");
  std::string path = dir.file("file/com.velmora.app/settings.json");
  SettingsStore store = store_at(path);
  Status saved = save_settings(store);
  ASSERT_FALSE(saved);
  // The path runs through a regular file, so the system reports ENOTDIR, and its text follows the
  // path unchanged.
  EXPECT_EQ(saved.error().text(), "Couldn't save " + path + ": Not a directory");
}

}  // namespace
}  // namespace velmora::testing
