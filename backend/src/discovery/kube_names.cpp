/*
 * Checks length and both ends first, then scans the characters; the empty test must precede
 * front() and back(), which need a character.
 */
#include "discovery/kube_names.h"

#include <algorithm>

namespace velmora {

bool is_dns1123_name(std::string_view name) {
  auto lower_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (name.empty() || name.size() > 253 || !lower_alnum(name.front()) || !lower_alnum(name.back())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return lower_alnum(c) || c == '-' || c == '.'; });
}

}  // namespace velmora
