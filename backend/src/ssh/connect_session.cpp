#include "ssh/connect_session.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/deadline.h"
#include "base/json_fields.h"
#include "ssh/agent_login.h"
#include "ssh/connect_refusal.h"
#include "ssh/credentials.h"
#include "ssh/key_login.h"
#include "ssh/password_login.h"
#include "ssh/transport.h"

namespace velmora {
namespace {

constexpr const char* kTimedOut = "connection timed out";

struct ProfileEndpoint {
  std::string user;
  std::string host;
  std::int64_t port = 22;
  std::string host_port() const { return host + ":" + std::to_string(port); }
  // "SSH {user}@{host}:{port}" — the context of every connection error.
  std::string error_context() const { return "SSH " + user + "@" + host_port(); }
  std::string error_prefix() const { return error_context() + ": "; }
  // Kept as its own last message, so an outer connect of a jump chain can tell it apart.
  Error timed_out() const { return Error(kTimedOut).wrap(error_context()); }
};

// A jump host's connect starts inside its outer connect and has the same limit, so the outer
// deadline is always the first due: when the inner one happens to fire first, the chain still
// reports the outer's time-out.
bool timed_out_inside(const Error& error) { return error.chain().back() == kTimedOut; }

std::string profile_name(const std::string& id, const Json& profile) {
  auto name = get_str_field(profile, "name");
  return name && !name->empty() ? *name : id;
}

// "A → B → A" when following the jump hosts from `id` comes back to a profile already passed;
// nothing when the chain ends (a profile without a jump host, an unknown one, or one that is its
// own jump host, which its own connect reports).
std::optional<std::string> jump_loop(HostBridge& bridge, const std::string& id, const Json& profile) {
  std::vector<std::pair<std::string, std::string>> chain{{id, profile_name(id, profile)}};
  Json current = profile;
  for (;;) {
    auto next = get_str_field(current, "jumpId");
    if (!next || *next == chain.back().first) return std::nullopt;
    auto seen = std::find_if(chain.begin(), chain.end(), [&](const auto& link) { return link.first == *next; });
    if (seen != chain.end()) {
      std::string loop;
      for (auto it = seen; it != chain.end(); ++it) loop += it->second + " \u2192 ";
      return loop + seen->second;
    }
    auto found = bridge.get_profile(*next);
    if (!found) return std::nullopt;
    chain.emplace_back(*next, profile_name(*next, *found));
    current = std::move(*found);
  }
}

ProfileEndpoint read_endpoint(const Json& profile) {
  return {get_str_field(profile, "username").value_or(""),
          get_str_field(profile, "host").value_or(""),
          read_int_option(profile, "port").value_or(22)};
}

Task<Result<Transport>> transport_under_deadline(std::shared_ptr<ConnectContext> context,
                                                std::string profile_id, Json profile,
                                                const ProfileEndpoint& endpoint) {
  TransportTarget target{endpoint.host, static_cast<std::uint16_t>(endpoint.port), endpoint.host_port()};
  auto opening = open_transport(context, std::move(profile_id), std::move(profile), target);
  auto raced = co_await within_deadline(std::move(opening), context->timings().connect_deadline);
  if (!raced) co_return endpoint.timed_out();
  auto transport = std::move(*raced);
  if (!transport && timed_out_inside(transport.error())) co_return endpoint.timed_out();
  if (!transport) co_return Error(endpoint.error_prefix() + transport.error().text());
  co_return std::move(transport);
}

Task<Result<bool>> log_in(std::shared_ptr<ConnectContext> context, std::shared_ptr<SshConnection> client,
                          const Json& profile, std::uint64_t generation, std::string user,
                          std::string password) {
  std::string auth = get_str_field(profile, "auth").value_or("password");
  if (auth == "key") {
    co_return co_await authenticate_with_key_file(std::move(context), std::move(client), profile,
                                                  std::move(user), generation);
  }
  if (auth == "agent") {
    co_return co_await login_with_agent(std::move(client), profile, std::move(user),
                                        context->timings().agent);
  }
  co_return co_await authenticate_with_password(context->shared_bridge(), std::move(client),
                                                std::move(user), std::move(password));
}

}  // namespace

Task<Result<std::shared_ptr<PooledSession>>> connect_session(std::shared_ptr<ConnectContext> context,
                                                             std::string profile_id) {
  std::uint64_t generation = context->generation(profile_id);
  auto profile = context->bridge().get_profile(profile_id);
  if (!profile) co_return Error("Unknown SSH connection: " + profile_id);
  ProfileEndpoint endpoint = read_endpoint(*profile);
  // Checked before anything is asked or sent: a truncated port would reach another service.
  if (endpoint.port < 1 || endpoint.port > 65535) co_return Error(endpoint.error_prefix() + "invalid port");
  // Before anything is asked or sent: a loop of jump hosts would only wait for its deadline.
  if (auto loop = jump_loop(context->bridge(), profile_id, *profile)) {
    co_return Error(endpoint.error_prefix() + "Jump hosts form a loop: " + *loop);
  }

  std::string auth = get_str_field(*profile, "auth").value_or("password");
  std::string password;
  if (auth == "password") {
    auto obtained = co_await obtain_credential(context, *profile, "password", generation);
    if (!obtained) co_return std::move(obtained).error();
    password = std::move(*obtained);
  }

  auto transport = co_await transport_under_deadline(context, profile_id, *profile, endpoint);
  if (!transport) co_return std::move(transport).error();

  auto accepted = co_await log_in(context, transport->client, *profile, generation, endpoint.user, password);
  if (!accepted) co_return std::move(accepted).error();
  if (!*accepted) {
    forget_credentials(*context, profile_id);
    // The same password, stored or typed, is not sent again: the next connect asks.
    if (auth == "password") context->note_refused_secret(profile_id + ":password", password);
    co_return Error(endpoint.error_prefix() + std::string(kLoginRefusedWords));
  }
  auto session = std::make_shared<PooledSession>();
  session->client = std::move(transport->client);
  session->generation = generation;
  co_return session;
}

}  // namespace velmora
