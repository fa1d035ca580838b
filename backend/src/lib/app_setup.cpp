/*
 * Builds the application state from the shell, the loaded settings and the secret protector, then
 * ties the SSH context to it. The state owns that context, while the context's bridge points back
 * only weakly, so the two do not keep each other alive. Slow start-up jobs go to the blocking
 * pool, and the development script comes last, once the state is complete.
 */
#include "lib/app_setup.h"

#include <cstdlib>

#include "base/text.h"
#include "discovery/private_kubeconfig.h"
#include "lib/app_host_bridge.h"
#include "ssh/ssh_context.h"
#include "store/keyring_key_source.h"
#include "store/settings_file.h"

namespace velmora {
namespace {

SettingsStore load_store(const std::string& folder, std::shared_ptr<SecretProtector> protector) {
  SettingsStore store;
  store.settings_path = folder + "/settings.json";
  LoadedSettings loaded = load_settings(store.settings_path);
  store.document = std::move(loaded.document);
  store.file = std::move(loaded.file);
  store.protector = std::move(protector);
  return store;
}

void start_dev_script_when_asked(const SetupOptions& options, const std::shared_ptr<AppState>& state) {
  const char* script = std::getenv("VELMORA_DEVSCRIPT");
  // A value that is not valid UTF-8 is ignored just like an unset variable.
  if (script == nullptr || !is_valid_utf8(script) || !options.start_dev_script) return;
  options.start_dev_script(state, script);
}

}  // namespace

std::shared_ptr<AppState> setup_app(std::shared_ptr<IShell> shell, Runtime& runtime, SetupOptions options) {
  // The folder has to be read before `shell` is moved into the state below.
  std::string folder = shell->data_folder().value_or(".");
  auto key_source = options.make_key_source ? options.make_key_source() : make_keyring_key_source();
  auto protector = std::make_shared<SecretProtector>(std::move(key_source));
  // The protector is shared, not handed over: the store holds it and so does the keyring job
  // posted below.
  auto state = std::make_shared<AppState>(std::move(shell), runtime, load_store(folder, protector));
  auto ssh = std::make_shared<SshContext>(std::make_shared<AppHostBridge>(state));
  ssh->set_blocking_executor(runtime.blocking_pool().get_executor());
  state->set_ssh_context(std::move(ssh));
  // Ask the keyring early, off the main thread, so the page's first view rarely waits for it.
  asio::post(runtime.blocking_pool(), [protector] { protector->prepare(AbsentKey::leave); });
  // Kubeconfigs left by a run that crashed; those of running instances stay.
  asio::post(runtime.blocking_pool(), [] { sweep_stale_kubeconfigs(); });
  start_dev_script_when_asked(options, state);
  return state;
}

}  // namespace velmora
