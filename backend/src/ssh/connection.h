#pragma once
// One SSH client connection over libssh. libssh sessions are not thread-safe, so each connection
// is owned by a thread of its own that runs a non-blocking session under `ssh_event`. Asio code
// talks to it through a request queue (woken by an eventfd) and awaits the completions; channel
// messages come back through a per-channel inbox.
//
// Thread-safety: SshConnection, SshChannel and SshTunnel may be used from any thread; everything
// libssh touches stays on the connection thread (connection_worker.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/runtime.h"
#include "platform/unique_fd.h"
#include "ssh/auth_reply.h"
#include "ssh/channel_message.h"
#include "ssh/connection_settings.h"
#include "ssh/ssh_key.h"

namespace velmora {

class ChannelClaim;
class ChannelInbox;
class ConnectionWorker;
class SshChannel;
class SshTunnel;
struct ConnectionLink;

class SshConnection : public std::enable_shared_from_this<SshConnection> {
 public:
  // Takes the connected socket `fd` (it is closed on every path) and starts the connection's
  // thread, which begins the key exchange at once. Each awaiting task resumes on its own executor.
  // `carrier` is kept while the connection's thread runs: the tunnel a jump host carries it in,
  // with the lease on the jump session.
  static std::shared_ptr<SshConnection> start(int fd, ConnectionSettings settings,
                                              std::shared_ptr<void> carrier = nullptr);

  // Asks the thread to disconnect; the thread ends on its own shortly after.
  virtual ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // Waits for the first key exchange to finish; gives the server's host-key fingerprint in
  // OpenSSH form ("SHA256:" and 43 Base64 characters). Errors are libssh's texts.
  Task<Result<std::string>> handshake();

  // Login steps, always with the explicit user name (never libssh's local-login default).
  Task<Result<AuthReply>> userauth_password(std::string user, std::string password);
  // Starts keyboard-interactive login (no `answers`) or sends the answers to the last request.
  Task<Result<KbdintReply>> userauth_kbdint(std::string user,
                                            std::optional<std::vector<std::string>> answers);

  // Public-key login with a parsed private key; libssh picks the RSA hash from server-sig-algs.
  Task<Result<AuthReply>> userauth_publickey(std::string user, SshKeyPtr key);
  // One run of libssh's agent login over `agent_socket` (closed on every path), a socket that
  // speaks the agent protocol. The connection thread blocks on it while libssh waits for
  // signatures, so it must be served by another thread.
  Task<Result<AuthReply>> userauth_agent(std::string user, UniqueFd agent_socket);

  // Opens a session channel. Dropping the channel closes it.
  Task<Result<std::unique_ptr<SshChannel>>> open_session_channel();

  // Opens a direct-tcpip channel to host:port (originator 127.0.0.1:0) and carries it as a
  // local socket. The error is libssh's refusal text, "Disconnected" when the connection ended
  // before the answer, "Channel send error" when it had already ended.
  Task<Result<std::unique_ptr<SshTunnel>>> open_direct_tcpip(std::string host, std::uint16_t port);

  // Sends SSH_MSG_DISCONNECT (reason 11) and ends the connection; channels end as lost.
  virtual void disconnect();
  // True once the connection's thread takes no more requests.
  virtual bool is_closed() const;

 protected:
  // For test doubles of the pool, which never touch the network.
  SshConnection() = default;

 private:
  friend class SshChannel;

  // The thread's side lives in connection_worker.h; the queue between the two in connection_link.h.
  using Request = std::function<void(ConnectionWorker&)>;
  template <class T>
  Task<Result<T>> ask(
      std::function<void(ConnectionWorker&, std::shared_ptr<typename OneShot<Result<T>>::Sender>)> work);
  void post(Request request);
  static Task<Result<std::unique_ptr<SshChannel>>> adopt_channel(
      std::shared_ptr<SshConnection> self, std::shared_ptr<ChannelInbox> inbox,
      Task<Result<ChannelClaim>> opening);
  std::function<void()> resume_hook(std::uint64_t channel);

  ConnectionSettings settings_;
  std::shared_ptr<ConnectionLink> link_;
  std::optional<OneShot<Result<std::string>>::Receiver> handshake_;
};

// A direct-tcpip channel pumped to and from a local socket by the connection's thread. The
// other end of the socket is handed out once; destroying the tunnel closes the channel, its
// pumps and the socket.
class SshTunnel {
 public:
  SshTunnel(std::weak_ptr<ConnectionLink> link, std::uint64_t id, int peer_fd);
  ~SshTunnel();
  SshTunnel(const SshTunnel&) = delete;
  SshTunnel& operator=(const SshTunnel&) = delete;

  // The local end for the carried connection; -1 once taken.
  int take_peer_fd() { return std::exchange(peer_fd_, -1); }

 private:
  std::weak_ptr<ConnectionLink> link_;
  std::uint64_t id_;
  int peer_fd_;
};

// A session channel on a connection, as the Asio side sees it.
class SshChannel {
 public:
  SshChannel(std::shared_ptr<SshConnection> connection, std::uint64_t id,
             std::shared_ptr<ChannelInbox> inbox);
  // Sends EOF and CLOSE (when not already closed) and frees the channel on the thread.
  ~SshChannel();
  SshChannel(const SshChannel&) = delete;
  SshChannel& operator=(const SshChannel&) = delete;

  // The next message; nothing once the channel has closed or its connection has ended.
  Task<std::optional<ChannelMessage>> next();
  // After next() gave nothing: true when the connection ended before the channel closed.
  bool connection_lost() const;

  // pty-req; a refusal by the server is reported as an error the caller may ignore.
  Task<Status> request_pty(std::string term, int columns, int rows);
  // exec with want-reply; a refusal is an error.
  Task<Status> request_exec(std::string command);
  // subsystem with want-reply (libssh waits for the answer); a refusal is an error.
  Task<Status> request_subsystem(std::string name);
  // Writes all of `bytes` as channel data, as the server's window allows.
  Task<Status> write(std::string bytes);
  Task<Status> send_eof();
  // A "signal" request (no reply wanted); failures are ignored.
  void send_signal(std::string name);

 private:
  std::shared_ptr<SshConnection> connection_;
  std::uint64_t id_;
  std::shared_ptr<ChannelInbox> inbox_;
};

}  // namespace velmora
