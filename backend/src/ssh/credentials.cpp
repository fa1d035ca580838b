/*
 * Looks up a login secret under the key "id:kind" and stops at the first source that yields one;
 * only an answer typed by the user is written to the cache here.
 */
#include "ssh/credentials.h"

namespace velmora {
namespace {

// The question names the profile it is for: several profiles may share a user and host.
Json credential_prompt(const SshProfile& profile, const std::string& kind) {
  bool password = kind == "password";
  std::string target = profile.username + "@" + profile.host;
  // A profile named "web" for bob on h1 reads "web (bob@h1)"; without a name it is just "bob@h1".
  if (profile.name) target = *profile.name + " (" + target + ")";
  return Json{{"title", password ? "SSH password" : "Key passphrase"},
              {"message", std::string(password ? "Password" : "Passphrase") + " for " + target}};
}

}  // namespace

Task<Result<std::string>> obtain_credential(std::shared_ptr<ConnectContext> context, SshProfile profile,
                                            std::string kind, std::uint64_t generation) {
  const std::string& id = profile.id;
  std::string key = id + ":" + kind;
  if (auto cached = context->cached_credential(key)) co_return std::move(*cached);
  auto stored = co_await context->bridge().get_secret(id, kind);
  // A stored secret already marked as refused for this key is passed over, so the user is asked
  // instead.
  if (stored && !context->is_refused_secret(key, *stored)) co_return std::move(*stored);
  Json answer = co_await context->bridge().ask_user(kind, credential_prompt(profile, kind));
  if (!answer.is_string()) co_return Error("Cancelled by user");
  std::string typed = answer.get<std::string>();
  // The profile may change while the question is open; the answer then still serves this call.
  if (context->generation(id) == generation) context->cache_credential(key, typed);
  co_return typed;
}

void forget_credentials(ConnectContext& context, const std::string& profile_id) {
  context.forget_credentials_with_prefix(profile_id + ":");
}

}  // namespace velmora
