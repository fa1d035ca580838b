// The SSH agent's answer to the identities request, as the agent login reads it: the bytes the
// agent sends come through a real socket into the bounded frame reader, the identities parser
// and the certificate test of every listed key.
// Property: the identities never hold more bytes than the answer they came in.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz_input.h"
#include "ssh/agent_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  int pair[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
  // The agent's side: what fits in the socket is sent, then the agent hangs up.
  ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
  std::string_view sent = as_text(data, size);
  while (!sent.empty()) {
    ssize_t written = ::send(pair[1], sent.data(), sent.size(), MSG_NOSIGNAL);
    if (written <= 0) break;
    sent.remove_prefix(static_cast<std::size_t>(written));
  }
  ::shutdown(pair[1], SHUT_WR);

  AgentSocket agent{UniqueFd(pair[0])};
  auto answer = agent.request(std::string(1, char(kAgentRequestIdentities)), std::chrono::seconds(1));
  ::close(pair[1]);
  if (!answer) return 0;
  FUZZ_CHECK(answer->size() <= kMaxAgentMessage);
  auto identities = parse_identities_answer(*answer);
  if (!identities) return 0;
  std::size_t held = 0;
  for (const auto& identity : *identities) {
    held += identity.blob.size() + identity.comment.size();
    (void)is_certificate(identity.blob);
  }
  FUZZ_CHECK(held <= answer->size());
  return 0;
}
