/*
 * Logs in to an SSH server with the keys a running agent holds. The socket path is chosen first, a
 * separate thread connects and lists the identities, and the keys are then tried in the agent's
 * order until one succeeds. For each try, libssh gets one end of a socket pair and serve_shim
 * answers on the other, passing sign requests on to the one agent connection that all tries share.
 * That sharing works because a try waits for its shim to finish before the next begins.
 */
#include "ssh/agent_login.h"

#include <sys/socket.h>

#include <cstdlib>

#include "base/text.h"
#include "ssh/home_path.h"
#include "ssh/own_thread.h"

namespace velmora {
namespace {

bool is_pageant(const std::string& text) {
  return ascii_lower(text) == "pageant";
}

struct OpenedAgent {
  std::shared_ptr<AgentSocket> socket;
  std::vector<AgentIdentity> identities;
};

Result<OpenedAgent> open_agent(const std::string& path, AgentBounds bounds) {
  auto socket = AgentSocket::connect(path, bounds.connect);
  if (!socket) {
    // A time-out means the socket exists but its backlog stayed full, so it is not reported as a
    // missing agent.
    if (socket.error().text() == "timed out") return Error("SSH agent: timed out");
    return Error("No SSH agent found (agent socket " + path + "): " + socket.error().text());
  }
  auto shared = std::make_shared<AgentSocket>(std::move(*socket));
  auto answer = shared->request(std::string(1, char(kAgentRequestIdentities)), bounds.identities);
  if (!answer) return answer.error().wrap("SSH agent");
  auto identities = parse_identities_answer(*answer);
  if (!identities) return identities.error().wrap("SSH agent");
  return OpenedAgent{std::move(shared), std::move(*identities)};
}

// Serves libssh's end of one shim: the identities request lists `identity` alone; sign
// requests go to the real agent (a failure or time-out answers SSH_AGENT_FAILURE). Ends when
// libssh closes its end.
void serve_shim(AgentSocket& shim, const AgentIdentity& identity, AgentSocket& agent,
                std::chrono::milliseconds sign_bound) {
  const std::string failure(1, char(kAgentFailure));
  for (;;) {
    auto message = shim.read_message();
    if (!message) return;
    // Other message types keep this answer, so libssh gets a reply to them and is not left
    // waiting.
    std::string answer = failure;
    // A list request is the type byte alone; it is answered here, so libssh never learns of the
    // agent's other keys.
    if (message->size() == 1 && static_cast<unsigned char>((*message)[0]) == kAgentRequestIdentities) {
      answer = identities_answer(identity);
    } else if (!message->empty() && static_cast<unsigned char>((*message)[0]) == kAgentSignRequest) {
      if (auto signed_answer = agent.request(*message, sign_bound)) answer = std::move(*signed_answer);
    }
    if (!shim.write_message(answer)) return;
  }
}

// One run of libssh's agent login that sees only `identity`.
Task<bool> offer_identity(std::shared_ptr<SshConnection> client, const std::string& user,
                          const AgentIdentity& identity, std::shared_ptr<AgentSocket> agent,
                          AgentBounds bounds) {
  int pair[2];
  // Without a pair this key counts as refused, and the caller's loop goes on to the next one.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) co_return false;
  UniqueFd libssh_end(pair[0]);
  // The thread gets its own copy of the identity and a share of the agent socket, so neither
  // depends on the coroutine's references.
  auto serve = [shim = std::make_shared<AgentSocket>(UniqueFd(pair[1])), identity, agent, bounds] {
    serve_shim(*shim, identity, *agent, bounds.sign);
    return true;
  };
  auto served = start_on_own_thread(std::move(serve));
  auto reply = co_await client->userauth_agent(user, std::move(libssh_end));
  co_await std::move(served);  // the shim ends once libssh has closed its end
  co_return reply.ok() && *reply == AuthReply::success;
}

Task<Result<bool>> authenticate_with_agent(std::shared_ptr<SshConnection> client, OpenedAgent agent,
                                           std::string user, AgentBounds bounds) {
  if (agent.identities.empty()) co_return Error("The SSH agent has no keys loaded");
  for (const auto& identity : agent.identities) {
    if (is_certificate(identity.blob)) continue;
    // Refusals, partial success and errors (a refused signature) all move on to the next key.
    if (co_await offer_identity(client, user, identity, agent.socket, bounds)) co_return true;
  }
  // Also reached when the agent holds only certificates, which is not the error that an empty list
  // gives.
  co_return false;
}

}  // namespace

Result<std::string> choose_agent_socket(const SshProfile& profile) {
  const auto& path = profile.agent_path;
  if (path && !is_pageant(*path)) return expand_home(*path);
  const char* socket = std::getenv("SSH_AUTH_SOCK");
  if (socket == nullptr || *socket == '\0') return Error("No SSH agent found (SSH_AUTH_SOCK is not set)");
  return std::string(socket);
}

Task<Result<bool>> login_with_agent(std::shared_ptr<SshConnection> client, SshProfile profile,
                                    std::string user, AgentBounds bounds) {
  auto path = choose_agent_socket(profile);
  if (!path) co_return std::move(path).error();
  auto open = [path = *path, bounds] { return open_agent(path, bounds); };
  auto agent = co_await run_on_own_thread(std::move(open));
  if (!agent) co_return std::move(agent).error();
  co_return co_await authenticate_with_agent(std::move(client), std::move(*agent), std::move(user), bounds);
}

}  // namespace velmora
