#pragma once
// The profile's command prefix in front of a remote command line.

#include <string>

#include "ssh/ssh_context.h"

namespace velmora {

// `command` unchanged when `use_prefix` is false, the profile is unknown or its `commandPrefix`
// is empty after trimming Unicode white space; otherwise the trimmed prefix, one blank and the
// command. The prefix is the user's own shell text and is not quoted. The profile is read on
// every call, so a saved change applies to the next command.
std::string apply_command_prefix(SshContext& context, const std::string& profile_id, const std::string& command,
                                 bool use_prefix);

}  // namespace velmora
