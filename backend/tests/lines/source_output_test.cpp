/*
 * Checks the path of a source's lines from push to sink. Producers push into a pending store,
 * flush_when_room cuts what is pending into batches bounded by lines and bytes, and the sink's
 * Delivered callbacks make room for more. A status first sends the lines pending before it, and
 * close drops what has not been sent. The sinks below record events, hold typed batches, respond
 * slowly or block, so that order, buffer reuse, back pressure and closing can each be seen. The
 * first tests cover the JSON text of batches and statuses.
 */
#include "lines/source_output.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/support/event_bound.h"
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
  // The marker in the last line makes the writer list marks for the whole batch, 0 for each plain
  // line before it.
  std::vector<PendingLine> lines = {{"plain", LineMark::plain}, {"quote \" back \\ slash", LineMark::plain},
                                    {std::string("ctl \x01\x1f\t\n\r\b\f end"), LineMark::plain}, {"caf\xC3\xA9 \xE2\x82\xAC", LineMark::marker}};
  auto parsed = parse_json(lines_batch_json(typed(lines)));
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ((*parsed)["id"], "src-1");
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ((*parsed)["lines"][i], lines[i].text);
  EXPECT_EQ((*parsed)["marks"], Json::parse("[0,0,0,1]"));

  // A lone 0xFF is not valid UTF-8, so the writer has to put U+FFFD in its place for the text to
  // parse.
  auto status = parse_json(source_status_json("a", "error", "bad \xFF byte"));
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["message"], "bad \xEF\xBF\xBD byte");
}

// The headless protocol's exact bytes: tests and tools outside the program read them.
TEST(BatchJson, KeepsTheProtocolsExactText) {
  // Without a marked line, marks is null rather than a list of zeros. The tab leaves as a
  // backslash and a "t", which the raw string shows as two characters.
  EXPECT_EQ(lines_batch_json(typed({{"a", LineMark::plain}, {"", LineMark::plain}, {"tab\there", LineMark::plain}})),
            R"({"id":"src-1","lines":["a","","tab\there"],"marks":null})");
  EXPECT_EQ(lines_batch_json(typed({{"a", LineMark::plain}, {"rule", LineMark::marker}})), R"({"id":"src-1","lines":["a","rule"],"marks":[0,1]})");
}

struct SliceCase {
  int lines;
  std::vector<std::size_t> batches;
};

