#pragma once
// A real OpenSSH sshd on 127.0.0.1 for tests, in a private mount namespace (sshd needs /run/sshd;
// root's password comes from a bind-mounted shadow copy; root's home is an empty tmpfs so no
// start-up file changes PATH). Stopped by its own pid.

#include <string>
#include <sys/types.h>

namespace velmora::testing {

struct SshdOptions {
  // false: PasswordAuthentication no, so PAM asks through keyboard-interactive.
  bool password_method = true;
  // false: no Subsystem line, so the server refuses "sftp".
  bool sftp_subsystem = true;
  // false: AllowTcpForwarding no, so direct-tcpip is refused (reason 1).
  bool tcp_forwarding = true;
  // DEBUG logs each direct-tcpip request with its originator and target.
  std::string log_level = "VERBOSE";
  // Extra sshd_config lines.
  std::string extra_config;
};

class TestSshd {
 public:
  static constexpr const char* kPassword = "velmora-test-pw";

  explicit TestSshd(SshdOptions options = {});
  ~TestSshd();
  TestSshd(const TestSshd&) = delete;
  TestSshd& operator=(const TestSshd&) = delete;

  int port() const { return port_; }
  // The listening sshd; each connection is served by a child of it.
  pid_t pid() const { return pid_; }
  const std::string& dir() const { return dir_; }
  // "127.0.0.1:<port>"
  std::string host_port() const;
  // The host key's fingerprint as `ssh-keygen -lf` prints it ("SHA256:...").
  std::string fingerprint() const;
  // Restarts on the same port with a newly generated host key.
  void restart_with_new_host_key();
  // A host that goes away: stops listening and ends every connection it serves at once.
  void go_down();
  // Listens again on the same port with the same key.
  void come_back();
  // How many lines of the log contain `needle` (e.g. "Connection from").
  int count_log(const std::string& needle) const;
  std::string log() const;

 private:
  void generate_host_key();
  void write_config();
  // Picks a free port and starts there, again on another one while the port was taken.
  void start_on_a_free_port();
  void start();
  // Starts sshd and waits until it listens; false when it ended first or never listened.
  bool launch();
  void stop();

  SshdOptions options_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The port a bound socket holds.
int local_port(int fd);

struct LoopbackSocket {
  int fd;
  int port;
};
// A TCP socket bound to 127.0.0.1 on a port the system picks.
LoopbackSocket bind_loopback_socket();
// A free TCP port on 127.0.0.1 (bound and released): another test can take it before its user.
int free_loopback_port();

// A TCP port on 127.0.0.1 that refuses every connection for as long as this lives: bound and
// never listening, so no other test's server can take it meanwhile.
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  ~RefusingLoopbackPort();
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
  int port() const { return socket_.port; }

 private:
  LoopbackSocket socket_;
};

// Runs `command` with /bin/sh and gives its standard output; fails the test on a non-zero exit.
std::string run_shell(const std::string& command);
// True when every established loopback TCP connection to `port` has nothing in flight: the
// server's side has no bytes waiting to be sent and the client's none waiting to be read.
bool loopback_queues_empty(int port);
// Counts the threads of this process.
int thread_count();

}  // namespace velmora::testing
