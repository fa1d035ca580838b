/*
 * Matches a tool's error text against known phrases and appends the advice for the first group
 * that fits. The text is folded once into a lower-case copy used for searching, while the result
 * is built from the original, so the user sees the message unchanged. The expired-login test is
 * shared by the public check and the hint chooser, which keeps the two in agreement.
 */
#include "discovery/cluster_hints.h"

#include <array>

namespace velmora {
namespace {

// Lower-casing for needles that are ASCII: ASCII letters fold, and U+212A KELVIN SIGN, the only
// other character that lower-cases to one of their letters, becomes "k".
std::string fold_for_search(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      folded.push_back(char(c + ('a' - 'A')));
    } else if (text.substr(i, 3) == "\u212A") {
      folded.push_back('k');
      // The sign takes three bytes in UTF-8: two are skipped here and the loop's own step passes
      // the third.
      i += 2;
    } else {
      folded.push_back(c);
    }
  }
  return folded;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

bool folded_login_expired(std::string_view folded) {
  // "token" and "expired" may stand anywhere and in either order, so "Expired bearer token"
  // matches too.
  return contains_any(folded, {"unauthorized", "must be logged in", "must obtain"}) ||
         (folded.find("token") != std::string_view::npos && folded.find("expired") != std::string_view::npos);
}

struct Hint {
  std::initializer_list<std::string_view> needles;
  std::string_view advice;
};

// Needles must be lower-case, because they are compared with folded text. The order is the
// priority: "dial tcp: x509: unknown authority" gets the certificate advice, although "dial tcp"
// also matches the second entry.
const std::array<Hint, 2> kConnectionHints = {{
    {{"x509", "unknown authority", "certificate is not trusted"},
     "\n\n\u2192 The API certificate is self-signed. Tick \u201cSkip TLS verification\u201d on the cluster."},
    {{"no such host", "i/o timeout", "connection refused", "dial tcp", "unable to connect"},
     "\n\n\u2192 The cluster API is not reachable from here (VPN / proxy?). You can set the cluster to run oc on an "
     "SSH host."},
}};

constexpr std::string_view kLoginHint =
    "\n\n\u2192 The login token is missing or expired. Copy a fresh login command from the OpenShift console and "
    "use \u201c\U0001F511 Paste oc login\u2026\u201d.";

}  // namespace

bool is_login_expired(std::string_view text) { return folded_login_expired(fold_for_search(text)); }

std::string add_cluster_hints(std::string_view text) {
  std::string folded = fold_for_search(text);
  std::string result(text);
  if (folded_login_expired(folded)) return result.append(kLoginHint);
  for (const auto& hint : kConnectionHints) {
    if (contains_any(folded, hint.needles)) return result.append(hint.advice);
  }
  return result;
}

}  // namespace velmora
