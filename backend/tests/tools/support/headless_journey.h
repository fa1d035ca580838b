#pragma once
// A journey through the real velmora-headless: its own data folder, cache and home, the fake
// command-line tools first on its PATH, and calls that wait for their answers.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/support/temp_files.h"
#include "sources/support/fake_cli.h"
#include "tools/support/answers.h"
#include "tools/support/headless_session.h"

namespace velmora::testing {

// A host with its own data folder and home, the fake tools first on its PATH.
struct Journey {
  TempDir dir;
  FakeCli cli;
  std::unique_ptr<HeadlessSession> host;
  int next_id = 1;

  // `env` adds to or replaces the host's folders.
  explicit Journey(const std::string& scenario = "exit 99", std::map<std::string, std::string> env = {})
      : cli(scenario) {
    env.insert({{"XDG_CONFIG_HOME", dir.file("config")}, {"XDG_CACHE_HOME", dir.file("cache")},
                {"HOME", dir.file("home")}});
    host = std::make_unique<HeadlessSession>(env);
  }

  // Calls a channel and waits for its answer. A call never answered fails the test: read as an
  // empty answer, it would pass every check that expects a null value.
  Json call(const std::string& channel, const Json& args) {
    int id = next_id++;
    host->call(id, channel, args);
    Json answer;
    bool answered = host->wait_for([&](const std::vector<Json>& lines) {
      for (const auto& line : lines) {
        if (line.contains("id") && line["id"] == id) {
          answer = line;
          return true;
        }
      }
      return false;
    });
    if (!answered) ADD_FAILURE() << "no answer to \"" << channel << "\" within " << kEventBound.count() << " s";
    return answer;
  }
  // Starts a source; the start must be accepted (an error answer has no value either).
  void start(const Json& spec) {
    Json answer = call("src:start", Json::array({spec}));
    EXPECT_TRUE(answered_null(answer)) << "src:start answered " << answer.dump();
  }
  bool wait_lines(const std::string& id, const std::function<bool(const std::vector<std::string>&)>& done) {
    return host->wait_for([&](const std::vector<Json>& lines) { return done(source_lines(lines, id)); });
  }
  bool wait_status(const std::string& id, const std::string& status) {
    return host->wait_for([&](const std::vector<Json>& lines) {
      for (const auto& s : source_statuses(lines, id)) {
        if (s.rfind(status, 0) == 0) return true;
      }
      return false;
    });
  }
  std::vector<std::string> lines(const std::string& id) { return source_lines(host->lines(), id); }
  std::vector<std::string> statuses(const std::string& id) { return source_statuses(host->lines(), id); }
};

}  // namespace velmora::testing
