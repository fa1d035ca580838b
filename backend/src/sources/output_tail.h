#pragma once
// The last part of what a process wrote to its error output, kept for its end message.
//
// Thread-safety: any thread (one short lock inside).

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

class OutputTail {
 public:
  static constexpr std::size_t kLimit = 2000;

  // Appends the bytes as UTF-8 text and keeps at most the last kLimit bytes, starting at a
  // character boundary. Line ends and escape sequences stay.
  void append(std::string_view bytes);
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace velmora
