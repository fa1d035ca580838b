/*
 * Implements the tests' temporary folders and binary whole-file access, with replacement by rename
 * for files that are read meanwhile.
 */
#include "base/support/temp_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp overwrites the six X in place, so it needs a writable string.
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void replace_file(const std::string& path, std::string_view bytes) {
  // write_file closes its stream on return, so the bytes are handed over before the rename.
  write_file(path + ".new", bytes);
  std::filesystem::rename(path + ".new", path);
}

}  // namespace velmora::testing
