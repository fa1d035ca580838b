#include "lib/app_host_bridge.h"

#include "base/json_fields.h"
#include "base/random.h"
#include "lib/app_state.h"
#include "store/secrets.h"
#include "store/settings_document.h"

namespace velmora {

namespace {

// The ids of the SSH profiles whose "host:port" is `host_port`.
std::vector<std::string> profiles_at(AppState& state, const std::string& host_port) {
  std::vector<std::string> ids;
  auto store = state.settings_store.lock();
  for (const auto& entry : get_list(store->document, "sshProfiles")) {
    SshProfile profile = read_ssh_profile(entry);
    if (profile.id.empty() || profile.host.empty()) continue;
    if (profile.host_port() == host_port) ids.push_back(std::move(profile.id));
  }
  return ids;
}

}  // namespace

std::optional<SshProfile> AppHostBridge::get_profile(const std::string& id) {
  auto state = state_.lock();
  if (!state) return std::nullopt;
  auto store = state->settings_store.lock();
  auto entry = find_by_id(store->document, "sshProfiles", id);
  if (!entry) return std::nullopt;
  return read_ssh_profile(*entry);
}

Task<std::optional<std::string>> AppHostBridge::get_secret(std::string id, std::string kind) {
  auto state = state_.lock();
  if (!state) co_return std::nullopt;
  co_await prepare_secret_protection(*state, AbsentKey::leave);
  auto store = state->settings_store.lock();
  co_return read_secret(*store, id, kind);
}

std::optional<std::string> AppHostBridge::get_known_host(const std::string& host_port) {
  auto state = state_.lock();
  if (!state) return std::nullopt;
  {
    auto unsaved = state->unsaved_known_hosts.lock();
    if (auto found = unsaved->find(host_port); found != unsaved->end()) return found->second;
  }
  auto store = state->settings_store.lock();
  const Json* known = find_member(store->document, "knownHosts");
  const Json* fingerprint = known != nullptr ? find_member(*known, host_port) : nullptr;
  if (fingerprint == nullptr || !fingerprint->is_string()) return std::nullopt;
  return fingerprint->get<std::string>();
}

Task<void> AppHostBridge::save_known_host(std::string host_port, std::string fingerprint) {
  auto state = state_.lock();
  if (!state) co_return;
  SettingsChange trust = [&](SettingsStore& store) {
    const Json* known = find_member(store.document, "knownHosts");
    // A list (only a hand-edited file holds one) cannot take a member: it becomes an object.
    Json updated = known != nullptr && known->is_object() ? *known : Json::object();
    updated[host_port] = fingerprint;
    set_setting(store, "knownHosts", std::move(updated));
  };
  Status saved = co_await change_settings(*state, std::move(trust));
  // A failed save does not fail the connection: the user accepted the key, so it stays
  // trusted for this run.
  {
    auto unsaved = state->unsaved_known_hosts.lock();
    if (saved) unsaved->erase(host_port);
    else (*unsaved)[host_port] = fingerprint;
  }
  // A source that gave up waiting for this answer connects again now, not after its delay.
  for (const auto& id : profiles_at(*state, host_port)) state->ssh_host_signals.raise(id);
}

namespace {

// Takes everything by value: the caller's arguments may be gone before the task first runs.
Task<Json> ask_page(std::weak_ptr<AppState> weak_state, std::string kind, Json payload) {
  auto state = weak_state.lock();
  if (!state) co_return nullptr;
  std::string id = new_uuid_v4();
  auto channel = OneShot<Json>::make();
  state->pending_prompts.insert(id, std::move(channel.first));
  if (!payload.is_object()) payload = Json::object();
  payload["reqId"] = id;
  payload["kind"] = std::move(kind);
  try {
    state->shell->emit_event("prompt", payload);
  } catch (...) {
    // Not sent: the question waits all the same, and a page reload drops it.
  }
  auto answer = co_await channel.second.receive();
  co_return answer ? std::move(*answer) : Json(nullptr);
}

}  // namespace

Task<Json> AppHostBridge::ask_user(const std::string& kind, Json payload) {
  return ask_page(state_, kind, std::move(payload));
}

}  // namespace velmora
