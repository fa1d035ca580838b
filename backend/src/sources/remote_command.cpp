/*
 * Takes one remote read from connecting to a judged outcome. The opening step builds the command
 * line, with a private kubeconfig if one is needed, and starts it on an exec channel. The receive
 * loop then hands each piece of output to the splitters, lets the resume point filter the finished
 * lines, and pushes the rest to the source's output. Opening and every wait for a message race
 * against the stop. How the channel ended decides the outcome, and a followed file's place is
 * written back for the next attempt.
 */
#include "sources/remote_command.h"

#include <asio/experimental/awaitable_operators.hpp>

#include "discovery/cluster_args.h"
#include "discovery/remote_kubeconfig.h"
#include "lines/line_splitter.h"
#include "lines/marker_line.h"
#include "sources/output_tail.h"
#include "sources/remote_command_line.h"
#include "sources/streaming_promoter.h"
#include "ssh/command_prefix.h"
#include "ssh/exec.h"

namespace velmora {
namespace {

using namespace asio::experimental::awaitable_operators;

// SSH names signals without the SIG prefix. The numbers are those of Linux, where USR1 is 10 and
// USR2 is 12.
constexpr std::pair<std::string_view, int> kSignalNumbers[] = {
    {"HUP", 1},   {"INT", 2},   {"QUIT", 3},  {"ILL", 4},   {"ABRT", 6},  {"FPE", 8},  {"KILL", 9},
    {"USR1", 10}, {"SEGV", 11}, {"USR2", 12}, {"PIPE", 13}, {"ALRM", 14}, {"TERM", 15},
};

// Falls back to the profile id when the profile is missing or has no name.
std::string profile_label(SshContext& ssh, const std::string& host) {
  auto profile = ssh.bridge().get_profile(host);
  return profile && profile->name ? *profile->name : host;
}

// False when the caller already supplied a path, so pods that share one kubeconfig do not each
// make another. A true result also guarantees that cluster_profile holds a value, which
// open_channel relies on when it dereferences it.
bool needs_own_kubeconfig(const RemoteAttempt& attempt) {
  return attempt.spec.kind == SourceKind::k8s && attempt.private_kubeconfig_path.empty() &&
         attempt.cluster_profile && needs_private_kubeconfig(*attempt.cluster_profile);
}

// The channel, and the private kubeconfig it reads, if any. The channel is declared last, so it
// is closed before the file's removal starts.
struct OpenedChannel {
  std::unique_ptr<PrivateKubeconfig> kubeconfig;
  ExecChannel exec;
};

// The kubeconfig comes first because its path becomes part of the command line. If a later step
// fails, the local pointer releases it on return.
Task<Result<OpenedChannel>> open_channel(const RemoteAttempt& attempt) {
  std::unique_ptr<PrivateKubeconfig> kubeconfig;
  // Filled by position, so the order here must match the fields of RemoteLineInputs. A null
  // file_place and an empty one both mean that no earlier place is known.
  RemoteLineInputs inputs{attempt.cluster_profile, attempt.resume_time, attempt.private_kubeconfig_path,
                          attempt.resume_point && attempt.resume_point->asks_for_stamps(),
                          attempt.file_place ? *attempt.file_place : std::nullopt, attempt.one_pod};
  if (needs_own_kubeconfig(attempt)) {
    auto made = co_await make_kubeconfig_on_host(attempt.ssh, attempt.host, *attempt.cluster_profile);
    if (!made) co_return std::move(made).error();
    kubeconfig = std::move(*made);
    inputs.private_kubeconfig_path = kubeconfig->path();
  }
  auto line = remote_command_line(attempt.spec, inputs);
  if (!line) co_return std::move(line).error();
  std::string command =
      apply_command_prefix(*attempt.ssh, attempt.host, *line, remote_line_prefix(attempt.spec));
  auto exec = co_await open_exec_channel(attempt.ssh, attempt.host, std::move(command), PtyRequest::dumb);
  if (!exec) co_return std::move(exec).error();
  co_return OpenedChannel{std::move(kubeconfig), std::move(*exec)};
}

// What the channel's two outputs feed: one splitter each, one tail for both.
struct Streams {
  // The two references point at objects in run_remote_command's frame, which outlives this struct.
  SourceOutput& output;
  const StreamingPromoter& promoter;
  std::chrono::milliseconds back_pressure_step;
  // Separate splitters keep an unfinished line of one output from being joined to bytes of the
  // other.
  LineSplitter data;
  LineSplitter errors;
  OutputTail tail;
  ResumePoint* resume_point;
  std::optional<FollowedFileOutput> file;  // a followed file: its output names where it begins

