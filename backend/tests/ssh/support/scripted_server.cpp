/*
 * Runs a libssh server on a background thread. The constructor makes a host key and binds; serve()
 * then takes one connection at a time through key exchange, a login loop and a request loop, with
 * the script deciding the replies. The stop flag and the active descriptor are how the destructor
 * reaches that thread. SilentListener shares the polling but never replies.
 */
#include "ssh/support/scripted_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ssh/support/test_sshd.h"

// The message API is deprecated in favour of server callbacks, but it keeps a scripted server short.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace velmora::testing {
namespace {

// Polls in slices of 50 ms so that a raised stop flag is noticed soon even when nothing arrives.
// False means that the stop was seen.
bool wait_readable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 50) > 0) return true;
  }
  return false;
}

}  // namespace

ScriptedServer::ScriptedServer(ServerScript script) : script_(std::move(script)) {
  char pattern[] = "/tmp/velmora-scripted-XXXXXX";
  dir_ = ::mkdtemp(pattern);
  run_shell("ssh-keygen -q -t ed25519 -N '' -f '" + dir_ + "/host_key'");
  bind_ = ssh_bind_new();
  std::string key = dir_ + "/host_key";
  // Port 0: the system picks a free port as it binds, so no other test can take it first.
  const int any_port = 0;
  ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
  ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDPORT, &any_port);
  ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HOSTKEY, key.c_str());
  EXPECT_EQ(ssh_bind_listen(bind_), SSH_OK) << ssh_get_error(bind_);
  // The bind asked for port 0, so the real number has to be read back from the socket.
  port_ = local_port(ssh_bind_get_fd(bind_));
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  // The flag goes up before the shutdown, so the woken thread finds it set and accepts nothing
  // more. The bind is freed only after the join, as serve() uses it until then.
  stop_ = true;
  if (int fd = active_fd_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  thread_.join();
  ssh_bind_free(bind_);
  run_shell("rm -rf '" + dir_ + "'");
}

std::vector<std::vector<std::string>> ScriptedServer::kbdint_answers() {
  std::lock_guard lock(mutex_);
  return answers_;
}

void ScriptedServer::serve() {
  while (wait_readable(ssh_bind_get_fd(bind_), stop_)) {
    ssh_session session = ssh_new();
    if (ssh_bind_accept(bind_, session) == SSH_OK) {
      ++connections_;
      active_fd_ = ssh_get_fd(session);
      // The descriptor is published before the flag is tested, while the destructor sets the flag
      // before reading the descriptor. Whichever runs first, either this thread skips the
      // connection or the destructor shuts it down, so the join cannot hang on a blocked read.
      if (!stop_) serve_connection(session);
      active_fd_ = -1;
    }
    ssh_free(session);
  }
}

void ScriptedServer::serve_connection(ssh_session session) {
  if (ssh_handle_key_exchange(session) != SSH_OK || !authenticate(session)) {
    ssh_disconnect(session);
    return;
  }
  ssh_channel channel = nullptr;
  while (ssh_message message = ssh_message_get(session)) {
    int type = ssh_message_type(message);
    int subtype = ssh_message_subtype(message);
    if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION) {
      channel = ssh_message_channel_request_open_reply_accept(message);
    } else if (type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_EXEC && script_.on_exec) {
      // Copied into a string because the text belongs to the message, which is freed before the
      // handler runs. The continue below then skips the shared free, which would free it twice.
      std::string command = ssh_message_channel_request_command(message);
      ssh_message_channel_request_reply_success(message);
      ssh_message_free(message);
      if (!script_.on_exec(session, channel, command)) {
        ::shutdown(ssh_get_fd(session), SHUT_RDWR);
        return;
      }
      continue;
    } else if (type == SSH_REQUEST_CHANNEL) {
      // Other channel requests, and an exec without a handler, are granted but have no effect.
      ssh_message_channel_request_reply_success(message);
    } else {
      ssh_message_reply_default(message);
    }
    ssh_message_free(message);
  }
  ssh_disconnect(session);
}

bool ScriptedServer::authenticate(ssh_session session) {
  int round = 0;
  while (ssh_message message = ssh_message_get(session)) {
    bool accepted = false;
    // Set when a keyboard-interactive request has already gone out as the reply, so the refusal
    // below must not be sent as well.
    bool handled = false;
    if (ssh_message_type(message) == SSH_REQUEST_AUTH && !script_.answers_logins) {
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ssh_message_free(message);
      return false;
    }
    if (ssh_message_type(message) == SSH_REQUEST_AUTH) {
      switch (ssh_message_subtype(message)) {
        case SSH_AUTH_METHOD_PASSWORD:
          // The empty check comes first, or an empty script password would accept an empty login.
          accepted = !script_.password.empty() && script_.password == ssh_message_auth_password(message);
          break;
        case SSH_AUTH_METHOD_INTERACTIVE:
          handled = answer_kbdint(session, message, round);
          accepted = !handled && script_.kbdint_success_after > 0 && round >= script_.kbdint_success_after;
          break;
        default:
          break;
      }
    }
    if (accepted) {
      ssh_message_auth_reply_success(message, 0);
      ssh_message_free(message);
      return true;
    }
    if (!handled) {
      ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE);
      ssh_message_reply_default(message);
    }
    ssh_message_free(message);
  }
  return false;
}

// Sends the next round's request when one is due; false when the reply should decide instead.
bool ScriptedServer::answer_kbdint(ssh_session session, ssh_message message, int& round) {
  // Only a response advances the round; the client's opening request leaves it at 0 and just gets
  // the first prompts.
  if (ssh_message_auth_kbdint_is_response(message)) {
    std::vector<std::string> answers;
    for (unsigned i = 0, n = ssh_userauth_kbdint_getnanswers(session); i < n; ++i) {
      answers.push_back(ssh_userauth_kbdint_getanswer(session, i));
    }
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answers));
    ++round;
  }
  // With a value of 1, the opening request at round 0 passes this line and is sent prompts. The
  // response raises the round to 1, this returns false, and authenticate() accepts.
  if (script_.kbdint_success_after > 0 && round >= script_.kbdint_success_after) return false;
  bool more = round < static_cast<int>(script_.kbdint_rounds.size());
  if (!more && !(script_.kbdint_endless && !script_.kbdint_rounds.empty())) return false;
  // Past the end, the last entry repeats: with two rounds scripted, round 5 uses index 1.
  const KbdintRound& next = script_.kbdint_rounds[more ? round : script_.kbdint_rounds.size() - 1];
  std::vector<const char*> prompts;
  std::vector<char> echo;
  for (const auto& [text, shown] : next.prompts) {
    prompts.push_back(text.c_str());
    echo.push_back(shown ? 1 : 0);
  }
  ssh_message_auth_interactive_request(message, next.name.c_str(), next.instruction.c_str(),
                                       static_cast<unsigned>(prompts.size()), prompts.data(), echo.data());
  return true;
}

SilentListener::SilentListener() {
  const LoopbackSocket bound = bind_loopback_socket();
  fd_ = bound.fd;
  port_ = bound.port;
  ::listen(fd_, 8);
  thread_ = std::thread([this] {
    while (wait_readable(fd_, stop_)) accepted_.push_back(::accept(fd_, nullptr, nullptr));
  });
}

SilentListener::~SilentListener() {
  stop_ = true;
  // Joined first because the accepted descriptors are filled by the thread without a lock.
  thread_.join();
  for (int fd : accepted_) ::close(fd);
  ::close(fd_);
}

}  // namespace velmora::testing
