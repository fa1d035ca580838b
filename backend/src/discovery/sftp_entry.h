#pragma once
// One folder entry as the page sees it (`SftpEntry`), and the order of a listing.
//
// Thread-safety: pure functions, any thread.

#include <optional>
#include <string_view>

#include "base/json.h"
#include "discovery/sftp_packet.h"

namespace velmora {

// {name, dir, link, size, mtime} from the name and attributes of a folder listing; nothing for
// "." and "..". The type comes only from the listed permissions, so a link is never followed.
std::optional<Json> sftp_entry_json(std::string_view filename, const SftpAttrs& attrs);

// Strict "less": folders first, then names by their UTF-8 bytes (no case folding, no numbers).
bool sftp_entry_order(const Json& a, const Json& b);

}  // namespace velmora
