#pragma once
// Tailing a local file: the last lines first, then growth every poll, with rotation, truncation
// and a missing file noticed; a ".gz" file is decompressed and read once.
//
// Thread-safety: runs on the file's own thread for the attempt's life; shares only the output
// and the stop flag.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "lines/source_output.h"

namespace velmora {

struct FileTailOptions {
  std::string path;
  std::optional<std::int64_t> tail_lines;  // absent or negative: the whole file
  bool follow = true;
  bool strip_ansi = true;
  std::chrono::milliseconds poll{400};
  std::chrono::milliseconds back_pressure_step{15};
  // Tests only: runs just before the path is opened, so a rotation can be made to fall there.
  std::function<void()> before_open;
};

// ".gz" at the end, in any letter case.
bool is_gzip_path(std::string_view path);

// Reads until the end (not following, gzip), the stop flag, or an error. Errors are the failed
// operation's own text; lines pushed before an error stay pushed.
Status tail_local_file(const FileTailOptions& options, SourceOutput& output, const std::atomic<bool>& stop_flag);

}  // namespace velmora
