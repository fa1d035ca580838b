/*
 * Puts a token profile's kubeconfig where its tool will run and ties the file's life to a handle.
 * For an SSH host, one shell command creates the file from its standard input and prints the path;
 * that path is checked and stored in the handle with a callback that starts the removal. The local
 * case is passed on to make_local_kubeconfig.
 */
#include "discovery/remote_kubeconfig.h"

#include "base/deadline.h"
#include "base/shell_quote.h"
#include "base/text.h"
#include "discovery/cluster_args.h"
#include "ssh/command_prefix.h"
#include "ssh/exec.h"

namespace velmora {
namespace {

// Also clears files older than a day, left behind when a connection was lost before its removal.
constexpr const char* kWriteScript =
    "umask 077; d=\"$HOME/.cache/velmora\"; mkdir -p \"$d\" && chmod 700 \"$d\" && "
    "{ find \"$d\" -maxdepth 1 -name 'kube-*' -mmin +1440 -exec rm -f {} + 2>/dev/null; true; } && "
    "f=$(mktemp \"$d/kube-XXXXXXXX\") && cat >\"$f\" && printf '%s\\n' \"$f\"";

constexpr std::chrono::seconds kRemoveBound{10};

bool has_control_character(std::string_view text) {
  // As unsigned char, UTF-8 bytes from 0x80 up stay positive; as signed values they would be below
  // 0x20 and count as control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string failure_text(const SshCommandOutput& output) {
  std::string message(trim_unicode_white_space(output.stderr_text));
  if (message.empty() && output.exit_status) message = "exit code " + std::to_string(*output.exit_status);
  if (message.empty() && output.exit_signal) message = "killed by signal " + *output.exit_signal;
  return "Couldn't write the private kubeconfig on the SSH host: " + message;
}

// Arguments are taken by value because the task runs on after the handle and its strings are gone.
// Failure and timeout are both dropped, as no caller is left to tell.
Task<void> remove_remote_file(std::shared_ptr<SshContext> ssh, std::string host, std::string path) {
  std::string command = apply_command_prefix(*ssh, host, "rm -f -- " + shell_quote(path), CommandPrefix::apply);
  auto removing = run_ssh_command(ssh, host, command);
  (void)co_await within_deadline(std::move(removing), kRemoveBound);
}

}  // namespace

std::optional<std::string> read_remote_kubeconfig_path(std::string_view printed) {
  std::string_view path = trim_unicode_white_space(printed);
  // A greeting line printed ahead of the path fails here, by its first character or by the line
  // break left inside the text.
  if (path.empty() || path.front() != '/' || has_control_character(path)) return std::nullopt;
  return std::string(path);
}

Task<Result<std::unique_ptr<PrivateKubeconfig>>> make_kubeconfig_on_host(std::shared_ptr<SshContext> ssh,
                                                                        std::string host, ClusterProfile profile) {
  if (host == "local" || host.empty()) co_return make_local_kubeconfig(profile);
  std::string command = apply_command_prefix(*ssh, host, "sh -c " + shell_quote(kWriteScript), CommandPrefix::apply);
  CommandOptions options{std::nullopt, dump_json(private_kubeconfig(profile))};
  auto written = co_await run_ssh_command(ssh, host, command, std::move(options));
  if (!written) co_return std::move(written).error();
  // A command killed by a signal has no exit status, and an empty optional differs from 0, so it
  // counts as failed too.
  if (written->exit_status != 0u) co_return Error(failure_text(*written));
  auto path = read_remote_kubeconfig_path(written->stdout_text);
  if (!path) co_return Error("The SSH host gave no usable path for the private kubeconfig");
  // Fetched now because the callback runs in a destructor, which cannot co_await.
  auto executor = co_await asio::this_coro::executor;
  auto remove = [ssh, host, executor](const std::string& made) {
    // Awaited at the program's end, so a quit does not leave the token on the host.
    spawn_awaited(executor, remove_remote_file(ssh, host, made));
  };
  co_return std::make_unique<PrivateKubeconfig>(*path, std::move(remove));
}

}  // namespace velmora
