#pragma once
// A small client of the SSH agent protocol over a Unix socket (u32-length frames), blocking but
// bounded: every wait has a time limit, because the profile's connect lock is held meanwhile.
//
// Thread-safety: one AgentSocket is used by one thread at a time; run it off the Asio workers.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace velmora {

struct AgentBounds {
  std::chrono::milliseconds connect{std::chrono::seconds(2)};  // retries while the backlog is full
  std::chrono::milliseconds identities{std::chrono::seconds(10)};
  std::chrono::milliseconds sign{std::chrono::seconds(120)};  // a person may have to confirm
};

inline constexpr unsigned char kAgentFailure = 5;
inline constexpr unsigned char kAgentRequestIdentities = 11;
inline constexpr unsigned char kAgentIdentitiesAnswer = 12;
inline constexpr unsigned char kAgentSignRequest = 13;
inline constexpr std::size_t kMaxAgentMessage = 256u << 10;

struct AgentIdentity {
  std::string blob;
  std::string comment;
};

class AgentSocket {
 public:
  // Connects to the agent at `path`, retrying every 50 ms while it answers EAGAIN (a full
  // backlog) for at most `busy_bound`. Errors: the OS text, or "timed out".
  static Result<AgentSocket> connect(const std::string& path, std::chrono::milliseconds busy_bound);

  explicit AgentSocket(UniqueFd fd) : fd_(std::move(fd)) {}

  // Sends one message (without its length) and reads one answer, both within `bound`.
  // Errors: "timed out", "the agent closed the connection", "answer too large", the OS text.
  Result<std::string> request(std::string_view message, std::chrono::milliseconds bound);
  // Reads one message, waiting as long as it takes (the peer is our own libssh session).
  Result<std::string> read_message();
  Status write_message(std::string_view message);

 private:
  Status write_all(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  Status read_exact(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline);
  Result<std::string> read_frame(std::chrono::steady_clock::time_point deadline);

  UniqueFd fd_;
};

// The identities of an answer to REQUEST_IDENTITIES. Any answer but IDENTITIES_ANSWER counts
// as an empty list; a malformed one is an error.
Result<std::vector<AgentIdentity>> parse_identities_answer(std::string_view answer);

// The IDENTITIES_ANSWER that lists only `identity`.
std::string identities_answer(const AgentIdentity& identity);

// True for OpenSSH certificates: the blob's type name ends "-cert-v01@openssh.com" and libssh
// reads it as a certificate.
bool is_certificate(const std::string& blob);

}  // namespace velmora
