#include "ssh/host_key.h"

namespace velmora {

Json host_key_prompt(const std::string& host_port, const std::string& fingerprint,
                     const std::optional<std::string>& stored) {
  if (!stored) {
    return Json{{"title", "Unknown host"},
                {"message", "The authenticity of " + host_port + " can't be established.\nKey fingerprint: " +
                                fingerprint + "\nTrust this host and continue?"},
                {"danger", false}};
  }
  return Json{{"title", "HOST KEY CHANGED"},
              {"message", "WARNING: the host key for " + host_port + " has changed!\nOld: " + *stored +
                              "\nNew: " + fingerprint +
                              "\nThis could be a man-in-the-middle attack. Accept the new key?"},
              {"danger", true}};
}

Task<bool> check_server_key(std::shared_ptr<HostBridge> bridge, std::string host_port,
                            std::string fingerprint) {
  auto stored = bridge->get_known_host(host_port);
  if (stored && *stored == fingerprint) co_return true;
  Json answer = co_await bridge->ask_user("hostkey", host_key_prompt(host_port, fingerprint, stored));
  if (!answer.is_boolean() || !answer.get<bool>()) co_return false;  // "true", 1, null refuse
  co_await bridge->save_known_host(host_port, fingerprint);
  co_return true;
}

}  // namespace velmora
