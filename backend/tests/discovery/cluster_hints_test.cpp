/*
 * Checks the advice added below a cluster tool's error text. add_cluster_hints keeps the text as
 * it is and appends at most one paragraph, for an expired login, an untrusted certificate or an
 * unreachable API. is_login_expired is the test for the first of these and is checked on its own.
 */
#include "discovery/cluster_hints.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

const std::string kLogin =
    "\n\n\u2192 The login token is missing or expired. Copy a fresh login command from the OpenShift console and "
    "use \u201c\U0001F511 Paste oc login\u2026\u201d.";
const std::string kCertificate =
    "\n\n\u2192 The API certificate is self-signed. Tick \u201cSkip TLS verification\u201d on the cluster.";
const std::string kUnreachable =
    "\n\n\u2192 The cluster API is not reachable from here (VPN / proxy?). You can set the cluster to run oc on an "
    "SSH host.";

TEST(ClusterHints, AdviceParagraphsHaveTheirExactSizes) {
  // The sizes are UTF-8 bytes and include the two line feeds. The certificate advice has 84
  // characters, and its arrow and two curly quotes take three bytes each, which makes 90.
  const struct {
    std::string text;
    std::size_t advice_bytes;
  } cases[] = {
      {"Unauthorized", 136},
      {"x509: certificate signed by unknown authority", 90},
      {"lookup api.example: no such host", 114},
  };
  for (const auto& c : cases) EXPECT_EQ(add_cluster_hints(c.text).size() - c.text.size(), c.advice_bytes) << c.text;
}

TEST(ClusterHints, FirstMatchingHintIsAppended) {
  // The second case matches both the login and the unreachable hint; login is tried first and
  // wins. Text without a match, even empty text, comes back unchanged.
  const struct {
    std::string text;
    std::string hint;
  } cases[] = {
      {"error: You must be logged in to the server (Unauthorized)", kLogin},
      {"dial tcp 10.0.0.1:6443: connect: connection refused (Unauthorized)", kLogin},
      {"x509: certificate signed by unknown authority", kCertificate},
      {"E1216 memcache.go:265] \"Unhandled Error\" err=\"couldn't get current server API group list: Get "
       "\\\"https://127.0.0.1:1/api\\\": dial tcp 127.0.0.1:1: connect: connection refused\"",
       kUnreachable},
      {"lookup api.example: no such host", kUnreachable},
      {"Timed out after 30 s", ""},
      {"Error from server (NotFound): pods \"x\" not found", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(add_cluster_hints(c.text), c.text + c.hint) << c.text;
}

TEST(ClusterHints, LoginExpiryIgnoresLetterCase) {
  // "token" and "expired" must both occur, in either order, so an expired certificate does not
  // count. U+212A is the Kelvin sign, whose lower case is a plain k, so the comparison has to fold
  // Unicode and not just ASCII.
  const struct {
    std::string text;
    bool expired;
  } cases[] = {
      {"UNAUTHORIZED", true},
      {"the TOKEN has EXPIRED", true},
      {"EXPIRED token", true},
      {"token is fine", false},
      {"certificate expired", false},
      {"You must obtain a new login", true},
      {"to\u212Aen expired", true},
      {"must be logged in", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_login_expired(c.text), c.expired) << c.text;
}

}  // namespace
}  // namespace velmora
