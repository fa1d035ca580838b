/*
 * Tests folder listing from the opened byte stream to the finished JSON, against two kinds of
 * server. RealSftpServer starts a server process on a temporary folder and checks what a true file
 * system gives. ScriptedSftpServer replaces single answers of an in-memory peer to reach timeouts,
 * broken packets and limits that a real server would hardly produce. Both fixtures run the listing
 * to its end on their own runtime before they return, so results and the request log can be read
 * without locking.
 */
#include "discovery/sftp_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/support/temp_files.h"
#include "discovery/sftp_client.h"
#include "ssh/support/async_test.h"
#include "discovery/support/scripted_sftp_peer.h"
#include "discovery/support/sftp_server_process.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeAttrs;
using testing::FakeName;
using testing::PeerAction;
using testing::SftpRequest;

// Keeps the order of the listing, so one comparison checks both which names are there and how they
// are sorted.
std::vector<std::string> names_of(const Json& listing) {
  std::vector<std::string> names;
  for (const auto& entry : listing["entries"]) names.push_back(entry["name"].get<std::string>());
  return names;
}

// The time is set after the write, since writing would set it to now. A failed ASSERT returns from
// this helper only; the calling SetUp goes on, with the failure recorded.
void write_file_at(const std::filesystem::path& path, const std::string& bytes, std::time_t mtime) {
  testing::write_file(path.string(), bytes);
  // The first element is the access time and the second the modification time. Zero nanoseconds
  // keep the time at whole seconds, which is what the tests compare.
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A login folder holding list/ (folders A and a, files B and b, a link to A), empty/ and odd/
// (a name that is not UTF-8).
class RealSftpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // The "this->" is needed: the local variable root is already in scope in its own initializer
    // and hides the method.
    const fs::path root = this->root();
    fs::create_directories(root / "list" / "A");
    fs::create_directories(root / "list" / "a");
    fs::create_directories(root / "empty");
    fs::create_directories(root / "odd");
    write_file_at(root / "list" / "b", "bbbbb", 1600000000);
    write_file_at(root / "list" / "B", "BBB", 1700000000);
    // The target "A" is relative to the folder that holds the link, so it points to list/A
    // wherever the temporary folder lies.
    fs::create_directory_symlink("A", root / "list" / "to-A");
    write_file_at(root / "odd" / "\xFF.log", "x", 1700000000);
  }

  // Starts a new server process for each call, with root() as its login folder, so relative paths
  // resolve there. The server object lives until run_task has returned, which keeps the process
  // available for the whole listing.
  Result<Json> list(const std::string& path) {
    testing::SftpServerProcess server(runtime_.executor(), root());
    return testing::run_task(runtime_, list_sftp_folder(server.take_stream(), path));
  }

  // Canonical, as the server's REALPATH answers.
  std::string root() const { return std::filesystem::canonical(folder_.path()).string(); }

  Runtime runtime_{2, 1};
  testing::TempDir folder_;
};

TEST_F(RealSftpServer, ListsFoldersFirstThenNamesByBytesWithTheLinkAmongTheFiles) {
  auto listing = list("list");
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  EXPECT_EQ((*listing)["path"], root() + "/list");
  // The link points to a folder but is sorted among the files, because the entry describes the
  // link itself and not its target.
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"A", "a", "B", "b", "to-A"}));
  const auto& entries = (*listing)["entries"];
  EXPECT_EQ(entries[0]["dir"], true);
  EXPECT_EQ(entries[0]["link"], false);
  EXPECT_EQ(entries[2]["size"], 3);
  // The file time 1700000000 is in seconds and the entry holds milliseconds, hence the three added
  // zeros.
  EXPECT_EQ(entries[2]["mtime"], 1700000000000ull);
  EXPECT_EQ(entries[3]["size"], 5);
  EXPECT_EQ(entries[3]["mtime"], 1600000000000ull);
  EXPECT_EQ(entries[4]["link"], true);
  EXPECT_EQ(entries[4]["dir"], false);
}

TEST_F(RealSftpServer, AnEmptyPathListsTheLoginFolderAndAnswersItsAbsolutePath) {
  auto listing = list("");
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  EXPECT_EQ((*listing)["path"], root());
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"empty", "list", "odd"}));
}

