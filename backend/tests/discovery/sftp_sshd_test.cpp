// Folder listings through a real sshd on loopback: the SFTP subsystem on a pooled connection.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/support/temp_files.h"
#include "discovery/sftp_listing.h"
#include "ssh/support/async_test.h"
#include "ssh/support/ssh_profiles.h"
#include "ssh/support/test_sshd.h"

namespace velmora {
namespace {

using namespace testing;

// A connection to a loopback sshd whose host key the user trusts once.
class SftpOverSshd {
 public:
  explicit SftpOverSshd(SshdOptions options = {}) : sshd(options) {
    // The profile needs the port of the running server, so sshd is built in the initializer list,
    // before this body runs.
    bed.bridge->add_profile(loopback_profile("ssh-1", sshd.port()));
    bed.bridge->set_secret("ssh-1:password", TestSshd::kPassword);
    bed.bridge->script_answers({true});
  }

  Result<Json> list(const std::string& path, const std::string& id = "ssh-1", SftpListingOptions options = {}) {
    // Blocks the test until the listing is done, so users() called afterwards sees the pool at
    // rest.
    return run_task(runtime, list_sftp_directory(bed.context, id, path, options));
  }
  std::vector<std::uint64_t> users() { return bed.context->pooled_users("ssh-1"); }

  Runtime runtime{4, 1};
  TestSshd sshd;
  // Declared last because it is built on the runtime. Members are destroyed in reverse order, so
  // it also goes before the server and the runtime.
  SshTestBed bed{runtime};
};

TEST(SftpListingOverSsh, ListsAPreparedFolderAndEveryFailureLeavesThePoolAsItWas) {
  TempDir dir;
  // The reply holds the resolved path, so the expected one must be resolved as well; the temporary
  // folder may lie behind a link.
  const std::filesystem::path root = std::filesystem::canonical(dir.path());
  std::filesystem::create_directories(root / "A");
  std::filesystem::create_directories(root / "a");
  write_file((root / "b").string(), "bb");
  write_file((root / "B").string(), "B");
  std::filesystem::create_directory_symlink("A", root / "to-A");

  SftpOverSshd host;
  auto listing = host.list(root.string());
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  EXPECT_EQ((*listing)["path"], root.string());
  std::vector<std::string> names;
  for (const auto& entry : (*listing)["entries"]) names.push_back(entry["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "B", "b", "to-A"}));
  EXPECT_EQ((*listing)["entries"][4]["link"], true);
  EXPECT_EQ((*listing)["entries"][3]["size"], 2);
  const auto before = host.users();
  // Fixing the value here keeps the later comparisons with "before" from passing on an already
  // wrong state: one entry, with no user left.
  ASSERT_EQ(before, (std::vector<std::uint64_t>{0}));

  auto login = host.list("");
  ASSERT_TRUE(login.ok()) << login.error().text();
  // rfind with position 0 tests for a prefix. The login folder depends on the account that runs
  // the test, so only its being absolute is checked.
  EXPECT_EQ((*login)["path"].get<std::string>().rfind('/', 0), 0u);

  struct Case {
    std::string path;
    std::string id;
    std::string error;
  } cases[] = {
      {root.string() + "/nope/x", "ssh-1", root.string() + "/nope/x: No such file: No such file"},
      {root.string() + "/B", "ssh-1", root.string() + "/B: No such file: No such file"},
      {"", "", "Unknown SSH connection: "},
      {"", "ssh-unknown", "Unknown SSH connection: ssh-unknown"},
  };
  // Covers failures on the server as well as ids that have no profile. Either way the pool of
  // "ssh-1" must look the same after each one.
  for (const auto& c : cases) {
    auto failed = host.list(c.path, c.id);
    ASSERT_FALSE(failed.ok()) << c.path;
    EXPECT_EQ(failed.error().text(), c.error);
    EXPECT_EQ(host.users(), before) << c.path;
  }
}

TEST(SftpListingOverSsh, AHostWithoutTheSubsystemIsRefusedWithAnSftpMessage) {
  SftpOverSshd host(SshdOptions{.sftp_subsystem = false});
  auto refused = host.list("");
  ASSERT_FALSE(refused.ok());
  // Only the prefix is checked; the output after it shows the full text if this fails.
  EXPECT_EQ(refused.error().text().rfind("SFTP: ", 0), 0u) << refused.error().text();
  EXPECT_EQ(host.users(), (std::vector<std::uint64_t>{0}));
}

TEST(SftpListingOverSsh, AServerThatNeverAnswersTimesOutThroughTheChannel) {
  // The subsystem reads the requests and never answers, holding its output open (fd 3) so the
  // server sends no end of file; it ends when the channel closes.
  TempDir dir;
  const std::string script = dir.file("silent-sftp");
  // The order of the redirections matters: descriptor 3 takes over the original output before
  // standard output is sent to /dev/null. With exec, cat replaces the shell, so no second process
  // remains.
  write_file(script, "#!/bin/sh\nexec cat 3>&1 >/dev/null\n");
  // The server runs the script as a program, so the execute permission is required.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The built-in subsystem is switched off so that the silent script is the only one named sftp.
  SftpOverSshd host(SshdOptions{.sftp_subsystem = false, .extra_config = "Subsystem sftp " + script});
  SftpListingOptions options;
  options.client.request_timeout = std::chrono::milliseconds(500);
  auto stalled = host.list("", "ssh-1", options);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().text(), "SFTP: Timeout");
  // A timeout must give the connection back as well, not just an orderly end.
  EXPECT_EQ(host.users(), (std::vector<std::uint64_t>{0}));
}

}  // namespace
}  // namespace velmora
