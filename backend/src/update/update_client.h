#pragma once
// The updater's HTTPS client on libcurl: one GET, its head and body told apart, its body capped.
// It does no parsing of what it receives; callers word every outcome.
//
// Thread-safety: a client serves one transfer at a time on one thread. Transfers block, so
// they run on the runtime's blocking pool (`get_on_pool`) or, when they may last minutes, on a
// thread of their own that the runtime's shutdown ends (`get_on_own_thread`); never on an Asio
// worker.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/thread_pool.hpp>

#include "base/error.h"
#include "base/runtime.h"
#include "update/updater_config.h"

namespace velmora {

struct HttpExchange {
  enum class Outcome {
    complete,        // a 2xx head and the whole body
    unreachable,     // the transport failed before the final response head
    refused_status,  // the head's status lies outside 200 to 299; the body was not read
    broken_body,     // the transport failed while the body arrived (time-out included)
    body_too_large,  // more than the cap arrived, so reading stopped
  };
  Outcome outcome = Outcome::unreachable;
  long status = 0;
  std::string body;
  std::string cause;  // the client library's text for unreachable and broken_body
};

class UpdateClient {
 public:
  // Sends one GET for `url` and reads the body into memory, stopping once more than
  // `max_body_bytes` arrived. The announced length is not consulted. When `abandon` is given
  // and becomes true, the transfer ends within about a second as a failed one.
  HttpExchange get(const std::string& url, std::uint64_t max_body_bytes,
                   const std::atomic<bool>* abandon = nullptr);

 private:
  friend Result<UpdateClient> build_update_client(const UpdaterConfig&, std::string_view,
                                                  std::chrono::milliseconds);
  struct Deleter {
    void operator()(void* handle) const;
  };
  explicit UpdateClient(void* handle) : handle_(handle) {}
  std::unique_ptr<void, Deleter> handle_;
};

// A fresh client: user agent "Velmora/<current_version>", the connect time-out of `config`,
// `timeout` for the whole request, HTTPS only, no redirects followed, no content coding asked
// for, the system's CA store (or `config.ca_file`) and the proxy variables libcurl reads
// (https_proxy, no_proxy; desktop proxy settings are not consulted). The error is libcurl's text.
Result<UpdateClient> build_update_client(const UpdaterConfig& config, std::string_view current_version,
                                         std::chrono::milliseconds timeout);

// Builds a client and runs one `get` on `pool`.
Task<Result<HttpExchange>> get_on_pool(asio::thread_pool& pool, UpdaterConfig config,
                                       std::string current_version, std::chrono::milliseconds timeout,
                                       std::string url, std::uint64_t max_body_bytes);

// Builds a client and runs one `get` on a thread of its own, which the shutdown of the runtime
// of the awaiting task abandons: quitting never waits for a long download to finish.
Task<Result<HttpExchange>> get_on_own_thread(UpdaterConfig config, std::string current_version,
                                             std::chrono::milliseconds timeout, std::string url,
                                             std::uint64_t max_body_bytes);

// How a caller words the outcomes of one exchange.
struct ExchangeWording {
  std::string unreachable;  // context of a transport failure before the head
  std::string subject;      // "<host> answered <status> for <subject>"
  std::string broken_body;  // context of a transport failure during the body
  Error too_large;
};

// The body of a complete exchange, or the failure in `wording` (`host` names the server).
Result<std::string> body_or_error(HttpExchange exchange, const std::string& host,
                                  const ExchangeWording& wording);

// The host name of `url` as messages name it; the whole text when it does not parse.
std::string url_host(const std::string& url);

}  // namespace velmora
