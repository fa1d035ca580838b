/*
 * Puts a profile's trimmed command prefix before a command line, and returns the command untouched
 * at the first condition that rules a prefix out.
 */
#include "ssh/command_prefix.h"

#include "base/text.h"

namespace velmora {

std::string apply_command_prefix(SshContext& context, const std::string& profile_id, const std::string& command,
                                 CommandPrefix use) {
  if (use == CommandPrefix::none) return command;
  auto profile = context.bridge().get_profile(profile_id);
  if (!profile) return command;
  const auto& prefix = profile->command_prefix;
  if (!prefix) return command;
  // A prefix of " nice " and the command "ls" give "nice ls".
  std::string_view trimmed = trim_unicode_white_space(*prefix);
  if (trimmed.empty()) return command;
  return std::string(trimmed) + " " + command;
}

}  // namespace velmora
