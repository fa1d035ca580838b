#pragma once
// The thread of one SSH connection. It owns the libssh session: it runs the key exchange, then
// polls the session under ssh_event, runs the requests the Asio side posts, tries the waiting
// steps again, keeps the connection alive, and at its end gives every waiter and every reader
// its last word.
//
// Thread-safety: connection thread only; made and run there by SshConnection::start.

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/connection_link.h"
#include "ssh/connection_settings.h"
#include "ssh/login_steps.h"
#include "ssh/pending_steps.h"
#include "ssh/session_channels.h"
#include "ssh/tunnel_pumps.h"

namespace velmora {

class ConnectionWorker {
 public:
  using HandshakeReply = OneShot<Result<std::string>>::Sender;

  ConnectionWorker(std::shared_ptr<ConnectionLink> link, int fd, ConnectionSettings settings,
                   HandshakeReply reply);
  ~ConnectionWorker();
  ConnectionWorker(const ConnectionWorker&) = delete;
  ConnectionWorker& operator=(const ConnectionWorker&) = delete;

  void run();

  // The parts requests are addressed to. They exist while the session serves, the only time
  // requests run.
  LoginSteps& logins() { return *logins_; }
  SessionChannels& channels() { return *channels_; }
  TunnelPumps& tunnels() { return *tunnels_; }

 private:
  bool start_handshake();
  bool finish_handshake();
  void wait_for_socket(int timeout_ms);
  void serve();
  void run_requests();
  bool alive() const;
  bool keep_alive();
  bool login_answered_in_time(std::chrono::steady_clock::time_point now);
  void send_keepalive();
  int poll_timeout_ms() const;
  void finish();

  static int on_wake(socket_t, int, void* userdata);

  std::shared_ptr<ConnectionLink> link_;
  int fd_;
  ConnectionSettings settings_;
  HandshakeReply handshake_reply_;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  PendingSteps pending_;
  std::optional<LoginSteps> logins_;
  std::optional<SessionChannels> channels_;
  std::optional<TunnelPumps> tunnels_;

  ssh_counter_struct socket_counter_{};
  ssh_counter_struct raw_counter_{};
  std::uint64_t seen_rx_ = 0;
  std::uint64_t seen_tx_ = 0;
  // Since when something sent before the login waits for the server's answer.
  std::optional<std::chrono::steady_clock::time_point> awaiting_since_;
  std::chrono::steady_clock::time_point last_rx_{};
  std::chrono::steady_clock::time_point last_probe_{};
  int unanswered_ = 0;
};

}  // namespace velmora
