#pragma once
// The settings as the page sees them: exactly ten keys, no secrets, with flags telling which
// secrets exist and whether new ones can be protected. The caller holds the settings lock.

#include "base/json.h"
#include "store/settings_store.h"

namespace velmora {

Json build_settings_view(const SettingsStore& store);

}  // namespace velmora
