#include "discovery/cli_command.h"

#include <atomic>
#include <variant>

#include "base/text.h"
#include "discovery/cluster_args.h"
#include "discovery/cluster_hints.h"
#include "base/utf8.h"
#include "platform/process.h"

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

std::string display_command(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& word : mask_token_arguments(argv)) text += (text.empty() ? "" : " ") + word;
  return text;
}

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
  using namespace asio::experimental::awaitable_operators;
  if (argv.empty()) co_return Error("No command given");
  auto spawned = ChildProcess::spawn(argv, limits.grace);
  if (auto* failure = std::get_if<SpawnError>(&spawned)) {
    if (!failure->not_found) co_return failure->error;
    co_return Error("\"" + argv[0] + "\" was not found on this PC. Install it or set its path in Settings \u2192 Local tools.");
  }
  auto child = std::move(std::get<0>(spawned));  // dropping it ends the process group
  asio::steady_timer deadline(co_await asio::this_coro::executor, limits.deadline);
  auto ended = co_await (run_to_end(*child, limits.max_output) || deadline.async_wait(asio::use_awaitable));
  if (ended.index() == 1) co_return Error(add_cluster_hints("Timed out after 30 s"));
  if (std::get<0>(ended).too_large) co_return Error("Output of " + display_command(argv) + " is too large");
  co_return judge(std::get<0>(ended));
}

}  // namespace

Task<Result<std::string>> run_cli_command(std::shared_ptr<SshContext> ssh, std::string host,
                                          std::vector<std::string> argv, bool use_prefix, CliLimits limits) {
  if (host == "local" || host.empty()) co_return co_await run_on_this_pc(std::move(argv), limits);
  co_return Error("Running tools on SSH hosts is not supported in this build");
}

}  // namespace velmora
