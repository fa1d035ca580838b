#pragma once
// Running commands on SSH hosts: an exec channel on a pooled session, and one command run to its
// end with its output collected under a deadline.
//
// Thread-safety: coroutines in their callers' tasks; the connection thread delivers the messages.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/connection.h"
#include "ssh/ssh_context.h"

namespace velmora {

// A started command and the lease that keeps its session counted. Dropping it closes the
// channel (EOF and CLOSE) before the lease is released.
struct ExecChannel {
  SessionLease lease;
  std::unique_ptr<SshChannel> channel;  // declared last: destroyed, and closed, first
};

struct SshCommandOutput {
  std::string stdout_text;  // lossy UTF-8, decoded once
  std::string stderr_text;  // extended data of any type code
  // The last exit status; none when the command ended by a signal or the server sent none.
  std::optional<std::uint32_t> exit_status;
  std::optional<std::string> exit_signal;  // e.g. "TERM"
};

struct CommandOptions {
  // The command as error texts show it (callers mask secrets); the command itself when empty.
  std::optional<std::string> display;
  // Written after the exec request succeeded, then EOF; nothing is written without it.
  std::optional<std::string> input;
};

// Both buffers together; past it the command fails.
inline constexpr std::size_t kMaxCommandOutput = 64u << 20;

// Whether an exec channel asks for a terminal first: pty-req "dumb", 4096x24.
enum class PtyRequest { none, dumb };

// Opens a session channel on a lease of the profile, with the pty request `pty` asks for, then
// exec. Every failure releases the lease; errors pass through unchanged. A command with a
// NUL character is refused before anything is sent.
Task<Result<ExecChannel>> open_exec_channel(std::shared_ptr<SshContext> context,
                                            std::string profile_id, std::string command, PtyRequest pty);

// Runs `command` without a pty and collects its output until the channel closes, under the
// command deadline, which starts once the channel is open: "Timed out: {display}" (the remote
// command gets TERM). A connection that ends first fails with "SSH connection lost".
Task<Result<SshCommandOutput>> run_ssh_command(std::shared_ptr<SshContext> context,
                                               std::string profile_id, std::string command,
                                               CommandOptions options = {});

}  // namespace velmora
