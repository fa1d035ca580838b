/*
 * Builds paths to the key fixtures under VELMORA_SOURCE_DIR and a root profile for key login on
 * loopback. The key path is stored as given, so a test can pass a fixture or its own copy.
 */
#pragma once
// The committed key fixtures of tests/fixtures/ssh-keys (made by its make-keys.sh).

#include <string>

#include "base/json.h"
#include "base/support/temp_files.h"

namespace velmora::testing {

inline std::string key_fixture(const std::string& name) {
  return std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/ssh-keys/" + name;
}

inline std::string key_passphrase() { return read_file(key_fixture("passphrase.txt")); }

inline Json key_profile(const std::string& id, int port, const std::string& key_path) {
  return Json{{"id", id},          {"host", "127.0.0.1"}, {"port", port},
              {"username", "root"}, {"auth", "key"},       {"keyPath", key_path}};
}

}  // namespace velmora::testing
