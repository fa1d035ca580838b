#include "lib/settings_channels.h"

#include "base/json_fields.h"
#include "lib/app_state.h"
#include "lib/cluster_resolution.h"
#include "store/secrets.h"
#include "store/settings_document.h"
#include "store/settings_view.h"

namespace velmora {
namespace {

// What differs between the two kinds of profile.
struct ProfileKind {
  const char* list_key;
  const char* id_prefix;
  std::initializer_list<const char*> stripped;  // members only the view or the secrets carry
  std::initializer_list<const char*> secret_kinds;
};

// Secrets given inside a profile are dropped too: only the secrets argument changes a secret.
const ProfileKind kSshProfile{
    "sshProfiles", "ssh", {"hasPassword", "hasPassphrase", "password", "passphrase"}, {"password", "passphrase"}};
const ProfileKind kClusterProfile{"clusters", "k8s", {"hasToken", "token"}, {"token"}};

constexpr const char* kPageKeys[] = {"highlightRules", "filterPresets", "favorites", "tools", "ui", "session"};

Json view_now(AppState& state) {
  auto store = state.settings_store.lock();
  return build_settings_view(*store);
}

// Makes the change and answers the view after it, or the failed save with nothing changed.
Task<Result<Json>> change_and_view(AppState& state, SettingsChange change, AbsentKey absent = AbsentKey::leave) {
  Status saved = co_await change_settings(state, std::move(change), absent);
  if (!saved) co_return std::move(saved).error();
  co_return view_now(state);
}

// The profile as it is stored: an object with a usable id and without view flags or secrets.
// Anything but an object (the page always sends one) becomes a fresh empty profile.
Json storable_profile(Json profile, const ProfileKind& kind) {
  if (!profile.is_object()) profile = Json::object();
  for (const char* member : kind.stripped) profile.erase(member);
  if (!get_str_field(profile, "id")) profile["id"] = new_profile_id(kind.id_prefix);
  return profile;
}

// A non-empty text sets the secret, null removes it, anything else keeps it.
void apply_secret_changes(SettingsStore& store, const std::string& id, const Json& secrets, const ProfileKind& kind) {
  for (const char* secret_kind : kind.secret_kinds) {
    const Json* change = find_member(secrets, secret_kind);
    if (change == nullptr) continue;
    if (change->is_null()) {
      set_secret(store, id, secret_kind, std::nullopt);
    } else if (auto text = get_str_field(secrets, secret_kind)) {
      set_secret(store, id, secret_kind, *text);
    }
  }
}

bool sets_a_secret(const Json& secrets, const ProfileKind& kind) {
  for (const char* secret_kind : kind.secret_kinds) {
    if (get_str_field(secrets, secret_kind)) return true;
  }
  return false;
}

struct ProfileChange {
  std::string id;
  Result<Json> view;
};

// Stores the profile and its secret changes.
Task<ProfileChange> save_profile(CallContext& call, const ProfileKind& kind) {
  Json profile = storable_profile(call.arg_value(0), kind);
  Json secrets = call.arg_value(1);
  std::string id = profile["id"].get<std::string>();
  AbsentKey absent = sets_a_secret(secrets, kind) ? AbsentKey::create : AbsentKey::leave;
  SettingsChange change = [&](SettingsStore& store) {
    upsert_by_id(store, kind.list_key, std::move(profile));
    apply_secret_changes(store, id, secrets, kind);
  };
  auto view = co_await change_and_view(*call.state, std::move(change), absent);
  co_return ProfileChange{std::move(id), std::move(view)};
}

// Removes the profile and every secret of its id.
Task<ProfileChange> delete_profile(CallContext& call, const ProfileKind& kind) {
  std::string id = call.arg_string(0);
  SettingsChange change = [&](SettingsStore& store) {
    remove_by_id(store, kind.list_key, id);
    remove_secrets(store, id);
  };
  auto view = co_await change_and_view(*call.state, std::move(change));
  co_return ProfileChange{std::move(id), std::move(view)};
}

Task<Result<Json>> settings_get(CallContext& call) { co_return co_await get_settings_view(*call.state); }

Task<Result<Json>> settings_patch(CallContext& call) {
  Json patch = call.arg_value(0);
  SettingsChange change = [&](SettingsStore& store) {
    if (!patch.is_object()) return;
    for (const char* key : kPageKeys) {
      if (auto value = patch.find(key); value != patch.end()) set_setting(store, key, std::move(*value));
    }
  };
  co_return co_await change_and_view(*call.state, std::move(change));
}

// The profile's pooled sessions are dropped once the change is saved, so the next connection
// uses it; a failed save changed nothing, and the sessions stay.
Task<Result<Json>> ssh_save(CallContext& call) {
  ProfileChange result = co_await save_profile(call, kSshProfile);
  if (result.view) call.ssh->drop_profile_sessions(result.id);
  if (result.view) call.state->ssh_host_signals.raise(result.id);
  co_return std::move(result.view);
}

Task<Result<Json>> ssh_delete(CallContext& call) {
  ProfileChange result = co_await delete_profile(call, kSshProfile);
  if (result.view) call.ssh->drop_profile_sessions(result.id);
  if (result.view) call.state->ssh_host_signals.raise(result.id);
  co_return std::move(result.view);
}

Task<Result<Json>> cluster_save(CallContext& call) {
  ProfileChange result = co_await save_profile(call, kClusterProfile);
  if (result.view) signal_cluster_change(*call.state, result.id);
  co_return std::move(result.view);
}

Task<Result<Json>> cluster_delete(CallContext& call) {
  ProfileChange result = co_await delete_profile(call, kClusterProfile);
  if (result.view) signal_cluster_change(*call.state, result.id);
  co_return std::move(result.view);
}

// Pooled sessions stay: the key is checked again only when a new connection is made.
Task<Result<Json>> ssh_forget_host_key(CallContext& call) {
  std::string host_port = call.arg_string(0);
  SettingsChange change = [&](SettingsStore& store) {
    const Json* stored = find_member(store.document, "knownHosts");
    Json known = stored != nullptr ? *stored : Json::object();
    if (known.is_object()) known.erase(host_port);
    set_setting(store, "knownHosts", std::move(known));
  };
  auto view = co_await change_and_view(*call.state, std::move(change));
  if (view) call.state->unsaved_known_hosts.lock()->erase(host_port);
  co_return view;
}

}  // namespace

std::vector<ChannelRow> settings_channel_rows() {
  return {
      {"settings:get", settings_get},
      {"settings:patch", settings_patch},
      {"ssh:save", ssh_save},
      {"ssh:delete", ssh_delete},
      {"ssh:forgetHostKey", ssh_forget_host_key},
      {"cluster:save", cluster_save},
      {"cluster:delete", cluster_delete},
  };
}

}  // namespace velmora
