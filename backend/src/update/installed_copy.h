#pragma once
// Whether this copy was set up by the installer: its mark is an entry named "uninstall" beside
// the executable (a folder of that name counts too).
//
// Thread-safety: any thread.

#include <optional>
#include <string>

namespace velmora {

// False when the executable's path is unknown, has no folder, or nothing can be learnt there.
bool is_installed_copy(const std::optional<std::string>& exe_path);

}  // namespace velmora
