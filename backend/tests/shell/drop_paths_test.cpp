/*
 * Checks how dropped URIs turn into file paths and how a file extension turns into a filter
 * pattern.
 */
#include "shell/drop_paths.h"

#include <gtest/gtest.h>

#include "shell/file_dialogs.h"

namespace velmora {
namespace {

TEST(DropPathsTest, OnlyLocalFilesBecomeDecodedPaths) {
  const std::vector<std::string> uris{
      "file:///var/log/app.log",
      "file:///tmp/my%20logs/a%C3%A9.log",
      "file://localhost/tmp/b.log",
      "FILE:///tmp/upper.log",
      "file://otherhost/tmp/remote.log",
      "https://example.invalid/x.log",
      "sftp://host/x.log",
      "file:///tmp/bad%FF.log",
      "not a uri",
      "file:relative.log",
  };
  // The scheme matches in any letter case, an empty host or localhost counts as local, and percent
  // escapes are decoded. %FF is left out because the byte is not valid UTF-8.
  EXPECT_EQ(paths_from_uris(uris),
            (std::vector<std::string>{"/var/log/app.log", "/tmp/my logs/a\xC3\xA9.log", "/tmp/b.log", "/tmp/upper.log"}));
}

TEST(DropPathsTest, LogFilterPatternsIgnoreLetterCase) {
  EXPECT_EQ(case_insensitive_pattern("log"), "*.[lL][oO][gG]");
  EXPECT_EQ(case_insensitive_pattern("gz"), "*.[gG][zZ]");
  // A digit has no other case, so it stays without brackets.
  EXPECT_EQ(case_insensitive_pattern("mp4"), "*.[mM][pP]4");
}

}  // namespace
}  // namespace velmora
