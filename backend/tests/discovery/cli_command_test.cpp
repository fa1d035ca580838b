/*
 * Runs real local programs, mostly /bin/sh scripts, through the CLI runner and compares the output
 * or the one message a failure is reduced to. shell() wraps a script for run(), which drives the
 * coroutine to its end on an event loop of its own, and failure() flattens the result to text. The
 * later tests cover the limits on time and output size.
 */
#include "discovery/cli_command.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "platform/support/process_probe.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

Result<std::string> run(std::vector<std::string> argv, CliLimits limits = {}, std::string host = "local") {
  asio::io_context io;
  std::optional<Result<std::string>> result;
  // The lambda needs a name: its coroutine reaches the captures through the closure, which must
  // live until io.run() returns.
  auto task = [&]() -> Task<void> { result.emplace(co_await run_cli_command(nullptr, host, argv, CommandPrefix::apply, limits)); };
  // Rethrowing here lets an exception leave io.run(), so the empty optional is not read
  // afterwards.
  asio::co_spawn(io, task(), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return std::move(*result);
}

Result<std::string> shell(const std::string& script, CliLimits limits = {}) {
  return run({"/bin/sh", "-c", script}, limits);
}

std::string failure(const Result<std::string>& result) { return result ? "(success) " + *result : result.error().text(); }

TEST(CliCommand, SuccessIsTheUntrimmedOutput) {
  // The byte \377 is not valid UTF-8 and comes back as U+FFFD, the three bytes EF BF BD; the
  // blanks around it stay.
  auto result = shell("printf ' out \\377\\n'; echo ignored >&2");
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, " out \xEF\xBF\xBD\n");
  // An empty host means this machine, just like "local".
  EXPECT_TRUE(run({"/bin/sh", "-c", "echo x"}, {}, ""));
}

TEST(CliCommand, FailuresBecomeOneMessage) {
  // Stderr holding only blanks counts as empty, so the second case reports the exit code; other
  // text is trimmed.
  const struct {
    std::string script;
    std::string message;
  } cases[] = {
      {"echo only stdout; exit 1", "exit code 1"},
      {"printf '  \\n \\n' >&2; exit 3", "exit code 3"},
      {"echo '  bad thing  ' >&2; exit 2", "bad thing"},
      {"kill -TERM $$", "killed by signal TERM"},
      {"echo 'error: You must be logged in to the server (Unauthorized)' >&2; exit 1",
       "error: You must be logged in to the server (Unauthorized)\n\n\u2192 The login token is missing or expired. Copy "
       "a fresh login command from the OpenShift console and use \u201c\U0001F511 Paste oc login\u2026\u201d."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(shell(c.script)), c.message) << c.script;
}

TEST(CliCommand, MissingProgramsAndBadCommandLines) {
  const std::string tail = " was not found on this PC. Install it or set its path in Settings \u2192 Local tools.";
  EXPECT_EQ(failure(run({"velmora-no-such-oc", "version"})), "\"velmora-no-such-oc\"" + tail);
  EXPECT_EQ(failure(run({"/nonexistent/oc", "version"})), "\"/nonexistent/oc\"" + tail);
  EXPECT_EQ(failure(run({})), "No command given");
  EXPECT_EQ(failure(run({"oc", std::string("a\0b", 3)})), "The command contains a NUL character");
  EXPECT_EQ(failure(run({"oc"}, {}, "Local")), "Unknown SSH connection: Local");
}

TEST(CliCommand, DeadlineEndsTheToolAndItsChildren) {
  char pattern[] = "/tmp/velmora-cli-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  std::string pids = dir + "/pids";
  // The file gets the shell's pid and then its child's; wait keeps the shell alive until the
  // deadline.
  auto result = shell("echo $$ > " + pids + "; sleep 999 & echo $! >> " + pids + "; wait", {300ms});
  EXPECT_EQ(failure(result), "Timed out after 30 s");
  std::ifstream in(pids);
  int count = 0;
  for (int pid; in >> pid; ++count) EXPECT_TRUE(testing::process_gone(pid)) << pid;
  // Without this count, an empty pid file would let the loop pass with nothing checked.
  EXPECT_EQ(count, 2);
  std::filesystem::remove_all(dir);
}

TEST(CliCommand, OutputBeyondTheCapIsRefused) {
  // yes prints without end, so only the cap can stop it early. The words after the script are mere
  // shell parameters, there to show that the message masks the token.
  CliLimits limits;
  limits.max_output = 1000;
  EXPECT_EQ(failure(run({"/bin/sh", "-c", "yes", "--token", "secret"}, limits)),
            "Output of /bin/sh -c yes --token \u2022\u2022\u2022\u2022\u2022\u2022 is too large");
}

}  // namespace
}  // namespace velmora
