/*
 * Encodes and decodes the length-prefixed fields of SSH data, with reads that check the remaining
 * bytes before taking them.
 */
#include "ssh/wire.h"

namespace velmora {

std::string wire_u32(std::uint32_t value) {
  // For example, 258 becomes the bytes 0, 0, 1, 2.
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string ssh_string(std::string_view bytes) {
  return wire_u32(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}

std::optional<std::uint32_t> WireReader::u32() {
  if (rest_.size() < 4) return std::nullopt;
  // Read as unsigned, so bytes above 127 are not sign-extended.
  auto* p = reinterpret_cast<const unsigned char*>(rest_.data());
  std::uint32_t value = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
  rest_.remove_prefix(4);
  return value;
}

std::optional<std::string_view> WireReader::string() {
  // u32() consumes the length even when the body is too short, so the starting position is kept
  // for restoring.
  std::string_view before = rest_;
  auto length = u32();
  if (!length || rest_.size() < *length) {
    rest_ = before;
    return std::nullopt;
  }
  auto value = rest_.substr(0, *length);
  rest_.remove_prefix(*length);
  return value;
}

}  // namespace velmora
