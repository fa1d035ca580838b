/*
 * Runs a real sshd as a child process for tests and adds small helpers for loopback ports, shell
 * commands and /proc. The constructor fills a temporary folder with a host key, a shadow copy and
 * authorized_keys, then picks a port, writes the config and spawns the server. Readiness is
 * learned by polling the server's log file in that folder. The folder, the port and pid_ are
 * shared by the later calls: a stop resets pid_, and a restart reuses the folder and the port. A
 * log left by an earlier run has to be unlinked before the next launch.
 */
#include "ssh/support/test_sshd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/support/temp_files.h"

extern char** environ;

namespace velmora::testing {

int local_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

LoopbackSocket bind_loopback_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays zero from the initialisation, which asks the kernel to pick a port; local_port
  // reads back the one it chose. The caller owns the returned descriptor.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return {fd, local_port(fd)};
}

int free_loopback_port() {
  LoopbackSocket bound = bind_loopback_socket();
  ::close(bound.fd);
  return bound.port;
}

RefusingLoopbackPort::RefusingLoopbackPort() : socket_(bind_loopback_socket()) {}

RefusingLoopbackPort::~RefusingLoopbackPort() { ::close(socket_.fd); }

std::string run_shell(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  // Both failures here are non-fatal, so the caller goes on with whatever output there is, here an
  // empty string.
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed: " << command;
    return output;
  }
  std::array<char, 4096> buffer{};
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), got);
  // pclose gives a wait status, not an exit code: a command that exits with 1 shows up as 256 in
  // the failure message.
  int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return output;
}

// Both ends of a loopback connection have a row of their own in the table. The server's row has
// the port as its local address, the client's row has it as the remote one, so each row is tested
// for one direction only.
bool loopback_queues_empty(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues) || state != "01") continue;  // 01: established
    // Addresses are hexadecimal, port included: "0100007F:1F90" gives 0x1F90, which is 8080.
    auto port_of = [](const std::string& address) { return std::stoi(address.substr(address.find(':') + 1), nullptr, 16); };
    auto colon = queues.find(':');
    // The column is the send queue, a colon and the receive queue, in hexadecimal:
    // "00000000:0000001A" means nothing to send and 26 bytes unread.
    long sending = std::stol(queues.substr(0, colon), nullptr, 16);
    long unread = std::stol(queues.substr(colon + 1), nullptr, 16);
    if (port_of(local) == port && sending != 0) return false;
    if (port_of(remote) == port && unread != 0) return false;
  }
  return true;
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "Threads:", a tab and "7", the text after the eight-character label is the tab and the
    // digit; stoi skips the tab. Without such a line the result is -1.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

TestSshd::TestSshd(SshdOptions options) : options_(std::move(options)) {
  // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/velmora-sshd-XXXXXX";
  dir_ = ::mkdtemp(pattern);
  generate_host_key();
  std::string hash = run_shell(std::string("openssl passwd -6 '") + kPassword + "'");
  // The newline would otherwise split the root line of the shadow copy in two. With empty output,
  // find_last_not_of gives npos, npos + 1 wraps to 0, and the erase is harmless.
  hash.erase(hash.find_last_not_of('\n') + 1);
  // The shadow copy differs from the system's only in root's password.
  std::istringstream shadow(read_file("/etc/shadow"));
  std::string line, copy;
  while (std::getline(shadow, line)) {
    if (line.rfind("root:", 0) == 0) {
      // Searching from index 5, just past "root:", finds the colon that ends the old password
      // field. "root:*:19000:0:" has it at index 6, so the new line is "root:", the hash and
      // ":19000:0:", with the ageing fields kept.
      auto rest = line.find(':', 5);
      line = "root:" + hash + line.substr(rest);
    }
    copy += line + "\n";
  }
  write_file(dir_ + "/shadow.test", copy);
  write_file(dir_ + "/authorized_keys", "");
  start_on_a_free_port();
}

TestSshd::~TestSshd() {
  // The server has to end before its folder is removed, as it logs there and reads its key and
  // config from there.
  stop();
  run_shell("rm -rf '" + dir_ + "'");
}

std::string TestSshd::host_port() const { return "127.0.0.1:" + std::to_string(port_); }

std::string TestSshd::fingerprint() const {
  std::string line = run_shell("ssh-keygen -lf '" + dir_ + "/host_key.pub'");
  std::istringstream words(line);
  std::string bits, fingerprint;
  // ssh-keygen prints the key size first and the fingerprint second, so the second word is the one
  // wanted.
  words >> bits >> fingerprint;
  return fingerprint;
}

