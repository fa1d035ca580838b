#pragma once
// Caps the size of any file this process writes, for as long as it lives: a write past the cap
// fails with EFBIG ("File too large") instead of raising SIGXFSZ. It makes a save fail half-way
// through writing, on any file system and without root, so that a test can show what a failed
// save leaves behind. Each test runs as a process of its own, so nothing else writes meanwhile.

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace velmora::testing {

class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = before_;
    capped.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit before_{};
  sighandler_t previous_handler_;
};

}  // namespace velmora::testing
