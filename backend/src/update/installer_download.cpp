#include "update/installer_download.h"

#include <openssl/evp.h>

#include "update/update_client.h"

namespace velmora {
namespace {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

}  // namespace

Task<Result<std::string>> download_installer(UpdaterConfig config, std::string current_version,
                                             std::string installer_url) {
  std::string host = url_host(config.base_url);
  auto exchange = co_await get_on_own_thread(config, current_version, config.download_timeout,
                                             installer_url, config.max_installer_bytes);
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
  if (sha256_hex(bytes) != sha256) {
    return Error("The downloaded installer doesn't match its published checksum, so it wasn't started");
  }
  return {};
}

}  // namespace velmora
