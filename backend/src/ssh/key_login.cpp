#include "ssh/key_login.h"

#include <openssl/crypto.h>

#include "ssh/credentials.h"
#include "ssh/home_path.h"
#include "ssh/key_text.h"
#include "ssh/own_thread.h"
#include "ssh/private_key.h"

namespace velmora {
namespace {

// Key text and passphrases, wiped when the last holder lets go: the blocking work that reads
// them may outlive a login step that gave up on it.
struct WipedText {
  std::string text;
  ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// The file read, the parse and a key derivation all run off the Asio workers: a PuTTY key's
// derivation may take seconds and cannot be interrupted, so a stop or a deadline only lets this
// step give up on it.
Task<Result<KeyParse>> parse_off_the_workers(const ConnectContext& context, std::shared_ptr<WipedText> key,
                                             std::string path, std::shared_ptr<WipedText> passphrase) {
  auto parse = [key, path, passphrase]() -> Result<KeyParse> {
    if (!passphrase) {
      auto content = read_key_text(path);
      if (!content) return std::move(content).error();
      key->text = std::move(*content);
      return parse_private_key(key->text, std::nullopt);
    }
    return parse_private_key(key->text, passphrase->text);
  };
  auto parsed = co_await run_blocking_work(context.blocking_executor(), std::move(parse));
  if (!parsed) co_return Error("Cancelled");
  co_return std::move(*parsed);
}

Task<Result<SshKeyPtr>> load_key(std::shared_ptr<ConnectContext> context, const SshProfile& profile,
                                 std::uint64_t generation) {
  if (!profile.key_path) co_return Error("No key file set");
  std::string path = expand_home(*profile.key_path);
  auto key = std::make_shared<WipedText>();
  auto first = co_await parse_off_the_workers(*context, key, path, nullptr);
  if (!first) co_return first.error().wrap("Could not read key " + path);
  if (auto* parsed = std::get_if<SshKeyPtr>(&*first)) co_return std::move(*parsed);
  const auto& failure = std::get<KeyParseError>(*first);
  if (!key_is_encrypted(key->text, failure)) {
    co_return Error("Could not read key " + path + ": " + describe_key_error(key->text, failure));
  }
  auto typed = co_await obtain_credential(context, profile, "passphrase", generation);
  if (!typed) co_return std::move(typed).error();
  auto passphrase = std::make_shared<WipedText>();
  passphrase->text = *typed;
  OPENSSL_cleanse(typed->data(), typed->size());
  auto second = co_await parse_off_the_workers(*context, key, path, std::move(passphrase));
  if (!second) co_return second.error().wrap("Could not decrypt key " + path);
  if (auto* parsed = std::get_if<SshKeyPtr>(&*second)) co_return std::move(*parsed);
  forget_credentials(*context, profile.id);
  co_return Error("Could not decrypt key " + path + ": " + std::get<KeyParseError>(*second).text);
}

}  // namespace

Task<Result<bool>> authenticate_with_key_file(std::shared_ptr<ConnectContext> context,
                                              std::shared_ptr<SshConnection> client, SshProfile profile,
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
