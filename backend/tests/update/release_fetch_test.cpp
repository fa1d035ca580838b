/*
 * Runs fetch_release_info against a local HTTPS server and checks both the release it returns and
 * the requests the server logged. A test first sets the reply for its scenario, then fetches with
 * a configuration that points to that scenario, and so many different replies can live on one
 * server. The error wording tells the stages apart: "Couldn't reach" for a failure before the
 * response head, "answered" for a bad status, "Couldn't read" for a failure during the body. Tests
 * about time shorten the limits in their own copy of the configuration.
 */
#include "update/release_fetch.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "update/support/release_server.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::ReleaseServer;
using testing::run_task;

const std::string kName = ReleaseServer::kInstallerName;
// Only the form of this digest matters, since no test here downloads the installer.
const std::string kSum(64, 'a');

// Each test gets its own server and runtime, so routes and logged requests never carry over to the
// next test. The runtime is declared last and therefore destroyed first, while the server still
// runs.
class FetchReleaseInfo : public ::testing::Test {
 protected:
  UpdaterConfig config_for(const std::string& scenario) { return server.config_for(scenario); }
  Result<ReleaseInfo> fetch(const UpdaterConfig& config) {
    // Blocks the test's thread until the coroutine has finished. The version "2.2.2" is what the
    // User-Agent check expects to find.
    return run_task(runtime, fetch_release_info(runtime.blocking_pool(), config, "2.2.2"));
  }
  Result<ReleaseInfo> fetch(const std::string& scenario) { return fetch(config_for(scenario)); }
  void route(const std::string& scenario, const Json& latest) {
    // A later call for the same scenario replaces the earlier reply, which the size test uses to
    // serve three bodies in turn.
    server.set_route("/" + scenario + "/velmora/latest.json", latest);
  }
  std::string good_document(const std::string& scenario) {
    return dump_json(Json{{"version", "9.9.9"},
                          {"installer", server.base_url(scenario) + kName},
                          {"sha256", {{kName, kSum}}},
                          {"published", "2026-12-01"}});
  }

  ReleaseServer server;
  Runtime runtime{2, 2};
};

// A listening socket on 127.0.0.1 that never accepts: connections wait in its backlog, so
// the TLS handshake never starts.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so the kernel picks a free one, and getsockname below reads it
    // back for base_url.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The kernel completes TCP connections into the backlog without an accept, so a client
    // connects and then waits for a TLS answer that doesn't come.
    listen(fd_, 8);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/velmora/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(FetchReleaseInfo, ReadsAGoodReleaseAndIntroducesItselfPlainly) {
  route("good", {{"body", good_document("good")}});
  auto release = fetch("good");
  ASSERT_TRUE(release.ok()) << release.error().text();
  EXPECT_EQ(release->version, "9.9.9");
  EXPECT_EQ(release->installer_url, server.base_url("good") + kName);
  EXPECT_EQ(release->file_name, kName);
  EXPECT_EQ(release->sha256, kSum);
  EXPECT_EQ(release->published, std::optional<std::string>("2026-12-01"));

  auto requests = server.requests();
  // Exactly one request: the document was neither asked for twice nor followed by a download of
  // the installer.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/good/velmora/latest.json");
  EXPECT_EQ(requests[0]["user_agent"], "Velmora/2.2.2");
  EXPECT_EQ(requests[0]["accept"], "*/*");
  EXPECT_EQ(requests[0]["accept_encoding"], nullptr);
}

TEST_F(FetchReleaseInfo, ReadsChunkedBodiesWithTrailersAndBodiesBehindAnInterimHead) {
  // The document has to be joined again from small chunks, and the trailer after the last chunk
  // must not end up in the JSON.
  route("chunked", {{"body", good_document("chunked")}, {"chunked", true}, {"trailer", true}, {"drip", 0}, {"drip_bytes", 7}});
  auto chunked = fetch("chunked");
  ASSERT_TRUE(chunked.ok()) << chunked.error().text();
  EXPECT_EQ(chunked->version, "9.9.9");

  // An interim head comes before the real one. Taking its status as the final answer would fail
  // this fetch, since it isn't a 2xx.
  route("interim", {{"body", good_document("interim")}, {"interim", true}});
  auto interim = fetch("interim");
  ASSERT_TRUE(interim.ok()) << interim.error().text();
  EXPECT_EQ(interim->file_name, kName);
}

