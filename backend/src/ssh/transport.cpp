#include "ssh/transport.h"

#include "base/json_fields.h"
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
  auto [sender, receiver] = OneShot<bool>::make(executor);
  asio::co_spawn(executor,
                 verify_and_report(std::move(bridge), std::move(host_port), std::move(fingerprint),
                                   std::move(connection), std::move(sender)),
                 asio::detached);
  auto verdict = co_await receiver.receive();
  co_return verdict.value_or(false);
}

}  // namespace

Task<Result<std::shared_ptr<SshConnection>>> open_transport(std::shared_ptr<HostBridge> bridge,
                                                            Json profile, TransportTarget target,
                                                            ConnectionSettings settings) {
  if (get_str_field(profile, "jumpId")) {
    co_return Error("Jump hosts are not supported in this version");
  }
  auto fd = co_await connect_tcp(target.host, target.port);
  if (!fd) co_return std::move(fd).error();
  auto connection = SshConnection::start(co_await asio::this_coro::executor, *fd, settings);
  auto fingerprint = co_await connection->handshake();
  if (!fingerprint) co_return std::move(fingerprint).error();
  bool accepted = co_await verify_in_background(std::move(bridge), target.host_port,
                                                *fingerprint, connection);
  if (!accepted) co_return Error("Unknown server key");
  co_return connection;
}

}  // namespace velmora
