#include "ssh/key_login.h"

#include <openssl/crypto.h>

#include "base/json_fields.h"
#include "ssh/credentials.h"
#include "ssh/home_path.h"
#include "ssh/key_text.h"
#include "ssh/own_thread.h"
#include "ssh/private_key.h"

namespace velmora {
namespace {

// Key text wiped when the login step ends, on every path.
struct KeyText {
  std::string text;
  ~KeyText() { OPENSSL_cleanse(text.data(), text.size()); }
};

Task<Result<SshKeyPtr>> load_key(std::shared_ptr<SshContext> context, const Json& profile,
                                 std::uint64_t generation) {
  auto key_path = get_str_field(profile, "keyPath");
  if (!key_path) co_return Error("No key file set");
  std::string path = expand_home(*key_path);
  auto read = [path] { return read_key_text(path); };
  auto content = co_await run_on_own_thread(std::move(read));
  if (!content) co_return content.error().wrap("Could not read key " + path);
  KeyText key{std::move(*content)};

  KeyParse first = parse_private_key(key.text, std::nullopt);
  if (auto* parsed = std::get_if<SshKeyPtr>(&first)) co_return std::move(*parsed);
  const auto& failure = std::get<KeyParseError>(first);
  if (!key_is_encrypted(key.text, failure)) {
    co_return Error("Could not read key " + path + ": " + describe_key_error(key.text, failure));
  }
  auto passphrase = co_await obtain_credential(context, profile, "passphrase", generation);
  if (!passphrase) co_return std::move(passphrase).error();
  KeyParse second = parse_private_key(key.text, *passphrase);
  OPENSSL_cleanse(passphrase->data(), passphrase->size());
  if (auto* parsed = std::get_if<SshKeyPtr>(&second)) co_return std::move(*parsed);
  forget_credentials(*context, get_str_field(profile, "id").value_or(""));
  co_return Error("Could not decrypt key " + path + ": " + std::get<KeyParseError>(second).text);
}

}  // namespace

Task<Result<bool>> authenticate_with_key_file(std::shared_ptr<SshContext> context,
                                              std::shared_ptr<SshConnection> client, Json profile,
                                              std::string user, std::uint64_t generation) {
  auto key = co_await load_key(context, profile, generation);
  if (!key) co_return std::move(key).error();
  if (client->is_closed()) co_return Error("SSH connection lost");
  // Every answer after the request was handed over (refusal, partial success, a connection
  // that ended meanwhile) counts as not accepted.
  auto reply = co_await client->userauth_publickey(std::move(user), std::move(*key));
  co_return reply.ok() && *reply == AuthReply::success;
}

}  // namespace velmora
