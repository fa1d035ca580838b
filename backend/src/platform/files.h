#pragma once
// File operations with the guarantees the settings need: whole reads, private folders and
// atomic, durable replacement.

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora {

// The failure of a file operation with the errno that caused it (ENOENT tells "missing").
struct FileError {
  int errno_value = 0;
  std::string text;  // the operating system's text
};

// The whole content of a regular file, or the reason it cannot be read.
struct FileRead {
  bool ok = false;
  std::string bytes;
  FileError error;
};
FileRead read_whole_file(const std::string& path);

// Opens `path` for reading without ever blocking (a FIFO with no writer would wait for good) and
// refuses anything but a regular file (a device or a FIFO can stream without end): the
// descriptor, open and blocking again, or "Not a regular file: <path>" / the system's text.
Result<int> open_regular_file(const std::string& path);

// At most `max_bytes` of a regular file (opened as above); `too_large` when it holds more, which
// is known after reading one byte past the cap, whatever its size said when it was opened.
struct CappedRead {
  Result<std::string> bytes;
  bool too_large = false;
};
CappedRead read_regular_file(const std::string& path, std::size_t max_bytes);

// The file a symbolic link finally points to, so that a replacement keeps the link; any other
// path (or a link that cannot be resolved) as it is.
std::string link_target(const std::string& path);

// Creates `folder` and its missing parents with mode 0700. An existing folder is left as it is.
Status make_private_folders(const std::string& folder);

// True when `folder` is a folder itself (not a link to one), owned by the effective user, whom
// new files belong to, and closed to group and others.
bool is_private_folder(const std::string& folder);

struct ReplaceOptions {
  bool honour_umask = false;  // false: the file gets exactly `mode`, whatever the umask
  int* temp_errno = nullptr;  // set to the errno when no temp file could be made, else 0
};

// Replaces `path` with `bytes`: a fresh temp file beside it (unique name, O_EXCL, `mode`),
// written, fsync'd, renamed over `path`, then the folder fsync'd. On failure `path` is untouched
// and the temp file removed. The error is the operating system's text.
Status replace_file_atomically(const std::string& path, std::string_view bytes, unsigned mode,
                               ReplaceOptions options = {});

// Writes `bytes` into the existing file `path` itself (truncated first, then fsync'd), so its
// links, owner and mode stay. A failed write can leave it cut short.
Status write_in_place(const std::string& path, std::string_view bytes);

// Writes `bytes` to a new file `path` (O_EXCL, `mode`) and fsyncs it. EEXIST when it exists.
Status write_new_file(const std::string& path, std::string_view bytes, unsigned mode,
                      int* errno_out = nullptr);

}  // namespace velmora
