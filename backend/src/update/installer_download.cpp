/*
 * Fetches the installer into memory and turns the outcome of the exchange into its bytes or a
 * worded error. The download does not test the checksum itself, so callers pass the bytes to
 * verify_installer_checksum before saving them.
 */
#include "update/installer_download.h"

#include "base/sha256.h"
#include "update/update_client.h"

namespace velmora {

Task<Result<std::string>> download_installer(UpdaterConfig config, std::string current_version,
                                             std::string installer_url) {
  std::string host = url_host(config.base_url);
  auto exchange = co_await get_on_own_thread(config, current_version, config.download_timeout,
                                             installer_url, config.max_installer_bytes);
  // An error here means that no exchange came back at all; HTTP and transfer failures arrive
  // inside the exchange.
  if (!exchange) co_return std::move(exchange).error();
  ExchangeWording wording{
      .unreachable = "Couldn't download the installer",
      .subject = "the installer",
      .broken_body = "The download was interrupted",
      .too_large = Error("The installer is larger than expected, so the download was stopped"),
  };
  co_return body_or_error(std::move(*exchange), host, wording);
}

Status verify_installer_checksum(std::string_view bytes, std::string_view sha256) {
  // sha256_hex is compared as text, so upper-case digits would not match.
  if (sha256_hex(bytes) != sha256) {
    return Error("The downloaded installer doesn't match its published checksum, so it wasn't started");
  }
  return {};
}

}  // namespace velmora
