#pragma once
// The application's setup: the settings from the data folder, the protector of stored secrets,
// the state, and the SSH context with the host bridge that leads back to that state.
//
// Thread-safety: setup_app runs once, before anybody else sees the state.

#include <functional>
#include <memory>
#include <string>

#include "base/runtime.h"
#include "lib/app_state.h"
#include "lib/shell.h"
#include "store/secret_protector.h"

namespace velmora {

struct SetupOptions {
  // Where the master key of stored secrets lives; by default the user's keyring.
  std::function<std::unique_ptr<MasterKeySource>()> make_key_source;
  // Starts the development script named by VELMORA_DEVSCRIPT (the desktop shell has one).
  std::function<void(std::shared_ptr<AppState>, std::string script_path)> start_dev_script;
};

// Finds settings.json in the shell's data folder ("." when there is none), loads it tolerantly
// and builds the state with its bridge and SSH context. Never fails; writes nothing.
std::shared_ptr<AppState> setup_app(std::shared_ptr<IShell> shell, Runtime& runtime, SetupOptions options = {});

}  // namespace velmora
