#pragma once
// The fake docker/oc/kubectl of tests/fixtures/fake-cli: a bin folder with the three names,
// placed first on PATH for the life of the object, a scenario, and the recorded calls. Private
// kubeconfigs go to a runtime folder of its own (XDG_RUNTIME_DIR), never to the user's. (A shell
// script, since an interpreter that takes seconds to start would slow every flow test.)

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/support/temp_files.h"

namespace velmora::testing {

class FakeCli {
 public:
  // `scenario`: the shell fragment that answers each call (see the fixture's header).
  explicit FakeCli(const std::string& scenario) {
    std::filesystem::create_directory(dir_.file("bin"));
    for (const char* tool : {"docker", "oc", "kubectl"}) {
      std::filesystem::create_symlink(VELMORA_SOURCE_DIR "/tests/fixtures/fake-cli", dir_.file("bin/") + tool);
    }
    write_file(dir_.file("scenario.sh"), scenario);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir_.file("bin") + ":" + old_path_).c_str(), 1);
    setenv("FAKE_CLI_DIR", dir_.path().c_str(), 1);
    ::mkdir(runtime_dir().c_str(), 0700);
    if (const char* runtime = getenv("XDG_RUNTIME_DIR")) old_runtime_ = runtime;
    setenv("XDG_RUNTIME_DIR", runtime_dir().c_str(), 1);
  }
  ~FakeCli() {
    setenv("PATH", old_path_.c_str(), 1);
    if (old_runtime_) setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }

  std::vector<Json> calls() const {
    std::vector<Json> out;
    std::ifstream in(dir_.file("calls.jsonl"));
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  // "<tool> <argv as JSON>" of every call, in order.
  std::vector<std::string> call_lines() const {
    std::vector<std::string> lines;
    for (const auto& call : calls()) lines.push_back(call["tool"].get<std::string>() + " " + call["argv"].dump());
    return lines;
  }
  std::string bin() const { return dir_.file("bin"); }
  std::string runtime_dir() const { return dir_.file("run"); }
  // A file of the scenario's state, beside the bin folder ($FAKE_CLI_DIR/<name>).
  std::string state_file(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;
  std::string old_path_;
  std::optional<std::string> old_runtime_;
};

}  // namespace velmora::testing
