#pragma once
// Reading a private-key file as text, bounded: at most 1 MiB, regular files only (a FIFO or
// /dev/zero would hang or never end), valid UTF-8.
//
// Thread-safety: blocking; call it off the Asio workers.

#include <string>

#include "base/error.h"

namespace velmora {

inline constexpr std::size_t kMaxKeyFileBytes = 1u << 20;

// The file's text, or its cause ("No such file or directory", "Is a directory", "not a regular
// file", "file too large", "stream did not contain valid UTF-8").
Result<std::string> read_key_text(const std::string& path);

}  // namespace velmora
