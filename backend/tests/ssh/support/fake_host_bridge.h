#pragma once
// A HostBridge for tests: in-memory profiles, secrets and known hosts, a record of every
// question, and answers that are scripted up front or given later by the test.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "ssh/host_bridge.h"

namespace velmora::testing {

struct AskedQuestion {
  std::string kind;
  Json payload;
};

class FakeHostBridge : public HostBridge {
 public:
  void add_profile(Json profile);
  void set_secret(const std::string& key, std::string value);
  void set_known_host(const std::string& host_port, std::string fingerprint);
  std::optional<std::string> known_host(const std::string& host_port);
  // Answers the next questions in order; once they run out, questions wait for answer_next().
  void script_answers(std::vector<Json> answers);
  // Answers the oldest waiting question; false when none waits.
  bool answer_next(Json answer);
  std::vector<AskedQuestion> asked();
  int secret_reads();
  int known_host_saves();

  std::optional<SshProfile> get_profile(const std::string& id) override;
  Task<std::optional<std::string>> get_secret(std::string id, std::string kind) override;
  std::optional<std::string> get_known_host(const std::string& host_port) override;
  Task<void> save_known_host(std::string host_port, std::string fingerprint) override;
  Task<Json> ask_user(const std::string& kind, Json payload) override;

 private:
  std::mutex mutex_;
  std::map<std::string, Json> profiles_;
  std::map<std::string, std::string> secrets_;
  std::map<std::string, Json> known_hosts_;
  std::deque<Json> scripted_;
  std::deque<OneShot<Json>::Sender> waiting_;
  std::vector<AskedQuestion> asked_;
  int secret_reads_ = 0;
  int saves_ = 0;
};

}  // namespace velmora::testing
