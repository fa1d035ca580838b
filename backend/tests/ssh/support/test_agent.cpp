/*
 * Gives tests two agents, each on a Unix socket in its own temporary directory. TestAgent spawns a
 * real ssh-agent, waits for its socket to appear and drives it through ssh-add. FakeAgent runs a
 * poll loop on a thread and sends the same framed answer to whatever it reads.
 */
#include "ssh/support/test_agent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "ssh/support/key_fixtures.h"
#include "ssh/support/test_sshd.h"

extern char** environ;

namespace velmora::testing {
namespace {

// The agent's environment: no display and a failing askpass, so a confirmation is refused.
std::vector<std::string> agent_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // The second prefix has no equals sign, so it drops SSH_ASKPASS_REQUIRE too. Both are set
    // afresh below, and an inherited copy would leave duplicates.
    if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("SSH_ASKPASS", 0) == 0) continue;
    env.push_back(text);
  }
  env.push_back("SSH_ASKPASS=/bin/false");
  env.push_back("SSH_ASKPASS_REQUIRE=force");
  return env;
}

}  // namespace

TestAgent::TestAgent() : socket_(dir_.file("agent.sock")) {
  auto env = agent_environment();
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must stay unchanged until the spawn.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // With -D the agent stays in the foreground instead of forking, so the spawned pid is the agent
  // itself and the destructor can stop it.
  const char* argv[] = {"ssh-agent", "-D", "-a", socket_.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  int spawned = ::posix_spawnp(&pid_, "ssh-agent", &actions, nullptr, const_cast<char**>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat info {};
  // The socket appears some time after the spawn, so clients have to wait for it. The wait ends
  // after 10 seconds even if it never shows up.
  while (::stat(socket_.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TestAgent::~TestAgent() {
  // The pid starts at -1, and kill() with -1 would signal every process the user is allowed to
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

void TestAgent::add(const std::string& arguments) {
  run_shell("SSH_AUTH_SOCK='" + socket_ + "' SSH_ASKPASS=/bin/false ssh-add -q " + arguments + " </dev/null 2>&1");
}

std::string TestAgent::private_copy(const std::string& fixture) {
  std::string path = dir_.file(fixture);
  write_file(path, read_file(key_fixture(fixture)));
  ::chmod(path.c_str(), 0600);
  return path;
}

std::string TestAgent::key_with_certificate() {
  std::string ca = dir_.file("ca"), key = dir_.file("certified");
  // Signing certified.pub makes ssh-keygen write certified-cert.pub beside it, valid for the
  // principal root.
  run_shell("ssh-keygen -q -t ed25519 -N '' -f '" + ca + "' && ssh-keygen -q -t ed25519 -N '' -f '" + key +
            "' && ssh-keygen -q -s '" + ca + "' -I test -n root '" + key + ".pub'");
  return key;
}

FakeAgent::FakeAgent(std::optional<std::string> answer)
    : socket_(dir_.file("fake.sock")), answer_(std::move(answer)) {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy stops one byte short of the zeroed field, so the path stays terminated.
  std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener_, 8), 0);
  thread_ = std::thread([this] { serve(); });
}

FakeAgent::~FakeAgent() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

void FakeAgent::serve() {
  std::vector<int> clients;
  while (!stop_) {
    // Rebuilt on every pass with the listener at index 0, so entry i belongs to clients[i - 1]. A
    // client accepted in this pass is first polled in the next.
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    for (int client : clients) fds.push_back({client, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) clients.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      if (::read(fds[i].fd, buffer, sizeof buffer) <= 0) {
        ::close(clients[i - 1]);
        // The slot is kept rather than erased, since erasing would shift the later clients away
        // from their poll entries.
        clients[i - 1] = -1;  // poll passes over negative entries
        continue;
      }
      ++requests_;
      if (!answer_) continue;
      // The agent protocol puts a four-byte big-endian length before each message: a one-byte
      // answer goes out as 0, 0, 0, 1 and then that byte.
      std::uint32_t length = htonl(static_cast<std::uint32_t>(answer_->size()));
      std::string frame(reinterpret_cast<char*>(&length), 4);
      frame += *answer_;
      [[maybe_unused]] auto written = ::write(fds[i].fd, frame.data(), frame.size());
    }
  }
  for (int client : clients) {
    if (client >= 0) ::close(client);
  }
}

}  // namespace velmora::testing
