#pragma once
// Master-key sources that stand in for the keyring in unit tests.

#include <atomic>
#include <memory>
#include <string>

#include "store/secret_protector.h"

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

}  // namespace velmora::testing
