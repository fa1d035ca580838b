/*
 * Follows a batch of lines from the pool through lines_event into the GVariant arguments meant for
 * the page. A batch whose joined text can carry it stays typed and hands over its buffer without a
 * copy; otherwise it becomes JSON. dispatch_arguments takes the batch out of the event, and
 * pool->kept() shows that it comes back once the arguments are released.
 */
#include "shell/dispatch_arguments.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lines/batch_json.h"

namespace velmora {
namespace {

// `marks` may be shorter than `lines`: a line without an entry is plain.
LinesBatch batch_of(const std::shared_ptr<BatchPool>& pool, const std::vector<std::string>& lines,
                    const std::vector<int>& marks = {}, std::string id = "src-1") {
  LinesBatch batch = pool->batch(std::move(id));
  for (std::size_t i = 0; i < lines.size(); ++i) batch.append(lines[i], i < marks.size() && marks[i] ? LineMark::marker : LineMark::plain);
  return batch;
}

// The lookup returns a reference of its own, so the text is copied out before that is released. A
// missing key and a value of another type both give "<missing>".
std::string text_of(GVariant* arguments, const char* key) {
  GVariant* value = g_variant_lookup_value(arguments, key, G_VARIANT_TYPE_STRING);
  if (!value) return "<missing>";
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

// Gives -1 for a missing key or another type, a value that no count can have.
double number_of(GVariant* arguments, const char* key) {
  GVariant* value = g_variant_lookup_value(arguments, key, G_VARIANT_TYPE_DOUBLE);
  if (!value) return -1;
  double number = g_variant_get_double(value);
  g_variant_unref(value);
  return number;
}

TEST(LinesEventTest, ABatchGoesTypedWhenItsJoinedTextCarriesIt) {
  auto pool = std::make_shared<BatchPool>(2, 1 << 20);
  QueuedEvent typed = lines_event(batch_of(pool, {"a", "b"}), {});
  EXPECT_EQ(typed.name, "src:lines");
  ASSERT_TRUE(typed.lines);
  EXPECT_TRUE(typed.payload_json.empty());

  // Lines are joined by LF, so a line that holds one would arrive as two, and a GVariant string
  // cannot hold a NUL. Both go as JSON instead.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"a line feed in a line", {"a", "b\nc"}},
      {"a NUL in a line", {std::string("a\0b", 3)}},
  };
  for (const auto& [name, lines] : cases) {
    QueuedEvent event = lines_event(batch_of(pool, lines), {});
    EXPECT_FALSE(event.lines) << name;
    EXPECT_EQ(event.payload_json, lines_batch_json(batch_of(pool, lines))) << name;
  }
}

TEST(DispatchArgumentsTest, ABatchCrossesAsItsOwnJoinedTextNotACopy) {
  auto pool = std::make_shared<BatchPool>(2, 1 << 20);
  QueuedEvent event = lines_event(batch_of(pool, {"first é", "", "---- rule ----"}, {0, 0, 1}), {});
  // Noted before dispatch_arguments takes the batch, so that the addresses can be compared
  // afterwards.
  const char* buffer = event.lines->text().data();
  // A new GVariant has a floating reference; sinking it gives the test one that it owns and must
  // release.
  GVariant* arguments = g_variant_ref_sink(dispatch_arguments(event));
  EXPECT_FALSE(event.lines) << "taken over";
  EXPECT_EQ(text_of(arguments, "id"), "src-1");
  EXPECT_EQ(number_of(arguments, "count"), 3);
  EXPECT_EQ(text_of(arguments, "marks"), "001");
  EXPECT_EQ(text_of(arguments, "wideAt"), "");
  GVariant* text = g_variant_lookup_value(arguments, "text", G_VARIANT_TYPE_STRING);
  ASSERT_TRUE(text);
  EXPECT_EQ(g_variant_get_string(text, nullptr), buffer) << "the batch's own memory";
  EXPECT_STREQ(g_variant_get_string(text, nullptr), "first é\n\n---- rule ----");
  g_variant_unref(text);
  // The arguments still hold the batch's memory, so nothing is back in the pool yet.
  EXPECT_EQ(pool->kept(), 0u);
  g_variant_unref(arguments);
  EXPECT_EQ(pool->kept(), 1u) << "released with the arguments, back for the next batch";
}

// Lines with characters above U+00FF cross apart, so that the page keeps the others at one byte
// per character: their places in the text empty, they joined by LF, and their indices.
TEST(DispatchArgumentsTest, WideLinesCrossApartFromTheOthers) {
  auto pool = std::make_shared<BatchPool>(2, 1 << 20);
  struct Case {
    std::vector<std::string> lines;
    std::string text, wide, at;
  };
  const std::vector<Case> cases = {
      {{"a", "──── rule ────", "b é", "c"}, "a\n\nb é\nc", "──── rule ────", "1"},
      {{"── x", "── y", "z", ""}, "\n\nz\n", "── x\n── y", "0,1"},
      {{"", "😀"}, "\n", "😀", "1"},
      {{"ÿ only Latin-1 é", "x"}, "ÿ only Latin-1 é\nx", "", ""},
  };
  for (const auto& c : cases) {
    QueuedEvent event = lines_event(batch_of(pool, c.lines), {});
    GVariant* arguments = g_variant_ref_sink(dispatch_arguments(event));
    EXPECT_EQ(text_of(arguments, "text"), c.text) << c.lines[0];
    EXPECT_EQ(text_of(arguments, "wide"), c.wide) << c.lines[0];
    EXPECT_EQ(text_of(arguments, "wideAt"), c.at) << c.lines[0];
    EXPECT_EQ(number_of(arguments, "count"), double(c.lines.size())) << c.lines[0];
    g_variant_unref(arguments);
  }
  // Each turn gives its batch back before the next one takes it, so the four cases end with one
  // kept batch.
  EXPECT_EQ(pool->kept(), 1u) << "a batch with wide lines goes back to its pool too";
}

TEST(DispatchArgumentsTest, AJsonEventCrossesAsNameAndPayload) {
  QueuedEvent event{"src:status", R"({"id":"s","state":"ended","message":""})", std::nullopt, {}};
  GVariant* arguments = g_variant_ref_sink(dispatch_arguments(event));
  EXPECT_EQ(text_of(arguments, "name"), "src:status");
  EXPECT_EQ(text_of(arguments, "payload"), event.payload_json);
  // The JSON form has no `text` key, so the two forms differ by their keys.
  EXPECT_EQ(text_of(arguments, "text"), "<missing>");
  g_variant_unref(arguments);
}

}  // namespace
}  // namespace velmora
