#pragma once
// A small SSH server on libssh's server API, for what OpenSSH cannot be made to do: several or
// endless keyboard-interactive rounds, two exit statuses, data after the exit status, no exit
// status, an exit signal, a connection dropped mid-command. Serves one connection at a time on a
// thread of its own; listens on 127.0.0.1 only.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libssh/libssh.h>
#include <libssh/server.h>

namespace velmora::testing {

struct KbdintRound {
  std::string name;
  std::string instruction;
  std::vector<std::pair<std::string, bool>> prompts;  // text, echo
};

struct ServerScript {
  // The password method: accepted when equal; empty refuses every password.
  std::string password;
  // Keyboard-interactive rounds, asked in order; `kbdint_endless` repeats the last one forever.
  std::vector<KbdintRound> kbdint_rounds;
  bool kbdint_endless = false;
  // Accept after this many answered rounds (0: never, after the last round: refuse).
  int kbdint_success_after = 0;
  // false: the first login request is never answered, nor anything after it.
  bool answers_logins = true;
  // What an exec request does with its channel (the request has been answered with success).
  // Return false to drop the whole connection without a goodbye.
  std::function<bool(ssh_session, ssh_channel, const std::string& command)> on_exec;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(ServerScript script);
  ~ScriptedServer();

  int port() const { return port_; }
  std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }
  // Every answer set received, in order.
  std::vector<std::vector<std::string>> kbdint_answers();
  int connections() const { return connections_; }

 private:
  void serve();
  void serve_connection(ssh_session session);
  bool authenticate(ssh_session session);
  bool answer_kbdint(ssh_session session, ssh_message message, int& round);

  ServerScript script_;
  std::string dir_;
  ssh_bind bind_ = nullptr;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> active_fd_{-1};  // shut down by the destructor, so a blocked read returns
  std::mutex mutex_;
  std::vector<std::vector<std::string>> answers_;
  std::thread thread_;
};

// A TCP listener on 127.0.0.1 that accepts and never says anything.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> accepted_;
  std::thread thread_;
};

}  // namespace velmora::testing
