#pragma once
// The five file channels: the native open and save dialogs ("dialog:pickFile",
// "dialog:openFiles"), importing a JSON file ("file:loadJson") and writing a text or a JSON value
// where the user chose ("file:export", "file:saveJson"). Dialogs go through the shell; reads and
// writes run on the blocking pool.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "lib/dispatcher.h"

namespace velmora {

std::vector<ChannelRow> file_channel_rows();

// An imported file bigger than this is refused; no more than this is ever read.
inline constexpr std::size_t kMaxImportBytes = 64 * 1024 * 1024;

// Paths go to the page as text: one that is not valid UTF-8 is refused rather than altered, since
// the page would later open a different file.
Status check_chosen_path(const std::string& path);

// The JSON value held in the regular file at `path`: the OS or the JSON reader's text on failure.
Result<Json> load_json_file(const std::string& path, std::size_t max_bytes = kMaxImportBytes);

// Replaces the file at `path` with `bytes` so that a failed write leaves the old file as it was:
// a temp file beside the target, synced and renamed over it, with the old file's mode. A path that
// is a symbolic link keeps the link: the file it points to is replaced. An existing regular file
// is written in place instead when it has other links or another owner (a rename would break
// them) or when no temp file can be made beside it; a failed write can then leave it cut short.
Status save_file(const std::string& path, std::string_view bytes);

}  // namespace velmora