  // The tail gets the raw bytes before any filtering, so an error message can contain text that
  // never reaches the log. Error output bypasses `file`, because its bytes must not count towards
  // the file's offset.
  Task<void> take(const ChannelData& piece) {
    promoter.announce(output);
    tail.append(piece.bytes);
    if (file && !piece.is_stderr) {
      take_file_bytes(piece.bytes);
    } else {
      push((piece.is_stderr ? errors : data).split_chunk(piece.bytes));
    }
    // Both outputs wait alike: a remote flooding its error output must not grow memory unbounded.
    co_await wait_for_room_async(output, back_pressure_step);
  }
  // A rotated or truncated marker is pushed ahead of the bytes that came with it, so it stands
  // before the new file's first line.
  void take_file_bytes(std::string_view bytes) {
    std::optional<std::string> marker;
    std::string log = file->take(bytes, marker);
    if (marker) output.push_line(marker_line(*marker), LineMark::marker);
    push(data.split_chunk(log));
  }
  // After a lost connection a followed file's unfinished line is read again, whole, by the next
  // attempt.
  void finish(bool connection_lost) {
    // Without a known place the next attempt cannot reread the unfinished line, so it is delivered
    // now. For example, after "a\nb" from offset 0 the place is 2: on a lost connection "b" is
    // held back and read again from there.
    if (!(connection_lost && file && file->place())) push(data.finish_lines());
    push(errors.finish_lines());
  }
  // The resume point drops repeated lines and may strip stamps in place, so it has to run before
  // the lines are handed over.
  void push(std::vector<std::string> lines) {
    if (resume_point) resume_point->take(lines);
    output.push_lines(std::move(lines), LineMark::plain);
  }
};

// Both stay empty until the matching message arrives; they are judged only after the channel has
// ended.
struct ChannelEnd {
  std::optional<std::uint32_t> status;
  std::optional<std::string> signal;
};

// An exit status takes precedence over a signal. Status 0 discards the tail and status 3 keeps it
// as the message, while a death by TERM gives code 143, with a substitute message if nothing was
// printed.
AttemptOutcome judge_end(const ChannelEnd& end, std::string tail) {
  if (end.status) return AttemptOutcome::finished(*end.status != 0 ? std::move(tail) : "", *end.status);
  if (end.signal) {
    if (tail.empty()) tail = "killed by signal " + *end.signal;
    return AttemptOutcome::finished(std::move(tail), remote_signal_code(*end.signal));
  }
  if (tail.empty()) tail = "The remote command ended without an exit status";
  return AttemptOutcome::finished(std::move(tail), 1);
}

Task<AttemptOutcome> stream_channel(SshChannel& channel, Streams& streams, const StopReceiver& stop) {
  ChannelEnd end;
  for (;;) {
    auto next = channel.next();
    auto stopping = stop.wait();
    auto raced = co_await (std::move(next) || std::move(stopping));
    if (raced.index() == 1) {
      channel.send_signal("TERM");  // the close that dropping the channel sends follows it
      co_return AttemptOutcome::stopped();
    }
    auto& message = std::get<0>(raced);
    // An empty message means that the channel has no more to deliver.
    if (!message) break;
    if (auto* data = std::get_if<ChannelData>(&*message)) {
      // No further message is taken from the channel until the output has room again.
      co_await streams.take(*data);
    } else if (auto* status = std::get_if<ChannelExitStatus>(&*message)) {
      end.status = status->status;
    } else if (auto* signal = std::get_if<ChannelExitSignal>(&*message)) {
      end.signal = signal->name;
    }
  }
  // Lines already received are flushed before the outcome is decided. A lost connection then
  // overrides even an exit status that had arrived.
  streams.finish(channel.connection_lost());
  if (channel.connection_lost()) co_return AttemptOutcome::failed(Error("SSH connection lost"));
  co_return judge_end(end, streams.tail.text());
}

}  // namespace

// KILL gives 137. The match is exact, so an unlisted name gives 1.
std::int64_t remote_signal_code(const std::string& name) {
  for (const auto& [known, number] : kSignalNumbers) {
    if (known == name) return 128 + number;
  }
  return 1;
}

Task<AttemptOutcome> run_remote_command(RemoteAttempt attempt, std::shared_ptr<SourceOutput> output,
                                        StopReceiver stop, ProcessTimings timings) {
  if (!attempt.ssh) co_return AttemptOutcome::failed(Error("Unknown SSH connection: " + attempt.host));
  if (!attempt.quiet) output->emit_status("connecting", "Connecting to " + profile_label(*attempt.ssh, attempt.host));
  // The coroutine holds `attempt` by reference, which works because the parameter lives in this
  // frame until the end.
  auto opening = open_channel(attempt);
  auto stopping = stop.wait();
  auto opened = co_await (std::move(opening) || std::move(stopping));
  if (opened.index() == 1) co_return AttemptOutcome::stopped();
  auto& channel = std::get<0>(opened);
  if (!channel) co_return AttemptOutcome::failed(channel.error());
  bool strip_ansi = attempt.spec.strip_ansi;
  auto executor = co_await asio::this_coro::executor;
  StreamingPromoter promoter(executor, output, attempt.quiet, timings.promote);
  Streams streams{*output,  promoter, timings.back_pressure_step, LineSplitter(strip_ansi), LineSplitter(strip_ansi),
                  {},       attempt.resume_point.get()};
  // Only a followed file's command prints the line that FollowedFileOutput waits for; for other
  // sources `file` stays empty and bytes go straight to the splitter.
  if (is_followed_remote_file(attempt.spec)) {
    streams.file.emplace(attempt.file_place ? *attempt.file_place : std::nullopt);
  }
  auto outcome = co_await stream_channel(*channel->exec.channel, streams, stop);
  // Also reached after a stop or a lost connection. If the remote never said where it began, the
  // place known before is written back unchanged.
  if (attempt.file_place && streams.file) *attempt.file_place = streams.file->place();
  co_return outcome;
}

}  // namespace velmora
