/*
 * Explains why a container's log ended by asking for its current state and wording the answer.
 * Failures of the query give no reason, except the one that says the container does not exist.
 */
#include "discovery/container_state.h"

#include "base/text.h"
#include "discovery/cli_command.h"

namespace velmora {

std::optional<std::string> container_state_text(const std::string& container, const std::string& state) {
  // An empty state tells nothing, so it is treated like a running container.
  if (state == "running" || state.empty()) return std::nullopt;
  if (state == "exited" || state == "dead") return "Container " + container + " stopped";
  if (state == "created") return "Container " + container + " is not started";
  return "Container " + container + " is " + state;
}

Task<std::optional<std::string>> container_stop_reason(std::shared_ptr<SshContext> ssh, std::string host,
                                                       std::string program, std::string container) {
  // The "--" keeps a container name that begins with a dash from being read as an option.
  std::vector<std::string> argv{std::move(program), "inspect", "--format", "{{.State.Status}}", "--", container};
  auto answer = co_await run_cli_command(std::move(ssh), std::move(host), std::move(argv), CommandPrefix::apply);
  if (!answer) {
    const std::string& text = answer.error().chain().front();
    if (text.find("No such") != std::string::npos) co_return "No such container: " + container;
    co_return std::nullopt;
  }
  // The command's output arrives untrimmed, and "running" followed by a line feed would not equal
  // "running".
  co_return container_state_text(container, std::string(trim_unicode_white_space(*answer)));
}

}  // namespace velmora
