#pragma once
// The profile's command prefix in front of a remote command line.

#include <string>

#include "ssh/ssh_context.h"

namespace velmora {

// Whether an SSH host's command prefix (the profile's setting) goes in front of the command.
enum class CommandPrefix { apply, none };

// `command` unchanged with `CommandPrefix::none`, the profile is unknown or its `commandPrefix`
// is empty after trimming Unicode white space; otherwise the trimmed prefix, one blank and the
// command. The prefix is the user's own shell text and is not quoted. The profile is read on
// every call, so a saved change applies to the next command.
std::string apply_command_prefix(SshContext& context, const std::string& profile_id, const std::string& command,
                                 CommandPrefix use);

}  // namespace velmora
