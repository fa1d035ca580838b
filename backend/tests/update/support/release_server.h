#pragma once
// Test support: a loopback HTTPS release server (tests/fixtures/update/release_server.py) with a
// CA made for this run, and the small helpers the updater's tests share.

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/json.h"
#include "base/support/temp_files.h"
#include "base/runtime.h"
#include "update/updater_config.h"

namespace velmora::testing {


class ReleaseServer {
 public:
  // Makes the certificates, starts the server on 127.0.0.1 and waits for its port. Proxy
  // variables are cleared in this process, so neither libcurl nor children reach a proxy.
  ReleaseServer();
  ~ReleaseServer();  // stops the server by its pid
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  // "https://127.0.0.1:<port>/<scenario>/velmora/"
  std::string base_url(const std::string& scenario) const;
  // Serves `route` (see the fixture) at `path`, e.g. "/good/velmora/latest.json".
  void set_route(const std::string& path, const Json& route);
  // Serves a release document for `scenario` whose installer is `installer_route`, and
  // the checksum `sha256` for it.
  void serve_release(const std::string& scenario, const std::string& version, const Json& installer_route,
                     const std::string& sha256, const std::string& file_name = kInstallerName);
  // Every request so far, in order: {"path", "user_agent", "accept", "accept_encoding"}.
  std::vector<Json> requests() const;
  bool was_requested(const std::string& path) const;

  // An updater configuration for `scenario`: this server, its CA, and short time-outs.
  UpdaterConfig config_for(const std::string& scenario) const;

  std::string ca_file() const { return folder_.path() + "/ca.pem"; }
  std::string untrusted_ca_file() const { return folder_.path() + "/untrusted.pem"; }

  static constexpr const char* kInstallerName = "Velmora-9.9.9-linux-x86_64-setup.run";

 private:
  TempDir folder_;
  Json routes_ = Json::object();
  pid_t pid_ = -1;
  int port_ = 0;
};

// Lower-case hex SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);
// Lower-case hex SHA-256 of `count` zero bytes.
std::string sha256_of_zeros(std::uint64_t count);

// A fixture file under tests/fixtures/update/.
std::string fixture_path(const std::string& name);

template <class T>
Task<std::optional<T>> as_optional(Task<T> task) {
  co_return co_await std::move(task);
}

// Starts `task` on `runtime`; the future holds its result (which need not be default-constructible).
template <class T>
std::future<std::optional<T>> start_task(Runtime& runtime, Task<T> task) {
  return asio::co_spawn(runtime.io(), as_optional(std::move(task)), asio::use_future);
}

// Runs `task` on `runtime` and waits for its result.
template <class T>
T run_task(Runtime& runtime, Task<T> task) {
  return *start_task(runtime, std::move(task)).get();
}

}  // namespace velmora::testing
