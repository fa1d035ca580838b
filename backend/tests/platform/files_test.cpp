/*
 * Exercises the file helpers in a real temporary folder: the private folder check, the write that
 * refuses an existing file, and the atomic replacement. Modes are read back with stat. The umask
 * belongs to the whole process and cuts the mode of new files, so the tests set it around their
 * writes and then restore it.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "base/support/temp_files.h"

namespace velmora {
namespace {

using testing::TempDir;

unsigned mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(PrivateFolder, OnlyTheUsersOwnClosedFolderCounts) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("closed").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0700), 0);
  // chmod sets the bits exactly as given, whereas the mode passed to mkdir is cut by the umask.
  ASSERT_EQ(::chmod(dir.file("open").c_str(), 0750), 0);
  ASSERT_EQ(::mkdir(dir.file("passable").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.file("passable").c_str(), 0701), 0);
  ASSERT_EQ(::symlink(dir.file("closed").c_str(), dir.file("link").c_str()), 0);
  testing::write_file(dir.file("file"), "x");
  ASSERT_EQ(::chmod(dir.file("file").c_str(), 0600), 0);
  EXPECT_TRUE(is_private_folder(dir.file("closed")));
  for (const char* name : {"open", "passable", "link", "file", "missing"}) {
    EXPECT_FALSE(is_private_folder(dir.file(name))) << name;
  }
}

TEST(WriteNewFile, WritesOnceAndRefusesAnExistingFile) {
  TempDir dir;
  int error = -1;
  // 0666 under a umask of 0027 leaves 0640: the group loses write and others lose everything.
  mode_t old_mask = ::umask(0027);
  ASSERT_TRUE(write_new_file(dir.file("a"), "first", 0666, &error));
  ::umask(old_mask);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(testing::read_file(dir.file("a")), "first");
  EXPECT_EQ(mode_of(dir.file("a")), 0640u);
  EXPECT_FALSE(write_new_file(dir.file("a"), "second", 0600, &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(testing::read_file(dir.file("a")), "first");
}

TEST(ReplaceFileAtomically, GivesTheExactModeUnlessTheUmaskIsHonoured) {
  TempDir dir;
  // A umask of 0077 cuts 0644 to 0600, so the two resulting modes tell whether it was applied.
  mode_t old_mask = ::umask(0077);
  ASSERT_TRUE(replace_file_atomically(dir.file("exact"), "one", 0644));
  ASSERT_TRUE(replace_file_atomically(dir.file("masked"), "two", 0644, {.honour_umask = true}));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir.file("exact")), 0644u);
  EXPECT_EQ(mode_of(dir.file("masked")), 0600u);
  EXPECT_EQ(testing::read_file(dir.file("exact")), "one");

  int temp_errno = -1;
  // The folder "missing" was never created, hence ENOENT; the later success sets the same variable
  // to 0.
  EXPECT_FALSE(replace_file_atomically(dir.file("missing/x"), "three", 0600, {.temp_errno = &temp_errno}));
  EXPECT_EQ(temp_errno, ENOENT);
  ASSERT_TRUE(replace_file_atomically(dir.file("exact"), "four", 0600, {.temp_errno = &temp_errno}));
  EXPECT_EQ(temp_errno, 0);
  EXPECT_EQ(testing::read_file(dir.file("exact")), "four");
}

}  // namespace
}  // namespace velmora
