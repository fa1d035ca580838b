/*
 * Downloads the release document on the pool, words any transfer failure and passes a complete
 * body on to read_release_data. The base address serves twice, for building the request and for
 * checking where the installer lies.
 */
#include "update/release_fetch.h"

#include "update/update_client.h"

namespace velmora {

// Uses a larger unit only when it divides evenly, so the figure is exact: 1572864 reads "1536
// KiB", and 1536 reads "1536 KiB" divided no further but "1536 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

Task<Result<ReleaseInfo>> fetch_release_info(asio::thread_pool& pool, UpdaterConfig config,
                                             std::string current_version) {
  std::string host = url_host(config.base_url);
  auto exchange = co_await get_on_pool(pool, config, current_version, config.release_timeout,
                                       config.base_url + "latest.json", config.max_release_bytes);
  // Without an exchange there is no outcome to word, so the error passes on unchanged.
  if (!exchange) co_return std::move(exchange).error();
  ExchangeWording wording{
      .unreachable = "Couldn't reach " + host,
      .subject = "the release data",
      .broken_body = "Couldn't read the release data",
      .too_large = Error("the release data is larger than " + size_text(config.max_release_bytes))
                       .wrap("Couldn't read the release data"),
  };
  auto body = body_or_error(std::move(*exchange), host, wording);
  if (!body) co_return std::move(body).error();
  co_return read_release_data(*body, config.base_url);
}

}  // namespace velmora
