#include "ssh/command_prefix.h"

#include "base/json_fields.h"
#include "base/text.h"

namespace velmora {

std::string apply_command_prefix(SshContext& context, const std::string& profile_id, const std::string& command,
                                 bool use_prefix) {
  if (!use_prefix) return command;
  auto profile = context.bridge().get_profile(profile_id);
  if (!profile) return command;
  auto prefix = get_str_field(*profile, "commandPrefix");
  if (!prefix) return command;
  std::string_view trimmed = trim_unicode_white_space(*prefix);
  if (trimmed.empty()) return command;
  return std::string(trimmed) + " " + command;
}

}  // namespace velmora