TEST(SourceOutput, FlushSendsSlicesOfAtMostTwentyThousandLines) {
  // 45000 lines leave as 20000, 20000 and 5000. With 0 lines no event is sent at all, not an empty
  // batch.
  const SliceCase cases[] = {{20000, {20000}}, {20001, {20000, 1}}, {45000, {20000, 20000, 5000}}, {0, {}}};
  for (const auto& c : cases) {
    auto sink = std::make_shared<RecordingSink>();
    SourceOutput output(sink, "s");
    output.push_lines(numbered(c.lines), LineMark::plain);
    EXPECT_EQ(output.pending_count(), std::uint64_t(c.lines));
    output.flush_when_room();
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
  // With a bound of 10, two lines of 4 bytes make 8 and a third would make 12, so it opens the
  // next batch. The line of 25 can never fit and goes alone. The last case has exactly 10 bytes in
  // five lines, which shows that the line feeds between them are not counted.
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
    // Each line repeats a letter of its own, so a line lost or out of order shows in the
    // comparison below.
    for (std::size_t i = 0; i < c.line_bytes.size(); ++i) lines.push_back(std::string(c.line_bytes[i], char('a' + i)));
    output.push_lines(lines, LineMark::plain);
    output.flush_when_room();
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
  // Four digits and 9996 'x' make 10,000 bytes a line: four lines fill a batch, and ten fill the
  // undelivered bound.
  for (int i = 0; i < 80; ++i) lines.push_back(std::to_string(1000 + i) + std::string(9996, 'x'));
  for (int i = 0; i < 80; i += 10) {
    output.push_lines(std::vector<std::string>(lines.begin() + i, lines.begin() + i + 10), LineMark::plain);
    // Holds delivery in the rounds at 0, 20, 40 and 60; the rounds between them release the held
    // callbacks before they flush.
    sink->hold_delivery(i % 20 == 0);
    output.flush_when_room();
  }
  // Must come before the loop: with delivery still held, the flushes could stop sending and the
  // pending count would never reach 0.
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
  // Reports delivery at once but keeps the batch, so its buffer stays in use until the test clears
  // held.
  void emit_lines(LinesBatch batch, Delivered delivered) override {
    buffers.push_back(batch.text().data());
    texts.push_back(batch.text());
    // The batch is moved last, since the two lines above still read its text.
    held.push_back(std::move(batch));
    if (delivered) delivered();
  }
  // Addresses for comparison only: the memory behind them may have been reused or freed since.
  std::vector<const char*> buffers;
  std::vector<std::string> texts;
  std::vector<LinesBatch> held;
};

TEST(SourceOutput, BatchesReuseTheBuffersOfDeliveredOnes) {
  auto sink = std::make_shared<TypedSink>();
  SourceOutput output(sink, "s");
  // Longer than a string holds in itself, so that each text lives in a buffer of its own.
  const std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
  output.push_lines({a, b}, LineMark::plain);
  output.flush_when_room();
  output.push_lines({c}, LineMark::plain);
  output.flush_when_room();
  EXPECT_NE(sink->buffers[0], sink->buffers[1]) << "the first batch is still held";
  // Destroying the held batches gives their buffers back. Either may be handed out next, so the
  // check below accepts both.
  sink->held.clear();
  output.push_lines({b}, LineMark::plain);
  output.flush_when_room();
  ASSERT_EQ(sink->buffers.size(), 3u);
  EXPECT_TRUE(sink->buffers[2] == sink->buffers[0] || sink->buffers[2] == sink->buffers[1])
      << "a dropped batch's memory is used again";
  EXPECT_EQ(sink->texts, (std::vector<std::string>{a + "\n" + b, c, b}));
}

TEST(SourceOutput, MarksListOnlyWhenALineIsMarked) {
  auto sink = std::make_shared<RecordingSink>();
  SourceOutput output(sink, "s");
  output.push_lines(numbered(40), LineMark::plain);
  // The marker follows 40 plain lines, so it has index 40 in a batch of 40 + 1 + 59 = 100 lines.
  output.push_line(marker_line("file rotated"), LineMark::marker);
  output.push_lines(numbered(59, 40), LineMark::plain);
  output.flush_when_room();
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
  output.push_lines({"a", "b"}, LineMark::plain);
  // No flush comes before this: emit_status itself sends "a" and "b" first, so that the page does
  // not see the end before the last lines.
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
  output.push_lines({"before"}, LineMark::plain);
  // Close discards "before", which was pushed but never flushed, and later pushes are not stored
  // either.
  output.close();
  output.push_lines({"after"}, LineMark::plain);
  output.flush_when_room();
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
      output->push_line(std::to_string(i), LineMark::plain);
      if (i % 100 == 0) output->flush_when_room();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  output->close();
  // The count is taken once close has returned. The producer keeps pushing and flushing for
  // another 20 ms, and a single late event would change the count.
  std::size_t seen = sink->events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  running = false;
  producer.join();
  output->flush_when_room();
  EXPECT_EQ(sink->events().size(), seen);
}

struct ProducerPlan {
  int threads;
  int per_thread;
  int status_every;  // thread t emits status "t:i" after pushing its line "t:i"
  int flush_every;
};

// Runs producers on threads of their own, each pushing lines "t:0", "t:1", ..., emitting statuses
// and flushing as planned; then checks that each thread's lines arrived in order, every status
// after the lines its thread pushed before it, and every line.
void expect_order_under_concurrency(const std::shared_ptr<testing::RecordingSink>& sink,
                                    const std::shared_ptr<SourceOutput>& output, const ProducerPlan& plan) {
  std::vector<std::thread> producers;
  for (int t = 0; t < plan.threads; ++t) {
    // The index t is copied because the loop changes it while the threads run. What is captured by
    // reference outlives the join below.
    producers.emplace_back([&, t] {
      for (int i = 0; i < plan.per_thread; ++i) {
        std::string tag = std::to_string(t) + ":" + std::to_string(i);
        output->push_line(tag, LineMark::plain);
        if (i % plan.status_every == plan.status_every - 1) output->emit_status("streaming", tag);
        if (i % plan.flush_every == 0) output->flush_when_room();
      }
    });
  }
  for (auto& p : producers) p.join();
  // Sends what was pushed after the last flush or status, so that the check for every line can
  // hold.
  output->flush_when_room();
  // std::stoi stops at the colon, so "3:17" gives 3 from the whole tag and 17 from the part after
  // it.
  auto thread_and_index = [](const std::string& tag) {
    return std::pair{std::stoi(tag), std::stoi(tag.substr(tag.find(':') + 1))};
  };
  std::vector<int> last(plan.threads, -1);
  for (const auto& event : sink->events()) {
    if (event.name == "src:lines") {
      for (const auto& line : event.payload["lines"]) {
        auto [t, i] = thread_and_index(line.get<std::string>());
        // A failed ASSERT returns from the enclosing function, which therefore has to be void, and
        // the caller goes on after it.
        ASSERT_EQ(i, last[t] + 1) << "per-thread order";
        last[t] = i;
      }
    } else {
      auto [t, i] = thread_and_index(event.payload["message"].get<std::string>());
      ASSERT_GE(last[t], i) << "a status comes after the lines pushed before it: " << event.payload.dump();
    }
  }
  EXPECT_EQ(last, std::vector<int>(plan.threads, plan.per_thread - 1)) << "every line arrived";
}

TEST(SourceOutput, EveryStatusComesAfterTheLinesPushedBeforeIt) {
  auto sink = std::make_shared<RecordingSink>();
  expect_order_under_concurrency(sink, std::make_shared<SourceOutput>(sink, "s"),
                                 {.threads = 8, .per_thread = 3000, .status_every = 500, .flush_every = 97});
}

// A sink that is slow to take each event and notes when two calls are inside it at once: the
// output hands it one event at a time, in order, though no lock of the output is held meanwhile.
class SlowSink : public testing::RecordingSink {
 public:
  void emit_json_event(std::string_view name, std::string payload, Delivered delivered) override {
    // fetch_add returns the count before this call, so anything but 0 means that another call is
    // still inside.
    if (inside_.fetch_add(1) != 0) overlapped_ = true;
    // Giving up the processor over and over keeps the call open long enough for another thread to
    // enter, if the output let it.
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    RecordingSink::emit_json_event(name, std::move(payload), std::move(delivered));
    inside_.fetch_sub(1);
  }
  bool overlapped() const { return overlapped_; }

 private:
  // Atomics rather than a mutex: a lock held through the call would keep a second one out and hide
  // the overlap this class looks for.
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
};

TEST(SourceOutput, ConcurrentFlushesAndStatusesReachASlowSinkInOrder) {
  auto sink = std::make_shared<SlowSink>();
  // Small batches: many sink calls, each slow, from flushes on every thread at once.
  auto output = std::make_shared<SourceOutput>(sink, "s", OutputLimits{.batch_lines = 7});
  expect_order_under_concurrency(sink, output, {.threads = 4, .per_thread = 2000, .status_every = 200, .flush_every = 13});
  EXPECT_FALSE(sink->overlapped()) << "one event at a time";
}

// A sink whose first call blocks until the test lets it go, as a headless host's write to a slow
// reader does.
class BlockingSink : public testing::RecordingSink {
 public:
  void emit_json_event(std::string_view name, std::string payload, Delivered delivered) override {
    std::unique_lock lock(gate_);
    // Later calls skip the gate and are recorded directly, so one release is enough for the whole
    // test.
    if (calls_++ == 0) {
      entered_ = true;
      gate_changed_.notify_all();
      // The wait gives up the lock while it blocks, so the test thread can still enter
      // wait_entered, release and first_returned.
      gate_changed_.wait(lock, [&] { return released_; });
      first_returned_ = true;
    }
    lock.unlock();
    RecordingSink::emit_json_event(name, std::move(payload), std::move(delivered));
  }
  void wait_entered() {
    std::unique_lock lock(gate_);
    // The flag is tested before any waiting, so a sink that entered earlier is not missed. The
    // time limit turns a hang into a failure.
    ASSERT_TRUE(gate_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; }));
  }
  void release() {
    std::lock_guard lock(gate_);
    released_ = true;
    gate_changed_.notify_all();
  }
  bool first_returned() {
    std::lock_guard lock(gate_);
    return first_returned_;
  }

 private:
  // Guards the four fields after the condition variable. Both the sink's thread and the test wait
  // on that one variable, for different flags, hence notify_all.
  std::mutex gate_;
  std::condition_variable gate_changed_;
  int calls_ = 0;
  bool entered_ = false, released_ = false, first_returned_ = false;
};

