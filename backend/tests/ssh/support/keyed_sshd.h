#pragma once
// A loopback sshd that accepts the committed test keys for root, with its host key already
// trusted: the ground of the key-file and agent login tests.

#include <gtest/gtest.h>

#include <string>

#include "ssh/exec.h"
#include "ssh/support/async_test.h"
#include "ssh/support/key_fixtures.h"
#include "ssh/support/ssh_profiles.h"
#include "ssh/support/test_sshd.h"

namespace velmora::testing {

class KeyedSshdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(sshd.dir() + "/authorized_keys", read_file(key_fixture("authorized_keys")));
    bed.bridge->set_known_host(sshd.host_port(), sshd.fingerprint());
  }
  // Runs "id -un" as the stored profile `id`.
  Result<SshCommandOutput> run_as(const std::string& id) {
    return run_task(runtime, run_ssh_command(bed.context, id, "id -un"));
  }

  Runtime runtime{4, 1};
  TestSshd sshd;
  SshTestBed bed{runtime};
};

}  // namespace velmora::testing
