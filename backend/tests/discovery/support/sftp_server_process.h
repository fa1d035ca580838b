#pragma once
// OpenSSH's sftp-server as a plain child process speaking SFTP on its standard input and
// output (test side only).

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/runtime.h"
#include "discovery/byte_stream.h"

namespace velmora::testing {

inline constexpr const char* kSftpServerPath = "/usr/lib/openssh/sftp-server";

class SftpServerProcess {
 public:
  // Starts the server with `start_folder` as its login folder; the stream is its pipes.
  SftpServerProcess(asio::any_io_executor executor, const std::string& start_folder);
  ~SftpServerProcess();  // stops the server by its pid and reaps it
  SftpServerProcess(const SftpServerProcess&) = delete;
  SftpServerProcess& operator=(const SftpServerProcess&) = delete;

  // The server's end of the conversation, once.
  std::unique_ptr<ByteStream> take_stream() { return std::move(stream_); }

 private:
  pid_t pid_ = -1;
  std::unique_ptr<ByteStream> stream_;
};

}  // namespace velmora::testing