// While one event is in a blocked sink, producers still push, a status waits for its turn, and a
// close waits for the blocked call: once it returns, the waiting status is dropped, not sent.
TEST(SourceOutput, CloseDuringABlockedSinkDropsWhatWaitsForItsTurn) {
  auto sink = std::make_shared<BlockingSink>();
  auto output = std::make_shared<SourceOutput>(sink, "s");
  output->push_lines({"first"}, LineMark::plain);
  std::thread flusher([&] { output->flush_when_room(); });
  // Without this wait, "second" could be pushed before the flusher takes its lines, and both would
  // leave in one batch.
  sink->wait_entered();
  output->push_lines({"second"}, LineMark::plain);
  EXPECT_EQ(output->pending_count(), 1u) << "a push does not wait for the sink";
  std::thread status([&] { output->emit_status("ended", ""); });
  // The status has taken "second" (and its turn) once nothing is pending.
  ASSERT_TRUE(testing::eventually([&] { return output->pending_count() == 0; }));
  std::atomic<bool> sink_returned_before_close{false};
  std::thread closer([&] {
    output->close();
    // Read right after close returns: false would mean that close came back while the first call
    // was still blocked.
    sink_returned_before_close = sink->first_returned();
  });
  // Closed is set when the close takes its turn, before it waits.
  EXPECT_TRUE(testing::eventually([&] { return output->closed(); }));
  // Released only after closed() is true, so the waiting status finds the output closed when its
  // turn comes.
  sink->release();
  for (auto* t : {&flusher, &status, &closer}) t->join();
  EXPECT_TRUE(sink_returned_before_close) << "close waits for the call in the sink";
  // "second" had already left the pending lines with the status, yet it is dropped along with it.
  EXPECT_EQ(sink->lines(), std::vector<std::string>{"first"});
  EXPECT_TRUE(sink->payloads("src:status").empty()) << "nothing of a closed output after its close";
}

