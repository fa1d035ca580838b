/*
 * Binds two channel names to one updater: each handler gives it the blocking pool, returns a
 * failure as the call's error and a success as JSON.
 */
#include "lib/update_channels.h"

#include "lib/app_state.h"
#include "update/updater.h"
#include "version.h"

namespace velmora {
namespace {

Task<Result<Json>> check_for_update(Updater& updater, CallContext& call) {
  auto result = co_await updater.check_for_update(call.state->runtime.blocking_pool(), app_version_text);
  if (!result) co_return std::move(result).error();
  co_return update_check_json(*result);
}

// Answers the version being installed; the program ends shortly after, whatever the installer does.
Task<Result<Json>> install_update(Updater& updater, CallContext& call) {
  auto version = co_await updater.install_update(call.state->runtime.blocking_pool(), app_version_text);
  if (!version) co_return std::move(version).error();
  // The spawned task gets its own hold on the shell because it runs on after this call has
  // answered.
  std::shared_ptr<IShell> shell = call.state->shell;
  call.state->runtime.spawn(exit_after_update(updater.config().exit_delay, [shell] { shell->end_program(0); }));
  co_return Json(*version);
}

}  // namespace

std::vector<ChannelRow> update_channel_rows() {
  // Each row's closure keeps the updater alive, while the coroutines hold a plain reference, so a
  // row must outlive its running calls.
  auto updater = std::make_shared<Updater>(production_updater_config());
  return {
      {"update:check", [updater](CallContext& call) { return check_for_update(*updater, call); }},
      {"update:install", [updater](CallContext& call) { return install_update(*updater, call); }},
  };
}

}  // namespace velmora
