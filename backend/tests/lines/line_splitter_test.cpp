/*
 * Checks how a byte stream is cut into lines, whatever pieces it arrives in. Complete lines come
 * out of split_chunk, while an unfinished one waits in the splitter until more bytes or
 * finish_lines complete it. The cases cover line ends split between pieces, forced cuts of
 * overlong lines, and the decoding and escape stripping of each line.
 */
#include "lines/line_splitter.h"

#include <random>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

// Feeds the pieces, then finishes; answers every line in order.
Lines split_all(const std::vector<std::string>& pieces, bool strip_ansi = true) {
  LineSplitter splitter(strip_ansi);
  Lines lines;
  for (const auto& piece : pieces) splitter.split_chunk(piece, lines);
  for (auto& line : splitter.finish_lines()) lines.push_back(line);
  return lines;
}

struct SplitCase {
  const char* name;
  std::vector<std::string> pieces;
  Lines expected;
};

TEST(LineSplitter, SplitsAtLfCrLfAndLoneCr) {
  // A CR at the end of a piece may be half of a CR LF, so it must wait for the next byte. In
  // "a\r", "\rb" the second CR shows that the first stood alone, which gives "a", "" and "b".
  const SplitCase cases[] = {
      {"lf", {"a\nb\n"}, {"a", "b"}},
      {"cr lf across pieces", {"a\r", "\nb"}, {"a", "b"}},
      {"lone cr", {"a\rb"}, {"a", "b"}},
      {"two empty lines", {"\n\n"}, {"", ""}},
      {"cr at end of stream", {"a\r"}, {"a"}},
      {"only a cr", {"\r"}, {}},
      {"crlf inside a piece", {"x\r\ny\r\n"}, {"x", "y"}},
      {"cr then cr", {"a\r", "\rb"}, {"a", "", "b"}},
      {"line across three pieces", {"ab", "cd", "e\nf"}, {"abcde", "f"}},
      {"empty pieces", {"", "a", "", "\n", ""}, {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_all(c.pieces), c.expected) << c.name;
}

TEST(LineSplitter, KeepsTheUnfinishedLineUntilMoreArrives) {
  LineSplitter splitter(true);
  EXPECT_EQ(splitter.split_chunk("a\r"), Lines{});
  EXPECT_EQ(splitter.split_chunk("\nb"), Lines{"a"});
  EXPECT_EQ(splitter.finish_lines(), Lines{"b"});
  EXPECT_EQ(splitter.finish_lines(), Lines{});
}

TEST(LineSplitter, SameLinesForAnyChunking) {
  std::mt19937 random(7);
  // The multi-byte entries matter most here: small pieces cut inside the two-byte character, the
  // CR LF and the escape sequence.
  const std::string alphabet[] = {"a", "b", "\n", "\r", "\r\n", "\xC3\xA9", "\xFF", "\x1b[31m", " "};
  for (int round = 0; round < 200; ++round) {
    std::string input;
    int pieces = random() % 60;
    for (int i = 0; i < pieces; ++i) input += alphabet[random() % std::size(alphabet)];
    Lines whole = split_all({input});
    // Size 0 stands for random pieces of 1 to 9 bytes. 65536 exceeds the longest input, 59 entries
    // of at most 5 bytes, so it gives one piece.
    for (std::size_t size : {std::size_t(1), std::size_t(7), std::size_t(65536), std::size_t(0)}) {
      std::vector<std::string> chunks;
      for (std::size_t at = 0; at < input.size();) {
        std::size_t n = size ? size : 1 + random() % 9;
        chunks.push_back(input.substr(at, n));
        at += n;
      }
      ASSERT_EQ(split_all(chunks), whole) << "piece size " << size << " input " << input;
    }
  }
}

TEST(LineSplitter, CutsAnOverlongLineByForce) {
  const std::string limit(LineSplitter::kDefaultCarryLimit, 'x');
  LineSplitter splitter(true);
  EXPECT_TRUE(splitter.split_chunk(limit).empty()) << "exactly the limit stays in the carry";
  // One byte past the limit forces the cut, and that byte leaves with the line, so nothing remains
  // for finish_lines.
  auto cut = splitter.split_chunk("y");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].size(), limit.size() + 1);
  EXPECT_EQ(splitter.finish_lines(), Lines{});
}

TEST(LineSplitter, ForcedCutFallsOnACharacterBoundary) {
  // 1 MiB of 'x' then the first two bytes of a three-byte character: the cut leaves them to the
  // next line, which the rest of the character completes.
  LineSplitter splitter(true, 8);
  // Seven 'x' and two bytes make 9, over the limit of 8, but the cut steps back to 7.
  auto lines = splitter.split_chunk("xxxxxxx\xE2\x82");
  ASSERT_EQ(lines, Lines{"xxxxxxx"});
  splitter.split_chunk("\xAC\n", lines);
  EXPECT_EQ(lines, (Lines{"xxxxxxx", "\xE2\x82\xAC"}));
}

TEST(LineSplitter, ForcedCutKeepsCrLfTogether) {
  LineSplitter splitter(true, 8);
  // The CR after the nine 'x' belongs to the cut line, so the LF that opens the next piece must
  // not end another, empty line.
  auto lines = splitter.split_chunk("xxxxxxxxx\r");
  ASSERT_EQ(lines, Lines{"xxxxxxxxx"});
  splitter.split_chunk("\nnext\n", lines);
  EXPECT_EQ(lines, (Lines{"xxxxxxxxx", "next"})) << "no empty line between the cut and the LF";
}

TEST(LineSplitter, LongLineInSmallPiecesComesOutWhole) {
  // A megabyte in 64-byte pieces: the carry is never rescanned, so this stays fast.
  LineSplitter splitter(true);
  std::string piece(64, 'z');
  Lines lines;
  for (int i = 0; i < 16000; ++i) splitter.split_chunk(piece, lines);
  splitter.split_chunk("\n", lines);
  // One line is right only while the 1,024,000 bytes pushed do not pass the default carry limit.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 64u * 16000);
}

TEST(LineSplitter, DecodesAndStripsEachLine) {
  EXPECT_EQ(split_all({"\x1b[31mERROR\x1b[0m x\n\xFF\n"}), (Lines{"ERROR x", "\xEF\xBF\xBD"}));
  EXPECT_EQ(split_all({"\x1b[31mERROR\n"}, false), Lines{"\x1b[31mERROR"});
}

}  // namespace
}  // namespace velmora
