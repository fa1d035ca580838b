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

// Creates `folder` and its missing parents with mode 0700. An existing folder is left as it is.
Status make_private_folders(const std::string& folder);

// Replaces `path` with `bytes`: a fresh temp file beside it (unique name, O_EXCL, `mode`),
// written, fsync'd, renamed over `path`, then the folder fsync'd. On failure `path` is untouched
// and the temp file removed. The error is the operating system's text.
Status replace_file_atomically(const std::string& path, std::string_view bytes, unsigned mode);

// Writes `bytes` to a new file `path` (O_EXCL, `mode`) and fsyncs it. EEXIST when it exists.
Status write_new_file(const std::string& path, std::string_view bytes, unsigned mode,
                      int* errno_out = nullptr);

}  // namespace velmora
