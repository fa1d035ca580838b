#pragma once
// "~" at the start of a key or agent path: the home folder from HOME (set counts, even empty),
// else the password database, else "". What follows the "~" is never a user name.
//
// Thread-safety: reads the environment; any thread.

#include <string>

namespace velmora {

// `path` unchanged unless it begins with "~"; then the home folder joined with the rest, whose
// leading "/" and "\" are all dropped ("~/" and "~" give the home folder and one "/").
std::string expand_home(const std::string& path);

}  // namespace velmora
