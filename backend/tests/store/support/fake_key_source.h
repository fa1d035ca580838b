#pragma once
// Master-key sources that stand in for the keyring in unit tests.

#include <atomic>
#include <future>
#include <memory>
#include <string>

#include "base/json.h"
#include "store/secret_protector.h"
#include "store/secrets.h"

namespace velmora::testing {

// A keyring that works: starts empty (or with `key`) and keeps what is stored.
class MemoryKeySource : public MasterKeySource {
 public:
  struct Shared {
    std::string key;
    std::atomic<int> lookups{0};
    std::atomic<int> stores{0};
  };
  explicit MemoryKeySource(std::shared_ptr<Shared> shared = std::make_shared<Shared>()) : shared_(std::move(shared)) {}

  Lookup lookup() override {
    ++shared_->lookups;
    if (shared_->key.empty()) return {Outcome::absent, {}};
    return {Outcome::found, shared_->key};
  }
  Status store(const std::string& key) override {
    ++shared_->stores;
    shared_->key = key;
    return {};
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// A keyring that cannot be reached (or is locked, or timed out).
class UnavailableKeySource : public MasterKeySource {
 public:
  explicit UnavailableKeySource(std::shared_ptr<std::atomic<int>> stores = std::make_shared<std::atomic<int>>(0))
      : stores_(std::move(stores)) {}
  Lookup lookup() override { return {Outcome::unavailable, {}}; }
  Status store(const std::string&) override {
    ++*stores_;
    return Error("unavailable");
  }

 private:
  std::shared_ptr<std::atomic<int>> stores_;
};

// A keyring that answers only once the test lets it, as a slow keyring at start does.
class GatedKeySource : public MasterKeySource {
 public:
  GatedKeySource(std::shared_ptr<MemoryKeySource::Shared> shared, std::shared_future<void> gate)
      : memory_(std::move(shared)), gate_(std::move(gate)) {}
  Lookup lookup() override {
    gate_.wait();
    return memory_.lookup();
  }
  Status store(const std::string& key) override { return memory_.store(key); }

 private:
  MemoryKeySource memory_;
  std::shared_future<void> gate_;
};

// The `secrets` object of a settings file in which an earlier run stored `text` as the secret
// "<id>:<kind>", under the keyring's key (made when the keyring holds none).
inline Json secrets_stored_earlier(std::shared_ptr<MemoryKeySource::Shared> keyring, std::string_view id,
                                   std::string_view kind, std::string_view text) {
  SettingsStore earlier;
  earlier.protector = std::make_shared<SecretProtector>(std::make_unique<MemoryKeySource>(std::move(keyring)));
  earlier.protector->prepare(AbsentKey::create);
  set_secret(earlier, id, kind, text);
  return earlier.document["secrets"];
}

}  // namespace velmora::testing
