#pragma once
// The server's answers to the login steps of a connection.
//
// Thread-safety: plain values, handed from the connection thread to the task that awaits them.

#include <string>
#include <variant>
#include <vector>

namespace velmora {

// The server's answer to a password or keyboard-interactive step.
enum class AuthReply { success, partial, denied };

struct KbdintPrompt {
  std::string text;
  bool echo = false;
};
// An information request of keyboard-interactive login.
struct KbdintRequest {
  std::string name;
  std::string instruction;
  std::vector<KbdintPrompt> prompts;
};
using KbdintReply = std::variant<AuthReply, KbdintRequest>;

}  // namespace velmora
