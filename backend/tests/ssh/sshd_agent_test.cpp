// Agent login against a real OpenSSH sshd, with a real ssh-agent of the test's own and a fake
// agent for answers a real one never gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ssh/support/keyed_sshd.h"
#include "ssh/support/test_agent.h"

namespace velmora {
namespace {

using namespace testing;

// Without a path the agentPath key is left out altogether, which is a different case from an empty
// path.
Json agent_profile(const std::string& id, int port, std::optional<std::string> agent_path) {
  Json profile{{"id", id}, {"host", "127.0.0.1"}, {"port", port}, {"username", "root"}, {"auth", "agent"}};
  if (agent_path) profile["agentPath"] = *agent_path;
  return profile;
}

class SshdAgent : public KeyedSshdTest {
 protected:
  TestAgent agent;

  Result<SshCommandOutput> run(const Json& profile) {
    bed.bridge->add_profile(profile);
    return run_as(profile["id"].get<std::string>());
  }
  // Uses EXPECT because ASSERT needs a function that returns nothing. An unexpected success gives
  // an empty text, so the caller's comparison fails as well.
  std::string failure(const Json& profile) {
    auto result = run(profile);
    EXPECT_FALSE(result.ok());
    return result.ok() ? "" : result.error().text();
  }
};

TEST_F(SshdAgent, ARefusedSignatureAndACertificateMoveOnToTheNextKey) {
  // The -c option makes the agent ask for confirmation at each use. Nobody confirms here, so it
  // lists the key but refuses to sign with it.
  agent.add("-c '" + agent.private_copy("openssh-rsa.key") + "'");
  std::string certified = agent.key_with_certificate();
  agent.add("'" + certified + "'");
  // Adding the key loaded its certificate too. With -k the removal takes the plain key alone, so
  // the agent now offers a certificate without its key.
  agent.add("-k -d '" + certified + "'");  // the certificate stays
  // The one key that can log in comes last, so the client has to get past both others.
  agent.add("'" + agent.private_copy("openssh-ed25519.key") + "'");
  // Checks the setup first: without the RSA key and the certificate in the agent, the login would
  // succeed without proving anything.
  std::string listed = run_shell("SSH_AUTH_SOCK='" + agent.socket() + "' ssh-add -l");
  ASSERT_NE(listed.find("RSA"), std::string::npos) << listed;
  ASSERT_NE(listed.find("ED25519-CERT"), std::string::npos) << listed;

  auto who = run(agent_profile("a", sshd.port(), agent.socket()));
  ASSERT_TRUE(who.ok()) << who.error().text();
  EXPECT_EQ(who->stdout_text, "root\n");
  EXPECT_EQ(sshd.count_log("Accepted publickey for root"), 1);
  std::string log = sshd.log();
  // Cut from the acceptance to the end of its line, so the key type is looked for in that entry
  // and not elsewhere in the log.
  std::string accepted = log.substr(log.find("Accepted publickey for root"));
  EXPECT_NE(accepted.substr(0, accepted.find('\n')).find(": ED25519 SHA256:"), std::string::npos) << accepted;
}

TEST_F(SshdAgent, AnAgentWithoutUsableKeysSaysWhy) {
  EXPECT_EQ(failure(agent_profile("empty", sshd.port(), agent.socket())), "The SSH agent has no keys loaded");
  std::string certified = agent.key_with_certificate();
  agent.add("'" + certified + "'");
  agent.add("-k -d '" + certified + "'");
  // The agent is not empty this time, so the message is the general login failure and not the one
  // about missing keys.
  EXPECT_EQ(failure(agent_profile("certs", sshd.port(), agent.socket())),
            "SSH root@" + sshd.host_port() + ": authentication failed");
  TempDir dir;
  // For a socket that does not exist, the message gives the path tried and the system's reason.
  EXPECT_EQ(failure(agent_profile("missing", sshd.port(), dir.file("none.sock"))),
            "No SSH agent found (agent socket " + dir.file("none.sock") + "): No such file or directory");
}

TEST_F(SshdAgent, TheDefaultAgentAndPageantComeFromSshAuthSock) {
  agent.add("'" + agent.private_copy("openssh-ed25519.key") + "'");
  const char* saved = std::getenv("SSH_AUTH_SOCK");
  // Copied, because the pointer from getenv may no longer be valid once the variable is changed.
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("SSH_AUTH_SOCK");
  EXPECT_EQ(failure(agent_profile("unset", sshd.port(), std::nullopt)),
            "No SSH agent found (SSH_AUTH_SOCK is not set)");
  ::setenv("SSH_AUTH_SOCK", agent.socket().c_str(), 1);
  // An empty path and the word pageant in any case all lead to the socket in SSH_AUTH_SOCK.
  for (const char* path : {"", "Pageant", "PAGEANT"}) {
    SCOPED_TRACE(path);
    bed.context = std::make_shared<SshContext>(bed.bridge, short_timings());
    EXPECT_TRUE(run(agent_profile(std::string("env-") + path, sshd.port(), std::string(path))).ok());
  }
  // The environment belongs to the whole process, so later tests need it back as it was, including
  // unset.
  if (restore) ::setenv("SSH_AUTH_SOCK", restore->c_str(), 1);
  else ::unsetenv("SSH_AUTH_SOCK");
}

TEST_F(SshdAgent, FakeAgentAnswersAreBoundedAndWorded) {
  SshTimings timings = short_timings();
  // Short, so that the agent that never answers, the case without a value, ends quickly.
  timings.agent.identities = std::chrono::milliseconds(300);
  bed.context = std::make_shared<SshContext>(bed.bridge, timings);
  // Answers holding zero bytes need their explicit lengths, since a string built from the bare
  // literal would stop at the first zero.
  struct Case {
    std::optional<std::string> answer;
    std::string error;
  } cases[] = {
      {std::string("\x05", 1), "The SSH agent has no keys loaded"},
      {std::string("\x0c\0\0\0\0", 5), "The SSH agent has no keys loaded"},
      {std::string("\x0c\0\0\0\1\0\0\0\x09short", 14), "SSH agent: malformed identities answer"},
      {std::nullopt, "SSH agent: timed out"},
  };
  int n = 0;
  for (const auto& c : cases) {
    FakeAgent fake(c.answer);
    EXPECT_EQ(failure(agent_profile("fake-" + std::to_string(n++), sshd.port(), fake.socket())), c.error);
    // Each case has its own agent, so this count shows that a bad or absent answer is not followed
    // by a second request.
    EXPECT_EQ(fake.requests(), 1);
  }
}

}  // namespace
}  // namespace velmora
