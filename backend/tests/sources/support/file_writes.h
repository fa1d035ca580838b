#pragma once
// Writing the files a source test tails, inside a test's temporary folder.

#include <fstream>
#include <string>

#include "base/support/temp_files.h"

namespace velmora::testing {

// Writes (or with `append`, appends) `content` to the file `name` in `dir`; answers its path.
inline std::string write_in(const TempDir& dir, const std::string& name, const std::string& content,
                            bool append = false) {
  std::ofstream out(dir.file(name), append ? std::ios::app | std::ios::binary : std::ios::trunc | std::ios::binary);
  out << content;
  return dir.file(name);
}

// Appends `text` to the file at `path`, creating it when missing.
inline void append_to(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

}  // namespace velmora::testing