TEST_F(RealSftpServer, AFolderWithOnlyDotEntriesIsEmptyAndNamesAreShownAsText) {
  auto empty = list("empty");
  ASSERT_TRUE(empty.ok()) << empty.error().text();
  // The answer must be an empty array, not null or a missing key, even though the server's own "."
  // and ".." were the only names read.
  EXPECT_EQ((*empty)["entries"], Json::array());
  auto odd = list(root() + "/odd");
  ASSERT_TRUE(odd.ok()) << odd.error().text();
  // The file name on disk starts with the single byte 0xFF. The listing shows the three bytes of
  // the replacement character instead, so this text cannot be used to open the file again.
  EXPECT_EQ(names_of(*odd), (std::vector<std::string>{"\xEF\xBF\xBD.log"}));
}

TEST_F(RealSftpServer, MissingPathsAndFilesNameTheRequestedOrResolvedPath) {
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      // A missing middle folder fails to resolve: the path as requested.
      {"nope/x", "nope/x: No such file: No such file"},
      // A missing last component resolves, then fails to open: the resolved path.
      {"list/nope", root() + "/list/nope: No such file: No such file"},
      {"list/B", root() + "/list/B: No such file: No such file"},
  };
  for (const auto& c : cases) {
    auto listing = list(c.path);
    ASSERT_FALSE(listing.ok()) << c.path;
    // The text has three parts: the path, the name of the status code and the server's own
    // message. The last two happen to be equal here. A plain file opened as a folder gives the
    // same text as a missing one.
    EXPECT_EQ(listing.error().text(), c.error);
  }
}

// Needs a server that offers the limits extension: limits() is filled during start(), and both
// values must be above zero. The exact numbers belong to the installed server, so they are not
// pinned.
TEST_F(RealSftpServer, TheClientTakesTheServersLimits) {
  testing::SftpServerProcess server(runtime_.executor(), root());
  SftpClient client(server.take_stream());
  auto started = testing::run_task(runtime_, client.start());
  ASSERT_TRUE(started.ok()) << started.error().text();
  ASSERT_TRUE(client.limits().has_value());
  EXPECT_GT(client.limits()->packet_length, 0u);
  EXPECT_GT(client.limits()->read_length, 0u);
}

// The scripted peer: a well-behaved server serving "/srv/logs", with one step changed per case.
class ScriptedSftpServer : public ::testing::Test {
 protected:
  Result<Json> list(testing::PeerScript script, const std::string& path = "logs", SftpListingOptions options = {}) {
    // A timeout left at its default is shortened to 200 ms so that the stalling cases end quickly.
    // A test that sets another value keeps it; setting exactly the default value has no effect.
    if (options.client.request_timeout == SftpClientOptions{}.request_timeout) options.client.request_timeout = 200ms;
    // The peer shares log_ with the fixture, so the requests can still be read after the listing
    // has destroyed the stream. The log grows over several calls in one test unless it is cleared.
    return testing::run_task(runtime_, list_sftp_folder(testing::make_scripted_peer(std::move(script), log_), path, options));
  }

  // Being static, it can be called from nested lambdas that do not capture the fixture.
  static PeerAction standard(const SftpRequest& request) { return testing::well_behaved_reply(request, kEntries); }

  // The dot entries are part of the answer, as with a real server, and must not show up in a
  // listing.
  static inline const std::vector<FakeName> kEntries = {
      {".", {.permissions = 040755}}, {"..", {.permissions = 040755}}, {"b.log", {.size = 2}}, {"a", {.permissions = 040700}}};

  Runtime runtime_{2, 1};
  std::shared_ptr<std::vector<SftpRequest>> log_ = std::make_shared<std::vector<SftpRequest>>();
};

// Such an action adds no bytes to the peer's output, so the client's next read waits until its own
// timeout cancels it.
PeerAction stall() { return {.stall = true}; }

// Answers requests of `type` with `reply`, everything else as the well-behaved server does.
testing::PeerScript on(std::uint8_t type, std::function<PeerAction(const SftpRequest&)> reply) {
  // The reply is moved into the returned lambda, which therefore stays valid after this function
  // has returned. A replaced type gets the same function for each request of that type; r.nth
  // tells the requests apart.
  return [type, reply = std::move(reply)](const SftpRequest& request) {
    return request.type == type ? reply(request) : testing::well_behaved_reply(request, {{"b.log", {}}});
  };
}

