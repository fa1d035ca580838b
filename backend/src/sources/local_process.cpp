/*
 * Runs a program as a child process and turns both its pipes into lines of one output. Two readers
 * run side by side with the wait for the exit, and the whole group races the stop. The error
 * output is also kept as a tail, from which the end message is made once the program has ended.
 */
#include "sources/local_process.h"

#include <variant>

#include "lines/line_splitter.h"
#include "platform/process.h"
#include "sources/output_tail.h"
#include "sources/streaming_promoter.h"

namespace velmora {
namespace {

// Holds references and raw pointers into the frame of run_local_process, which stays suspended
// until both readers are done.
struct PipeReader {
  SourceOutput& output;
  const StreamingPromoter& promoter;
  OutputTail* tail;  // the error output only
  ResumePoint* resume_point;
  bool announces;
  bool strip_ansi;
  std::chrono::milliseconds back_pressure_step;
};

// Reads one pipe to its end. A read error counts as the end; a cancelled read (the source was
// stopped) drops the unfinished line.
Task<void> read_pipe(asio::posix::stream_descriptor pipe, PipeReader reader) {
  LineSplitter splitter(reader.strip_ansi);
  std::vector<char> buffer(65536);
  std::vector<std::string> lines;
  for (;;) {
    auto [error, n] = co_await pipe.async_read_some(asio::buffer(buffer),
                                                    asio::experimental::as_tuple(asio::use_awaitable));
    if (error == asio::error::operation_aborted) co_return;
    if (n > 0) {
      std::string_view bytes(buffer.data(), n);
      // Announced before the lines are pushed, and only by a pipe whose bytes count as the log.
      if (reader.announces) reader.promoter.announce(reader.output);
      if (reader.tail) reader.tail->append(bytes);
      splitter.split_chunk(bytes, lines);
      // The resume point sees the lines before the output does, because it takes the requested
      // timestamps off them.
      if (reader.resume_point) reader.resume_point->take(lines);
      reader.output.push_lines(std::move(lines), LineMark::plain);
      // The vector was moved from, so it is emptied explicitly before the next chunk uses it.
      lines.clear();
      // Nothing more is read while the output has no room, so a fast program ends up blocked on
      // its full pipe instead of filling memory.
      co_await wait_for_room_async(reader.output, reader.back_pressure_step);
    }
    if (error) break;
  }
  // A last line without a line end is still held in the splitter and is delivered here.
  auto last = splitter.finish_lines();
  if (reader.resume_point) reader.resume_point->take(last);
  reader.output.push_lines(std::move(last), LineMark::plain);
}

// The program's own error text wins over the signal text. Exit code 0 gives an empty message even
// if the program wrote to its error output.
std::string end_message(const ExitStatus& status, const OutputTail& tail) {
  if (status.code == 0) return "";
  std::string text = tail.text();
  if (text.empty() && status.signal != 0) return signal_death_text(status.signal);
  return text;
}

}  // namespace

std::string program_not_found_text(const std::string& program) {
  return "\"" + program + "\" not found \u2014 install it or set its path in Settings \u2192 Local tools.";
}

Task<AttemptOutcome> run_local_process(LocalProcessRequest request, std::shared_ptr<SourceOutput> output,
                                       StopReceiver stop, ProcessTimings timings) {
  using namespace asio::experimental::awaitable_operators;
  if (!request.quiet) output->emit_status("connecting", "");
  auto spawned = ChildProcess::spawn(request.argv, timings.grace);
  if (auto* failure = std::get_if<SpawnError>(&spawned)) {
    if (failure->not_found) co_return AttemptOutcome::failed(Error(program_not_found_text(request.program_name)));
    co_return AttemptOutcome::failed(failure->error);
  }
  auto child = std::move(std::get<0>(spawned));
  auto executor = co_await asio::this_coro::executor;
  StreamingPromoter promoter(executor, output, request.quiet, timings.promote);
  OutputTail tail;
  ResumePoint* resume_point = request.resume_point.get();
  PipeReader out_reader{*output, promoter, nullptr, resume_point, true, request.strip_ansi,
                        timings.back_pressure_step};
  PipeReader err_reader{*output,         promoter, &tail, resume_point, request.error_output_streams,
                        request.strip_ansi, timings.back_pressure_step};
  // The readers are drained after the exit, and all of it races the stop: a grandchild holding
  // the pipes open must not make the source impossible to stop.
  auto out = child->take_stdout(executor);
  auto err = child->take_stderr(executor);
  // The readers return nothing, so the first alternative of the result is just the exit status,
  // and index 1 means that the stop came first.
  auto ended = co_await ((read_pipe(std::move(out), out_reader) && read_pipe(std::move(err), err_reader) &&
                          child->wait_exit()) ||
                         stop.wait());
  if (ended.index() == 1) {
    co_await child->terminate();
    co_return AttemptOutcome::stopped();
  }
  auto& exit = std::get<0>(ended);
  if (!exit) co_return AttemptOutcome::failed(exit.error());
  co_return AttemptOutcome::finished(end_message(*exit, tail), exit->code);
}

}  // namespace velmora
