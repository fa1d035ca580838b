// settings.json on disk, as the real program writes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/support/temp_files.h"
#include "headless/headless_host.h"
#include "store/support/fake_key_source.h"
#include "tools/support/headless_run.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Checks what saving settings does to the disk, both when it works and when the target is a link,
// a corrupt file, a folder or a full disk. Most tests prepare the temp config folder, feed call
// lines to a fresh run of the program, and then compare its answers with the file left behind.
// Where the disk has to change between two calls of one run, a host on a thread of this process
// answers over a pipe instead. The folders outlive the single runs, so a second run sees what the
// first one wrote.
struct Profile {
  TempDir config;
  TempDir home;
  std::string folder() const { return config.file("com.velmora.app"); }
  std::string settings() const { return folder() + "/settings.json"; }
  ProgramRun run(const std::vector<std::string>& input) const {
    return run_headless_program(input, {{"XDG_CONFIG_HOME", config.path()}, {"HOME", home.path()}});
  }
};

// The host in this process, answering one call at a time, so that the disk can change between
// two calls of one run.
class LiveHost {
 public:
  explicit LiveHost(const Profile& profile) {
    // Has to come before the host is built, so that the host and the test look at the same
    // settings path.
    setenv("XDG_CONFIG_HOME", profile.config.path().c_str(), 1);
    HeadlessOptions options;
    options.write_line = output_.writer();
    options.setup.make_key_source = [] { return std::make_unique<MemoryKeySource>(); };
    host_ = std::make_unique<HeadlessHost>(std::move(options));
    // The loop needs a thread of its own, because call() blocks the test's thread until the answer
    // is written.
    reader_ = std::thread([this] { host_->run(input_.stream()); });
  }
  ~LiveHost() {
    // The end of input lets run() return, so the join can finish; only after that are the host and
    // its streams destroyed.
    input_.close();
    reader_.join();
  }
  Json call(const std::string& channel, const Json& args = Json::array()) {
    // A fresh id for each call keeps a late or earlier answer from being taken for this one.
    std::string id = "call-" + std::to_string(next_id_++);
    input_.write_line(dump_json(Json{{"id", id}, {"cmd", "call"}, {"args", {{"ch", channel}, {"args", args}}}}));
    // The closing quote is part of the search, so waiting for call-1 does not stop at the answer
    // to call-10. An empty line means that no answer came, and the caller then gets a null Json.
    std::string line = output_.wait_for("\"id\":\"" + id + "\"");
    return line.empty() ? Json() : Json::parse(line);
  }

 private:
  // Declared before the host, so they are destroyed after it: the host writes through the one and
  // reads from the other.
  OutputLines output_;
  PipeInput input_;
  std::unique_ptr<HeadlessHost> host_;
  std::thread reader_;
  int next_id_ = 0;
};

TEST(HeadlessSettings, FailedSavesOfANewProfileLeaveNothingBehindAndARetryStoresItOnce) {
  Profile profile;
  LiveHost host(profile);
  fs::create_directories(profile.settings());  // a folder where the file belongs: saves fail
  // The profile has no id, so each save is one of a new profile. An attempt that left its entry in
  // memory would show up in the list below, and again beside the retry's entry.
  const Json new_profile = {{"name", "web"}, {"host", "h"}, {"password", "pw-in-profile"}};
  for (int attempt = 0; attempt < 2; ++attempt) {
    Json failed = host.call("ssh:save", Json::array({new_profile, Json{{"password", "pw-typed"}}}));
    EXPECT_EQ(failed["ok"], false) << failed;
  }
  EXPECT_EQ(host.call("settings:get")["value"]["sshProfiles"], Json::array()) << "memory is what the disk holds";

  // With the folder gone the same host, still running, can write the file, so the retry starts
  // from whatever the two failures left in memory.
  fs::remove(profile.settings());
  Json saved = host.call("ssh:save", Json::array({new_profile, Json{{"password", "pw-typed"}}}));
  ASSERT_EQ(saved["ok"], true) << saved;
  Json document = Json::parse(read_file(profile.settings()));
  ASSERT_EQ(document["sshProfiles"].size(), 1u);
  ASSERT_EQ(saved["value"]["sshProfiles"].size(), 1u);
  // The id was made up during the save, so the answer and the file have to agree on it for later
  // calls to find the profile.
  EXPECT_EQ(saved["value"]["sshProfiles"][0]["id"], document["sshProfiles"][0]["id"]);
  EXPECT_EQ(saved["value"]["sshProfiles"][0]["hasPassword"], true);
  EXPECT_FALSE(document["sshProfiles"][0].contains("password"));
  // Both passwords, the one inside the profile and the typed one, begin with "pw-", so one search
  // covers them.
  EXPECT_EQ(read_file(profile.settings()).find("pw-"), std::string::npos) << "no secret in clear";
}

TEST(HeadlessSettings, ASettingsFileThatIsALinkIsWrittenThroughIt) {
  Profile profile;
  fs::create_directories(profile.folder());
  // The target lies in another folder than the link. Replacing the settings path itself would turn
  // the link into a plain file and leave this target with its old content.
  const std::string target = profile.home.file("dotfiles-settings.json");
  write_file(target, R"({"ui": {"old": true}})");
  fs::create_symlink(target, profile.settings());
  auto run = profile.run({call_line(1, "settings:patch", Json::array({Json{{"ui", {{"new", true}}}}}))});
  ASSERT_EQ(answer_with_id(run.lines, 1)["ok"], true);
  EXPECT_TRUE(fs::is_symlink(profile.settings()));
  // The patch replaces the whole "ui" value and does not merge into it: "old" is gone and just
  // "new" remains.
  EXPECT_EQ(Json::parse(read_file(target))["ui"], (Json{{"new", true}}));
}

