// The connection threads at the process's exit: a thread that is still ending when the exit
// handlers start may use the crypto library until it has ended.
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ssh/connection_link.h"
#include "ssh/connection_threads.h"

namespace velmora {
namespace {

// Draws on the crypto library as a handshake or a disconnect message does; ends the process
// with 3 when the library no longer serves.
void draw_random_bytes() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::_Exit(3);
}

TEST(ConnectionThreadsDeathTest, AThreadEndingAtExitStillHasTheCryptoLibrary) {
  // A process of its own, in which nothing has used the crypto library yet: the first use comes
  // from a connection thread, as the first handshake does.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> connected{false};
        start_connection_thread(std::make_shared<ConnectionLink>(), [&connected] {
          draw_random_bytes();
          connected = true;
          while (!connection_threads_exiting()) std::this_thread::yield();
          draw_random_bytes();
        });
        while (!connected) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora
