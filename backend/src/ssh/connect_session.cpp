#include "ssh/connect_session.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/deadline.h"
#include "ssh/agent_login.h"
#include "ssh/connect_refusal.h"
#include "ssh/credentials.h"
#include "ssh/key_login.h"
#include "ssh/password_login.h"
#include "ssh/transport.h"

namespace velmora {
namespace {

constexpr const char* kTimedOut = "connection timed out";

// "SSH {user}@{host}:{port}" — the context of every connection error.
std::string error_context(const SshProfile& profile) { return "SSH " + profile.username + "@" + profile.host_port(); }
std::string error_prefix(const SshProfile& profile) { return error_context(profile) + ": "; }
// Kept as its own last message, so an outer connect of a jump chain can tell it apart.
Error timed_out(const SshProfile& profile) { return Error(kTimedOut).wrap(error_context(profile)); }

// A jump host's connect starts inside its outer connect and has the same limit, so the outer
// deadline is always the first due: when the inner one happens to fire first, the chain still
// reports the outer's time-out.
bool timed_out_inside(const Error& error) { return error.chain().back() == kTimedOut; }

std::string profile_name(const SshProfile& profile) { return profile.name.value_or(profile.id); }

// "A → B → A" when following the jump hosts from `profile` comes back to a profile already
// passed; nothing when the chain ends (a profile without a jump host, an unknown one, or one that
// is its own jump host, which its own connect reports).
std::optional<std::string> jump_loop(HostBridge& bridge, const std::string& id, const SshProfile& profile) {
  std::vector<std::pair<std::string, std::string>> chain{{id, profile_name(profile)}};
  std::optional<std::string> next = profile.jump_id;
  for (;;) {
    if (!next || *next == chain.back().first) return std::nullopt;
    auto seen = std::find_if(chain.begin(), chain.end(), [&](const auto& link) { return link.first == *next; });
    if (seen != chain.end()) {
      std::string loop;
      for (auto it = seen; it != chain.end(); ++it) loop += it->second + " \u2192 ";
      return loop + seen->second;
    }
    auto found = bridge.get_profile(*next);
    if (!found) return std::nullopt;
    chain.emplace_back(*next, profile_name(*found));
    next = std::move(found->jump_id);
  }
}

Task<Result<Transport>> transport_under_deadline(std::shared_ptr<ConnectContext> context,
                                                std::string profile_id, SshProfile profile) {
  TransportTarget target{profile.host, static_cast<std::uint16_t>(profile.port), profile.host_port()};
  auto opening = open_transport(context, std::move(profile_id), profile, target);
  auto raced = co_await within_deadline(std::move(opening), context->timings().connect_deadline);
  if (!raced) co_return timed_out(profile);
  auto transport = std::move(*raced);
  if (!transport && timed_out_inside(transport.error())) co_return timed_out(profile);
  if (!transport) co_return Error(error_prefix(profile) + transport.error().text());
  co_return std::move(transport);
}

Task<Result<bool>> log_in(std::shared_ptr<ConnectContext> context, std::shared_ptr<SshConnection> client,
                          const SshProfile& profile, std::uint64_t generation, std::string password) {
  switch (profile.auth) {
    case SshAuth::key:
      co_return co_await authenticate_with_key_file(std::move(context), std::move(client), profile,
                                                    profile.username, generation);
    case SshAuth::agent:
      co_return co_await login_with_agent(std::move(client), profile, profile.username,
                                          context->timings().agent);
    case SshAuth::password:
    case SshAuth::other:
      break;
  }
  co_return co_await authenticate_with_password(context->shared_bridge(), std::move(client), profile.username,
                                                std::move(password));
}

}  // namespace

Task<Result<std::shared_ptr<PooledSession>>> connect_session(std::shared_ptr<ConnectContext> context,
                                                             std::string profile_id) {
  std::uint64_t generation = context->generation(profile_id);
  auto profile = context->bridge().get_profile(profile_id);
  if (!profile) co_return Error("Unknown SSH connection: " + profile_id);
  // Checked before anything is asked or sent: a truncated port would reach another service.
  if (profile->port < 1 || profile->port > 65535) co_return Error(error_prefix(*profile) + "invalid port");
  // Before anything is asked or sent: a loop of jump hosts would only wait for its deadline.
  if (auto loop = jump_loop(context->bridge(), profile_id, *profile)) {
    co_return Error(error_prefix(*profile) + "Jump hosts form a loop: " + *loop);
  }

  std::string password;
  if (profile->auth == SshAuth::password) {
    auto obtained = co_await obtain_credential(context, *profile, "password", generation);
    if (!obtained) co_return std::move(obtained).error();
    password = std::move(*obtained);
  }

  auto transport = co_await transport_under_deadline(context, profile_id, *profile);
  if (!transport) co_return std::move(transport).error();

  auto accepted = co_await log_in(context, transport->client, *profile, generation, password);
  if (!accepted) co_return std::move(accepted).error();
  if (!*accepted) {
    forget_credentials(*context, profile_id);
    // The same password, stored or typed, is not sent again: the next connect asks.
    if (profile->auth == SshAuth::password) context->note_refused_secret(profile_id + ":password", password);
    co_return Error(error_prefix(*profile) + std::string(kLoginRefusedWords));
  }
  auto session = std::make_shared<PooledSession>();
  session->client = std::move(transport->client);
  session->generation = generation;
  co_return session;
}

}  // namespace velmora
