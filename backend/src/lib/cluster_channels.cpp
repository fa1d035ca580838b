/*
 * Logs a cluster in and tests it on behalf of the page. A login takes one of two ways: it runs the
 * cluster's command-line tool on the profile's host, or it writes the token and server into the
 * settings. After either way succeeds, the sources watching that cluster are signalled and the
 * page gets the current settings view. A test looks the profile up, prepares the cluster through
 * the call's SSH context and hands the result on together with a clock.
 */
#include "lib/cluster_channels.h"

#include "base/json_fields.h"
#include "discovery/cli_command.h"
#include "discovery/cluster_command.h"
#include "discovery/cluster_login.h"
#include "discovery/cluster_test.h"
#include "discovery/token_lifetime.h"
#include "discovery/tool_path.h"
#include "lib/app_state.h"
#include "lib/cluster_resolution.h"
#include "store/secrets.h"
#include "store/settings_document.h"

namespace velmora {
namespace {

struct LoginRequest {
  std::string id;
  std::string token;   // taken as given, blanks included
  std::string server;
  bool insecure = false;
};

// Nothing comes back unless both token and server are there, so a bad request ends before the
// settings are read or a command runs. A missing `insecure` counts as false.
std::optional<LoginRequest> read_login_request(CallContext& call) {
  Json params = call.arg_value(1);
  auto token = get_str_field(params, "token");
  auto server = get_str_field(params, "server");
  if (!token || !server) return std::nullopt;
  return LoginRequest{call.arg_string(0), std::move(*token), std::move(*server),
                      read_bool_option(params, "insecure").value_or(false)};
}

std::optional<Json> stored_entry(AppState& state, const std::string& id) {
  auto store = state.settings_store.lock();
  auto entry = find_by_id(store->document, "clusters", id);
  // Without this member, the old token is not part of the entry that the token login edits; the
  // new one is stored separately through set_secret.
  if (entry) entry->erase("token");
  return entry;
}

// Only the program of the cluster's command runs: the profile's own arguments would point the
// login at another kubeconfig, context or server.
Task<Status> log_in_with_cli(CallContext& call, const ClusterProfile& profile, const LoginRequest& login) {
  auto argv = cli_login_argv(resolve_tool_path(call.tool_paths, tool_name(profile.tool), profile.host), login.token,
                             login.server, login.insecure);
  auto output = co_await run_cli_command(call.ssh, profile.host, std::move(argv), CommandPrefix::apply);
  // The command's output is dropped: the login counts as done when the run reports no error.
  if (!output) co_return std::move(output).error();
  co_return Status();
}

// The stored entry is rewritten as the page sent it, with only the login's own members changed.
Task<Status> log_in_with_token(CallContext& call, Json entry, const LoginRequest& login) {
  // The captures refer to this coroutine's own frame, which stays alive across the await below.
  // Since `entry` is moved from, the change may be applied only once.
  SettingsChange change = [&](SettingsStore& store) {
    // Profile and token go into the same draft, so a single save keeps both or neither.
    upsert_by_id(store, "clusters", token_login_profile(std::move(entry), login.server, login.insecure));
    set_secret(store, login.id, "token", login.token);
  };
  co_return co_await change_settings(*call.state, std::move(change), AbsentKey::create);
}

Task<Result<Json>> login(CallContext& call) {
  auto login = read_login_request(call);
  if (!login) co_return Error("The login needs both a token and a server");
  auto entry = stored_entry(*call.state, login->id);
  if (!entry) co_return Error("Unknown cluster");
  ClusterProfile profile = read_cluster_profile(*entry);
  Status done;
  if (choose_login_way(profile) == LoginWay::cli) {
    done = co_await log_in_with_cli(call, profile, *login);
  } else {
    // A failed save changes nothing: the sources waiting for a login go on waiting.
    done = co_await log_in_with_token(call, std::move(*entry), *login);
  }
  if (!done) co_return std::move(done).error();
  // Signalled only after success, so a source that wakes up finds the new login in place.
  signal_cluster_change(*call.state, login->id);
  co_return co_await get_settings_view(*call.state);
}

Task<Result<Json>> test(CallContext& call, std::function<std::int64_t()> now) {
  std::string cluster_id = call.arg_string(0);
  // The plain lookup is enough here, because the tool paths come with the call and go straight to
  // prepare_cluster.
  auto profile = co_await lookup_cluster(*call.state, std::move(cluster_id));
  if (!profile) co_return Error("Unknown cluster");
  auto prepared = co_await prepare_cluster(call.ssh, *profile, call.tool_paths);
  if (!prepared) co_return std::move(prepared).error();
  auto answer = co_await test_cluster(*prepared, std::move(*profile), std::move(now));
  if (!answer) co_return std::move(answer).error();
  co_return Json(std::move(*answer));
}

}  // namespace

// The row keeps its own copy of `now`, and each call copies it again into the coroutine, so a
// running test does not depend on the row.
std::vector<ChannelRow> cluster_channel_rows(std::function<std::int64_t()> now) {
  return {
      {"cluster:login", login},
      {"cluster:test", [now](CallContext& call) { return test(call, now); }},
  };
}

std::vector<ChannelRow> cluster_channel_rows() { return cluster_channel_rows(unix_now); }

}  // namespace velmora
