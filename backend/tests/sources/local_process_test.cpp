/*
 * Runs real shell commands through the local process source and checks how output, exit and stop
 * turn into lines, statuses and one final outcome. Attempt joins the parts: a recording sink
 * behind an output, a handle that can stop the run, and a future for its outcome. The caller must
 * flush the output before new lines show in the sink; finish() does so after the process has
 * ended.
 */
#include "sources/local_process.h"

#include <gtest/gtest.h>

#include "lines/support/recording_sink.h"
#include "platform/support/process_probe.h"
#include "sources/support/attempt_runner.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::TaskRunner;
using Lines = std::vector<std::string>;
using Kind = AttemptOutcome::Kind;

struct Attempt {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<SourceOutput> output = std::make_shared<SourceOutput>(sink, "p");
  std::optional<SourceHandle> handle;
  std::future<AttemptOutcome> outcome;

  Attempt(TaskRunner& runner, LocalProcessRequest request) {
    auto [h, stop] = make_source_stop(output);
    handle.emplace(std::move(h));
    // Short delays, so a status that depends on waiting arrives while these brief commands still
    // run.
    ProcessTimings timings{50ms, 300ms, 1ms};
    outcome = runner.start(run_local_process(std::move(request), output, stop, timings));
  }
  AttemptOutcome finish() {
    // Blocks until the run ends. A future gives its value once, so a test calls either this or
    // outcome.get().
    auto result = outcome.get();
    output->flush_when_room();
    return result;
  }
};

LocalProcessRequest shell(const std::string& command) { return {{"/bin/sh", "-c", command}, "/bin/sh"}; }

TEST(LocalProcess, EndsWithTheExitCodeAndTheErrorOutputTail) {
  TaskRunner runner;
  // The error output appears twice: as lines beside the normal output, and unchanged in the
  // message, line end included. Output on stdout alone leaves the message empty even when the exit
  // code is 1. A death by signal 9 gives the shell's usual 128 + 9 = 137 and names the signal.
  const struct {
    std::string command;
    Lines lines;
    std::int64_t code;
    std::string message;
  } cases[] = {
      {"printf 'a\\nb\\n'", {"a", "b"}, 0, ""},
      {"echo out; echo 'bad thing' >&2; exit 1", {"out", "bad thing"}, 1, "bad thing\n"},
      {"echo only stdout; exit 1", {"only stdout"}, 1, ""},
      {"exit 2", {}, 2, ""},
      {"kill -9 $$", {}, 137, "killed by signal KILL"},
      {"printf 'no end'", {"no end"}, 0, ""},
  };
  for (const auto& c : cases) {
    Attempt attempt(runner, shell(c.command));
    auto outcome = attempt.finish();
    EXPECT_EQ(outcome.kind, Kind::finished) << c.command;
    EXPECT_EQ(outcome.code, c.code) << c.command;
    EXPECT_EQ(outcome.message, c.message) << c.command;
    auto lines = attempt.sink->lines();
    std::sort(lines.begin(), lines.end());  // the two pipes interleave freely
    auto expected = c.lines;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << c.command;
  }
}

TEST(LocalProcess, KeepsTheLastTwoThousandBytesOfErrorOutput) {
  TaskRunner runner;
  Attempt attempt(runner, shell("i=0; while [ $i -lt 300 ]; do echo \"error line $i\" >&2; i=$((i+1)); done; exit 3"));
  auto outcome = attempt.finish();
  EXPECT_EQ(outcome.code, 3);
  // The 300 lines make 10 x 13 + 90 x 14 + 200 x 15 = 4390 bytes. The cut goes by bytes from the
  // end, so the message may begin in the middle of a line.
  EXPECT_EQ(outcome.message.size(), 2000u);
  EXPECT_TRUE(outcome.message.ends_with("error line 299\n"));
}

TEST(LocalProcess, MissingProgramGivesTheNotFoundText) {
  TaskRunner runner;
  Attempt attempt(runner, {{"/nonexistent/docker", "logs", "web"}, "/nonexistent/docker"});
  auto outcome = attempt.finish();
  EXPECT_EQ(outcome.kind, Kind::failed);
  EXPECT_EQ(outcome.message,
            "\"/nonexistent/docker\" not found \u2014 install it or set its path in Settings \u2192 Local tools.");
}

TEST(LocalProcess, StopEndsTheWholeGroupAndSendsNothingMore) {
  TaskRunner runner;
  // The shell prints the process id of its background sleep, then text without a line end, and
  // waits. This gives the test a grandchild to look for and a partial line that must not be sent.
  Attempt attempt(runner, shell("sleep 999 & echo $!; printf partial; wait"));
  ASSERT_TRUE(attempt.sink->wait_for_status("streaming"));
  int grandchild = 0;
  for (int i = 0; i < 200 && !grandchild; ++i) {
    attempt.output->flush_when_room();
    auto lines = attempt.sink->lines();
    if (!lines.empty()) grandchild = std::stoi(lines[0]);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(grandchild, 0);
  // Counted before the stop, so anything sent afterwards shows as a difference.
  std::size_t events = attempt.sink->events().size();
  attempt.handle->stop();
  // Taken directly, since finish() would flush before the next checks.
  auto outcome = attempt.outcome.get();
  EXPECT_EQ(outcome.kind, Kind::stopped);
  // Ending the shell alone would leave the sleep running, so this shows the signal reached the
  // whole group.
  EXPECT_TRUE(testing::process_gone(grandchild));
  attempt.output->flush_when_room();
  EXPECT_EQ(attempt.sink->events().size(), events) << "the partial line and the end stay unsent";
}

TEST(LocalProcess, AnnouncesStreamingOnceAndNeverWhenQuiet) {
  TaskRunner runner;
  // No output comes from this command, so its streaming status can only come from the delay.
  Attempt silent(runner, shell("sleep 0.3"));
  silent.finish();
  EXPECT_EQ(silent.sink->statuses(), (Lines{"connecting:", "streaming:"})) << "after the promote delay";

  // Output on both pipes must still give a single streaming status.
  Attempt talking(runner, shell("echo hi; echo there >&2; sleep 0.2"));
  talking.finish();
  EXPECT_EQ(talking.sink->statuses(), (Lines{"connecting:", "streaming:"}));

  auto quiet_request = shell("echo hi; sleep 0.2");
  // Quiet suppresses the statuses only; the line still arrives.
  quiet_request.quiet = true;
  Attempt quiet(runner, quiet_request);
  quiet.finish();
  EXPECT_EQ(quiet.sink->statuses(), Lines{});
  EXPECT_EQ(quiet.sink->lines(), Lines{"hi"});
}

}  // namespace
}  // namespace velmora
