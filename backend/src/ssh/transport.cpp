#include "ssh/transport.h"

#include "ssh/connect_refusal.h"
#include "ssh/host_key.h"
#include "ssh/tcp_connect.h"

namespace velmora {
namespace {

// Runs the check on a task of its own that keeps the connection: when the connect is abandoned
// meanwhile, the question stays open, a late acceptance is still stored, and the connection is
// freed once the answer came.
Task<void> verify_and_report(std::shared_ptr<HostBridge> bridge, std::string host_port,
                             std::string fingerprint, std::shared_ptr<SshConnection> connection,
                             OneShot<bool>::Sender verdict) {
  bool accepted = co_await check_server_key(std::move(bridge), std::move(host_port), std::move(fingerprint));
  verdict.send(accepted);
}

Task<bool> verify_in_background(std::shared_ptr<HostBridge> bridge, std::string host_port,
                                std::string fingerprint, std::shared_ptr<SshConnection> connection) {
  auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = OneShot<bool>::make();
  asio::co_spawn(executor,
                 verify_and_report(std::move(bridge), std::move(host_port), std::move(fingerprint),
                                   std::move(connection), std::move(sender)),
                 asio::detached);
  auto verdict = co_await receiver.receive();
  co_return verdict.value_or(false);
}

// What a connection through a jump host stands on; the tunnel closes before the lease goes.
struct JumpCarrier {
  JumpCarrier(SessionLease held, std::unique_ptr<SshTunnel> channel)
      : lease(std::move(held)), tunnel(std::move(channel)) {}
  SessionLease lease;
  std::unique_ptr<SshTunnel> tunnel;
};

// The key exchange on a started connection, then the host-key check.
Task<Result<std::shared_ptr<SshConnection>>> handshake_and_verify(
    std::shared_ptr<HostBridge> bridge, std::shared_ptr<SshConnection> connection,
    std::string host_port) {
  auto fingerprint = co_await connection->handshake();
  if (!fingerprint) co_return std::move(fingerprint).error();
  bool accepted = co_await verify_in_background(std::move(bridge), std::move(host_port),
                                                *fingerprint, connection);
  if (!accepted) co_return Error(std::string(kHostKeyRefusedWords));
  co_return connection;
}

Task<Result<Transport>> open_direct(std::shared_ptr<ConnectContext> context, TransportTarget target) {
  auto fd = co_await connect_tcp(target.host, target.port);
  if (!fd) co_return std::move(fd).error();
  auto connection = SshConnection::start(*fd, context->timings().connection);
  auto verified = co_await handshake_and_verify(context->shared_bridge(), std::move(connection),
                                                target.host_port);
  if (!verified) co_return std::move(verified).error();
  co_return Transport{std::move(*verified)};
}

// Through the jump profile's pooled session: nothing is resolved or connected locally.
Task<Result<Transport>> open_through_jump(std::shared_ptr<ConnectContext> context, std::string jump_id,
                                          TransportTarget target) {
  auto lease = co_await context->lease_session(jump_id);
  if (!lease) co_return lease.error().wrap("Jump host");
  auto tunnel = co_await lease->client().open_direct_tcpip(target.host, target.port);
  if (!tunnel) {
    co_return Error("Jump host could not reach " + target.host_port + ": " + tunnel.error().text());
  }
  int fd = (*tunnel)->take_peer_fd();
  // The connection keeps its tunnel and the jump lease together for its whole life, so the jump
  // session counts it as a user even while an abandoned connect still waits for a host-key answer.
  auto carrier = std::make_shared<JumpCarrier>(std::move(*lease), std::move(*tunnel));
  auto connection = SshConnection::start(fd, context->timings().connection, std::move(carrier));
  auto verified = co_await handshake_and_verify(context->shared_bridge(), std::move(connection),
                                                target.host_port);
  if (!verified) co_return std::move(verified).error();
  co_return Transport{std::move(*verified)};
}

}  // namespace

Task<Result<Transport>> open_transport(std::shared_ptr<ConnectContext> context, std::string profile_id,
                                       SshProfile profile, TransportTarget target) {
  auto& jump_id = profile.jump_id;
  if (!jump_id) co_return co_await open_direct(std::move(context), std::move(target));
  if (*jump_id == profile_id) co_return Error("A connection cannot be its own jump host");
  co_return co_await open_through_jump(std::move(context), std::move(*jump_id), std::move(target));
}

}  // namespace velmora
