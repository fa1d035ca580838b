// The master key in a real Secret Service (run under a private D-Bus session with an unlocked
// gnome-keyring, as scripts/test does).
#include "store/keyring_key_source.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora {
namespace {

TEST(KeyringKeySource, AKeyMadeOnceIsFoundByEveryLaterRun) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs a session bus with a keyring";
  SecretProtector first(make_keyring_key_source());
  first.prepare(AbsentKey::create);
  ASSERT_TRUE(first.can_encrypt());
  auto blob = first.protect("kept in the keyring", "ssh-1:password");
  ASSERT_TRUE(blob.ok()) << blob.error().text();

  SecretProtector later(make_keyring_key_source());
  later.prepare(AbsentKey::create);
  EXPECT_EQ(later.unprotect(*blob, "ssh-1:password"), "kept in the keyring");
}

}  // namespace
}  // namespace velmora
