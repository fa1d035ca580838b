/*
 * Talks to an SSH agent in frames of a four-byte length and a body, and builds or parses the
 * identity lists they carry. A request sends a frame and reads the answer against one absolute
 * deadline, so time spent writing shortens the time left for reading; read_message and
 * write_message use the largest time point, which means no limit. A send or receive is tried
 * first, and poll waits only when it would block or was interrupted.
 */
#include "ssh/agent_client.h"

#include <libssh/libssh.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/base64.h"
#include "ssh/wire.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kBusyRetry{50};

// -1 waits for ever.
int remaining_ms(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline gives 0, so poll still checks once without waiting; 0.7 ms left is also cut
  // to 0.
  return left < 0 ? 0 : static_cast<int>(left);
}

// The time left is worked out anew in each round, so signals that interrupt poll cannot stretch
// the wait.
Status wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) return {};
    if (ready == 0) return Error("timed out");
    if (errno != EINTR) return os_error(errno);
  }
}

}  // namespace

Result<AgentSocket> AgentSocket::connect(const std::string& path, std::chrono::milliseconds busy_bound) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero, which the zeroed address supplies; on Linux, where
  // the field has 108 bytes, 107 characters is the longest.
  if (path.size() >= sizeof address.sun_path) return os_error(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.data(), path.size());
  auto deadline = Clock::now() + busy_bound;
  for (;;) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return os_error(errno);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      return AgentSocket(std::move(fd));
    }
    int error = errno;
    fd.reset();  // not held open through the wait before the next try
    if (error != EAGAIN) return os_error(error);
    // Gives up early when the next try would fall past the deadline: a bound of 120 ms allows
    // tries near 0, 50 and 100 ms, then the error.
    if (Clock::now() + kBusyRetry > deadline) return Error("timed out");
    std::this_thread::sleep_for(kBusyRetry);
  }
}

Status AgentSocket::write_all(std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // A peer that has closed gives EPIPE here instead of a SIGPIPE, which would end the process by
    // default.
    ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (errno == EAGAIN || errno == EINTR) {
      if (auto ready = wait_for(fd_.get(), POLLOUT, deadline); !ready) return ready;
    } else {
      return os_error(errno);
    }
  }
  return {};
}

Status AgentSocket::read_exact(char* out, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    ssize_t got = ::recv(fd_.get(), out, size, 0);
    if (got > 0) {
      out += got;
      size -= static_cast<std::size_t>(got);
    } else if (got == 0) {
      return Error("the agent closed the connection");
    } else if (errno == EAGAIN || errno == EINTR) {
      if (auto ready = wait_for(fd_.get(), POLLIN, deadline); !ready) return ready;
    } else {
      return os_error(errno);
    }
  }
  return {};
}

Result<std::string> AgentSocket::read_frame(Clock::time_point deadline) {
  char header[4];
  if (auto got = read_exact(header, sizeof header, deadline); !got) return std::move(got).error();
  std::uint32_t length = *WireReader(std::string_view(header, sizeof header)).u32();
  // Checked before the buffer is allocated, since the peer chooses the length; exactly 262144
  // bytes still passes.
  if (length > kMaxAgentMessage) return Error("answer too large");
  std::string message(length, '\0');
  if (auto got = read_exact(message.data(), length, deadline); !got) return std::move(got).error();
  return message;
}

Status AgentSocket::write_message(std::string_view message) {
  return write_all(ssh_string(message), Clock::time_point::max());
}

Result<std::string> AgentSocket::read_message() { return read_frame(Clock::time_point::max()); }

Result<std::string> AgentSocket::request(std::string_view message, std::chrono::milliseconds bound) {
  auto deadline = Clock::now() + bound;
  if (auto sent = write_all(ssh_string(message), deadline); !sent) return std::move(sent).error();
  return read_frame(deadline);
}

Result<std::vector<AgentIdentity>> parse_identities_answer(std::string_view answer) {
  std::vector<AgentIdentity> identities;
  if (answer.empty() || static_cast<unsigned char>(answer[0]) != kAgentIdentitiesAnswer) return identities;
  WireReader reader(answer.substr(1));
  auto count = reader.u32();
  if (!count) return Error("malformed identities answer");
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto blob = reader.string();
    auto comment = blob ? reader.string() : std::nullopt;
    // The count is not used to reserve memory: a count of 5 with two entries present fails on the
    // third.
    if (!comment) return Error("malformed identities answer");
    identities.push_back({std::string(*blob), std::string(*comment)});
  }
  return identities;
}

std::string identities_answer(const AgentIdentity& identity) {
  // The explicit length 4 keeps the zero bytes, which would otherwise end the literal at once;
  // they spell a big-endian count of 1.
  return std::string(1, char(kAgentIdentitiesAnswer)) + std::string("\0\0\0\1", 4) +
         ssh_string(identity.blob) + ssh_string(identity.comment);
}

bool is_certificate(const std::string& blob) {
  auto type = WireReader(blob).string();
  constexpr std::string_view kSuffix = "-cert-v01@openssh.com";
  if (!type || type->size() < kSuffix.size() || type->substr(type->size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  enum ssh_keytypes_e type_code = ssh_key_type_from_name(std::string(*type).c_str());
  ssh_key key = nullptr;
  bool certificate =
      ssh_pki_import_cert_base64(base64_encode(blob).c_str(), type_code, &key) == SSH_OK;
  if (certificate) {
    switch (ssh_key_type(key)) {
      case SSH_KEYTYPE_RSA_CERT01: case SSH_KEYTYPE_DSS_CERT01: case SSH_KEYTYPE_ECDSA_P256_CERT01:
      case SSH_KEYTYPE_ECDSA_P384_CERT01: case SSH_KEYTYPE_ECDSA_P521_CERT01:
      case SSH_KEYTYPE_ED25519_CERT01: case SSH_KEYTYPE_SK_ECDSA_CERT01:
      case SSH_KEYTYPE_SK_ED25519_CERT01: break;
      default: certificate = false;
    }
  }
  // Reached after a failed import too, where the key may still be null and freeing it does
  // nothing.
  ssh_key_free(key);
  return certificate;
}

}  // namespace velmora
