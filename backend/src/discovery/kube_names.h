#pragma once
// Which names from a cluster may become an argument of its tool.
//
// Thread-safety: pure functions, any thread.

#include <string_view>

namespace velmora {

// DNS-1123 subdomains, as pods are named: lower-case letters, digits, "-" and ".", beginning and
// ending with a letter or digit, at most 253 characters. A name from outside that starts with "-"
// would otherwise be read as an option.
bool is_dns1123_name(std::string_view name);

}  // namespace velmora
