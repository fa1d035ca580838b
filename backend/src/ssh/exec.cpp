/*
 * Runs remote commands in two layers. The lower one takes a session lease, starts the command on a
 * new channel under a deadline, and returns lease and channel together. The upper one feeds the
 * command its input, gathers messages until the channel ends, and does so under a second deadline.
 * Failures come back as results, and an early return drops whatever channel and lease were held by
 * then.
 */
#include "ssh/exec.h"

#include <asio/experimental/awaitable_operators.hpp>

#include "base/deadline.h"
#include "base/text.h"
#include "base/utf8.h"

namespace velmora {
namespace {

using namespace asio::experimental::awaitable_operators;

Task<Result<std::unique_ptr<SshChannel>>> start_command(SshConnection& client, std::string command,
                                                        PtyRequest pty) {
  auto channel = co_await client.open_session_channel();
  if (!channel) co_return std::move(channel).error();
  // libssh always asks for a reply to pty-req; a refused pty still lets the command run.
  if (pty == PtyRequest::dumb) (void)co_await (*channel)->request_pty("dumb", 4096, 24);
  auto started = co_await (*channel)->request_exec(std::move(command));
  if (!started) co_return std::move(started).error();
  co_return std::move(channel);
}

struct Collected {
  std::string out;
  std::string err;
  std::optional<std::uint32_t> exit_status;
  std::optional<std::string> exit_signal;
};

Task<Status> feed_input(SshChannel& channel, const std::optional<std::string>& input) {
  // No input also means no EOF, so the remote stdin stays open; an input that is present but empty
  // still leads to the EOF.
  if (!input) co_return Status{};
  auto written = co_await channel.write(*input);
  if (!written) co_return written;
  co_return co_await channel.send_eof();
}

Task<Result<SshCommandOutput>> collect_output(SshChannel& channel, std::optional<std::string> input,
                                              std::string display) {
  if (auto fed = co_await feed_input(channel, input); !fed) co_return std::move(fed).error();
  Collected collected;
  // An exit status or signal does not end the loop, since output may still follow it.
  while (auto message = co_await channel.next()) {
    if (auto* data = std::get_if<ChannelData>(&*message)) {
      (data->is_stderr ? collected.err : collected.out) += data->bytes;
      // Checked after the append, on both streams together: 40 MiB of output plus 25 MiB of errors
      // fails, while exactly 64 MiB passes.
      if (collected.out.size() + collected.err.size() > kMaxCommandOutput) {
        co_return Error("Output of " + display + " is too large");
      }
    } else if (auto* status = std::get_if<ChannelExitStatus>(&*message)) {
      collected.exit_status = status->status;
    } else if (auto* signal = std::get_if<ChannelExitSignal>(&*message)) {
      collected.exit_signal = signal->name;
    }
  }
  // The loop above also ends when the connection drops; without this check, cut-off output would
  // pass for a complete result.
  if (channel.connection_lost()) co_return Error("SSH connection lost");
  // Decoding the whole buffers at the end keeps a character intact when its bytes arrived in two
  // messages.
  co_return SshCommandOutput{to_valid_utf8(collected.out), to_valid_utf8(collected.err),
                             collected.exit_status, collected.exit_signal};
}

}  // namespace

Task<Result<ExecChannel>> open_exec_channel(std::shared_ptr<SshContext> context,
                                            std::string profile_id, std::string command, PtyRequest pty) {
  // The exec request carries a C string, which would silently end at the NUL.
  if (command.find('\0') != std::string::npos) {
    co_return Error("The command contains a NUL character");
  }
  // Waiting for the session happens before the deadline below starts, so a slow connect does not
  // use up the time for opening the channel.
  auto lease = co_await get_session(context, std::move(profile_id));
  if (!lease) co_return std::move(lease).error();
  auto starting = start_command(lease->client(), std::move(command), pty);
  auto raced = co_await within_deadline(std::move(starting), context->timings().channel_open_deadline);
  // An empty outer result means the deadline passed; the inner one carries the error of the start
  // itself.
  if (!raced) co_return Error("Timed out opening an SSH channel");
  auto channel = std::move(*raced);
  if (!channel) co_return std::move(channel).error();
  co_return ExecChannel{std::move(*lease), std::move(*channel)};
}

Task<Result<SshCommandOutput>> run_ssh_command(std::shared_ptr<SshContext> context,
                                               std::string profile_id, std::string command,
                                               CommandOptions options) {
  // Copied now because the command is moved away on the next line, and later errors still need its
  // text.
  std::string display = options.display.value_or(command);
  auto exec = co_await open_exec_channel(context, std::move(profile_id), std::move(command), PtyRequest::none);
  if (!exec) co_return std::move(exec).error();
  auto collecting = collect_output(*exec->channel, std::move(options.input), display);
  auto raced = co_await within_deadline(std::move(collecting), context->timings().command_deadline);
  if (!raced) {
    exec->channel->send_signal("TERM");  // queued before the close that dropping the channel sends
    co_return Error("Timed out: " + display);
  }
  co_return std::move(*raced);
}

}  // namespace velmora
