/*
 * Keeps all bridge state in maps and queues behind one mutex, because the test's thread and
 * coroutines on the runtime both use it. A question is recorded first, then takes the oldest
 * scripted answer or parks a one-shot sender that answer_next later resolves.
 */
#include "ssh/support/fake_host_bridge.h"

namespace velmora::testing {

void FakeHostBridge::add_profile(Json profile) {
  std::lock_guard lock(mutex_);
  // The id is read out before the profile is moved into the map. A profile without an id throws
  // here, and one with a known id replaces the earlier entry.
  std::string id = profile.at("id").get<std::string>();
  profiles_[id] = std::move(profile);
}

void FakeHostBridge::set_secret(const std::string& key, std::string value) {
  std::lock_guard lock(mutex_);
  secrets_[key] = std::move(value);
}

void FakeHostBridge::set_known_host(const std::string& host_port, std::string fingerprint) {
  std::lock_guard lock(mutex_);
  known_hosts_[host_port] = std::move(fingerprint);
}

std::optional<std::string> FakeHostBridge::known_host(const std::string& host_port) {
  return get_known_host(host_port);
}

void FakeHostBridge::script_answers(std::vector<Json> answers) {
  std::lock_guard lock(mutex_);
  for (auto& answer : answers) scripted_.push_back(std::move(answer));
}

bool FakeHostBridge::answer_next(Json answer) {
  std::unique_lock lock(mutex_);
  if (waiting_.empty()) return false;
  auto sender = std::move(waiting_.front());
  waiting_.pop_front();
  // Unlocked before sending, so that code woken by the answer can call the bridge without meeting
  // a held mutex.
  lock.unlock();
  sender.send(std::move(answer));
  return true;
}

std::vector<AskedQuestion> FakeHostBridge::asked() {
  std::lock_guard lock(mutex_);
  return asked_;
}

int FakeHostBridge::secret_reads() {
  std::lock_guard lock(mutex_);
  return secret_reads_;
}

int FakeHostBridge::known_host_saves() {
  std::lock_guard lock(mutex_);
  return saves_;
}

std::optional<SshProfile> FakeHostBridge::get_profile(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = profiles_.find(id);
  if (it == profiles_.end()) return std::nullopt;
  return read_ssh_profile(it->second);
}

Task<std::optional<std::string>> FakeHostBridge::get_secret(std::string id, std::string kind) {
  std::lock_guard lock(mutex_);
  // Lookups that find nothing are counted as well.
  ++secret_reads_;
  auto it = secrets_.find(id + ":" + kind);
  if (it == secrets_.end()) co_return std::nullopt;
  co_return it->second;
}

std::optional<std::string> FakeHostBridge::get_known_host(const std::string& host_port) {
  std::lock_guard lock(mutex_);
  auto it = known_hosts_.find(host_port);
  // Values are held as JSON, and one that is not a string counts as an unknown host.
  if (it == known_hosts_.end() || !it->second.is_string()) return std::nullopt;
  return it->second.get<std::string>();
}

Task<void> FakeHostBridge::save_known_host(std::string host_port, std::string fingerprint) {
  std::lock_guard lock(mutex_);
  ++saves_;
  known_hosts_[host_port] = fingerprint;
  co_return;
}

Task<Json> FakeHostBridge::ask_user(const std::string& kind, Json payload) {
  std::optional<OneShot<Json>::Receiver> receiver;
  {
    // The lock covers recording and queueing but ends before the co_await. Held across the
    // suspension, it would block answer_next, the very call that ends the wait.
    std::lock_guard lock(mutex_);
    asked_.push_back({kind, payload});
    if (!scripted_.empty()) {
      Json answer = std::move(scripted_.front());
      scripted_.pop_front();
      co_return answer;
    }
    auto [sender, waiting] = OneShot<Json>::make();
    waiting_.push_back(std::move(sender));
    receiver.emplace(std::move(waiting));
  }
  auto answer = co_await receiver->receive();
  co_return answer.value_or(Json());
}

}  // namespace velmora::testing
