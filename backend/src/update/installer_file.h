#pragma once
// Saving the verified installer into the private download folder. The folder is ours alone
// (0700, our uid, no symlink) and the file appears whole or not at all: an exclusive temp file,
// fsynced, renamed over the final name. A planted symlink at that name is replaced, not followed.
//
// Thread-safety: any thread; blocking (disk), so callers run it on the blocking pool.

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora {

// Creates `folder` with its missing parents (0700) and checks that it is private.
// A failure to create it is the system's text alone; a folder that is a symlink, not ours, or
// open to group or others gives "Couldn't save <installer_path>: unsafe download folder".
Status prepare_download_folder(const std::string& folder, const std::string& installer_path);

// Writes `bytes` to `path` (mode 0700) through an exclusive temp file beside it, renamed over
// whatever has that name.
// Failures read "Couldn't save <path>: <system text>" and leave no temp file behind.
Status save_installer(const std::string& path, std::string_view bytes);

}  // namespace velmora