void TestSshd::generate_host_key() {
  // The old pair is deleted first because ssh-keygen asks before it overwrites an existing key
  // file.
  run_shell("rm -f '" + dir_ + "/host_key' '" + dir_ + "/host_key.pub' && ssh-keygen -q -t ed25519 -N '' -f '" +
            dir_ + "/host_key'");
}

// Needs port_ to be set, and has to run again whenever it changes. sshd keeps the first value it
// reads for a single-valued keyword, so extra_config, coming last, can add such keywords but not
// override those written above it.
void TestSshd::write_config() {
  std::ostringstream config;
  config << "ListenAddress 127.0.0.1\n"
         << "Port " << port_ << "\n"
         << "HostKey " << dir_ << "/host_key\n"
         << "PidFile none\n"
         << "StrictModes no\n"
         << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
         << "AllowTcpForwarding " << (options_.tcp_forwarding ? "yes" : "no") << "\n"
         << (options_.sftp_subsystem ? "Subsystem sftp internal-sftp\n" : "")
         << "LogLevel " << options_.log_level << "\n"
         << "UsePAM yes\n"
         << "PermitRootLogin yes\n"
         << "PasswordAuthentication " << (options_.password_method ? "yes" : "no") << "\n"
         << "KbdInteractiveAuthentication yes\n"
         << options_.extra_config << "\n";
  write_file(dir_ + "/sshd_config", config.str());
}

// The port is free when picked, but another test can bind it before sshd does.
void TestSshd::start_on_a_free_port() {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    port_ = free_loopback_port();
    write_config();
    if (launch()) return;
    // Only a lost race for the port is worth another try; any other cause fails at once, and so
    // does the fifth attempt. The log is removed between attempts so that an old "Address already
    // in use" is not blamed on the next one.
    bool taken = log().find("Address already in use") != std::string::npos;
    ASSERT_TRUE(taken && attempt < kAttempts) << "sshd did not start: " << log();
    ::unlink((dir_ + "/sshd.log").c_str());
  }
}

void TestSshd::start() { ASSERT_TRUE(launch()) << "sshd did not start: " << log(); }

// unshare, sh and sshd replace one another by exec, and -D keeps sshd from detaching, so pid_ ends
// up being the listening sshd itself. The steps are joined by &&: a mount that fails ends the
// child, which the loop below notices. The log must not hold a line from an earlier run, or the
// first look would already count as success.
bool TestSshd::launch() {
  std::string script = "mount -t tmpfs tmpfs /run && mkdir -p /run/sshd && mount -t tmpfs tmpfs /root && mount --bind '" +
                       dir_ + "/shadow.test' /etc/shadow && exec /usr/sbin/sshd -D -E '" + dir_ +
                       "/sshd.log' -f '" + dir_ + "/sshd_config'";
  const char* argv[] = {"unshare", "-m", "sh", "-c", script.c_str(), nullptr};
  // sshd must not hold the test's output open: a runner waiting for its end would wait for sshd.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  int spawned = ::posix_spawnp(&pid_, "unshare", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself and may leave pid_ unspecified, hence the reset.
  if (spawned != 0) {
    pid_ = -1;
    return false;
  }
  // Only a bound for a machine so loaded that sshd never gets to listen.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count_log("Server listening on 127.0.0.1") == 0) {
    // A match means the child has ended and been reaped. Its number can now be given to another
    // process, so it is forgotten before stop() could signal it.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    // pid_ stays set here, so stop() can still end the silent server.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void TestSshd::stop() {
  // The guard also matters for kill: a pid of -1 would signal every process the test may signal,
  // and 0 its whole process group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void TestSshd::restart_with_new_host_key() {
  stop();
  generate_host_key();
  ::unlink((dir_ + "/sshd.log").c_str());
  // The config names the key by its path and the port has not changed, so neither has to be
  // written again.
  start();
}

void TestSshd::go_down() {
  // The children are listed while sshd still runs, since they get another parent once it has
  // ended. They are killed after the stop because a connection's process outlives the listener.
  std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
  std::vector<pid_t> serving;
  for (pid_t child; children >> child;) serving.push_back(child);
  stop();
  for (pid_t child : serving) ::kill(child, SIGKILL);
}

void TestSshd::come_back() {
  ::unlink((dir_ + "/sshd.log").c_str());
  start();
}

// Counts lines, not occurrences: a line that holds the needle twice adds one. The log is read
// afresh on each call, so a caller can poll it.
int TestSshd::count_log(const std::string& needle) const {
  std::istringstream lines(log());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) count += line.find(needle) != std::string::npos;
  return count;
}

std::string TestSshd::log() const { return read_file(dir_ + "/sshd.log"); }

}  // namespace velmora::testing
