#pragma once
// The output side of one running source: every task of the source pushes its lines here, a
// flusher sends them as "src:lines" batches, and state changes go out as "src:status" after the
// lines pushed before them.
//
// Thread-safety: any thread. Producers touch only the short pending lock. The events of one
// output reach the sink one caller at a time, in the order the callers took their lines
// (EmitTurns), and no lock is held while the sink runs. Shared by design (the source's tasks hold
// it strongly, the flusher weakly).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.h"
#include "lines/emit_turns.h"
#include "lines/event_sink.h"
#include "lines/lines_batch.h"

namespace velmora {

// One line waiting to be sent: decoded text (valid UTF-8) and its mark.
struct PendingLine {
  std::string text;
  LineMark mark = LineMark::plain;
};

struct OutputLimits {
  std::size_t batch_lines = 20000;
  // A batch also ends before the text of its lines passes this many bytes (a longer line goes
  // alone): the page takes one batch in one step, and batches of 1 MiB lines as large as the
  // undelivered bytes allow made page steps of seconds. A million lines of 127 bytes were
  // painted 6-19 % sooner in batches of 1 MiB (about 8,000 lines) than in 20,000-line batches
  // of 2.5 MB; a smaller bound gained nothing more.
  std::size_t batch_bytes = 1u << 20;
  // Producers wait while more lines, or more bytes of text, than these are pending: the line
  // count alone lets long lines (up to 1 MiB each) take gigabytes.
  std::uint64_t pending_lines = 100000;
  std::uint64_t pending_bytes = 64u << 20;
  // The flusher takes no new lines while this much is handed to the sink and not yet delivered,
  // and takes no more than the bytes still free under it, so a source faster than the page is
  // throttled instead of filling memory.
  std::uint64_t undelivered_batches = 4;
  std::uint64_t undelivered_bytes = 64u << 20;
};

class SourceOutput {
 public:
  SourceOutput(std::shared_ptr<EventSink> sink, std::string id, OutputLimits limits = {});

  const std::string& id() const { return id_; }

  // Appends the lines with `mark`. After close() they are dropped.
  void push_lines(std::vector<std::string> lines, LineMark mark);
  void push_line(std::string line, LineMark mark);

  // What the flusher does: takes nothing while too much is undelivered, and otherwise the oldest
  // pending lines that fit under the undelivered byte cap (at least one), and sends them in slices
  // of at most `batch_lines` lines and `batch_bytes` bytes. Returns once they are handed to the
  // sink.
  void flush_when_room();
  // Sends everything pending (in slices as above), then the status; returns once both are handed
  // to the sink.
  void emit_status(std::string_view state, std::string_view message);

  // Whether a producer has to wait before reading more.
  bool over_pending_limit() const {
    return pending_count_.load(std::memory_order_relaxed) > limits_.pending_lines ||
           pending_bytes_.load(std::memory_order_relaxed) > limits_.pending_bytes;
  }
  std::uint64_t pending_count() const { return pending_count_.load(); }
  // The bytes of text of the pending lines.
  std::uint64_t pending_bytes() const { return pending_bytes_.load(); }

  // Closes the gate for good: what is pending is dropped and nothing more is sent, not even what
  // callers took before and still wait to send. Waits for a call already in the sink to return;
  // once this returns, no event of this output reaches the sink.
  void close();
  bool closed() const { return closed_.load(); }

 private:
  struct Undelivered {
    std::atomic<std::uint64_t> batches{0};
    std::atomic<std::uint64_t> bytes{0};
  };

  // Takes the lines to send (all of them, or what the undelivered caps leave room for) and the
  // status, if any, with a ticket, and sends them in that ticket's turn.
  enum class Take { all, what_fits };
  void send_in_turn(Take take, std::optional<std::string> status);
  std::vector<PendingLine> take_for_flush(Take take);
  // Takes the oldest pending lines whose text fits in `budget` bytes (at least one), or all.
  std::vector<PendingLine> take_pending(std::optional<std::uint64_t> budget);
  bool held() const;
  // Counts the event as undelivered until the sink reports it delivered.
  EventSink::Delivered count_undelivered(std::uint64_t bytes);
  void send_lines(std::vector<PendingLine>& taken);

  const std::shared_ptr<EventSink> sink_;
  const std::string id_;
  const OutputLimits limits_;
  const std::shared_ptr<Undelivered> undelivered_ = std::make_shared<Undelivered>();
  // As many buffers as batches can be under way at once are kept for reuse.
  const std::shared_ptr<BatchPool> buffers_;

  EmitTurns turns_;
  std::mutex pending_mutex_;  // taken inside the turns' lock when lines are taken, never around it
  std::vector<PendingLine> pending_;
  std::atomic<std::uint64_t> pending_count_{0};
  std::atomic<std::uint64_t> pending_bytes_{0};
  std::atomic<bool> closed_{false};
};

// Flushes every `period` (measured from the end of the previous flush) until the output is gone.
Task<void> run_flusher(std::weak_ptr<SourceOutput> output,
                       std::chrono::steady_clock::duration period = std::chrono::milliseconds(40));

// The back-pressure wait of a blocking producer: sleeps in `step`s while the output is over its
// pending limit, and gives up early once `stop_flag` is set.
void wait_for_room(const SourceOutput& output, const std::atomic<bool>& stop_flag,
                   std::chrono::milliseconds step = std::chrono::milliseconds(15));

// The back-pressure wait of an asynchronous producer (pipe readers): sleeps in `step`s while the
// output is over its pending limit and open.
Task<void> wait_for_room_async(const SourceOutput& output,
                               std::chrono::milliseconds step = std::chrono::milliseconds(20));

}  // namespace velmora
