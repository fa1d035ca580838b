/*
 * Tests the updater from the release check to the started installer, against a test server that
 * serves made-up releases. A typical test serves a release, runs install_update on a Runtime, then
 * checks the returned text, the requests the server saw and the files on disk. A started installer
 * reports through the file named by MARKER, so a missing marker is the sign that nothing ran. A
 * few plain tests call the saving, checksum, installed-copy and exit functions without the server.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "update/installed_copy.h"
#include "update/installer_download.h"
#include "update/installer_file.h"
#include "update/support/installer_report.h"
#include "update/support/release_server.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::ReleaseServer;
using testing::TempDir;
using testing::fixture_path;
using testing::read_file;
using testing::run_task;
using testing::sha256_hex;
using testing::sha256_of_zeros;
namespace fs = std::filesystem;

const std::string kName = ReleaseServer::kInstallerName;
const std::string kPublishedMismatch =
    "The downloaded installer doesn't match its published checksum, so it wasn't started";

// Members are destroyed in reverse order, so the runtime ends before the cache folder and the
// server its tasks may be using.
class InstallUpdate : public ::testing::Test {
 protected:
  // The installer learns the marker path from the environment, so this must be set before any
  // installation starts.
  InstallUpdate() { setenv("MARKER", marker().c_str(), 1); }

  // The download folder lies two levels below the cache folder and doesn't exist yet, so tests can
  // tell from its absence that nothing was written.
  UpdaterConfig config_for(const std::string& scenario) {
    UpdaterConfig config = server.config_for(scenario);
    config.download_dir = cache.path() + "/com.velmora.app/Velmora-update";
    return config;
  }
  // Each call has its own Updater, so nothing carries over between calls. Tests of overlapping or
  // repeated installations keep one Updater themselves.
  Result<std::string> install(const UpdaterConfig& config, const std::string& current = "2.2.2") {
    Updater updater(config);
    return run_task(runtime, updater.install_update(runtime.blocking_pool(), current));
  }
  // Serves the test installer (or `bytes` in its place) as release `version` of `scenario`.
  void serve(const std::string& scenario, const std::string& version = "9.9.9") {
    // The published checksum is computed from the fixture's present bytes, so editing the fixture
    // installer needs no change here.
    std::string script = read_file(fixture_path(kName));
    server.serve_release(scenario, version, {{"file", fixture_path(kName)}}, sha256_hex(script));
  }
  std::string installer_path(const UpdaterConfig& config) const { return config.download_dir + "/" + kName; }
  std::string installer_request(const std::string& scenario) const { return "/" + scenario + "/velmora/" + kName; }
  std::string marker() const { return cache.path() + "/marker.txt"; }

  ReleaseServer server;
  TempDir cache;
  Runtime runtime{2, 2};
};

TEST_F(InstallUpdate, SavesAndStartsANewerInstallerDetachedWithOnlyTheStandardDescriptors) {
  serve("newer");
  auto config = config_for("newer");
  int leaked[2];
  ASSERT_EQ(pipe(leaked), 0);  // deliberately without O_CLOEXEC: the installer must not get it

  auto installed = install(config);
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  EXPECT_EQ(*installed, "9.9.9");

  // The pipe stays open until the report has arrived; closing it earlier could hide a leak.
  auto report = testing::wait_for_installer_report(marker(), kName);
  close(leaked[0]);
  close(leaked[1]);
  EXPECT_NE(report.sid, -1) << read_file(marker());
  // A session id other than the test's own shows that the installer was detached.
  EXPECT_NE(report.sid, getsid(0));
  // The one descriptor allowed beyond the standard three is the installer file itself. A leaked
  // pipe would add two more.
  ASSERT_EQ(report.extra_descriptors.size(), 1u) << read_file(marker());
  EXPECT_NE(report.extra_descriptors[0].find(installer_path(config)), std::string::npos) << report.extra_descriptors[0];

  struct stat file {}, folder {};
  // lstat doesn't follow links, so a symlink in place of the file or the folder would fail these
  // checks.
  ASSERT_EQ(lstat(installer_path(config).c_str(), &file), 0);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(file.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(config.download_dir.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(read_file(installer_path(config)), read_file(fixture_path(kName)));
}

TEST(InstallerFile, TheInstallerCanRunWhateverTheUmask) {
  testing::TempDir dir;
  // This umask would cut a file created with 0700 down to 0600, which can't be executed, so the
  // mode must not depend on it. It is restored before the assertions because they can leave the
  // test early and the umask belongs to the whole process.
  const mode_t old_umask = ::umask(0177);
  Status saved = save_installer(dir.file("setup.run"), "#!/bin/sh\n");
  ::umask(old_umask);
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  struct stat file {};
  ASSERT_EQ(lstat(dir.file("setup.run").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0700u);
}

TEST_F(InstallUpdate, AReleaseThatIsNotNewerRequestsNoInstaller) {
  // An equal version, a pre-release of the same version with a leading v, and an older one: none
  // counts as newer than 2.2.2.
  for (std::string version : {"2.2.2", "v2.2.2-rc1", "1.0.0"}) {
    serve("same", version);
    auto config = config_for("same");
    auto installed = install(config);
    ASSERT_FALSE(installed.ok()) << version;
    EXPECT_EQ(installed.error().text(), "Velmora 2.2.2 is already the latest version");
  }
  // All three rounds share one scenario, so a single check covers them.
  EXPECT_FALSE(server.was_requested(installer_request("same")));
  EXPECT_FALSE(fs::exists(config_for("same").download_dir));
}

TEST_F(InstallUpdate, RefusesDownloadsThatFailAndWritesNothing) {
  std::string script = read_file(fixture_path(kName));
  // Only the last byte changes and the length stays the same, so the checksum alone can catch it.
  std::string tampered = script;
  tampered.back() = '#';
  constexpr std::uint64_t kCap = 64 * 1024;
  // Each row is meant to have one reason to fail. The over-cap rows publish the correct checksum
  // of their zeros, so only the size can refuse them. The one-digit row swaps the last of the 64
  // hex digits, index 63, for a different one: 0 becomes 1, anything else becomes 0.
  struct Case {
    std::string scenario;
    Json installer_route;
    std::string checksum;
    std::string error;  // exact, or the start of it when it ends in "…"
  } cases[] = {
      {"tampered", {{"body", tampered}}, sha256_hex(script), kPublishedMismatch},
      {"one-digit", {{"body", script}}, sha256_hex(script).replace(63, 1, sha256_hex(script)[63] == '0' ? "1" : "0"),
       kPublishedMismatch},
      {"over-cap", {{"zeros", kCap + 1}}, sha256_of_zeros(kCap + 1),
       "The installer is larger than expected, so the download was stopped"},
      {"over-cap-chunked", {{"zeros", kCap + 1}, {"chunked", true}}, sha256_of_zeros(kCap + 1),
       "The installer is larger than expected, so the download was stopped"},
      // Announced far past the cap, yet only the cap arrives: the length is never trusted, so
      // this is a broken transfer, not a refusal.
      {"announced", {{"zeros", kCap}, {"length", 100 * kCap}}, sha256_of_zeros(kCap),
       "The download was interrupted: …"},
      {"redirect", {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}, {"body", script}}, sha256_hex(script),
       "127.0.0.1 answered 302 Found for the installer"},
      {"gone", {{"status", 404}}, sha256_hex(script), "127.0.0.1 answered 404 Not Found for the installer"},
      {"dripping", {{"body", script}, {"drip", 1}, {"drip_bytes", 8}}, sha256_hex(script),
       "The download was interrupted: Operation timed out…"},
      {"silent", {{"silent", true}}, sha256_hex(script), "Couldn't download the installer: Operation timed out…"},
  };
  for (const auto& c : cases) {
    server.serve_release(c.scenario, "9.9.9", c.installer_route, c.checksum);
    auto config = config_for(c.scenario);
    // The small cap keeps the over-cap rows quick, and the short timeout bounds the rows that end
    // with a time-out.
    config.max_installer_bytes = kCap;
    config.download_timeout = 4s;
    auto installed = install(config);
    ASSERT_FALSE(installed.ok()) << c.scenario;
    std::string text = installed.error().text();
    // The ellipsis takes several bytes in UTF-8, so its size is measured rather than taken as 1.
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    if (c.error.ends_with("…")) {
      EXPECT_EQ(text.rfind(c.error.substr(0, c.error.size() - std::string("…").size()), 0), 0u) << c.scenario << ": " << text;
    } else {
      EXPECT_EQ(text, c.error) << c.scenario;
    }
    // Even the folder must be absent, so a refused download may not create it first.
    EXPECT_FALSE(fs::exists(config.download_dir)) << c.scenario;
  }
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(InstallUpdate, AcceptsAnInstallerOfExactlyTheRealCap) {
  // 200 × 1024 × 1024 bytes. The assertion below ties this number to the configured cap, so a
  // changed cap fails here instead of leaving the boundary untested.
  constexpr std::uint64_t kCap = 209'715'200;
  // sha256sum of 209715200 zero bytes
  const std::string zeros_sum = "72abf2ca8f36943ebe2e49ca3a51d409ca5f0bfcffab6c9d25643c17c32889da";
  server.serve_release("exact", "9.9.9", {{"zeros", kCap}}, zeros_sum);
  auto config = config_for("exact");
  // Takes the updater's default timeout, since this transfer is far larger than the others.
  config.download_timeout = UpdaterConfig{}.download_timeout;
  ASSERT_EQ(config.max_installer_bytes, kCap);
  auto installed = install(config);
  // Zeros pass the size and checksum tests and are saved; only the start refuses them.
  ASSERT_FALSE(installed.ok());
  // A file of zeros has neither a #! line nor an ELF header, so the system refuses to execute it.
  // Reaching this error proves the size and checksum checks passed, and the saved file stays in
  // place.
  EXPECT_EQ(installed.error().text(), "Couldn't start " + installer_path(config) + ": Exec format error");
  EXPECT_EQ(fs::file_size(installer_path(config)), kCap);
}

TEST_F(InstallUpdate, KeepsTheDownloadFolderPrivate) {
  serve("folder");
  auto config = config_for("folder");
  std::string unsafe = "Couldn't save " + installer_path(config) + ": unsafe download folder";
  fs::create_directories(config.download_dir);

  // First case: the owner is right, but the group may write.
  fs::permissions(config.download_dir, fs::perms(0770));
  EXPECT_EQ(install(config).error().text(), unsafe);

  // Back to 0700, so that the foreign owner is the only thing wrong in the second case. The chown
  // needs root, and without it the test fails here.
  fs::permissions(config.download_dir, fs::perms(0700));
  ASSERT_EQ(chown(config.download_dir.c_str(), 65534, 65534), 0);  // nobody: root may give it away
  EXPECT_EQ(install(config).error().text(), unsafe);

  // fs::remove deletes only an empty folder and throws otherwise, so this also shows that the two
  // refused installations left nothing in it.
  fs::remove(config.download_dir);
  // The link's target is itself private and owned by the test, so only the link can be the reason
  // for the refusal.
  std::string elsewhere = cache.path() + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms(0700));
  fs::create_directory_symlink(elsewhere, config.download_dir);
  EXPECT_EQ(install(config).error().text(), unsafe);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(InstallUpdate, ReplacesAPlantedSymlinkInsteadOfWritingThroughIt) {
  serve("planted");
  auto config = config_for("planted");
  fs::create_directories(config.download_dir);
  // The folder must pass the privacy check, or the installation would stop before it reached the
  // planted link.
  fs::permissions(config.download_dir, fs::perms(0700));
  std::string victim = cache.path() + "/victim.txt";
  testing::write_file(victim, "keep me");
  fs::create_symlink(victim, installer_path(config));

  auto installed = install(config);
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  // The link's target keeps its text while the link's name now holds a regular file, so the link
  // was replaced and not followed.
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(installer_path(config)));
  EXPECT_EQ(read_file(installer_path(config)), read_file(fixture_path(kName)));
  // Waits for the started installer to report before the fixture removes the cache folder it runs
  // from.
  testing::wait_for_installer_report(marker(), kName);
}

TEST_F(InstallUpdate, ReportsWhereSavingFailed) {
  serve("unsaved");
  auto config = config_for("unsaved");
  // A cache folder whose parent is a file cannot be created; the system's text says why.
  testing::write_file(cache.path() + "/file", "");
  auto blocked = config;
  blocked.download_dir = cache.path() + "/file/com.velmora.app/Velmora-update";
  EXPECT_EQ(install(blocked).error().text(), "Not a directory");

  // A directory sits where the installer should go. Creating it also creates the download folder,
  // which then gets mode 0700 so that the failure comes from the saving and not from the folder
  // check.
  fs::create_directories(installer_path(config));
  fs::permissions(config.download_dir, fs::perms(0700));
  EXPECT_EQ(install(config).error().text(), "Couldn't save " + installer_path(config) + ": Is a directory");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(config.download_dir)) left.push_back(entry.path().filename());
  // The blocking directory must be the only entry left.
  EXPECT_EQ(left, std::vector<std::string>{kName}) << "a temp file was left behind";
}

TEST_F(InstallUpdate, RunsOneInstallationAtATime) {
  std::string script = read_file(fixture_path(kName));
  // The body is sent slowly in 16-byte pieces, so the first installation is still under way when
  // the second one starts.
  server.serve_release("slow", "9.9.9", {{"body", script}, {"drip", 0.2}, {"drip_bytes", 16}}, sha256_hex(script));
  auto config = config_for("slow");
  Updater updater(config);
  auto first = testing::start_task(runtime, updater.install_update(runtime.blocking_pool(), "2.2.2"));
  // Waits up to 1000 × 10 ms = 10 s for the installer request, which shows that the first task has
  // got as far as its download.
  for (int tries = 0; tries < 1000 && !server.was_requested(installer_request("slow")); ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  auto second = run_task(runtime, updater.install_update(runtime.blocking_pool(), "2.2.2"));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text(), "An update is already being installed");
  // The refused second call must not disturb the first, which still finishes and starts its
  // installer.
  auto first_result = *first.get();
  ASSERT_TRUE(first_result.ok()) << first_result.error().text();
  testing::wait_for_installer_report(marker(), kName);
}

TEST_F(InstallUpdate, ShuttingDownAbandonsADownloadUnderWay) {
  std::string script = read_file(fixture_path(kName));
  server.serve_release("quit", "9.9.9", {{"silent", true}}, sha256_hex(script));
  auto config = config_for("quit");
  // Far longer than the 10 s allowed below, so a quick shutdown can't be explained by the download
  // timing out.
  config.download_timeout = 120s;
  Updater updater(config);
  Runtime quitting{2, 2};  // ends before `updater`: the abandoned task still refers to it
  auto pending = testing::start_task(quitting, updater.install_update(quitting.blocking_pool(), "2.2.2"));
  for (int tries = 0; tries < 1000 && !server.was_requested(installer_request("quit")); ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  // The loop above also ends when its tries run out; without this check the shutdown might be
  // measured with no download under way.
  ASSERT_TRUE(server.was_requested(installer_request("quit")));
  const auto begun = std::chrono::steady_clock::now();
  quitting.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s) << "the shutdown waited for the download";
  EXPECT_FALSE(fs::exists(config.download_dir));
  EXPECT_FALSE(fs::exists(marker()));
}

// Both attempts use one Updater. If a failure left it marked as busy, the second would answer that
// an update is already being installed.
TEST_F(InstallUpdate, AFailedInstallationLetsTheNextOneRun) {
  serve("equal", "2.2.2");
  Updater updater(config_for("equal"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto installed = run_task(runtime, updater.install_update(runtime.blocking_pool(), "2.2.2"));
    EXPECT_EQ(installed.error().text(), "Velmora 2.2.2 is already the latest version");
  }
}

// Checks against the same release with an older, an equal and an unreadable current version, and
// makes sure that checking never fetches the installer.
TEST_F(InstallUpdate, ChecksAnswerTheFiveMembers) {
  serve("check");
  auto config = config_for("check");
  Updater updater(config);
  auto newer = run_task(runtime, updater.check_for_update(runtime.blocking_pool(), "2.2.2"));
  ASSERT_TRUE(newer.ok()) << newer.error().text();
  EXPECT_EQ(update_check_json(*newer), (Json{{"current", "2.2.2"}, {"latest", "9.9.9"}, {"available", true},
                                             {"published", "2026-12-01T10:00:00Z"}, {"installed", false}}));
  auto current = run_task(runtime, updater.check_for_update(runtime.blocking_pool(), "9.9.9"));
  EXPECT_FALSE(current->available);
  auto broken = run_task(runtime, updater.check_for_update(runtime.blocking_pool(), "nine"));
  EXPECT_EQ(broken.error().text(), "Not a version: nine");
  EXPECT_FALSE(server.was_requested(installer_request("check")));
}

// A folder and a plain file named uninstall both count. No path, a bare name without a folder and
// a folder that doesn't exist all answer false.
TEST(IsInstalledCopy, LooksForAnUninstallEntryBesideTheExecutable) {
  TempDir folder;
  std::string exe = folder.path() + "/velmora";
  EXPECT_FALSE(is_installed_copy(exe));
  fs::create_directory(folder.path() + "/uninstall");
  EXPECT_TRUE(is_installed_copy(exe));
  fs::remove(folder.path() + "/uninstall");
  testing::write_file(folder.path() + "/uninstall", "#!/bin/sh\n");
  EXPECT_TRUE(is_installed_copy(exe));
  EXPECT_FALSE(is_installed_copy(std::nullopt));
  EXPECT_FALSE(is_installed_copy(std::string("velmora")));
  EXPECT_FALSE(is_installed_copy(folder.path() + "/missing/velmora"));
}

// The digest is the well-known SHA-256 of "abc". The comparison is exact: the same digest in
// capitals is refused, as are other content and an empty checksum.
TEST(VerifyInstallerChecksum, ComparesTheLowerCaseDigest) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(verify_installer_checksum("abc", abc).ok());
  std::string upper = abc;
  // toupper needs a value in the unsigned char range, hence the inner cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(verify_installer_checksum("abc", upper).error().text(), kPublishedMismatch);
  EXPECT_EQ(verify_installer_checksum("abd", abc).error().text(), kPublishedMismatch);
  EXPECT_EQ(verify_installer_checksum("abc", "").error().text(), kPublishedMismatch);
}

TEST(ExitAfterUpdate, EndsTheProgramOnlyAfterTheDelay) {
  Runtime runtime(1, 1);
  // Taken before the spawn, so the measured time can't come out shorter than the real delay. There
  // is no upper limit, because a busy machine may run the callback late.
  auto started = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::time_point> ended;
  runtime.spawn(exit_after_update(50ms, [&] { ended.set_value(std::chrono::steady_clock::now()); }));
  EXPECT_GE(ended.get_future().get() - started, 50ms);
}

}  // namespace
}  // namespace velmora