// The prefix of each message shows how far the listing got: "SFTP" while the session starts, the
// requested path while it is being resolved, and the resolved "/srv/logs" from opening the folder
// onwards. A failing close counts too, although all names have been read by then. In the oversized
// case the bytes 00 20 00 00 are a big-endian length of 2097152, refused from these four bytes
// alone, since no body follows.
TEST_F(ScriptedSftpServer, EachFailureIsOneMessageNamingItsStep) {
  struct Case {
    const char* what;
    testing::PeerScript script;
    std::string path;
    std::string error;
  } cases[] = {
      {"init stalls", on(kSftpInit, [](auto&) { return stall(); }), "logs", "SFTP: Timeout"},
      {"init answered by a status", on(kSftpInit, [](auto&) { return PeerAction{testing::status_packet(0, 4, "x")}; }),
       "logs", "SFTP: Unexpected packet"},
      {"oversized packet", on(kSftpInit, [](auto&) { return PeerAction{std::string("\x00\x20\x00\x00", 4)}; }), "logs",
       "SFTP: Limit exceeded: packet of 2097152 bytes"},
      {"zero-length packet", on(kSftpInit, [](auto&) { return PeerAction{std::string(4, '\0')}; }), "logs",
       "SFTP: Bad message"},
      {"stream ends", on(kSftpInit, [](auto&) { return PeerAction{.hang_up = true}; }), "logs",
       "SFTP: I/O: the server ended the stream"},
      {"realpath stalls", on(kSftpRealpath, [](auto&) { return stall(); }), "logs", "logs: Timeout"},
      {"realpath missing", on(kSftpRealpath, [](auto& r) { return PeerAction{testing::status_packet(r.id, 2, "No such file")}; }),
       "nope/x", "nope/x: No such file: No such file"},
      {"realpath without names", on(kSftpRealpath, [](auto& r) { return PeerAction{testing::name_packet(r.id, {})}; }),
       "logs", "logs: no file"},
      {"the empty path stays empty", on(kSftpRealpath, [](auto& r) { return PeerAction{testing::name_packet(r.id, {})}; }),
       "", ": no file"},
      {"realpath cut short", on(kSftpRealpath, [](auto& r) {
         // Twenty bytes end inside the first name: 13 for length, type, id and count, 4 for the
         // name's length, then 3 of its 9 characters. The last flag ends the stream after these
         // bytes, so the client sees an end in the middle of a packet and not a timeout.
         return PeerAction{testing::name_packet(r.id, {{"/srv/logs", {}}}).substr(0, 20), false, true};
       }), "logs", "logs: I/O: the server ended the stream"},
      {"reply to another request", on(kSftpOpendir, [](auto& r) { return PeerAction{testing::handle_packet(r.id + 1, "h")}; }),
       "logs", "/srv/logs: Unexpected packet"},
      {"reply of the wrong kind", on(kSftpOpendir, [](auto& r) { return PeerAction{testing::name_packet(r.id, {})}; }),
       "logs", "/srv/logs: Unexpected packet"},
      {"permission denied", on(kSftpOpendir, [](auto& r) { return PeerAction{testing::status_packet(r.id, 3, "denied")}; }),
       "logs", "/srv/logs: Permission denied: denied"},
      {"odd status", on(kSftpOpendir, [](auto& r) { return PeerAction{testing::status_packet(r.id, 42, "odd one")}; }),
       "logs", "/srv/logs: Status 42: odd one"},
      {"long handle", on(kSftpOpendir, [](auto& r) { return PeerAction{testing::handle_packet(r.id, std::string(257, 'h'))}; }),
       "logs", "/srv/logs: Bad message"},
      {"readdir stalls", on(kSftpReaddir, [](auto&) { return stall(); }), "logs", "/srv/logs: Timeout"},
      {"readdir fails", on(kSftpReaddir, [](auto& r) { return PeerAction{testing::status_packet(r.id, 4, "disk")}; }),
       "logs", "/srv/logs: Failure: disk"},
      {"names cut short", on(kSftpReaddir, [](auto& r) {
         std::string packet = testing::name_packet(r.id, {{"one", {}}});
         // The count follows the length (4 bytes), the type (1) and the id (4), so it fills bytes
         // 9 to 12, and byte 12 is its lowest one. The packet length stays correct, so only the
         // decoding of the names can fail.
         packet[12] = 2;  // the count claims two names; the packet holds one
         return PeerAction{packet};
       }), "logs", "/srv/logs: Bad message"},
      {"close refused", on(kSftpClose, [](auto& r) { return PeerAction{testing::status_packet(r.id, 4, "close failed")}; }),
       "logs", "/srv/logs: Failure: close failed"},
      {"close stalls", on(kSftpClose, [](auto&) { return stall(); }), "logs", "/srv/logs: Timeout"},
  };
  for (auto& c : cases) {
    auto listing = list(c.script, c.path);
    ASSERT_FALSE(listing.ok()) << c.what;
    EXPECT_EQ(listing.error().text(), c.error) << c.what;
    // A single link in the chain means that the path was put into the message itself and not
    // wrapped around it as a second error.
    EXPECT_EQ(listing.error().chain().size(), 1u) << c.what;
  }
}