TEST_F(FetchReleaseInfo, RefusesEveryStatusOutside2xxWithoutFollowingOrReadingTheBody) {
  struct Case {
    std::string scenario;
    Json route;
    std::string error;
  } cases[] = {
      {"moved", {{"status", 301}, {"headers", {{"Location", "/good/velmora/latest.json"}}}},
       "127.0.0.1 answered 301 Moved Permanently for the release data"},
      {"found", {{"status", 302}, {"headers", {{"Location", "/good/velmora/latest.json"}}}},
       "127.0.0.1 answered 302 Found for the release data"},
      {"missing", {{"status", 404}, {"body", "gone"}}, "127.0.0.1 answered 404 Not Found for the release data"},
      {"odd", {{"status", 599}}, "127.0.0.1 answered 599 <unknown status code> for the release data"},
      {"hint-then-missing", {{"status", 404}, {"interim", true}}, "127.0.0.1 answered 404 Not Found for the release data"},
      // Reading this body would run into the time-out and report a read failure instead.
      {"slow-redirect", {{"status", 302}, {"body", "0123456789"}, {"drip", 1}, {"drip_bytes", 1}},
       "127.0.0.1 answered 302 Found for the release data"},
  };
  // The redirects point to this working release, so following one would succeed and also show up
  // in the request log checked at the end.
  route("good", {{"body", good_document("good")}});
  for (const auto& c : cases) {
    route(c.scenario, c.route);
    auto config = config_for(c.scenario);
    // Shorter than the 10 seconds of config_for, so that the slow-redirect case can tell a skipped
    // body from one that is read.
    config.release_timeout = 3s;
    auto release = fetch(config);
    ASSERT_FALSE(release.ok()) << c.scenario;
    EXPECT_EQ(release.error().text(), c.error);
  }
  EXPECT_FALSE(server.was_requested("/good/velmora/latest.json"));
}

TEST_F(FetchReleaseInfo, ChecksTheBodyItReceived) {
  route("empty", Json::object());
  auto empty = fetch("empty");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text().rfind("The release data isn't valid JSON: parse error at line 1, column 1", 0), 0u)
      << empty.error().text();

  route("array", {{"body", "[1, 2]"}});
  EXPECT_EQ(fetch("array").error().text(), "The release data has no version");

  // The document is valid for the scenario "other" on the same host and port. Only the path
  // differs from the configured base, and that is enough for a refusal.
  Json elsewhere = parse_json(good_document("other")).value();
  route("elsewhere", {{"body", dump_json(elsewhere)}});
  EXPECT_EQ(fetch("elsewhere").error().text(),
            "The release data points to an unexpected installer: " + server.base_url("other") + kName);
}

TEST_F(FetchReleaseInfo, AcceptsExactlyTheCapAndStopsReadingPastIt) {
  constexpr std::size_t kCap = 1 << 20;
  std::string document = good_document("cap");
  // Spaces after a JSON document are legal, so the padding brings the body to exactly 1,048,576
  // bytes without changing what it says.
  std::string padded = document + std::string(kCap - document.size(), ' ');
  route("cap", {{"body", padded}});
  auto at_cap = fetch("cap");
  ASSERT_TRUE(at_cap.ok()) << at_cap.error().text();

  // One byte over the cap. That byte is a space too, so only the size can cause the failure.
  route("cap", {{"body", padded + " "}});
  EXPECT_EQ(fetch("cap").error().text(),
            "Couldn't read the release data: the release data is larger than 1 MiB");

  // An announced length changes nothing: the bytes that arrive are counted.
  route("cap", {{"body", padded + " "}, {"chunked", true}});
  EXPECT_EQ(fetch("cap").error().text(),
            "Couldn't read the release data: the release data is larger than 1 MiB");
}

