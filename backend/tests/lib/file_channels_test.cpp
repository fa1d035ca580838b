/*
 * Checks the functions that import a JSON file and write an export, on real files in a temporary
 * folder. Loading is tried with bad text, odd file types and sizes around a cap. Saving is judged
 * by what is left on disk: bytes, mode, owner, links and the number of folder entries, which
 * reveals a forgotten temp file. Several tests change a file's owner or become another user, so
 * they need root rights.
 */
#include "lib/file_channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "lib/support/app_fixture.h"
#include "lib/support/file_size_cap.h"
#include "platform/files.h"

namespace velmora::testing {
namespace {

// The mask drops the file type bits and keeps the permissions together with the set-id and sticky
// bits.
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
  // A byte-order mark is refused with a message of its own, although nlohmann's parser would skip
  // it.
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
      // The library's exception prefix must not reach the user, only the readable part of the
      // message.
      EXPECT_EQ(loaded.error().text().find("json.exception"), std::string::npos);
    }
  }
  write_file(dir.file("rules.json"), "[1, {\"a\": null}]");
  EXPECT_EQ(*load_json_file(dir.file("rules.json")), Json::parse(R"([1, {"a": null}])"));
}

TEST(FileChannelsTest, PathsThatAreNotUtf8AreRefused) {
  EXPECT_TRUE(check_chosen_path("/tmp/caf\xC3\xA9 logs/app.log").ok());
  // The lone byte E9 announces a longer sequence, but a dot follows it; above, C3 A9 is the
  // complete two-byte form of the same letter.
  EXPECT_EQ(check_chosen_path("/tmp/caf\xE9.log").error().text(), "The chosen file's path isn't valid UTF-8");
}

