/*
 * Runs the real file tail against files in a temporary folder, and checks which lines, markers,
 * statuses and errors come out while those files are appended to, renamed, truncated, deleted or
 * compressed. TailRun drives one tail on its own thread; the tail fills a SourceOutput, and lines
 * reach the recording sink when the test thread flushes it. A test therefore waits through the
 * flushing helpers, then ends the tail with stop(), or with finish() when the tail ends by itself.
 * FollowedFile adds the usual start, a tail waiting at the end of a file.
 */
#include "sources/file_tail.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "lines/support/marker_lines.h"
#include "lines/support/recording_sink.h"
#include "sources/support/file_writes.h"

namespace velmora {
namespace {

using testing::is_marker;
using testing::RecordingSink;
using testing::TempDir;
using testing::write_in;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Runs one tail on its own thread, as a source does, with a fast poll.
class TailRun {
 public:
  TailRun(std::string path, std::optional<std::int64_t> tail_lines = std::nullopt, bool follow = true,
          OutputLimits limits = {}, std::function<void()> before_open = {}) {
    options_.path = std::move(path);
    options_.tail_lines = tail_lines;
    options_.follow = follow;
    options_.before_open = std::move(before_open);
    // The short poll lets a test see a file change within a few tens of milliseconds.
    options_.poll = 20ms;
    options_.back_pressure_step = 1ms;
    output_ = std::make_shared<SourceOutput>(sink_, "f", limits);
    // Started last in the constructor, because the thread uses the options and the output at once.
    thread_ = std::thread([this] {
      auto status = tail_local_file(options_, *output_, stop_);
      error_ = status ? "" : status.error().text();
      // Set after error_, so a test that sees done() true knows the tail has returned.
      done_ = true;
    });
  }
  ~TailRun() { stop(); }

  // Stops the tail and waits for its thread; answers the error text ("" for success).
  std::string stop() {
    // The flag goes up before the join; a followed file has no end of its own, so joining first
    // would hang. A second call is harmless because joinable() is then false, which lets the
    // destructor call this again.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    output_->flush_when_room();
    return error_;
  }
  // Joins without raising the stop flag, so it returns only for a tail that ends by itself: one
  // that does not follow, a gzip file or an error.
  std::string finish() {
    if (thread_.joinable()) thread_.join();
    output_->flush_when_room();
    return error_;
  }

