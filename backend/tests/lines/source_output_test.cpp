#include "lines/source_output.h"

#include <thread>

#include <gtest/gtest.h>

#include "lines/batch_json.h"
#include "lines/marker_line.h"
#include "lines/support/recording_sink.h"

namespace velmora {
namespace {

using testing::RecordingSink;

std::vector<std::string> numbered(int count, int from = 0) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(std::to_string(from + i));
  return lines;
}

LinesBatch typed(const std::vector<PendingLine>& lines) {
  LinesBatch batch("src-1");
  for (const auto& line : lines) batch.append(line.text, line.mark);
  return batch;
}

TEST(BatchJson, WritesWhatAJsonReaderReadsBack) {
  std::vector<PendingLine> lines = {{"plain", 0}, {"quote \" back \\ slash", 0},
                                    {std::string("ctl \x01\x1f\t\n\r\b\f end"), 0}, {"caf\xC3\xA9 \xE2\x82\xAC", 1}};
  auto parsed = parse_json(lines_batch_json(typed(lines)));
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ((*parsed)["id"], "src-1");
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ((*parsed)["lines"][i], lines[i].text);
  EXPECT_EQ((*parsed)["marks"], Json::parse("[0,0,0,1]"));

  auto status = parse_json(source_status_json("a", "error", "bad \xFF byte"));
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["message"], "bad \xEF\xBF\xBD byte");
}

// The headless protocol's exact bytes: tests and tools outside the program read them.
TEST(BatchJson, KeepsTheProtocolsExactText) {
  EXPECT_EQ(lines_batch_json(typed({{"a", 0}, {"", 0}, {"tab\there", 0}})),
            R"({"id":"src-1","lines":["a","","tab\there"],"marks":null})");
  EXPECT_EQ(lines_batch_json(typed({{"a", 0}, {"rule", 1}})), R"({"id":"src-1","lines":["a","rule"],"marks":[0,1]})");
}

struct SliceCase {
  int lines;
  std::vector<std::size_t> batches;
};

TEST(SourceOutput, FlushSendsSlicesOfAtMostTwentyThousandLines) {
  const SliceCase cases[] = {{20000, {20000}}, {20001, {20000, 1}}, {45000, {20000, 20000, 5000}}, {0, {}}};
  for (const auto& c : cases) {
    auto sink = std::make_shared<RecordingSink>();
    SourceOutput output(sink, "s");
    output.push_lines(numbered(c.lines), 0);
    EXPECT_EQ(output.pending_count(), std::uint64_t(c.lines));
    output.flush_lines();
    EXPECT_EQ(output.pending_count(), 0u);
    std::vector<std::size_t> sizes;
    for (const auto& batch : sink->payloads("src:lines")) {
      sizes.push_back(batch["lines"].size());
      EXPECT_TRUE(batch["marks"].is_null());
    }
    EXPECT_EQ(sizes, c.batches) << c.lines;
    EXPECT_EQ(sink->lines(), numbered(c.lines));
  }
}

struct ByteBoundCase {
  const char* name;
  std::vector<std::size_t> line_bytes;
  std::vector<std::size_t> batches;
};

TEST(SourceOutput, BatchesEndAtTheirByteBoundAsAtTheirLineBound) {
  const ByteBoundCase cases[] = {
      {"lines fill a batch up to the bound", {4, 4, 4, 4, 4}, {2, 2, 1}},
      {"a line of exactly the bound", {10, 10}, {1, 1}},
      {"a line above the bound goes alone", {3, 25, 3, 3}, {1, 1, 2}},
      {"empty lines count as nothing", {0, 0, 10, 0, 0}, {5}},
  };
  const OutputLimits limits{.batch_bytes = 10};
  for (const auto& c : cases) {
    auto sink = std::make_shared<RecordingSink>();
    SourceOutput output(sink, "s", limits);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.line_bytes.size(); ++i) lines.push_back(std::string(c.line_bytes[i], char('a' + i)));
    output.push_lines(lines, 0);
    output.flush_lines();
    std::vector<std::size_t> sizes;
    for (const auto& batch : sink->payloads("src:lines")) sizes.push_back(batch["lines"].size());
    EXPECT_EQ(sizes, c.batches) << c.name;
    EXPECT_EQ(sink->lines(), lines) << c.name;
  }
}

// Long lines from a source faster than its page: every line arrives, in order, in batches that
// each stay under the byte bound, while the page holds deliveries back now and then.
TEST(SourceOutput, LongLinesAllArriveInBoundedBatches) {
  auto sink = std::make_shared<RecordingSink>();
  const OutputLimits limits{.batch_bytes = 40000, .undelivered_bytes = 100000};
  SourceOutput output(sink, "s", limits);
  std::vector<std::string> lines;
  for (int i = 0; i < 80; ++i) lines.push_back(std::to_string(1000 + i) + std::string(9996, 'x'));
  for (int i = 0; i < 80; i += 10) {
    output.push_lines(std::vector<std::string>(lines.begin() + i, lines.begin() + i + 10), 0);
    sink->hold_delivery(i % 20 == 0);
    output.flush_when_room();
  }
  sink->hold_delivery(false);
  while (output.pending_count() > 0) output.flush_when_room();
  EXPECT_EQ(sink->lines(), lines);
  for (const auto& batch : sink->payloads("src:lines")) {
    std::size_t bytes = 0;
    for (const auto& line : batch["lines"]) bytes += line.get<std::string>().size();
    EXPECT_LE(bytes, limits.batch_bytes);
  }
}

