#pragma once
// Profiles and contexts for tests against a loopback server.

#include <memory>
#include <string>

#include "ssh/ssh_context.h"
#include "ssh/support/fake_host_bridge.h"

namespace velmora::testing {

inline Json loopback_profile(const std::string& id, int port, const std::string& user = "root") {
  return Json{{"id", id}, {"name", id}, {"host", "127.0.0.1"}, {"port", port}, {"username", user},
              {"auth", "password"}};
}

// Short time limits, so failure paths finish quickly.
inline SshTimings short_timings() {
  SshTimings timings;
  timings.connect_deadline = std::chrono::seconds(10);
  timings.channel_open_deadline = std::chrono::seconds(10);
  timings.command_deadline = std::chrono::seconds(20);
  return timings;
}

struct SshTestBed {
  explicit SshTestBed(Runtime& runtime, SshTimings timings = short_timings())
      : bridge(std::make_shared<FakeHostBridge>()),
        context(std::make_shared<SshContext>(bridge, timings)) {
    // As the application sets it up: key files are read and derived on the blocking pool.
    context->set_blocking_executor(runtime.blocking_pool().get_executor());
  }
  std::shared_ptr<FakeHostBridge> bridge;
  std::shared_ptr<SshContext> context;
};

}  // namespace velmora::testing
