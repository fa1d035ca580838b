/*
 * Assembles the line before taking the lock, then holds the lock until the last byte is written.
 */
#include "base/stdout_lines.h"

#include <cerrno>
#include <mutex>
#include <string>

#include <unistd.h>

namespace velmora {

void write_stdout_line(std::string_view line) {
  static std::mutex stdout_mutex;
  std::string whole(line);
  whole += '\n';
  std::lock_guard lock(stdout_mutex);
  const char* data = whole.data();
  std::size_t left = whole.size();
  // write may take only part: after 3 of 10 bytes, 7 are left.
  while (left > 0) {
    ssize_t written = ::write(STDOUT_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nobody reads standard output any more
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace velmora
