#include "lib/sftp_channels.h"

#include <gtest/gtest.h>

#include "lib/support/app_fixture.h"

namespace velmora::testing {
namespace {

TEST(SftpChannels, DiscoverSftpTakesTheProfileIdAndPassesThePoolsErrorOn) {
  AppFixture app;
  EXPECT_EQ(app.call("discover:sftp", Json::array({"ssh-00000000", "/var/log"})).error,
            "Unknown SSH connection: ssh-00000000");
  // Missing or non-text arguments read as the empty text, which no saved profile carries.
  EXPECT_EQ(app.call("discover:sftp", Json::array({5})).error, "Unknown SSH connection: ");
}

}  // namespace
}  // namespace velmora::testing
