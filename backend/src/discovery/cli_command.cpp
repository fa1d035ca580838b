#include "discovery/cli_command.h"

#include <atomic>
#include <variant>

#include "base/deadline.h"
#include "base/shell_quote.h"
#include "base/text.h"
#include "base/utf8.h"
#include "discovery/cluster_args.h"
#include "discovery/cluster_hints.h"
#include "platform/process.h"
#include "ssh/command_prefix.h"
#include "ssh/exec.h"

namespace velmora {
namespace {

struct CliRun {
  std::string out;
  std::string err;
  Result<ExitStatus> exit = Error("");
  bool too_large = false;
};

// What the two readers share. They may run on different worker threads, hence the atomics.
struct OutputBudget {
  std::size_t cap;
  std::atomic<std::size_t> used{0};
  std::atomic<bool> exceeded{false};
};

// Reads a pipe to its end. Past the budget it ends the process group, so the other pipe ends too.
Task<std::string> collect(asio::posix::stream_descriptor pipe, ChildProcess& child, OutputBudget& budget) {
  std::string text;
  char buffer[65536];
  for (;;) {
    auto [error, n] = co_await pipe.async_read_some(asio::buffer(buffer),
                                                    asio::experimental::as_tuple(asio::use_awaitable));
    if (budget.used.fetch_add(n) + n > budget.cap) {
      budget.exceeded = true;
      child.kill_group();
      co_return text;
    }
    text.append(buffer, n);
    if (error) co_return text;
  }
}

Task<CliRun> run_to_end(ChildProcess& child, std::size_t cap) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  OutputBudget budget{cap};
  auto out = child.take_stdout(executor);
  auto err = child.take_stderr(executor);
  auto [stdout_text, stderr_text] =
      co_await (collect(std::move(out), child, budget) && collect(std::move(err), child, budget));
  CliRun run;
  run.out = std::move(stdout_text);
  run.err = std::move(stderr_text);
  run.too_large = budget.exceeded;
  if (!run.too_large) run.exit = co_await child.wait_exit();
  co_return run;
}

enum class Quoting { as_is, shell };

std::string joined(const std::vector<std::string>& words, Quoting quoting) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + (quoting == Quoting::shell ? shell_quote(word) : word);
  return text;
}

std::string display_command(const std::vector<std::string>& argv) { return joined(mask_token_arguments(argv), Quoting::as_is); }

Result<std::string> judge(const CliRun& run) {
  if (!run.exit) return run.exit.error();
  if (run.exit->code == 0) return to_valid_utf8(run.out);
  std::string message(trim_unicode_white_space(to_valid_utf8(run.err)));
  if (message.empty()) {
    message = run.exit->signal ? signal_death_text(run.exit->signal) : "exit code " + std::to_string(run.exit->code);
  }
  return Error(add_cluster_hints(message));
}

Task<Result<std::string>> run_on_this_pc(std::vector<std::string> argv, CliLimits limits) {
  if (argv.empty()) co_return Error("No command given");
  auto spawned = ChildProcess::spawn(argv, limits.grace);
  if (auto* failure = std::get_if<SpawnError>(&spawned)) {
    if (!failure->not_found) co_return failure->error;
    co_return Error("\"" + argv[0] + "\" was not found on this PC. Install it or set its path in Settings \u2192 Local tools.");
  }
  auto child = std::move(std::get<0>(spawned));  // dropping it ends the process group
  auto running = run_to_end(*child, limits.max_output);
  auto ended = co_await within_deadline(std::move(running), limits.deadline);
  if (!ended) co_return Error(add_cluster_hints("Timed out after 30 s"));
  if (ended->too_large) co_return Error("Output of " + display_command(argv) + " is too large");
  co_return judge(*ended);
}

std::string first_text(std::initializer_list<std::string_view> texts) {
  for (auto text : texts) {
    std::string_view trimmed = trim_unicode_white_space(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

// A remote tool's end. A signal death, or no status at all, is a failure: the output may be cut
// short, and a half list must not pass for the whole one.
Result<std::string> judge_remote(const SshCommandOutput& output) {
  if (output.exit_status == 0u) return output.stdout_text;
  std::string message = first_text({output.stderr_text, output.stdout_text});
  if (message.empty()) {
    if (output.exit_status) message = "exit code " + std::to_string(*output.exit_status);
    else if (output.exit_signal) message = "killed by signal " + *output.exit_signal;
    else message = "The remote command ended without an exit status";
  }
  return Error(add_cluster_hints(message));
}

// Every word quoted, the program included; only the bare tool name runs there. A word with a NUL
// is refused by the SSH layer before it connects.
Task<Result<std::string>> run_on_ssh_host(std::shared_ptr<SshContext> ssh, std::string host,
                                          std::vector<std::string> argv, CommandPrefix prefix) {
  if (argv.empty()) co_return Error("No command given");
  if (!ssh) co_return Error("Unknown SSH connection: " + host);
  std::string command = apply_command_prefix(*ssh, host, joined(argv, Quoting::shell), prefix);
  // Texts that repeat the command show the masked copy, with the same prefix in front.
  std::string display = apply_command_prefix(*ssh, host, joined(mask_token_arguments(argv), Quoting::shell), prefix);
  CommandOptions options{display, std::nullopt};
  auto output = co_await run_ssh_command(ssh, host, std::move(command), std::move(options));
  if (!output) co_return std::move(output).error();
  co_return judge_remote(*output);
}

}  // namespace

Task<Result<std::string>> run_cli_command(std::shared_ptr<SshContext> ssh, std::string host,
                                          std::vector<std::string> argv, CommandPrefix prefix, CliLimits limits) {
  if (host == "local" || host.empty()) co_return co_await run_on_this_pc(std::move(argv), limits);
  co_return co_await run_on_ssh_host(std::move(ssh), std::move(host), std::move(argv), prefix);
}

}  // namespace velmora