// A sink of the desktop kind: takes the batches typed and keeps the last few, as a page still
// running them would.
class TypedSink : public EventSink {
 public:
  void emit_json_event(std::string_view, std::string, Delivered delivered) override {
    if (delivered) delivered();
  }
  void emit_lines(LinesBatch batch, Delivered delivered) override {
    buffers.push_back(batch.text().data());
    texts.push_back(batch.text());
    held.push_back(std::move(batch));
    if (delivered) delivered();
  }
  std::vector<const char*> buffers;
  std::vector<std::string> texts;
  std::vector<LinesBatch> held;
};

TEST(SourceOutput, BatchesReuseTheBuffersOfDeliveredOnes) {
  auto sink = std::make_shared<TypedSink>();
  SourceOutput output(sink, "s");
  // Longer than a string holds in itself, so that each text lives in a buffer of its own.
  const std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
  output.push_lines({a, b}, 0);
  output.flush_lines();
  output.push_lines({c}, 0);
  output.flush_lines();
  EXPECT_NE(sink->buffers[0], sink->buffers[1]) << "the first batch is still held";
  sink->held.clear();
  output.push_lines({b}, 0);
  output.flush_lines();
  ASSERT_EQ(sink->buffers.size(), 3u);
  EXPECT_TRUE(sink->buffers[2] == sink->buffers[0] || sink->buffers[2] == sink->buffers[1])
      << "a dropped batch's memory is used again";
  EXPECT_EQ(sink->texts, (std::vector<std::string>{a + "\n" + b, c, b}));
}

TEST(SourceOutput, MarksListOnlyWhenALineIsMarked) {
  auto sink = std::make_shared<RecordingSink>();
  SourceOutput output(sink, "s");
  output.push_lines(numbered(40), 0);
  output.push_line(marker_line("file rotated"), 1);
  output.push_lines(numbered(59, 40), 0);
  output.flush_lines();
  auto batches = sink->payloads("src:lines");
  ASSERT_EQ(batches.size(), 1u);
  Json expected = Json::array();
  for (int i = 0; i < 100; ++i) expected.push_back(i == 40 ? 1 : 0);
  EXPECT_EQ(batches[0]["marks"], expected);
}

TEST(SourceOutput, StatusFollowsThePendingLines) {
  auto sink = std::make_shared<RecordingSink>();
  SourceOutput output(sink, "s");
  output.emit_status("connecting", "");
  output.push_lines({"a", "b"}, 0);
  output.emit_status("ended", "Stream ended");
  auto events = sink->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "src:status");
  EXPECT_EQ(events[1].name, "src:lines");
  EXPECT_EQ(events[2].payload, Json::parse(R"({"id":"s","state":"ended","message":"Stream ended"})"));
}

TEST(SourceOutput, NothingAfterClose) {
  auto sink = std::make_shared<RecordingSink>();
  SourceOutput output(sink, "s");
  output.push_lines({"before"}, 0);
  output.close();
  output.push_lines({"after"}, 0);
  output.flush_lines();
  output.emit_status("ended", "");
  EXPECT_TRUE(sink->events().empty());
  EXPECT_EQ(output.pending_count(), 0u);
}

TEST(SourceOutput, ProducerAcrossCloseSendsNothingAfterIt) {
  auto sink = std::make_shared<RecordingSink>();
  auto output = std::make_shared<SourceOutput>(sink, "s");
  std::atomic<bool> running{true};
  std::thread producer([&] {
    for (int i = 0; running; ++i) {
      output->push_line(std::to_string(i), 0);
      if (i % 100 == 0) output->flush_lines();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  output->close();
  std::size_t seen = sink->events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  running = false;
  producer.join();
  output->flush_lines();
  EXPECT_EQ(sink->events().size(), seen);
}

TEST(SourceOutput, EveryStatusComesAfterTheLinesPushedBeforeIt) {
  auto sink = std::make_shared<RecordingSink>();
  auto output = std::make_shared<SourceOutput>(sink, "s");
  constexpr int THREADS = 8, PER_THREAD = 3000;
  std::vector<std::thread> producers;
  for (int t = 0; t < THREADS; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < PER_THREAD; ++i) {
        output->push_line(std::to_string(t) + ":" + std::to_string(i), 0);
        if (i % 500 == 499) output->emit_status("streaming", std::to_string(t) + ":" + std::to_string(i));
        if (i % 97 == 0) output->flush_lines();
      }
    });
  }
  for (auto& p : producers) p.join();
  output->flush_lines();
  // Within one thread, line t:i was pushed before status t:i; so it must have arrived before it.
  std::set<std::string> arrived;
  std::vector<int> last(THREADS, -1);
  for (const auto& event : sink->events()) {
    if (event.name == "src:lines") {
      for (const auto& line : event.payload["lines"]) {
        auto text = line.get<std::string>();
        int t = std::stoi(text), i = std::stoi(text.substr(text.find(':') + 1));
        EXPECT_EQ(i, last[t] + 1) << "per-thread order";
        last[t] = i;
        arrived.insert(text);
      }
    } else {
      EXPECT_TRUE(arrived.count(event.payload["message"].get<std::string>())) << event.payload.dump();
    }
  }
  EXPECT_EQ(arrived.size(), std::size_t(THREADS * PER_THREAD));
}

