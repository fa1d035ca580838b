#pragma once
// Which program runs for a command-line tool.

#include <string>

#include "base/json.h"

namespace velmora {

// The `tools` entry of `tool` when `host` is exactly "local" and the entry is non-empty text;
// otherwise the bare name, found through PATH by the machine that runs it. Nothing is trimmed,
// expanded or checked.
std::string resolve_tool_path(const Json& tool_paths, const std::string& tool, const std::string& host);

}  // namespace velmora