// Attributes that the server leaves out become null, or false for the two flags, rather than zero.
// "late" also carries owner and extended fields, which have to be skipped without disturbing the
// entries after it. "Link" comes before "late" because 'L' is a smaller byte than 'l'.
TEST_F(ScriptedSftpServer, OddAttributesBecomeNullsAndFalseAndSortAmongTheFiles) {
  std::vector<FakeName> entries = {
      {".", {}},
      {"plain", {}},
      {"late", {.size = 1, .permissions = 0100644, .mtime = 4294967295u, .owner = true, .extended = {{"a@b", "c"}}}},
      {"Link", {.permissions = 0120777, .mtime = 1700000000}},
      {"dir", {.permissions = 040755}},
      {"..", {}},
  };
  // Capturing entries by reference is fine here, as the listing has finished when list() returns.
  auto listing = list([&](const SftpRequest& r) { return testing::well_behaved_reply(r, entries); });
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  EXPECT_EQ((*listing)["path"], "/srv/logs");
  EXPECT_EQ(dump_json((*listing)["entries"]),
            R"([{"dir":true,"link":false,"mtime":null,"name":"dir","size":null},)"
            R"({"dir":false,"link":true,"mtime":1700000000000,"name":"Link","size":null},)"
            R"({"dir":false,"link":false,"mtime":4294967295000,"name":"late","size":1},)"
            R"({"dir":false,"link":false,"mtime":null,"name":"plain","size":null}])");
}

TEST_F(ScriptedSftpServer, ReadsEveryBatchUntilTheEndAndCapsTheEntries) {
  // One new name per answer, without end unless the cap stops it.
  auto endless = on(kSftpReaddir, [](const SftpRequest& r) {
    // r.nth counts the earlier requests of the same type, so the names are f0, f1, f2 and so on,
    // and no answer is empty.
    return PeerAction{testing::name_packet(r.id, {{"f" + std::to_string(r.nth), {}}})};
  });
  SftpListingOptions capped;
  capped.max_entries = 10;
  auto listing = list(endless, "logs", capped);
  ASSERT_FALSE(listing.ok());
  // The names f0 to f9 still fit; the eleventh, f10, breaks the cap. The result is an error, not a
  // shortened list.
  EXPECT_EQ(listing.error().text(), "/srv/logs: Limit exceeded: more than 10 entries");

  // Exactly the cap, over three answers with the dot entries in the first, fits.
  auto three_batches = on(kSftpReaddir, [](const SftpRequest& r) {
    // This answer holds four names but adds only two entries. Counting "." and ".." would give six
    // in total and break the cap of 4 set below.
    if (r.nth == 0) return PeerAction{testing::name_packet(r.id, {{".", {}}, {"..", {}}, {"c", {}}, {"d", {}}})};
    if (r.nth == 1) return PeerAction{testing::name_packet(r.id, {{"b", {}}})};
    if (r.nth == 2) return PeerAction{testing::name_packet(r.id, {{"a", {}}})};
    return PeerAction{testing::status_packet(r.id, kSftpEof, "End of file")};
  });
  capped.max_entries = 4;
  listing = list(three_batches, "logs", capped);
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"a", "b", "c", "d"}));

  // Empty answers in between are read past up to the end-of-file status; a server that sends
  // nothing else fails the listing instead of keeping it going.
  auto empty_batches = on(kSftpReaddir, [](const SftpRequest& r) {
    // Requests 1 to 7 get an empty answer, seven in a row and so one fewer than the eight that end
    // a listing. The name "y" in answer 8 shows that reading went on.
    if (r.nth == 0) return PeerAction{testing::name_packet(r.id, {{"x", {}}})};
    if (r.nth == 8) return PeerAction{testing::name_packet(r.id, {{"y", {}}})};
    if (r.nth == 9) return PeerAction{testing::status_packet(r.id, kSftpEof, "End of file")};
    return PeerAction{testing::name_packet(r.id, {})};
  });
  listing = list(empty_batches);
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"x", "y"}));
  // The folder handle is closed after a successful listing, and nothing is sent after that.
  EXPECT_EQ(log_->back().type, kSftpClose);

  auto only_empty = on(kSftpReaddir, [](const SftpRequest& r) { return PeerAction{testing::name_packet(r.id, {})}; });
  // With no name ever arriving, the entry cap cannot stop the loop; the eighth empty answer does.
  listing = list(only_empty);
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error().text(), "/srv/logs: The server sent 8 empty answers in a row");
}

