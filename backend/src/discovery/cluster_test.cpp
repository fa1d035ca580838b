/*
 * Runs a short chain of queries with the prepared cluster and joins the answers into one text. The
 * user query comes first and decides success; the server, token and lifetime queries after it only
 * add detail, so a failure in one of them just leaves its part out. kubectl has a fallback for the
 * user query, and its token is taken from the profile alone.
 */
#include "discovery/cluster_test.h"

#include <limits>
#include <optional>

#include "base/text.h"
#include "discovery/token_lifetime.h"

namespace velmora {
namespace {

using Words = std::vector<std::string>;

// The words for the two queries, without the program and profile arguments, which
// PreparedCluster::run puts in front.
struct TestCommands {
  Words user;
  Words server;
};

// A stock kubectl has no `whoami`.
TestCommands test_commands(ClusterTool tool) {
  if (tool == ClusterTool::kubectl) {
    return {{"auth", "whoami", "-o", "jsonpath={.status.userInfo.username}"},
            {"config", "view", "--minify", "-o", "jsonpath={.clusters[0].cluster.server}"}};
  }
  return {{"whoami"}, {"whoami", "--show-server"}};
}

std::string trimmed(const std::string& text) { return std::string(trim_unicode_white_space(text)); }

// Computes until minus now without signed overflow, which would be undefined behaviour; the expiry
// comes from the token's text and may be any number.
std::int64_t remaining(std::int64_t until, std::int64_t now) {
  std::int64_t left;
  if (!__builtin_sub_overflow(until, now, &left)) return left;
  // Overflow with a positive now means the true difference is too small, otherwise too large. The
  // lowest value minus 1 gives the minimum, and the highest value minus -1 gives the maximum.
  return now > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// The profile's own token; else (oc only) the one the tool's login uses.
Task<std::optional<std::string>> find_token(const PreparedCluster& cluster, const ClusterProfile& profile) {
  if (profile.token) co_return profile.token;
  if (profile.tool == ClusterTool::kubectl) co_return std::nullopt;
  Words words{"whoami", "-t"};
  auto output = co_await cluster.run(std::move(words));
  if (!output) co_return std::nullopt;
  co_return trimmed(*output);
}

Task<std::optional<std::string>> token_line(const PreparedCluster& cluster, const std::string& token,
                                            std::int64_t now) {
  // An expiry readable from the token itself needs no further command. Otherwise the token's name
  // is derived and its object is fetched from the cluster.
  if (auto exp = jwt_expiry(token)) co_return token_lifetime_text(remaining(*exp, now));
  auto name = access_token_name(token);
  if (!name) co_return std::nullopt;
  Words words{"get", "useroauthaccesstoken", *name, "-o", "json"};
  auto object = co_await cluster.run(std::move(words));
  if (!object) co_return std::nullopt;
  co_return access_token_lifetime_text(*object, now);
}

// kubectl before 1.26 has no `auth whoami`, and servers before 1.28 may not answer it. A request
// that needs the login then proves it, and the kubeconfig's user entry names it (nothing when it
// names none).
Task<Result<std::string>> kubectl_user_without_whoami(const PreparedCluster& cluster) {
  Words proving{"get", "--raw", "/api"};
  auto proof = co_await cluster.run(std::move(proving));
  // From here on the error of this request is reported, not that of the failed whoami.
  if (!proof) co_return std::move(proof).error();
  Words naming{"config", "view", "--minify", "-o", "jsonpath={.contexts[0].context.user}"};
  auto user = co_await cluster.run(std::move(naming));
  // The login is already proven, so a failed look-up of the name still counts as success, with an
  // empty name that login_line shows as plain "Logged in".
  co_return user ? trimmed(*user) : std::string();
}

Task<Result<std::string>> logged_in_user(const PreparedCluster& cluster, ClusterTool tool,
                                         std::vector<std::string> words) {
  auto user = co_await cluster.run(std::move(words));
  if (user) co_return trimmed(*user);
  if (tool != ClusterTool::kubectl) co_return std::move(user).error();
  co_return co_await kubectl_user_without_whoami(cluster);
}

std::string login_line(const std::string& user, const Result<std::string>& server) {
  std::string line = user.empty() ? "Logged in" : "Logged in as " + user;
  // The server result may be an error or blank; in both cases the line ends after the user.
  if (server && !trimmed(*server).empty()) line += " on " + trimmed(*server);
  return line;
}

}  // namespace

Task<Result<std::string>> test_cluster(const PreparedCluster& cluster, ClusterProfile profile,
                                       std::function<std::int64_t()> now) {
  TestCommands commands = test_commands(profile.tool);
  auto user = co_await logged_in_user(cluster, profile.tool, std::move(commands.user));
  if (!user) co_return std::move(user).error();
  auto server = co_await cluster.run(std::move(commands.server));
  std::string answer = login_line(*user, server);
  auto token = co_await find_token(cluster, profile);
  if (!token) co_return answer;
  auto line = co_await token_line(cluster, *token, now());
  if (line) answer += "\n" + *line;
  co_return answer;
}

}  // namespace velmora