  // Flushes until `done(lines)` holds, at most a few seconds.
  bool wait_lines(const std::function<bool(const Lines&)>& done) {
    for (int i = 0; i < 500; ++i) {
      // Nothing else flushes during a run, so without this call no new line would reach the sink
      // and a full output would hold the tail back.
      output_->flush_when_room();
      if (done(sink_->lines())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool wait_count(std::size_t n) {
    return wait_lines([n](const Lines& lines) { return lines.size() >= n; });
  }

  RecordingSink& sink() { return *sink_; }
  SourceOutput& output() { return *output_; }
  bool done() const { return done_; }

 private:
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  FileTailOptions options_;
  std::shared_ptr<SourceOutput> output_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  // A plain string is enough: the tail's thread writes it and the test reads it after the join.
  std::string error_;
  std::thread thread_;
};

TEST(FileTail, StartsAtTheLastRequestedLines) {
  TempDir dir;
  // A last line without a line end still counts as one, so "a\nb\nc" with 2 gives b and c. Empty
  // lines count too. Zero gives nothing, while no value or a negative one gives the whole file.
  const struct {
    std::string content;
    std::optional<std::int64_t> tail;
    Lines expected;
  } cases[] = {
      {"a\nb\nc\n", 2, {"b", "c"}},
      {"a\nb\nc", 2, {"b", "c"}},
      {"a\nb\nc\n", 10, {"a", "b", "c"}},
      {"a\nb\nc\n", 0, {}},
      {"a\nb\nc\n", std::nullopt, {"a", "b", "c"}},
      {"a\nb\nc\n", -1, {"a", "b", "c"}},
      {"", 5, {}},
      {"\n\n\n", 2, {"", ""}},
  };
  for (const auto& c : cases) {
    TailRun run(write_in(dir, "t.log", c.content), c.tail, false);
    EXPECT_EQ(run.finish(), "");
    EXPECT_EQ(run.sink().lines(), c.expected) << c.content << " tail " << c.tail.value_or(-99);
    EXPECT_EQ(run.sink().statuses(), Lines{"streaming:"});
  }
}

TEST(FileTail, BackwardScanCrossesReadPieces) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 100000; ++i) content += "line " + std::to_string(i) + "\n";
  TailRun run(write_in(dir, "big.log", content), 70000, false);
  EXPECT_EQ(run.finish(), "");
  auto lines = run.sink().lines();
  ASSERT_EQ(lines.size(), 70000u);
  EXPECT_EQ(lines.front(), "line 30000");
  EXPECT_EQ(lines.back(), "line 99999");
}

TEST(FileTail, StopEndsTheBackwardScan) {
  TempDir dir;
  // A terabyte without one line end (sparse, so it costs no disk): scanning all of it would take
  // minutes.
  std::string path = write_in(dir, "huge.log", "");
  std::filesystem::resize_file(path, std::uintmax_t(1) << 40);
  TailRun run(path, 10, false);
  std::this_thread::sleep_for(20ms);
  // stop() joins the tail, so it runs on a helper thread while this one watches done() for up to
  // five seconds. A scan that ignored the flag then shows up as a failed expectation before the
  // join below blocks.
  std::thread stopper([&] { run.stop(); });
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    std::this_thread::sleep_for(10ms);
    ended = run.done();
  }
  EXPECT_TRUE(ended) << "the scan looks at the stop flag between reads";
  stopper.join();
  EXPECT_EQ(run.sink().statuses(), Lines{}) << "a stopped tail reads nothing";
}

// A followed tail of app.log that started at the file's end.
struct FollowedFile {
  // The declaration order matters: path needs dir and run needs path. Destruction goes the other
  // way, so the tail has stopped before its folder object goes.
  TempDir dir;
  std::string path;
  TailRun run;

