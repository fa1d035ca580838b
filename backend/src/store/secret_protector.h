#pragma once
// Protection of stored secrets: AES-256-GCM under a 256-bit master key that lives in the user's
// keyring. Without a reachable keyring nothing can be protected and `can_encrypt` says so.
//
// Thread-safety: any thread. `prepare` blocks on the keyring: run it on the blocking pool and
// never under the settings lock. `protect`/`unprotect` only use the key in memory.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora {

// Where the master key is kept. Both calls block.
class MasterKeySource {
 public:
  enum class Outcome { found, absent, unavailable };
  struct Lookup {
    Outcome outcome = Outcome::unavailable;
    std::string key;  // when found
  };
  virtual ~MasterKeySource() = default;
  // Absent only when the keyring answered that no such item exists; a failed, timed-out or
  // locked lookup is unavailable.
  virtual Lookup lookup() = 0;
  virtual Status store(const std::string& key) = 0;
};

// What `prepare` does when the keyring answered that it holds no master key.
enum class AbsentKey { create, leave };

class SecretProtector {
 public:
  // `source` may be null: nothing is ever protected.
  explicit SecretProtector(std::unique_ptr<MasterKeySource> source);

  // Looks the master key up, once per run. With `AbsentKey::create`, makes a new key when the
  // keyring answered that none exists, and then uses what the keyring gives back (two
  // instances may start together). Never makes a key after a failed lookup: that would replace
  // the real one and lose every stored secret.
  void prepare(AbsentKey absent);

  // True when secrets can be protected now or after `prepare(AbsentKey::create)`.
  bool can_encrypt() const;

  // "VM1" + nonce + ciphertext + tag, bound to `context` (the secret's key). Fails without a key.
  Result<std::string> protect(std::string_view plain, std::string_view context) const;
  std::optional<std::string> unprotect(std::string_view blob, std::string_view context) const;

 private:
  enum class State { unknown, absent, ready, unavailable };
  std::unique_ptr<MasterKeySource> source_;
  std::mutex prepare_mutex_;  // one keyring conversation at a time
  mutable std::mutex state_mutex_;
  State state_ = State::unknown;
  std::string key_;
};

}  // namespace velmora
