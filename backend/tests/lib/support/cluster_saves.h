#pragma once
// Saving cluster profiles through "cluster:save", for tests of the channels that use them.

#include <string>

#include "lib/support/app_fixture.h"

namespace velmora::testing {

// The id of the saved profile named `profile["name"]`; "" (and a failure) when the save failed.
inline std::string save_cluster(AppFixture& app, const Json& profile, const Json& secrets = Json::object()) {
  Answer saved = app.call("cluster:save", Json::array({profile, secrets}));
  EXPECT_TRUE(saved.ok) << saved.error;
  for (const auto& cluster : saved.value["clusters"]) {
    if (cluster["name"] == profile["name"]) return cluster["id"];
  }
  return "";
}

}  // namespace velmora::testing