TEST(HeadlessSettings, APatchWritesThePrettySortedFormAndUnknownKeysSurvive) {
  Profile profile;
  fs::create_directories(profile.folder());
  write_file(profile.settings(), R"({"zeta": {"b": 2, "a": [1]}, "ui": {"old": true}})");
  auto run = profile.run({call_line(1, "settings:patch", Json::array({Json{{"ui", {{"b", 1}, {"a", "é"}}}}}))});
  ASSERT_EQ(answer_with_id(run.lines, 1)["ok"], true) << run.lines.size();
  // The exact bytes count here: keys sorted at each level, two spaces of indent, the é kept as it
  // is, defaults for the keys the input lacked, and no newline at the end. The unknown "zeta" is
  // carried over, with its own keys sorted too.
  EXPECT_EQ(read_file(profile.settings()),
            "{\n  \"clusters\": [],\n  \"favorites\": [],\n  \"filterPresets\": [],\n  \"highlightRules\": null,\n"
            "  \"knownHosts\": {},\n  \"secrets\": {},\n  \"session\": null,\n  \"sshProfiles\": [],\n"
            "  \"tools\": {},\n  \"ui\": {\n    \"a\": \"é\",\n    \"b\": 1\n  },\n"
            "  \"zeta\": {\n    \"a\": [\n      1\n    ],\n    \"b\": 2\n  }\n}");
  auto again = profile.run({call_line(1, "settings:get", Json::array())});
  // The unknown key stays in the file but is not part of what the page is given.
  EXPECT_FALSE(answer_with_id(again.lines, 1)["value"].contains("zeta"));
}

TEST(HeadlessSettings, ACorruptFileIsKeptAsideBeforeTheFirstSave) {
  Profile profile;
  fs::create_directories(profile.folder());
  write_file(profile.settings(), "{\"ui\": {");
  // This run just reads, so the broken file has to be found unchanged afterwards; the copy is due
  // with the first save, in the next run.
  profile.run({call_line(1, "settings:get", Json::array())});
  EXPECT_EQ(read_file(profile.settings()), "{\"ui\": {") << "nothing is written at start";
  auto run = profile.run({call_line(1, "settings:patch", Json::array({Json{{"ui", {{"a", 1}}}}}))});
  EXPECT_EQ(answer_with_id(run.lines, 1)["ok"], true);
  // The name ends in a varying part, so the copies are found by their prefix and counted: one save
  // has to leave exactly one, holding the broken text.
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
  // Both calls go to one run, so the second answer shows the memory of the very process whose save
  // failed.
  auto run = profile.run({call_line(1, "settings:patch", Json::array({Json{{"ui", {{"a", 1}}}}})),
                          call_line(2, "settings:get", Json::array())});
  Json failed = answer_with_id(run.lines, 1);
  EXPECT_EQ(failed["ok"], false);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("Couldn't save " + profile.settings() + ": "))
      << failed["error"];
  EXPECT_TRUE(fs::is_directory(profile.settings()));
  EXPECT_EQ(read_file(profile.settings() + "/keep"), "x");
  EXPECT_EQ(answer_with_id(run.lines, 2)["value"]["ui"], Json::object()) << "the failed patch changed nothing";
}

// A tiny tmpfs, filled up, in a private mount namespace: the save fails with "No space left on
// device" and the previous file stays byte for byte.
TEST(HeadlessSettings, AFullDiskFailsTheSaveAndKeepsThePreviousFile) {
  TempDir work;
  std::string mount = work.file("tiny");
  fs::create_directories(mount);
  std::string program = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-headless";
  // 100000 bytes are more than the whole 64k of the mount, so the second save cannot fit.
  std::string big(100000, 'x');
  write_file(work.file("in1"), call_line(1, "settings:patch", Json::array({Json{{"ui", {{"a", 1}}}}})) + "\n");
  write_file(work.file("in2"), call_line(2, "settings:patch", Json::array({Json{{"ui", {{"big", big}}}}})) + "\n");
  // The order matters: the first run saves while there is room, dd then fills the rest and fails
  // by design, hence "|| true" under "set -e", and the second run meets the full disk. The mount
  // is visible only inside the namespace, so the results are copied to the work folder before the
  // shell ends.
  std::string script =
      "set -e; mount -t tmpfs -o size=64k tmpfs '" + mount + "'; cd '" + work.path() + "';"
      " export XDG_CONFIG_HOME='" + mount + "' HOME='" + work.path() + "';"
      " '" + program + "' < in1 > out1;"
      " cp '" + mount + "/com.velmora.app/settings.json' before;"
      " dd if=/dev/zero of='" + mount + "/filler' bs=4k 2>/dev/null || true;"
      " '" + program + "' < in2 > out2;"
      " cp '" + mount + "/com.velmora.app/settings.json' after;"
      " ls -a '" + mount + "/com.velmora.app' > listing";
  // The script sits inside double quotes for sh -c, so its own paths are quoted with single
  // quotes.
  int status = std::system(("unshare -m sh -c \"" + script + "\" 2>" + work.file("err")).c_str());
  // A failure whose error text speaks of mount means the machine does not allow the setup, so the
  // test is skipped; other failures go on to the assertion.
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
