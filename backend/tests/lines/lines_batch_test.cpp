/*
 * Checks that a LinesBatch keeps its lines as one joined text and can still give back each line,
 * its mark and the byte count. A batch also has to tell when the joined text would be ambiguous,
 * which joinable answers. The last tests follow the buffers of dropped batches back into a
 * BatchPool and out again, within the pool's bounds on count and size.
 */
#include "lines/lines_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

LinesBatch batch_of(const std::vector<std::string>& lines, const std::vector<int>& marks = {}, std::string id = "src-1") {
  LinesBatch batch(std::move(id));
  // The marks may be fewer than the lines: the index check makes each line without an entry plain.
  for (std::size_t i = 0; i < lines.size(); ++i) batch.append(lines[i], i < marks.size() && marks[i] ? LineMark::marker : LineMark::plain);
  return batch;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  // The line feed goes between lines, so three empty lines give two line feeds, while no lines and
  // one empty line both give an empty text.
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "\n" : "") + texts[i];
  return out;
}

TEST(LinesBatchTest, HoldsTheLinesJoinedWithTheirEndsAndMarks) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<int> marks;
  };
  const std::vector<Case> cases = {
      {"plain lines", {"2026-11-05 INFO started", "second", ""}, {}},
      {"escapes stay as they are", {"quote \" backslash \\", "tab\there\r\b\f", std::string("bell\x07") + "esc\x1b[0m"}, {}},
      {"UTF-8 as it is", {"grüße → 日本語 😀", "\xEF\xBF\xBD"}, {}},
      {"a marker line", {"a", "──── file rotated (08:00:00 UTC) ────", "b"}, {0, 1, 0}},
      {"a marked first line", {"──── rule ────", "x"}, {1, 0}},
      {"empty lines only", {"", "", ""}, {}},
      {"one empty line", {""}, {}},
  };
  for (const auto& c : cases) {
    LinesBatch batch = batch_of(c.lines, c.marks);
    EXPECT_EQ(batch.size(), c.lines.size()) << c.name;
    EXPECT_EQ(batch.text(), joined(c.lines)) << c.name;
    // Counts the lines' own bytes without the line feeds between them, so three empty lines are 0
    // bytes although their text has two.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(batch.line(i), c.lines[i]) << c.name << " line " << i;
      bytes += c.lines[i].size();
    }
    EXPECT_EQ(batch.text_bytes(), bytes) << c.name;
    // Once a line is marked, the batch holds one digit per line, such as "010" for a marker
    // between two plain lines. With no marked line the string is empty, not zeros.
    std::string marks;
    for (int m : c.marks) marks += m ? '1' : '0';
    EXPECT_EQ(batch.marks(), marks) << c.name;
    EXPECT_EQ(batch.marked(), !marks.empty()) << c.name;
    EXPECT_TRUE(batch.joinable()) << c.name;
  }
}

// Whatever the joined text could not carry exactly goes to the page as JSON instead.
TEST(LinesBatchTest, TellsWhatTheJoinedTextCannotCarry) {
  const std::vector<std::pair<const char*, LinesBatch>> cases = [] {
    std::vector<std::pair<const char*, LinesBatch>> out;
    out.emplace_back("a line feed in a line", batch_of({"a", "b\nc"}));
    // The explicit length keeps the NUL and what follows it; built from the literal alone, the
    // string would end at "a".
    out.emplace_back("a NUL in a line", batch_of({std::string("a\0b", 3), "c"}));
    out.emplace_back("a NUL in the id", batch_of({"a"}, {}, std::string("s\0t", 3)));
    // An empty batch joins to the same text as a batch of one empty line, so the text alone could
    // not tell them apart.
    out.emplace_back("no lines", batch_of({}));
    return out;
  }();
  for (const auto& [name, batch] : cases) EXPECT_FALSE(batch.joinable()) << name;
  EXPECT_EQ(cases[0].second.line(1), "b\nc") << "the line itself is kept whole";
}

TEST(LinesBatchTest, ThePoolHandsOutTheBuffersOfDroppedBatches) {
  auto pool = std::make_shared<BatchPool>(2, 1000);
  const char* first_buffer = nullptr;
  {
    LinesBatch batch = pool->batch("s");
    batch.append(std::string(500, 'a'), LineMark::plain);
    batch.append("rule", LineMark::marker);
    // Taken after the last append, because an append that grows the text may move it to other
    // memory.
    first_buffer = batch.text().data();
    EXPECT_EQ(pool->kept(), 0u);
  }
  EXPECT_EQ(pool->kept(), 1u);
  LinesBatch again = pool->batch("t");
  EXPECT_EQ(again.id(), "t");
  EXPECT_TRUE(again.empty()) << "nothing of the old batch is left";
  EXPECT_FALSE(again.marked());
  again.append("b", LineMark::plain);
  EXPECT_EQ(again.text().data(), first_buffer) << "the same memory again";
  EXPECT_EQ(again.text(), "b");

  // Moving a batch moves its buffers: they go back once, when the last holder drops them.
  { LinesBatch moved = std::move(again); }
  // A count of 2 here would mean that the moved-from batch had given back a buffer as well.
  EXPECT_EQ(pool->kept(), 1u);
}

TEST(LinesBatchTest, ThePoolKeepsAFewBuffersOfBoundedSize) {
  auto pool = std::make_shared<BatchPool>(2, 1000);
  {
    std::vector<LinesBatch> batches;
    // All four batches live at once, so none can reuse another's buffer and four come back
    // together when the vector goes.
    for (int i = 0; i < 4; ++i) batches.push_back(pool->batch("s"));
    batches[0].append(std::string(5000, 'x'), LineMark::plain);
  }
  EXPECT_EQ(pool->kept(), 2u) << "two kept of four; the one of a long line freed, not kept";
  LinesBatch batch = pool->batch("s");
  EXPECT_LE(batch.text().capacity(), 1000u);
}

}  // namespace
}  // namespace velmora
