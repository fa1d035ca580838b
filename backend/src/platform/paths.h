#pragma once
// Where the program keeps its files on Linux.

#include <optional>
#include <string>

namespace velmora {

inline constexpr const char* kAppIdentifier = "com.velmora.app";

// The user's home folder: HOME, else the password database; nothing when neither gives one.
std::optional<std::string> home_folder();

// The data folder: $XDG_CONFIG_HOME/com.velmora.app when XDG_CONFIG_HOME is absolute, else
// <home>/.config/com.velmora.app; nothing when no home folder can be found.
std::optional<std::string> default_data_folder();

}  // namespace velmora