TEST(SourceOutput, FlusherHoldsWhileTooMuchIsUndelivered) {
  auto sink = std::make_shared<RecordingSink>();
  OutputLimits limits;
  limits.undelivered_batches = 1;
  SourceOutput output(sink, "s", limits);
  sink->hold_delivery(true);
  for (int round = 0; round < 4; ++round) {
    output.push_lines(numbered(10), 0);
    output.flush_when_room();
  }
  EXPECT_EQ(sink->payloads("src:lines").size(), 2u) << "holds once more than one batch is undelivered";
  EXPECT_EQ(output.pending_count(), 20u);
  sink->hold_delivery(false);
  output.flush_when_room();
  EXPECT_EQ(sink->lines().size(), 40u);
}

TEST(SourceOutput, ProducersWaitOnPendingBytesAsOnPendingLines) {
  auto sink = std::make_shared<RecordingSink>();
  OutputLimits limits;
  limits.pending_bytes = 1000;
  SourceOutput output(sink, "s", limits);
  output.push_lines({std::string(600, 'x')}, 0);
  EXPECT_FALSE(output.over_pending_limit());
  output.push_line(std::string(600, 'y'), 0);
  EXPECT_EQ(output.pending_bytes(), 1200u);
  EXPECT_TRUE(output.over_pending_limit()) << "two lines, but more bytes than allowed";
  output.flush_lines();
  EXPECT_EQ(output.pending_bytes(), 0u);
  EXPECT_FALSE(output.over_pending_limit());
}

TEST(SourceOutput, AFlushTakesOnlyWhatFitsUnderTheUndeliveredBytes) {
  auto sink = std::make_shared<RecordingSink>();
  OutputLimits limits;
  limits.undelivered_bytes = 10000;
  limits.undelivered_batches = 100;
  SourceOutput output(sink, "s", limits);
  sink->hold_delivery(true);
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back(std::string(999, 'a') + char('a' + i % 26));
  output.push_lines(lines, 0);
  output.flush_when_room();
  EXPECT_EQ(sink->lines().size(), 10u) << "ten lines of 1000 bytes fill the 10,000";
  EXPECT_EQ(output.pending_count(), 20u);
  EXPECT_EQ(output.pending_bytes(), 20000u);
  output.flush_when_room();
  EXPECT_EQ(sink->lines().size(), 10u) << "nothing more while they are undelivered";
  sink->hold_delivery(false);
  output.flush_when_room();
  output.flush_when_room();
  EXPECT_EQ(sink->lines(), lines) << "the rest, in order";

  output.push_line(std::string(50000, 'z'), 0);
  output.flush_when_room();
  EXPECT_EQ(sink->lines().size(), 31u) << "a line above the cap still goes, alone";
}

TEST(SourceOutput, BlockingBackPressureWaitEndsOnStop) {
  auto sink = std::make_shared<RecordingSink>();
  OutputLimits limits;
  limits.pending_lines = 5;
  SourceOutput output(sink, "s", limits);
  output.push_lines(numbered(6), 0);
  ASSERT_TRUE(output.over_pending_limit());
  std::atomic<bool> stop{false};
  std::thread waiter([&] { wait_for_room(output, stop, std::chrono::milliseconds(1)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  waiter.join();
  output.flush_lines();
  EXPECT_FALSE(output.over_pending_limit());
}

TEST(SourceOutput, FlusherSendsEachTickAndEndsWithItsOutput) {
  asio::io_context io;
  auto sink = std::make_shared<RecordingSink>();
  auto output = std::make_shared<SourceOutput>(sink, "s");
  bool ended = false;
  asio::co_spawn(io, run_flusher(output, std::chrono::milliseconds(1)), [&](std::exception_ptr) { ended = true; });
  output->push_lines({"a"}, 0);
  // Polled rather than timed: a loaded machine can be late for any one tick.
  for (int i = 0; i < 400 && sink->payloads("src:lines").empty(); ++i) io.run_for(std::chrono::milliseconds(5));
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink->payloads("src:lines").size(), 1u) << "idle ticks send nothing";
  output.reset();
  for (int i = 0; i < 400 && !ended; ++i) io.run_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace velmora
