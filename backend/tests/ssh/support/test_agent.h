#pragma once
// SSH agents for tests: a real `ssh-agent -a <socket>` of the test's own (never the user's),
// stopped by its pid, and a tiny fake agent that answers every request with one scripted
// message (or not at all).

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "base/support/temp_files.h"

namespace velmora::testing {

class TestAgent {
 public:
  TestAgent();
  ~TestAgent();
  TestAgent(const TestAgent&) = delete;
  TestAgent& operator=(const TestAgent&) = delete;

  const std::string& socket() const { return socket_; }
  // Runs `ssh-add {arguments}` against this agent (no askpass: confirmations are refused).
  void add(const std::string& arguments);
  // A private (0600) copy of a committed key fixture, as ssh-add wants it.
  std::string private_copy(const std::string& fixture);
  // A new Ed25519 key whose certificate (signed by a new CA) lies beside it; gives the key's path.
  std::string key_with_certificate();

 private:
  TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

class FakeAgent {
 public:
  // `answer` nothing: reads requests and never answers.
  explicit FakeAgent(std::optional<std::string> answer);
  ~FakeAgent();
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  const std::string& socket() const { return socket_; }
  int requests() const { return requests_; }

 private:
  void serve();

  TempDir dir_;
  std::string socket_;
  std::optional<std::string> answer_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace velmora::testing
