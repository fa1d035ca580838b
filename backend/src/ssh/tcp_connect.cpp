/*
 * Resolves a host and tries its addresses one at a time, giving the caller the raw descriptor of
 * the first that connects. Resolver and connect failures arrive as values through as_tuple and are
 * turned into error results.
 */
#include "ssh/tcp_connect.h"

#include <fcntl.h>

namespace velmora {
namespace {

bool cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

Task<Result<int>> connect_tcp(std::string host, std::uint16_t port) {
  using asio::experimental::as_tuple;
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  auto [resolve_error, addresses] = co_await resolver.async_resolve(
      host, std::to_string(port), asio::ip::resolver_base::numeric_service,
      as_tuple(asio::use_awaitable));
  if (resolve_error) co_return Error(resolve_error.message());
  if (addresses.empty()) co_return Error("could not resolve to any address");

  std::error_code last;
  for (const auto& address : addresses) {
    asio::ip::tcp::socket socket(executor);
    auto [connect_error] =
        co_await socket.async_connect(address.endpoint(), as_tuple(asio::use_awaitable));
    if (!connect_error) {
      // Takes the descriptor out of the asio socket, whose destructor would otherwise close it;
      // the caller now owns it.
      int fd = socket.release();
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      co_return fd;
    }
    last = connect_error;
    // A cancelled attempt also ends in a connect error, so the state is read to stop before the
    // next address.
    if (cancelled(co_await asio::this_coro::cancellation_state)) break;
  }
  co_return Error(last.message());
}

}  // namespace velmora
