#pragma once
// The fake docker/oc/kubectl of tests/fixtures/fake-cli: a bin folder with the three names,
// placed first on PATH for the life of the object, a scenario, and the recorded calls. (A shell
// script, since an interpreter that takes seconds to start would slow every flow test.)

#include <stdlib.h>

#include <filesystem>
#include <fstream>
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
  }
  ~FakeCli() { setenv("PATH", old_path_.c_str(), 1); }

  std::vector<Json> calls() const {
    std::vector<Json> out;
    std::ifstream in(dir_.file("calls.jsonl"));
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  std::string bin() const { return dir_.file("bin"); }

 private:
  TempDir dir_;
  std::string old_path_;
};

}  // namespace velmora::testing
