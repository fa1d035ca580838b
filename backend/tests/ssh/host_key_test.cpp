#include "ssh/host_key.h"

#include <gtest/gtest.h>

#include "ssh/support/async_test.h"
#include "ssh/support/fake_host_bridge.h"

namespace velmora {
namespace {

using testing::FakeHostBridge;
using testing::run_task;

// Only the JSON boolean true trusts a key: any other answer the page could send, however
// truthy it looks, refuses it and stores nothing.
TEST(CheckServerKey, OnlyAJsonTrueTrustsAndStoresTheKey) {
  struct Case {
    Json answer;
    bool trusted;
  };
  const Case cases[] = {
      {true, true},           {false, false},         {"true", false}, {1, false},
      {nullptr, false},       {Json::object(), false}, {Json::array({true}), false},
      {Json{{"accept", true}}, false},
  };
  Runtime runtime{1, 1};
  for (const auto& c : cases) {
    for (bool changed : {false, true}) {
      auto bridge = std::make_shared<FakeHostBridge>();
      if (changed) bridge->set_known_host("h:22", "SHA256:old");
      bridge->script_answers({c.answer});
      bool trusted = run_task(runtime, check_server_key(bridge, "h:22", "SHA256:new"));
      EXPECT_EQ(trusted, c.trusted) << c.answer.dump() << (changed ? " (changed key)" : " (unknown host)");
      EXPECT_EQ(bridge->known_host_saves(), c.trusted ? 1 : 0) << c.answer.dump();
      EXPECT_EQ(bridge->known_host("h:22"), c.trusted ? std::optional<std::string>("SHA256:new")
                                                      : changed ? std::optional<std::string>("SHA256:old")
                                                                : std::nullopt)
          << c.answer.dump();
    }
  }
}

TEST(CheckServerKey, AStoredEqualKeyPassesWithoutAQuestion) {
  Runtime runtime{1, 1};
  auto bridge = std::make_shared<FakeHostBridge>();
  bridge->set_known_host("h:22", "SHA256:same");
  EXPECT_TRUE(run_task(runtime, check_server_key(bridge, "h:22", "SHA256:same")));
  EXPECT_TRUE(bridge->asked().empty());
  EXPECT_EQ(bridge->known_host_saves(), 0);
}

}  // namespace
}  // namespace velmora