TEST(FileChannelsTest, LoadJsonRefusesHugeDeepUnreadableAndNonRegularFiles) {
  TempDir dir;
  // Two brackets and 100 spaces make 102 bytes, so a cap of 50 refuses the file and a cap of 102
  // just admits it.
  write_file(dir.file("big.json"), "[" + std::string(100, ' ') + "]");
  EXPECT_EQ(load_json_file(dir.file("big.json"), 50).error().text(), "The file is too large to import");
  EXPECT_TRUE(load_json_file(dir.file("big.json"), 102).ok()) << "exactly the cap fits";
  // This file is refused for its depth, 100000 arrays inside one another, not for its size.
  write_file(dir.file("deep.json"), std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_NE(load_json_file(dir.file("deep.json")).error().text().find("nested"), std::string::npos);
  EXPECT_EQ(load_json_file(dir.file("missing.json")).error().text(), "No such file or directory");
  EXPECT_EQ(load_json_file(dir.path()).error().text(), "Not a regular file: " + dir.path());
  EXPECT_EQ(load_json_file("/dev/zero").error().text(), "Not a regular file: /dev/zero");
  // A FIFO with no writer would block the open for good, one fed without end would fill memory.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(load_json_file(dir.file("fifo")).error().text(), "Not a regular file: " + dir.file("fifo"));
}

TEST(FileChannelsTest, LoadJsonReadsNoMoreThanTheCapOfAFileThatGrows) {
  TempDir dir;
  const std::string path = dir.file("growing.json");
  write_file(path, "[");
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  // The size at the open says nothing about what the read finds.
  std::string more(1 << 20, ' ');
  for (int i = 0; i < 4; ++i) ASSERT_EQ(::write(fd, more.data(), more.size()), ssize_t(more.size()));
  ::close(fd);
  // One byte and four blocks of 1048576 make 4194305 bytes, well over the cap of 1048576.
  EXPECT_EQ(load_json_file(path, 1 << 20).error().text(), "The file is too large to import");
}

TEST(FileChannelsTest, SaveWritesExactBytesAndKeepsModeAndLinks) {
  TempDir dir;
  const std::string path = dir.file("export.log");
  ASSERT_TRUE(save_file(path, "a\nb").ok());
  EXPECT_EQ(read_file(path), "a\nb");

  ::chmod(path.c_str(), 0640);
  // The second save meets an existing file, whose mode 0640 must survive the change of content.
  ASSERT_TRUE(save_file(path, "second").ok());
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(mode_of(path), 0640u);

  std::filesystem::create_symlink(path, dir.file("link.log"));
  // Saving to a link has to change the file it points to; replacing the link itself would leave
  // export.log with the old text.
  ASSERT_TRUE(save_file(dir.file("link.log"), "through the link").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.log")));
  EXPECT_EQ(read_file(path), "through the link");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temp file left
}

std::uint64_t inode_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

TEST(FileChannelsTest, AFileWithOtherLinksOrAnotherOwnerIsWrittenInPlace) {
  TempDir dir;
  const std::string path = dir.file("export.log");
  // The old text is the longer one, so a write in place that did not shorten the file would leave
  // its tail behind.
  write_file(path, "old content, longer than the new");
  std::filesystem::create_hard_link(path, dir.file("other-name.log"));
  ASSERT_TRUE(save_file(path, "new").ok());
  // Putting a new file in its place would separate the two names, and this one would keep the old
  // text.
  EXPECT_EQ(read_file(dir.file("other-name.log")), "new") << "the other link sees the new bytes";
  EXPECT_EQ(read_file(path), "new");

  const std::string owned = dir.file("owned.log");
  write_file(owned, "old");
  ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
  // An unchanged inode number proves that the same file was written and not swapped for a new one.
  const auto inode = inode_of(owned);
  ASSERT_TRUE(save_file(owned, "new").ok());
  struct stat info {};
  ::stat(owned.c_str(), &info);
  EXPECT_EQ(info.st_uid, 65534u) << "the owner keeps the file";
  EXPECT_EQ(inode_of(owned), inode);
  EXPECT_EQ(read_file(owned), "new");
}

// Runs `body` as the user nobody in a child process; its exit code (0 when it held).
int as_nobody(const std::function<bool()>& body) {
  // Giving up root cannot be undone within a process, so a child does it and the test process
  // keeps its rights.
  pid_t child = ::fork();
  if (child == 0) {
    // The group has to change first, since after setuid the process may no longer change it. _exit
    // then ends the child without running the test program's exit handlers.
    bool held = ::setgid(65534) == 0 && ::setuid(65534) == 0 && body();
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives 128, which differs from both 0 and 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(FileChannelsTest, AFileInAFolderThatForbidsNewFilesIsStillWritten) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // nobody may enter, not create
  const std::string path = dir.file("mine.log");
  write_file(path, "old");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  // The user owns the file but cannot create another beside it, so the save can only succeed by
  // writing into the file itself.
  EXPECT_EQ(as_nobody([&] { return save_file(path, "new").ok(); }), 0);
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(as_nobody([&] { return !save_file(dir.file("new.log"), "x").ok(); }), 0) << "a new file still needs the folder";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileChannelsTest, FailedWritesLeaveTheOldFileAsItWas) {
  TempDir dir;
  write_file(dir.file("parent"), "a file, not a folder");
  EXPECT_EQ(save_file(dir.file("parent") + "/x.log", "new").error().text(), "Not a directory");
  EXPECT_EQ(read_file(dir.file("parent")), "a file, not a folder");

  std::filesystem::create_directory(dir.file("folder.log"));
  EXPECT_FALSE(save_file(dir.file("folder.log"), "new").ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.log")));

  // A write over an old file that fails half-way: the old file keeps its bytes, no temp file stays.
  const std::string old_bytes(1000, 'o');
  write_file(dir.file("old.log"), old_bytes);
  {
    // The 256 KiB of new content hit the 64 KiB limit part of the way through. The block lifts the
    // limit before the checks that follow.
    FileSizeCap cap(64 * 1024);
    EXPECT_EQ(save_file(dir.file("old.log"), std::string(256 * 1024, 'n')).error().text(), "File too large");
  }
  const std::string after = read_file(dir.file("old.log"));
  EXPECT_TRUE(after == old_bytes) << "the old file now holds " << after.size() << " bytes, " << after.substr(0, 20) << "...";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "parent, folder.log, old.log";
}

}  // namespace
}  // namespace velmora::testing
