#pragma once
// The sole owner of one file descriptor: closes it when destroyed or reset, hands it on by move
// or release(). Every descriptor the program opens by hand lives in one of these, so no error
// path has to remember a close.
//
// Thread-safety: belongs to its owner's thread, like the descriptor it holds.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmora {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it (-1 when there was none).
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1) {
    close();
    fd_ = fd;
  }

  // Closes now and answers the errno close() gives, 0 for none (delayed write errors show up
  // here).
  int close() {
    if (fd_ < 0) return 0;
    int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace velmora
