#include "ssh/credentials.h"

#include "base/json_fields.h"

namespace velmora {
namespace {

// The question names the profile it is for: several profiles may share a user and host.
Json credential_prompt(const Json& profile, const std::string& kind) {
  bool password = kind == "password";
  std::string user = get_str_field(profile, "username").value_or("");
  std::string host = get_str_field(profile, "host").value_or("");
  std::string name = get_str_field(profile, "name").value_or("");
  std::string target = user + "@" + host;
  if (!name.empty()) target = name + " (" + target + ")";
  return Json{{"title", password ? "SSH password" : "Key passphrase"},
              {"message", std::string(password ? "Password" : "Passphrase") + " for " + target}};
}

}  // namespace

Task<Result<std::string>> obtain_credential(std::shared_ptr<ConnectContext> context, Json profile,
                                            std::string kind, std::uint64_t generation) {
  std::string id = get_str_field(profile, "id").value_or("");
  std::string key = id + ":" + kind;
  if (auto cached = context->cached_credential(key)) co_return std::move(*cached);
  auto stored = co_await context->bridge().get_secret(id, kind);
  if (stored && !context->is_refused_secret(key, *stored)) co_return std::move(*stored);
  Json answer = co_await context->bridge().ask_user(kind, credential_prompt(profile, kind));
  if (!answer.is_string()) co_return Error("Cancelled by user");
  std::string typed = answer.get<std::string>();
  if (context->generation(id) == generation) context->cache_credential(key, typed);
  co_return typed;
}

void forget_credentials(ConnectContext& context, const std::string& profile_id) {
  context.forget_credentials_with_prefix(profile_id + ":");
}

}  // namespace velmora
