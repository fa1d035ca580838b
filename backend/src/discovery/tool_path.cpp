/*
 * The host is compared exactly, so "Local" or an empty host gets the bare tool name.
 */
#include "discovery/tool_path.h"

#include "base/json_fields.h"

namespace velmora {

std::string resolve_tool_path(const Json& tool_paths, const std::string& tool, const std::string& host) {
  if (host == "local") {
    if (auto path = get_str_field(tool_paths, tool)) return *path;
  }
  return tool;
}

}  // namespace velmora
