/*
 * Encrypts and decrypts secrets with AES-256-GCM under a master key obtained from a
 * MasterKeySource. prepare has to run first: it moves the state on from unknown, and protect and
 * unprotect work only once it is ready. Both copy the key under state_mutex_ and run the cipher
 * unlocked. The states ready and unavailable are final, while absent can still become ready
 * through a later prepare that may create a key.
 */
#include "store/secret_protector.h"

#include <memory>

#include <openssl/evp.h>

#include "base/random.h"

namespace velmora {
namespace {

constexpr std::string_view kMagic = "VM1";
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// The key must hold 32 bytes, because OpenSSL takes a bare pointer and reads that many; prepare
// checks the size before it accepts a key. Each call draws a new random nonce, since GCM must not
// reuse one under the same key.
std::optional<std::string> seal(const std::string& key, std::string_view plain, std::string_view context) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string nonce = random_bytes(kNonceBytes);
  // GCM output is as long as its input, so a 10-byte secret needs 26 bytes here and gives a blob
  // of 3 + 12 + 26 = 41 bytes.
  std::string out(plain.size() + kTagBytes, '\0');
  int length = 0;
  int ignored = 0;
  // The update without an output buffer feeds in the context as additional authenticated data: it
  // is covered by the tag but not stored in the blob. The tag can be fetched only after the final
  // step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &ignored, bytes_of(context), static_cast<int>(context.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes_of(out), &length, bytes_of(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes_of(out) + length, &ignored) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytes_of(out) + plain.size()) != 1) {
    return std::nullopt;
  }
  return std::string(kMagic) + nonce + out;
}

std::optional<std::string> open_sealed(const std::string& key, std::string_view blob, std::string_view context) {
  // The shortest blob is 3 + 12 + 16 = 31 bytes, which holds an empty text. The size check also
  // keeps the subtraction of the tag length below from wrapping around.
  if (blob.size() < kMagic.size() + kNonceBytes + kTagBytes || blob.substr(0, kMagic.size()) != kMagic) {
    return std::nullopt;
  }
  std::string_view nonce = blob.substr(kMagic.size(), kNonceBytes);
  std::string_view sealed = blob.substr(kMagic.size() + kNonceBytes);
  std::string_view cipher = sealed.substr(0, sealed.size() - kTagBytes);
  std::string tag(sealed.substr(cipher.size()));
  std::string plain(cipher.size(), '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0;
  int ignored = 0;
  // The tag must be set before the final step, which checks it. A wrong key, another context or a
  // changed byte fails there, and the text decrypted so far is discarded.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &ignored, bytes_of(context), static_cast<int>(context.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes_of(plain), &length, bytes_of(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes_of(plain) + length, &ignored) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace

SecretProtector::SecretProtector(std::unique_ptr<MasterKeySource> source) : source_(std::move(source)) {
  // Makes prepare return before it would use the null source.
  if (!source_) state_ = State::unavailable;
}

void SecretProtector::prepare(AbsentKey absent) {
  // Held through the keyring calls, so a second caller waits and then starts from the state the
  // first one left. state_mutex_ is held only briefly, so protect and can_encrypt don't wait for
  // the keyring.
  std::lock_guard conversation(prepare_mutex_);
  State state;
  {
    std::lock_guard lock(state_mutex_);
    state = state_;
  }
  if (state == State::ready || state == State::unavailable) return;
  MasterKeySource::Lookup found;
  if (state == State::unknown) {
    found = source_->lookup();
  } else {
    // An earlier prepare already got this answer, so the keyring isn't asked again before a key is
    // created.
    found.outcome = MasterKeySource::Outcome::absent;
  }
  if (found.outcome == MasterKeySource::Outcome::absent && absent == AbsentKey::create) {
    // Stays in force when the store fails. Together with the check after the second lookup, it
    // ensures that an attempt to create a key never ends as absent.
    found.outcome = MasterKeySource::Outcome::unavailable;
    if (source_->store(random_bytes(kKeyBytes))) found = source_->lookup();
    if (found.outcome == MasterKeySource::Outcome::absent) found.outcome = MasterKeySource::Outcome::unavailable;
  }
  std::lock_guard lock(state_mutex_);
  switch (found.outcome) {
    case MasterKeySource::Outcome::found:
      if (found.key.size() == kKeyBytes) {
        key_ = std::move(found.key);
        state_ = State::ready;
      } else {
        state_ = State::unavailable;  // a damaged item: never replaced, never used
      }
      break;
    case MasterKeySource::Outcome::absent:
      state_ = State::absent;
      break;
    case MasterKeySource::Outcome::unavailable:
      state_ = State::unavailable;
      break;
  }
}

bool SecretProtector::can_encrypt() const {
  std::lock_guard lock(state_mutex_);
  // Still false before the first prepare, while the state is unknown.
  return state_ == State::ready || state_ == State::absent;
}

Result<std::string> SecretProtector::protect(std::string_view plain, std::string_view context) const {
  std::string key;
  {
    std::lock_guard lock(state_mutex_);
    if (state_ != State::ready) return Error("No keyring is available to protect the secret");
    key = key_;
  }
  auto blob = seal(key, plain, context);
  if (!blob) return Error("The secret could not be encrypted");
  return std::move(*blob);
}

std::optional<std::string> SecretProtector::unprotect(std::string_view blob, std::string_view context) const {
  std::string key;
  {
    std::lock_guard lock(state_mutex_);
    if (state_ != State::ready) return std::nullopt;
    key = key_;
  }
  return open_sealed(key, blob, context);
}

}  // namespace velmora
