#pragma once
// The login requests of a connection, on its thread: password, keyboard-interactive, public key
// and agent. Each tries its libssh call again after every poll until the server has answered.
//
// Thread-safety: connection thread only.

#include <libssh/libssh.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "ssh/auth_reply.h"
#include "ssh/connection_link.h"
#include "ssh/pending_steps.h"
#include "ssh/ssh_key.h"

namespace velmora {

class LoginSteps {
 public:
  LoginSteps(ssh_session session, PendingSteps& pending);
  LoginSteps(const LoginSteps&) = delete;
  LoginSteps& operator=(const LoginSteps&) = delete;

  void password(std::string user, std::string password, ReplyPtr<AuthReply> reply);
  // Starts keyboard-interactive login (no `answers`) or sends the answers to the last request.
  void keyboard_interactive(std::string user, std::optional<std::vector<std::string>> answers,
                            ReplyPtr<KbdintReply> reply);
  void public_key(std::string user, SshKeyPtr key, ReplyPtr<AuthReply> reply);
  // libssh holds the agent's socket while it waits for signatures; it forgets it at the answer,
  // and the request owns it until then (shared, as the retried step is copied).
  void agent(std::string user, std::shared_ptr<UniqueFd> agent, ReplyPtr<AuthReply> reply);

  // True once the server has accepted a login.
  bool logged_in() const { return logged_in_; }

 private:
  // Repeats `attempt` (a libssh auth call) until it has the server's answer, then replies.
  void until_answered(std::function<int()> attempt, ReplyPtr<AuthReply> reply);

  // Takes note of a successful login on the way.
  std::optional<Result<AuthReply>> outcome_of(int rc);

  ssh_session session_;
  PendingSteps& pending_;
  bool logged_in_ = false;
};

}  // namespace velmora
