#include "ssh/password_login.h"

#include "base/text.h"

namespace velmora {
namespace {

Task<std::vector<std::string>> answer_request(HostBridge& bridge, const KbdintRequest& request,
                                              const std::string& password) {
  std::vector<std::string> answers;
  for (const auto& prompt : request.prompts) {
    if (prompt_asks_for_password(prompt.text)) {
      answers.push_back(password);
      continue;
    }
    // One question at a time; a cancelled or non-text answer is sent as "".
    Json answer = co_await bridge.ask_user("password", keyboard_interactive_prompt(request, prompt));
    answers.push_back(answer.is_string() ? answer.get<std::string>() : "");
  }
  co_return answers;
}

}  // namespace

bool prompt_asks_for_password(const std::string& prompt) {
  // ASCII only: no other character lower-cases into a letter of "password".
  return ascii_lower(prompt).find("password") != std::string::npos;
}

Json keyboard_interactive_prompt(const KbdintRequest& request, const KbdintPrompt& prompt) {
  std::string message = request.instruction + "\n" + prompt.text;
  return Json{{"title", request.name.empty() ? "SSH login" : request.name},
              {"message", std::string(trim_unicode_white_space(message))},
              {"echo", prompt.echo}};
}

Task<Result<bool>> authenticate_with_password(std::shared_ptr<HostBridge> bridge,
                                              std::shared_ptr<SshConnection> client,
                                              std::string user, std::string password) {
  // Any answer but success (partial success and errors included) goes on to keyboard-interactive.
  auto first = co_await client->userauth_password(user, password);
  if (first && *first == AuthReply::success) co_return true;

  auto reply = co_await client->userauth_kbdint(user, std::nullopt);
  for (int answered = 0;; ++answered) {
    if (!reply) co_return std::move(reply).error();
    if (auto* outcome = std::get_if<AuthReply>(&*reply)) co_return *outcome == AuthReply::success;
    if (answered == kMaxKbdintRequests) co_return false;
    auto answers = co_await answer_request(*bridge, std::get<KbdintRequest>(*reply), password);
    reply = co_await client->userauth_kbdint(user, std::move(answers));
  }
}

}  // namespace velmora