TEST(SourceOutput, FlusherHoldsWhileTooMuchIsUndelivered) {
  auto sink = std::make_shared<RecordingSink>();
  OutputLimits limits;
  limits.undelivered_batches = 1;
  SourceOutput output(sink, "s", limits);
  sink->hold_delivery(true);
  // The first two rounds send, with 0 and then 1 batch undelivered. From the third round 2 are
  // undelivered, over the limit of 1, so the 20 lines of the last two rounds stay pending.
  for (int round = 0; round < 4; ++round) {
    output.push_lines(numbered(10), LineMark::plain);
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
  output.push_lines({std::string(600, 'x')}, LineMark::plain);
  EXPECT_FALSE(output.over_pending_limit());
  // 600 bytes are under the limit of 1000, and the second line brings them to 1200.
  output.push_line(std::string(600, 'y'), LineMark::plain);
  EXPECT_EQ(output.pending_bytes(), 1200u);
  EXPECT_TRUE(output.over_pending_limit()) << "two lines, but more bytes than allowed";
  output.flush_when_room();
  EXPECT_EQ(output.pending_bytes(), 0u);
  EXPECT_FALSE(output.over_pending_limit());
}

TEST(SourceOutput, AFlushTakesOnlyWhatFitsUnderTheUndeliveredBytes) {
  auto sink = std::make_shared<RecordingSink>();
  OutputLimits limits;
  limits.undelivered_bytes = 10000;
  // Set high enough that the byte bound, not the number of batches, stops the flush.
  limits.undelivered_batches = 100;
  SourceOutput output(sink, "s", limits);
  sink->hold_delivery(true);
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back(std::string(999, 'a') + char('a' + i % 26));
  output.push_lines(lines, LineMark::plain);
  output.flush_when_room();
  EXPECT_EQ(sink->lines().size(), 10u) << "ten lines of 1000 bytes fill the 10,000";
  EXPECT_EQ(output.pending_count(), 20u);
  EXPECT_EQ(output.pending_bytes(), 20000u);
  output.flush_when_room();
  EXPECT_EQ(sink->lines().size(), 10u) << "nothing more while they are undelivered";
  sink->hold_delivery(false);
  output.flush_when_room();
  // Twenty lines of 1000 bytes are left, twice what fits under the bound, so the test flushes
  // twice.
  output.flush_when_room();
  EXPECT_EQ(sink->lines(), lines) << "the rest, in order";

  // With nothing undelivered, a line of 50,000 bytes goes despite the bound of 10,000; held to it,
  // the line could never leave.
  output.push_line(std::string(50000, 'z'), LineMark::plain);
  output.flush_when_room();
  EXPECT_EQ(sink->lines().size(), 31u) << "a line above the cap still goes, alone";
}

TEST(SourceOutput, BlockingBackPressureWaitEndsOnStop) {
  auto sink = std::make_shared<RecordingSink>();
  OutputLimits limits;
  limits.pending_lines = 5;
  SourceOutput output(sink, "s", limits);
  output.push_lines(numbered(6), LineMark::plain);
  ASSERT_TRUE(output.over_pending_limit());
  std::atomic<bool> stop{false};
  // Nothing flushes while this thread waits, so the output stays over its limit and the stop flag
  // is what lets the join below return.
  std::thread waiter([&] { wait_for_room(output, stop, std::chrono::milliseconds(1)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  waiter.join();
  output.flush_when_room();
  EXPECT_FALSE(output.over_pending_limit());
}

TEST(SourceOutput, FlusherSendsEachTickAndEndsWithItsOutput) {
  asio::io_context io;
  auto sink = std::make_shared<RecordingSink>();
  auto output = std::make_shared<SourceOutput>(sink, "s");
  // A plain bool is enough, because the handler runs inside io.run_for on the test's own thread.
  bool ended = false;
  asio::co_spawn(io, run_flusher(output, std::chrono::milliseconds(1)), [&](std::exception_ptr) { ended = true; });
  output->push_lines({"a"}, LineMark::plain);
  // Polled rather than timed: a loaded machine can be late for any one tick.
  for (int i = 0; i < 400 && sink->payloads("src:lines").empty(); ++i) io.run_for(std::chrono::milliseconds(5));
  // Leaves time for further ticks of 1 ms with nothing pending; an empty batch from any of them
  // would raise the count.
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink->payloads("src:lines").size(), 1u) << "idle ticks send nothing";
  // Drops the test's hold on the output. The flusher must not own the output between ticks, or it
  // would keep it alive and never end.
  output.reset();
  for (int i = 0; i < 400 && !ended; ++i) io.run_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace velmora
