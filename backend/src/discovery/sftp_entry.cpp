/*
 * Turns one name and its attributes into the JSON object for a listing, and ranks two such objects
 * for sorting. The ranking reads back the "dir" and "name" members written by the conversion, so
 * both sides must keep those keys.
 */
#include "discovery/sftp_entry.h"

#include <cstdint>

#include "base/text.h"
#include "base/utf8.h"

namespace velmora {
namespace {

constexpr std::uint32_t kTypeMask = 0xF000;
constexpr std::uint32_t kTypeFolder = 0x4000;
constexpr std::uint32_t kTypeLink = 0xA000;

// Compares the whole type field, since single bits overlap: a socket, 0xC000, also carries the
// folder bit 0x4000. Absent permissions match no type.
bool has_type(const SftpAttrs& attrs, std::uint32_t type) {
  return attrs.permissions && (*attrs.permissions & kTypeMask) == type;
}

bool is_folder(const Json& entry) {
  const Json* dir = find_member(entry, "dir");
  return dir && dir->is_boolean() && dir->get<bool>();
}

std::string_view name_of(const Json& entry) {
  const Json* name = find_member(entry, "name");
  if (!name || !name->is_string()) return {};
  return name->get_ref<const std::string&>();
}

}  // namespace

std::optional<Json> sftp_entry_json(std::string_view filename, const SftpAttrs& attrs) {
  if (filename == "." || filename == "..") return std::nullopt;
  Json entry = {
      {"name", to_valid_utf8(filename)},
      {"dir", has_type(attrs, kTypeFolder)},
      {"link", has_type(attrs, kTypeLink)},
      {"size", nullptr},
      {"mtime", nullptr},
  };
  if (attrs.size) entry["size"] = *attrs.size;
  // Seconds become milliseconds; widening comes first because a 32-bit product would wrap from
  // 4294968 seconds on.
  if (attrs.mtime) entry["mtime"] = static_cast<std::uint64_t>(*attrs.mtime) * 1000;
  return entry;
}

bool sftp_entry_order(const Json& a, const Json& b) {
  const bool a_folder = is_folder(a);
  const bool b_folder = is_folder(b);
  if (a_folder != b_folder) return a_folder;
  // std::string_view compares through char_traits<char>, which orders as unsigned bytes.
  return name_of(a) < name_of(b);
}

}  // namespace velmora