  explicit FollowedFile(const std::string& content) : path(write_in(dir, "app.log", content)), run(path, 0) {
    // Waiting for the status makes sure the start position is taken before a test appends;
    // otherwise the new text could count as old content and be skipped.
    EXPECT_TRUE(run.sink().wait_for_status("streaming"));
  }
  void append(const std::string& text) { write_in(dir, "app.log", text, true); }
};

TEST(FileTail, FollowsAppendsAndKeepsTheUnfinishedLine) {
  FollowedFile file("old\n");
  auto& run = file.run;
  file.append("new 1\nnew 2\npart");
  // Two lines, not three: "part" has no line end yet and is held back until "ial\n" completes it.
  ASSERT_TRUE(run.wait_count(2));
  file.append("ial\n");
  ASSERT_TRUE(run.wait_count(3));
  EXPECT_EQ(run.sink().lines(), (Lines{"new 1", "new 2", "partial"}));
  EXPECT_EQ(run.stop(), "");
}

TEST(FileTail, RenameRotationLosesNoLine) {
  FollowedFile file("");
  auto& run = file.run;
  const auto& path = file.path;
  constexpr int kTotal = 3000;
  {
    // This stream stays open across the rename, so it goes on writing to the old file under its
    // new name until it is closed and opened again. Numbers 0 to 1500 and the late lines land in
    // the old file, 1501 to 2999 in the new one.
    std::ofstream out(path, std::ios::app);
    for (int i = 0; i < kTotal; ++i) {
      out << i << "\n" << std::flush;
      if (i == kTotal / 2) {
        // logrotate: the writer keeps writing to the renamed file for a moment.
        std::filesystem::rename(path, path + ".1");
        for (int j = 0; j < 50; ++j) out << "late " << j << "\n" << std::flush;
        out.close();
        out.open(path, std::ios::app);
      }
      // Thirty pauses of 2 ms stretch the writing over several 20 ms polls, so the tail meets the
      // rotation midway and not as a finished state.
      if (i % 100 == 0) std::this_thread::sleep_for(2ms);
    }
  }
  ASSERT_TRUE(run.wait_lines([](const Lines& lines) { return !lines.empty() && lines.back() == std::to_string(kTotal - 1); }));
  Lines numbers;
  int markers = 0, late = 0;
  // Sorts the output into markers, late lines and numbers. The numbers must then be complete, in
  // order and without repeats across the switch.
  for (const auto& line : run.sink().lines()) {
    if (is_marker(line, "file rotated")) ++markers;
    else if (line.rfind("late ", 0) == 0) ++late;
    else numbers.push_back(line);
  }
  EXPECT_EQ(markers, 1);
  ASSERT_EQ(numbers.size(), std::size_t(kTotal));
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(numbers[i], std::to_string(i));
  EXPECT_EQ(late, 50) << "what the writer added to the old file after the rename";
}

TEST(FileTail, ARotationJustBeforeTheOpenIsTheFileThatIsReadNotARotation) {
  TempDir dir;
  auto path = write_in(dir, "app.log", "old 1\nold 2\n");
  bool rotated = false;
  auto rotate_once = [&] {
    // The exchange returns true from the second call on, so the file is rotated once even if the
    // hook runs again.
    if (std::exchange(rotated, true)) return;
    std::filesystem::rename(path, path + ".1");
    write_in(dir, "app.log", "new 1\n");
  };
  TailRun run(path, std::nullopt, true, {}, rotate_once);
  ASSERT_TRUE(run.wait_count(1));
  testing::append_to(path, "new 2\n");
  ASSERT_TRUE(run.wait_lines([](const Lines& l) { return !l.empty() && l.back() == "new 2"; }));
  // The exact list also rules out a rotation marker: the renamed file was not read, so there was
  // nothing to switch from.
  EXPECT_EQ(run.sink().lines(), (Lines{"new 1", "new 2"}));
}

TEST(FileTail, CopyTruncateMarksTheCutAndGluesNothing) {
  FollowedFile file("");
  auto& run = file.run;
  file.append("a\nb\npartial");
  ASSERT_TRUE(run.wait_count(2));
  ::truncate(file.path.c_str(), 0);
  // The cut itself sends two lines: the held "partial", which can no longer be completed, and the
  // marker. With a and b that makes four before "c" is written.
  ASSERT_TRUE(run.wait_lines([](const Lines& l) { return l.size() >= 4; }));
  file.append("c\n");
  ASSERT_TRUE(run.wait_count(5));
  auto lines = run.sink().lines();
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), (Lines{"a", "b", "partial"}));
  EXPECT_TRUE(is_marker(lines[3], "file truncated")) << lines[3];
  EXPECT_EQ(lines[4], "c");
}

TEST(FileTail, DeleteAndRecreateReportsOneOutage) {
  TempDir dir;
  auto path = write_in(dir, "app.log", "first\n");
  TailRun run(path);
  ASSERT_TRUE(run.wait_count(1));
  std::filesystem::remove(path);
  ASSERT_TRUE(run.sink().wait_for_status("reconnecting"));
  std::this_thread::sleep_for(120ms);  // several polls while the file is away
  write_in(dir, "app.log", "second\n");
  // The three lines are "first", the rotation marker and "second".
  ASSERT_TRUE(run.wait_count(3));
  // The 120 ms pause covers about six polls, yet the outage is reported once, not once per poll.
  EXPECT_EQ(run.sink().statuses(),
            (Lines{"streaming:", "reconnecting:File missing \u2014 waiting for it to reappear", "streaming:"}));
  auto lines = run.sink().lines();
  EXPECT_EQ(lines[0], "first");
  EXPECT_TRUE(is_marker(lines[1], "file rotated")) << lines[1];
  EXPECT_EQ(lines[2], "second");
}

