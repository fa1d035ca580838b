// The updater's channels end to end: velmora-headless (a build with the test overrides) against
// the loopback release server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "update/support/child_process.h"
#include "update/support/installer_report.h"
#include "update/support/release_server.h"
#include "version.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ReleaseServer;
using testing::TempDir;
using testing::fixture_path;
using testing::read_file;
using testing::sha256_hex;
namespace fs = std::filesystem;

// One name serves as the fixture file, the last part of the request path and the saved file's
// name, so all the checks below meet in it.
const std::string kName = ReleaseServer::kInstallerName;

std::string headless_program() { return std::string(VELMORA_BINARY_DIR) + "/bin/velmora-headless"; }

// gtest makes a new fixture object for each test, so routes, recorded requests and the cache
// folder are not carried from one test to the next. The hosts are locals of the test bodies and go
// before the server and the home folder they use.
class UpdateChannels : public ::testing::Test {
 protected:
  // Everything the host keeps on disk is steered into the test's own home folder, and its release
  // address and CA point at the loopback server. MARKER names the file the installer test later
  // reads its report from.
  std::map<std::string, std::string> environment(const std::string& scenario) {
    return {{"HOME", home.path()},
            {"XDG_CONFIG_HOME", home.path() + "/config"},
            {"XDG_CACHE_HOME", home.path() + "/cache"},
            {"XDG_RUNTIME_DIR", ""},
            {"VELMORA_DEV_RELEASE_BASE_URL", server.base_url(scenario)},
            {"VELMORA_DEV_CA_FILE", server.ca_file()},
            {"MARKER", home.path() + "/marker.txt"},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
  // Sends one call and returns its answer line.
  Json call(ChildProcess& host, const std::string& channel) {
    // The id can be 1 each time because a host gets a single call in these tests.
    host.write_line(dump_json(Json{{"id", 1}, {"cmd", "call"}, {"args", {{"ch", channel}, {"args", Json::array()}}}}));
    // Events share the output with answers but carry no "id" member, so lines are read until one
    // has it.
    for (auto line = host.read_line(); line; line = host.read_line()) {
      auto parsed = parse_json(*line);
      if (parsed && parsed->contains("id")) return *parsed;
    }
    // No answer came before the lines ran out; null then fails the comparison in the test.
    return nullptr;
  }
  void serve(const std::string& scenario, const std::string& version = "9.9.9") {
    // The checksum is taken from the very file that is served, so the two agree.
    server.serve_release(scenario, version, {{"file", fixture_path(kName)}}, sha256_hex(read_file(fixture_path(kName))));
  }
  // Written the way the server records paths, e.g.
  // "/newer/velmora/Velmora-9.9.9-linux-x86_64-setup.run".
  std::string installer_request(const std::string& scenario) const { return "/" + scenario + "/velmora/" + kName; }

  ReleaseServer server;
  TempDir home;
};

TEST_F(UpdateChannels, CheckAnswersTheFiveMembers) {
  serve("newer");
  ChildProcess host({headless_program()}, environment("newer"));
  Json answer = call(host, "update:check");
  // The whole object is compared, so a member added to the answer fails here as well as one that
  // is missing or changed.
  EXPECT_EQ(answer, (Json{{"id", 1}, {"ok", true},
                          {"value", {{"current", app_version_text}, {"latest", "9.9.9"}, {"available", true},
                                     {"published", "2026-12-01T10:00:00Z"}, {"installed", false}}}}));
  // A check reads the release data only; the installer must not be fetched before an install is
  // asked for.
  EXPECT_FALSE(server.was_requested(installer_request("newer")));
}

TEST_F(UpdateChannels, CheckRejectsWithTheExactTexts) {
  server.set_route("/moved/velmora/latest.json", {{"status", 302}, {"headers", {{"Location", "/x"}}}});
  // The version is a number here, not a text, and must count as missing.
  server.set_route("/broken/velmora/latest.json", {{"body", "{\"version\": 2}"}});
  // This scenario gets a complete release, so the CA file is the only thing that can make it fail.
  serve("untrusted");
  struct Case {
    std::string scenario;
    std::string error;
    bool untrusted = false;
  } cases[] = {
      {"moved", "127.0.0.1 answered 302 Found for the release data"},
      {"broken", "The release data has no version"},
      {"untrusted", "Couldn't reach 127.0.0.1: SSL certificate problem", true},
  };
  for (const auto& c : cases) {
    // The settings travel in the environment, so each case needs a host process of its own.
    auto env = environment(c.scenario);
    if (c.untrusted) env["VELMORA_DEV_CA_FILE"] = server.untrusted_ca_file();
    ChildProcess host({headless_program()}, env);
    Json answer = call(host, "update:check");
    EXPECT_EQ(answer["ok"], false) << c.scenario;
    // rfind with position 0 matches only at the start, so this is a prefix test: the text may go
    // on after the expected part.
    EXPECT_EQ(answer["error"].get<std::string>().rfind(c.error, 0), 0u) << answer.dump();
  }
}

TEST_F(UpdateChannels, InstallOfTheCurrentVersionRequestsNoInstaller) {
  // The server offers the version that is running, so there is nothing newer to install.
  serve("same", app_version_text);
  ChildProcess host({headless_program()}, environment("same"));
  Json answer = call(host, "update:install");
  EXPECT_EQ(answer["error"], "Velmora " + std::string(app_version_text) + " is already the latest version");
  EXPECT_FALSE(server.was_requested(installer_request("same")));
  // Closing the input ends the host's read loop, and run() then returns 0.
  host.close_input();
  auto status = host.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(UpdateChannels, InstallStartsTheInstallerAndTheProgramExitsZeroAfterTheDelay) {
  serve("newer");
  ChildProcess host({headless_program()}, environment("newer"));
  // Taken before the request, so the span checked below holds the call as well as the delay that
  // follows it.
  auto asked = std::chrono::steady_clock::now();
  Json answer = call(host, "update:install");
  EXPECT_EQ(answer, (Json{{"id", 1}, {"ok", true}, {"value", "9.9.9"}}));

  // Input stays open: the program ends by itself.
  auto status = host.wait_for_exit();
  auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_GE(ended - asked, 400ms);

  // The host's event loop, pipes and sockets stay behind: only the shell's own script remains.
  std::string marker = home.path() + "/marker.txt";
  // The installer is a process apart from the host and may still be running when the host has
  // ended, so its report has to be waited for.
  auto report = testing::wait_for_installer_report(marker, kName);
  std::string saved = home.path() + "/cache/com.velmora.app/Velmora-update/" + kName;
  EXPECT_NE(report.sid, -1) << read_file(marker);
  // The installer must run in a session other than the one this test belongs to.
  EXPECT_NE(report.sid, getsid(0));
  // An assertion that stops the test, because the next line reads element 0.
  ASSERT_EQ(report.extra_descriptors.size(), 1u) << read_file(marker);
  EXPECT_NE(report.extra_descriptors[0].find(saved), std::string::npos) << read_file(marker);
  // The mode must be exactly 0700: the owner may read, write and run the file, and nobody else has
  // access.
  EXPECT_EQ(fs::status(saved).permissions(), fs::perms(0700));
}

}  // namespace
}  // namespace velmora
