#include "lib/settings_channels.h"

#include "base/json_fields.h"
#include "lib/app_state.h"
#include "lib/cluster_resolution.h"
#include "store/secrets.h"
#include "store/settings_document.h"
#include "store/settings_file.h"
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

const ProfileKind kSshProfile{"sshProfiles", "ssh", {"hasPassword", "hasPassphrase"}, {"password", "passphrase"}};
const ProfileKind kClusterProfile{"clusters", "k8s", {"hasToken", "token"}, {"token"}};

constexpr const char* kPageKeys[] = {"highlightRules", "filterPresets", "favorites", "tools", "ui", "session"};

Result<Json> view_unless_failed(Status saved, Json view) {
  if (!saved) return std::move(saved).error();
  return view;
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

struct SavedProfile {
  std::string id;
  Status saved;
  Json view;
};

// Stores the profile and its secret changes, saves, and builds the view under the same lock.
Task<SavedProfile> save_profile(CallContext& call, const ProfileKind& kind) {
  Json profile = storable_profile(call.arg_value(0), kind);
  Json secrets = call.arg_value(1);
  AppState& state = *call.state;
  co_await prepare_secret_protection(state, sets_a_secret(secrets, kind));
  SavedProfile result{profile["id"].get<std::string>(), {}, {}};
  auto store = state.settings_store.lock();
  upsert_by_id(*store, kind.list_key, std::move(profile));
  apply_secret_changes(*store, result.id, secrets, kind);
  result.saved = save_settings(*store);
  result.view = build_settings_view(*store);
  co_return result;
}

// Removes the profile and every secret of its id, saves, and builds the view.
Task<SavedProfile> delete_profile(CallContext& call, const ProfileKind& kind) {
  SavedProfile result{call.arg_string(0), {}, {}};
  AppState& state = *call.state;
  co_await prepare_secret_protection(state, false);
  auto store = state.settings_store.lock();
  remove_by_id(*store, kind.list_key, result.id);
  remove_secrets(*store, result.id);
  result.saved = save_settings(*store);
  result.view = build_settings_view(*store);
  co_return result;
}

Task<Result<Json>> settings_get(CallContext& call) { co_return co_await get_settings_view(*call.state); }

Task<Result<Json>> settings_patch(CallContext& call) {
  Json patch = call.arg_value(0);
  co_await prepare_secret_protection(*call.state, false);
  auto store = call.state->settings_store.lock();
  if (patch.is_object()) {
    for (const char* key : kPageKeys) {
      if (auto value = patch.find(key); value != patch.end()) set_setting(*store, key, std::move(*value));
    }
  }
  Status saved = save_settings(*store);
  co_return view_unless_failed(std::move(saved), build_settings_view(*store));
}

// The profile's pooled sessions are dropped even when the save failed: the profile in memory
// changed, and the next connection must use it.
Task<Result<Json>> ssh_save(CallContext& call) {
  SavedProfile result = co_await save_profile(call, kSshProfile);
  call.ssh->drop_profile_sessions(result.id);
  Json view = co_await get_settings_view(*call.state);
  co_return view_unless_failed(std::move(result.saved), std::move(view));
}

Task<Result<Json>> ssh_delete(CallContext& call) {
  SavedProfile result = co_await delete_profile(call, kSshProfile);
  call.ssh->drop_profile_sessions(result.id);
  Json view = co_await get_settings_view(*call.state);
  co_return view_unless_failed(std::move(result.saved), std::move(view));
}

Task<Result<Json>> cluster_save(CallContext& call) {
  SavedProfile result = co_await save_profile(call, kClusterProfile);
  signal_cluster_change(*call.state, result.id);
  co_return view_unless_failed(std::move(result.saved), std::move(result.view));
}

Task<Result<Json>> cluster_delete(CallContext& call) {
  SavedProfile result = co_await delete_profile(call, kClusterProfile);
  signal_cluster_change(*call.state, result.id);
  co_return view_unless_failed(std::move(result.saved), std::move(result.view));
}

// Pooled sessions stay: the key is checked again only when a new connection is made.
Task<Result<Json>> ssh_forget_host_key(CallContext& call) {
  std::string host_port = call.arg_string(0);
  co_await prepare_secret_protection(*call.state, false);
  auto store = call.state->settings_store.lock();
  const Json* stored = find_member(store->document, "knownHosts");
  Json known = stored != nullptr ? *stored : Json::object();
  if (known.is_object()) known.erase(host_port);
  set_setting(*store, "knownHosts", std::move(known));
  Status saved = save_settings(*store);
  co_return view_unless_failed(std::move(saved), build_settings_view(*store));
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