TEST_F(FetchReleaseInfo, TellsAFailureBeforeTheHeadFromOneDuringTheBody) {
  // The head comes at once, the body far slower than the time-out allows.
  route("drip", {{"body", good_document("drip")}, {"drip", 1}, {"drip_bytes", 4}});
  route("silent", {{"silent", true}});
  auto config = config_for("drip");
  // One limit covers the whole exchange, head and body. Here it runs out after the head has
  // arrived, so the error says "read"; the silent route below sends no head, and the same limit
  // then gives "reach".
  config.release_timeout = 4s;
  auto slow_body = fetch(config);
  ASSERT_FALSE(slow_body.ok());
  // Only the start is compared, because libcurl adds the elapsed time and byte counts to its
  // message.
  EXPECT_EQ(slow_body.error().text().rfind("Couldn't read the release data: Operation timed out", 0), 0u)
      << slow_body.error().text();

  config = config_for("silent");
  config.release_timeout = 2s;
  auto no_head = fetch(config);
  ASSERT_FALSE(no_head.ok());
  EXPECT_EQ(no_head.error().text().rfind("Couldn't reach 127.0.0.1: Operation timed out", 0), 0u)
      << no_head.error().text();
}

TEST_F(FetchReleaseInfo, FailsToReachAServerThatCannotBeTrustedOrConnected) {
  route("good", {{"body", good_document("good")}});
  auto untrusted = config_for("good");
  untrusted.ca_file = server.untrusted_ca_file();
  auto other_ca = fetch(untrusted);
  ASSERT_FALSE(other_ca.ok());
  EXPECT_EQ(other_ca.error().text().rfind("Couldn't reach 127.0.0.1: SSL certificate problem", 0), 0u)
      << other_ca.error().text();

  auto system_store = config_for("good");
  // Without a CA file the system's store decides, and that doesn't know the CA made for this test
  // run.
  system_store.ca_file.reset();
  auto unknown_ca = fetch(system_store);
  ASSERT_FALSE(unknown_ca.ok());
  EXPECT_EQ(unknown_ca.error().text().rfind("Couldn't reach 127.0.0.1: SSL certificate problem", 0), 0u)
      << unknown_ca.error().text();
  // The certificate is checked before the request is sent, so neither attempt may leave a trace in
  // the log.
  EXPECT_FALSE(server.was_requested("/good/velmora/latest.json"));

  SilentListener listener;
  auto stalled = config_for("good");
  stalled.base_url = listener.base_url();
  // The release time-out stays at 10 seconds, so it is this limit that ends the stalled handshake.
  stalled.connect_timeout = 300ms;
  auto no_handshake = fetch(stalled);
  ASSERT_FALSE(no_handshake.ok());
  // libcurl words it "SSL connection timeout" or "Connection timed out", by the phase it was in.
  EXPECT_EQ(no_handshake.error().text().rfind("Couldn't reach 127.0.0.1: ", 0), 0u) << no_handshake.error().text();
  // The text "time" occurs in both "timeout" and "timed out", so either wording passes.
  EXPECT_NE(no_handshake.error().text().find("time"), std::string::npos) << no_handshake.error().text();
}

// Both tasks share a runtime with a single worker. The fetch waits 2 seconds for a server that
// stays silent, while the timer needs 20 milliseconds. If the fetch blocked its thread, the timer
// could resume only after the fetch was done and would then find fetch_done set.
TEST_F(FetchReleaseInfo, HoldsNoWorkerThreadWhileItWaits) {
  Runtime one_worker(1, 1);
  route("silent", {{"silent", true}});
  auto config = config_for("silent");
  config.release_timeout = 2s;
  std::atomic<bool> fetch_done{false};
  std::atomic<bool> timer_fired_first{false};
  // The lambdas are kept in named variables because their coroutines reach the captures through
  // the lambda object, which has to live until both have finished.
  auto fetch_task = [&]() -> Task<void> {
    co_await fetch_release_info(one_worker.blocking_pool(), config, "2.2.2");
    fetch_done = true;
  };
  auto timer_task = [&]() -> Task<void> {
    co_await sleep_for(20ms);
    timer_fired_first = !fetch_done;
  };
  auto fetched = asio::co_spawn(one_worker.io(), fetch_task(), asio::use_future);
  auto timed = asio::co_spawn(one_worker.io(), timer_task(), asio::use_future);
  timed.get();
  // Both futures are awaited before the test returns, since the tasks refer to its local
  // variables.
  fetched.get();
  EXPECT_TRUE(timer_fired_first);
}

}  // namespace
}  // namespace velmora
