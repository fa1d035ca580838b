// settings.json on disk, as the real program writes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/support/temp_files.h"
#include "tools/support/headless_run.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

struct Profile {
  TempDir config;
  TempDir home;
  std::string folder() const { return config.file("com.velmora.app"); }
  std::string settings() const { return folder() + "/settings.json"; }
  ProgramRun run(const std::vector<std::string>& input) const {
    return run_headless_program(input, {{"XDG_CONFIG_HOME", config.path()}, {"HOME", home.path()}});
  }
};

TEST(HeadlessSettings, APatchWritesThePrettySortedFormAndUnknownKeysSurvive) {
  Profile profile;
  fs::create_directories(profile.folder());
  write_file(profile.settings(), R"({"zeta": {"b": 2, "a": [1]}, "ui": {"old": true}})");
  auto run = profile.run({call_line(1, "settings:patch", Json::array({Json{{"ui", {{"b", 1}, {"a", "é"}}}}}))});
  ASSERT_EQ(answer_with_id(run.lines, 1)["ok"], true) << run.lines.size();
  EXPECT_EQ(read_file(profile.settings()),
            "{\n  \"clusters\": [],\n  \"favorites\": [],\n  \"filterPresets\": [],\n  \"highlightRules\": null,\n"
            "  \"knownHosts\": {},\n  \"secrets\": {},\n  \"session\": null,\n  \"sshProfiles\": [],\n"
            "  \"tools\": {},\n  \"ui\": {\n    \"a\": \"é\",\n    \"b\": 1\n  },\n"
            "  \"zeta\": {\n    \"a\": [\n      1\n    ],\n    \"b\": 2\n  }\n}");
  auto again = profile.run({call_line(1, "settings:get", Json::array())});
  EXPECT_FALSE(answer_with_id(again.lines, 1)["value"].contains("zeta"));
}

TEST(HeadlessSettings, ACorruptFileIsKeptAsideBeforeTheFirstSave) {
  Profile profile;
  fs::create_directories(profile.folder());
  write_file(profile.settings(), "{\"ui\": {");
  profile.run({call_line(1, "settings:get", Json::array())});
  EXPECT_EQ(read_file(profile.settings()), "{\"ui\": {") << "nothing is written at start";
  auto run = profile.run({call_line(1, "settings:patch", Json::array({Json{{"ui", {{"a", 1}}}}}))});
  EXPECT_EQ(answer_with_id(run.lines, 1)["ok"], true);
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(profile.folder())) {
    if (entry.path().filename().string().starts_with("settings.json.bad-")) {
      ++copies;
      EXPECT_EQ(read_file(entry.path().string()), "{\"ui\": {");
    }
  }
  EXPECT_EQ(copies, 1);
}

TEST(HeadlessSettings, ASettingsPathThatIsAFolderIsLeftAloneAndTheCallFails) {
  Profile profile;
  fs::create_directories(profile.settings());
  write_file(profile.settings() + "/keep", "x");
  auto run = profile.run({call_line(1, "settings:patch", Json::array({Json{{"ui", {{"a", 1}}}}})),
                          call_line(2, "settings:get", Json::array())});
  Json failed = answer_with_id(run.lines, 1);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("Couldn't save " + profile.settings() + ": "))
      << failed["error"];
  EXPECT_TRUE(fs::is_directory(profile.settings()));
  EXPECT_EQ(read_file(profile.settings() + "/keep"), "x");
}

// A tiny tmpfs, filled up, in a private mount namespace: the save fails with "No space left on
// device" and the previous file stays byte for byte.
TEST(HeadlessSettings, AFullDiskFailsTheSaveAndKeepsThePreviousFile) {
  TempDir work;
  std::string mount = work.file("tiny");
  fs::create_directories(mount);
  std::string program = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-headless";
  std::string big(100000, 'x');
  write_file(work.file("in1"), call_line(1, "settings:patch", Json::array({Json{{"ui", {{"a", 1}}}}})) + "\n");
  write_file(work.file("in2"), call_line(2, "settings:patch", Json::array({Json{{"ui", {{"big", big}}}}})) + "\n");
  std::string script =
      "set -e; mount -t tmpfs -o size=64k tmpfs '" + mount + "'; cd '" + work.path() + "';"
      " export XDG_CONFIG_HOME='" + mount + "' HOME='" + work.path() + "';"
      " '" + program + "' < in1 > out1;"
      " cp '" + mount + "/com.velmora.app/settings.json' before;"
      " dd if=/dev/zero of='" + mount + "/filler' bs=4k 2>/dev/null || true;"
      " '" + program + "' < in2 > out2;"
      " cp '" + mount + "/com.velmora.app/settings.json' after;"
      " ls -a '" + mount + "/com.velmora.app' > listing";
  int status = std::system(("unshare -m sh -c \"" + script + "\" 2>" + work.file("err")).c_str());
  if (status != 0 && read_file(work.file("err")).find("mount") != std::string::npos) {
    GTEST_SKIP() << "a private tmpfs cannot be mounted here: " << read_file(work.file("err"));
  }
  ASSERT_EQ(status, 0) << read_file(work.file("err"));
  std::vector<std::string> out;
  std::istringstream lines(read_file(work.file("out2")));
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  Json failed = answer_with_id(out, 2);
  EXPECT_EQ(failed["error"],
            "Couldn't save " + mount + "/com.velmora.app/settings.json: No space left on device");
  EXPECT_EQ(read_file(work.file("after")), read_file(work.file("before")));
  EXPECT_EQ(read_file(work.file("listing")), ".\n..\nsettings.json\n") << "no temp file is left";
}

}  // namespace
}  // namespace velmora::testing
