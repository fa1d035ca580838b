#include "ssh/login_steps.h"

#include <utility>

#include "ssh/libssh_session.h"

namespace velmora {
namespace {

// The outcome of a finished auth call, or nothing while libssh still waits for the server.
std::optional<Result<AuthReply>> auth_outcome(int rc, ssh_session session) {
  switch (rc) {
    case SSH_AUTH_AGAIN: return std::nullopt;
    case SSH_AUTH_SUCCESS: return Result<AuthReply>(AuthReply::success);
    case SSH_AUTH_PARTIAL: return Result<AuthReply>(AuthReply::partial);
    case SSH_AUTH_DENIED: return Result<AuthReply>(AuthReply::denied);
    default: return Result<AuthReply>(Error(session_error(session)));
  }
}

KbdintRequest read_kbdint_request(ssh_session session) {
  KbdintRequest request;
  if (const char* name = ssh_userauth_kbdint_getname(session)) request.name = name;
  if (const char* instruction = ssh_userauth_kbdint_getinstruction(session)) {
    request.instruction = instruction;
  }
  int count = ssh_userauth_kbdint_getnprompts(session);
  for (int i = 0; i < count; ++i) {
    char echo = 0;
    const char* text = ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
    request.prompts.push_back({text != nullptr ? text : "", echo != 0});
  }
  return request;
}

}  // namespace

LoginSteps::LoginSteps(ssh_session session, PendingSteps& pending)
    : session_(session), pending_(pending) {}

std::optional<Result<AuthReply>> LoginSteps::outcome_of(int rc) {
  if (rc == SSH_AUTH_SUCCESS) logged_in_ = true;
  return auth_outcome(rc, session_);
}

void LoginSteps::until_answered(std::function<int()> attempt, ReplyPtr<AuthReply> reply) {
  pending_.add([this, attempt = std::move(attempt), reply = std::move(reply)] {
    auto outcome = outcome_of(attempt());
    if (!outcome) return false;
    reply->send(std::move(*outcome));
    return true;
  });
}

void LoginSteps::password(std::string user, std::string password, ReplyPtr<AuthReply> reply) {
  until_answered(
      [session = session_, user = std::move(user), password = std::move(password)] {
        return ssh_userauth_password(session, user.c_str(), password.c_str());
      },
      std::move(reply));
}

void LoginSteps::public_key(std::string user, SshKeyPtr key, ReplyPtr<AuthReply> reply) {
  until_answered(
      [session = session_, user = std::move(user), key = std::move(key)] {
        return ssh_userauth_publickey(session, user.c_str(), key.get());
      },
      std::move(reply));
}

void LoginSteps::keyboard_interactive(std::string user,
                                      std::optional<std::vector<std::string>> answers,
                                      ReplyPtr<KbdintReply> reply) {
  ssh_session session = session_;
  if (answers) {
    for (std::size_t i = 0; i < answers->size(); ++i) {
      ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), (*answers)[i].c_str());
    }
  }
  pending_.add([this, session, user = std::move(user), reply = std::move(reply)] {
    int rc = ssh_userauth_kbdint(session, user.c_str(), "");
    if (rc == SSH_AUTH_AGAIN) return false;
    if (rc == SSH_AUTH_INFO) {
      reply->send(KbdintReply(read_kbdint_request(session)));
    } else if (auto outcome = outcome_of(rc); outcome->ok()) {
      reply->send(KbdintReply(outcome->value()));
    } else {
      reply->send(std::move(*outcome).error());
    }
    return true;
  });
}

void LoginSteps::agent(std::string user, std::shared_ptr<UniqueFd> agent, ReplyPtr<AuthReply> reply) {
  if (ssh_set_agent_socket(session_, agent->get()) != SSH_OK) {
    reply->send(Error(session_error(session_)));
    return;
  }
  pending_.add([this, user = std::move(user), agent, reply] {
    int rc = ssh_userauth_agent(session_, user.c_str());
    if (rc == SSH_AUTH_AGAIN) return false;
    ssh_set_agent_socket(session_, SSH_INVALID_SOCKET);  // `agent` closes the fd
    reply->send(*outcome_of(rc));
    return true;
  });
}

}  // namespace velmora
