/*
 * Reads a version into three numbers and compares two of them in the order major, minor, patch.
 * Numeric parts make 1.10.0 newer than 1.9.0, which a text comparison would get wrong.
 */
#include "update/release_version.h"

#include <array>
#include <charconv>
#include <string>

#include "base/text.h"

namespace velmora {
namespace {

std::optional<std::uint64_t> parse_part(std::string_view part) {
  if (part.empty()) return std::nullopt;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  // Digits alone can still overflow: 18446744073709551616 is one too many for 64 bits and gives
  // nothing.
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<VersionTriple> parse_version(std::string_view text) {
  text = trim_unicode_white_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  // Cut before splitting, because a suffix may hold dots of its own, as in "1.2.3-rc.1".
  text = text.substr(0, text.find_first_of("-+"));

  std::array<std::uint64_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto dot = text.find('.');
    bool last = i + 1 == parts.size();
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    auto part = parse_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[i] = *part;
    if (!last) text.remove_prefix(dot + 1);
  }
  return VersionTriple{parts[0], parts[1], parts[2]};
}

Result<bool> is_update_available(std::string_view latest, std::string_view current) {
  auto latest_version = parse_version(latest);
  if (!latest_version) return Error("Not a version: " + std::string(latest));
  auto current_version = parse_version(current);
  if (!current_version) return Error("Not a version: " + std::string(current));
  return *latest_version > *current_version;
}

}  // namespace velmora