TEST(FileTail, RefusesWhatItCannotTail) {
  TempDir dir;
  ::mkfifo(dir.file("fifo").c_str(), 0600);
  std::filesystem::create_directory(dir.file("folder"));
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.file("missing.log"), "No such file or directory"},
      {dir.file("fifo"), "Not a regular file: " + dir.file("fifo")},
      {dir.file("folder"), "Not a regular file: " + dir.file("folder")},
      {dir.file("missing.gz"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    TailRun run(c.path);
    EXPECT_EQ(run.finish(), c.error);
    EXPECT_TRUE(run.sink().lines().empty());
    // A gzip path may announce itself before its open fails, so only plain paths must stay without
    // a status.
    if (!is_gzip_path(c.path)) {
      EXPECT_TRUE(run.sink().statuses().empty()) << "no streaming before the error";
    }
  }
}

std::string gzip_file(const TempDir& dir, const std::string& name, const std::string& content) {
  auto plain = write_in(dir, name, content);
  // gzip replaces the plain file with name.gz. EXPECT is used because ASSERT cannot return from a
  // function that gives back a value.
  EXPECT_EQ(std::system(("gzip -f '" + plain + "'").c_str()), 0);
  return plain + ".gz";
}

TEST(FileTail, ReadsEveryGzipMemberOnce) {
  TempDir dir;
  auto first = testing::read_file(gzip_file(dir, "a", "one\ntwo\n"));
  auto second = testing::read_file(gzip_file(dir, "b", "three\nfour"));
  // Two gzip files joined end to end form one valid gzip file. The tail count of 1 and the default
  // following have no effect on it: all four lines come and the run ends by itself. The ending is
  // matched in any case.
  TailRun run(write_in(dir, "both.log.GZ", first + second), 1);
  EXPECT_EQ(run.finish(), "");
  EXPECT_EQ(run.sink().lines(), (Lines{"one", "two", "three", "four"}));
  EXPECT_EQ(run.sink().statuses(), Lines{"streaming:"});
}

TEST(FileTail, DamagedGzipMemberEndsAfterTheGoodLines) {
  TempDir dir;
  auto first = testing::read_file(gzip_file(dir, "a", "one\ntwo\n"));
  auto second = testing::read_file(gzip_file(dir, "b", std::string(5000, 'x') + "\n"));
  // A gzip member ends with four bytes of CRC-32 and four of length, so the sixth byte from the
  // end belongs to the checksum. The data still unpacks and only the final check fails.
  second[second.size() - 6] ^= 0x55;  // inside the CRC-32 of the second member
  TailRun run(write_in(dir, "bad.gz", first + second));
  EXPECT_EQ(run.finish(), "incorrect data check");
  EXPECT_EQ(run.sink().lines(), (Lines{"one", "two"}));

  TailRun cut(write_in(dir, "cut.gz", first + second.substr(0, second.size() / 2)));
  EXPECT_EQ(cut.finish(), "unexpected end of file");
}

// The file is read once (not followed), so only the back-pressure wait keeps the tail running.
TEST(FileTail, StopEndsABackPressureWait) {
  // Each case fills one limit alone: ten short lines for the count, and about four lines of 1001
  // bytes for 4096 bytes. The file has 1000 lines, so the tail gets stuck well before its end.
  OutputLimits few_lines;
  few_lines.pending_lines = 10;
  OutputLimits few_bytes;
  few_bytes.pending_bytes = 4096;
  const struct {
    const char* name;
    OutputLimits limits;
    std::string line;
  } cases[] = {{"lines", few_lines, "x"}, {"bytes", few_bytes, std::string(1000, 'y')}};
  for (const auto& c : cases) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 1000; ++i) content += c.line + "\n";
    TailRun run(write_in(dir, "a.log", content), std::nullopt, false, c.limits);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(run.done()) << c.name << ": waits while nobody flushes";
    // stop() joins before it flushes, so the wait has to end because of the flag and not because
    // room appeared. A stop is no error, hence the empty text.
    EXPECT_EQ(run.stop(), "") << c.name;
  }
}

}  // namespace
}  // namespace velmora
