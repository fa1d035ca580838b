/*
 * Turns one JSON profile entry into a plain record. Each field is read on its own, so an unusable
 * one does not affect the rest: id, host and username fall back to empty text, while the optional
 * texts stay absent.
 */
#include "ssh/ssh_profile.h"

#include "base/json_fields.h"

namespace velmora {
namespace {

SshAuth read_auth(const Json& profile) {
  auto auth = get_str_field(profile, "auth");
  // Missing and "password" share a branch; unknown text such as "Key" falls through to the last
  // return.
  if (!auth || *auth == "password") return SshAuth::password;
  if (*auth == "key") return SshAuth::key;
  if (*auth == "agent") return SshAuth::agent;
  return SshAuth::other;
}

}  // namespace

SshProfile read_ssh_profile(const Json& profile) {
  SshProfile read;
  read.id = get_str_field(profile, "id").value_or("");
  read.name = get_str_field(profile, "name");
  read.host = get_str_field(profile, "host").value_or("");
  read.port = read_int_option(profile, "port").value_or(22);
  read.username = get_str_field(profile, "username").value_or("");
  read.auth = read_auth(profile);
  read.key_path = get_str_field(profile, "keyPath");
  read.agent_path = get_str_field(profile, "agentPath");
  read.jump_id = get_str_field(profile, "jumpId");
  read.command_prefix = get_str_field(profile, "commandPrefix");
  return read;
}

}  // namespace velmora
