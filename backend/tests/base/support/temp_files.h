#pragma once
// Temporary folders and whole-file reads and writes for tests of every layer.

#include <string>
#include <string_view>

namespace velmora::testing {

// A fresh folder under the system's temp folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
// Writes beside `path` and renames over it: a reader at the same moment sees the old or the new
// content, never half of it.
void replace_file(const std::string& path, std::string_view bytes);

}  // namespace velmora::testing
