/*
 * Checks how the output of a followed remote file is split into log text and a place to resume
 * from. `FollowedFileOutput` takes the data in pieces of any size, removes the line that starts
 * with the byte 036, and passes the rest on. From that line it learns the offset and the inode,
 * then counts the file's bytes up to the last complete line.
 */
#include "sources/remote_file_follow.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

struct Read {
  std::string log;
  std::optional<std::string> marker;
  std::optional<RemoteFilePlace> place;
};

// Feeds `pieces` one after another, as channel data comes.
Read read_pieces(const std::vector<std::string>& pieces, std::optional<RemoteFilePlace> known = std::nullopt) {
  FollowedFileOutput output(std::move(known));
  Read read;
  for (const auto& piece : pieces) read.log += output.take(piece, read.marker);
  read.place = output.place();
  return read;
}

TEST(FollowedFileOutput, TheMarkedLineSaysWhereTheFileBeginsAndCountingFollowsTheFilesBytes) {
  // Offset 100, the last bytes kept, inode 7. In the first case below, counting starts at 40 and
  // "ab" with its LF makes 43; the unfinished "cd" is passed on but not counted.
  const RemoteFilePlace before{100, "x\n", 7};
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    std::optional<RemoteFilePlace> known;
    std::string log;
    std::optional<std::string> marker;
    std::optional<RemoteFilePlace> place;
  } cases[] = {
      {"first start, the terminal's CR LF counted as the file's LF", {"\036at 40 7\r\nab\r\ncd"}, {},
       "ab\r\ncd", {}, RemoteFilePlace{43, "ab\n", 7}},
      {"the marked line split over pieces, a CR LF split too", {"\036at 4", "0 7\r", "\nab\r", "\n"}, {},
       "ab\r\n", {}, RemoteFilePlace{43, "ab\n", 7}},
      {"a CR of the file's own before its LF", {"\036at 0 7\r\na\r\r\n"}, {}, "a\r\r\n", {},
       RemoteFilePlace{3, "a\r\n", 7}},
      {"resumed: the kept bytes go on", {"\036same 100 7\r\nyz\r\n"}, before, "yz\r\n", {},
       RemoteFilePlace{103, "x\nyz\n", 7}},
      {"rotated: anew from 0 under another inode", {"\036rotated 0 9\r\nn\r\n"}, before, "n\r\n",
       "file rotated", RemoteFilePlace{2, "n\n", 9}},
      {"truncated", {"\036truncated 0 7\r\n"}, before, "", "file truncated", RemoteFilePlace{0, "", 7}},
      {"a prefix's own words come first and are the log's", {"prefixed\r\n\036at 5 7\r\nz\r\n"}, {},
       "prefixed\r\nz\r\n", {}, RemoteFilePlace{7, "z\n", 7}},
      {"no marked line yet: the known place stays", {"prefixed\r\n"}, before, "prefixed\r\n", {}, before},
      {"a marked line that is not ours: nothing counted", {"\036oops\r\nz\r\n"}, before, "z\r\n", {}, before},
  };
  for (const auto& c : cases) {
    Read read = read_pieces(c.pieces, c.known);
    EXPECT_EQ(read.log, c.log) << c.what;
    EXPECT_EQ(read.marker, c.marker) << c.what;
    EXPECT_EQ(read.place, c.place) << c.what;
  }
}

TEST(FollowedFileOutput, OnlyTheLastSixtyFourBytesAreKept) {
  std::string long_line(100, 'a');
  Read read = read_pieces({"\036at 0 1\n" + long_line + "\n"});
  ASSERT_TRUE(read.place);
  // 100 letters and the LF move the offset from 0 to 101, while the kept bytes stop at 64: 63
  // letters and the LF.
  EXPECT_EQ(read.place->offset, 101u);
  EXPECT_EQ(read.place->last_bytes, std::string(63, 'a') + "\n");
}

}  // namespace
}  // namespace velmora