// An answer that holds only "." is as useless as one without names, so both must count as empty.
// Two bounds work together: eight such answers in a row, and 64 in the whole listing.
TEST_F(ScriptedSftpServer, AnswersThatAddNoEntryCountAsEmptyAndTheirTotalIsBounded) {
  auto dot = [](const SftpRequest& r) { return PeerAction{testing::name_packet(r.id, {{".", {}}})}; };
  // A new name in every eighth answer keeps "in a row" short, but not the listing.
  auto rare_names = [dot](const SftpRequest& r) {
    // Each group of eight answers has one name and seven dot entries, so a run never reaches
    // eight. Nine groups give 63 empty answers, and the 64th is the one with nth 73, when only ten
    // names have arrived.
    if (r.nth % 8 != 0) return dot(r);
    return PeerAction{testing::name_packet(r.id, {{"f" + std::to_string(r.nth), {}}})};
  };
  struct Case {
    const char* what;
    std::function<PeerAction(const SftpRequest&)> readdir;
    std::string error;
  } cases[] = {
      {"only the dot entry, again and again", dot, "/srv/logs: The server sent 8 empty answers in a row"},
      {"a name now and then among dot entries", rare_names, "/srv/logs: The server sent 64 empty answers"},
  };
  SftpListingOptions options;
  // The cap is far above those ten names, so it cannot be what ends the listing.
  options.max_entries = 1000;
  for (auto& c : cases) {
    auto listing = list(on(kSftpReaddir, c.readdir), "logs", options);
    ASSERT_FALSE(listing.ok()) << c.what;
    EXPECT_EQ(listing.error().text(), c.error) << c.what;
  }
}

TEST_F(ScriptedSftpServer, AsksForLimitsOnlyWhenTheExtensionIsVersionOneAndHonoursThem) {
  auto with_limits = [](std::string version, std::uint64_t packet_limit) {
    return [version, packet_limit](const SftpRequest& r) {
      if (r.type == kSftpInit) return PeerAction{testing::version_packet(3, {{"limits@openssh.com", version}})};
      if (r.type == kSftpExtended) return PeerAction{testing::limits_packet(r.id, packet_limit, 0, 0, 0)};
      // Only the first read gets the huge name; the next one has nth 1 and falls through to the
      // standard end of file.
      if (r.type == kSftpReaddir && r.nth == 0) {
        return PeerAction{testing::name_packet(r.id, {{std::string(1536 * 1024, 'n'), {}}})};
      }
      return standard(r);
    };
  };
  // Version "2" does not count: no limits request, and the 3 MiB answer (the name is repeated in
  // its long form) is over our own cap.
  auto listing = list(with_limits("2", 4 << 20));
  ASSERT_FALSE(listing.ok());
  // The name has 1572864 bytes and is sent twice, 3145728 together. Type, id, count, two string
  // lengths, the 11 characters before the long name and the attribute flags add 32, which gives
  // 3145760.
  EXPECT_EQ(listing.error().text(), "/srv/logs: Limit exceeded: packet of 3145760 bytes");
  ASSERT_GE(log_->size(), 2u);
  // Request 0 is the init. With the limits request left out, resolving the path comes straight
  // after it.
  EXPECT_EQ((*log_)[1].type, kSftpRealpath);

  // Version "1" counts: asked at once, and a larger announced packet limit raises the cap.
  log_->clear();
  listing = list(with_limits("1", 4 << 20));
  // The announced limit of 4 << 20 is 4194304 bytes, so the packet of 3145760 bytes that failed
  // above now fits.
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  EXPECT_EQ((*log_)[1].type, kSftpExtended);
  EXPECT_EQ((*log_)[1].text, "limits@openssh.com");

  // A request longer than the server accepts is refused before it is sent.
  listing = list(with_limits("1", 64), std::string(100, 'p'));
  ASSERT_FALSE(listing.ok());
  // The 109 bytes are the type (1), the id (4), the string length (4) and the path (100); the
  // packet's own length field is not counted. The error names the requested path, as it has not
  // been resolved yet.
  EXPECT_EQ(listing.error().text(), std::string(100, 'p') + ": Limit exceeded: request of 109 bytes");

  // A refused limits request fails the start.
  listing = list([](const SftpRequest& r) {
    if (r.type == kSftpInit) return PeerAction{testing::version_packet(3, {{"limits@openssh.com", "1"}})};
    // The peer has announced the extension, but the standard reply to an extended request is
    // status 8. The client must not go on with default limits in that case.
    return standard(r);
  });
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error().text(), "SFTP: Operation unsupported: Operation unsupported");
}

}  // namespace
}  // namespace velmora
