#pragma once
// A temporary folder for one test, removed with everything in it at the end.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  // Writes (or with `append`, appends) `content` to the file `name`; answers its path.
  std::string write(const std::string& name, const std::string& content, bool append = false) const {
    std::ofstream out(file(name), append ? std::ios::app | std::ios::binary : std::ios::trunc | std::ios::binary);
    out << content;
    return file(name);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::testing
