/*
 * Runs a real SFTP server as a child process and carries its standard input and output over two
 * pipes, wrapped as an asynchronous byte stream. The constructor makes the pipes, starts the child
 * and keeps one end of each: the server's answers are read from one, requests are written to the
 * other. The destructor drops a stream nobody has taken, then ends the child and waits for it.
 */
#include "discovery/support/sftp_server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace velmora::testing {
namespace {

// Pipes to the child as a ByteStream.
class PipeStream final : public ByteStream {
 public:
  PipeStream(asio::any_io_executor executor, int read_fd, int write_fd)
      : reader_(executor, read_fd), writer_(executor, write_fd) {}

  Task<Result<std::string>> read_some(std::size_t max) override {
    std::string bytes(max, '\0');
    std::error_code error;
    auto count = co_await reader_.async_read_some(asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::eof) co_return std::string();
    if (error) co_return Error(error.message());
    bytes.resize(count);
    co_return bytes;
  }

  Task<Status> write(std::string bytes) override {
    std::error_code error;
    co_await asio::async_write(writer_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return Error(error.message());
    co_return Status();
  }

  Task<void> close() override {
    std::error_code ignored;
    reader_.close(ignored);
    writer_.close(ignored);
    co_return;
  }

 private:
  asio::posix::stream_descriptor reader_;
  asio::posix::stream_descriptor writer_;
};

// Close-on-exec keeps the pipe ends themselves out of the started server; the copies that dup2
// makes on its standard input and output do not inherit the flag.
void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

}  // namespace

SftpServerProcess::SftpServerProcess(asio::any_io_executor executor, const std::string& start_folder) {
  // A server that dies must fail a write, not take the test program down with it.
  signal(SIGPIPE, SIG_IGN);
  int to_server[2];
  int from_server[2];
  make_pipe(to_server);
  make_pipe(from_server);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_server[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_server[1], STDOUT_FILENO);
  // Its log goes to standard error (not the system log), and from there nowhere.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {kSftpServerPath, "-e", "-d", start_folder};
  std::vector<char*> argv;
  // argv only points into the strings of args, so args must stay unchanged until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int failed = posix_spawn(&pid_, kSftpServerPath, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_server[0]);
  ::close(from_server[1]);
  // The child's ends are closed by now whatever the result: a copy of from_server[1] kept here
  // would stop read_some from ever seeing end of file. A throwing constructor runs no destructor,
  // hence the closing by hand.
  if (failed != 0) {
    ::close(to_server[1]);
    ::close(from_server[0]);
    throw std::runtime_error("could not start the sftp server");
  }
  stream_ = std::make_unique<PipeStream>(executor, from_server[0], to_server[1]);
}

SftpServerProcess::~SftpServerProcess() {
  stream_.reset();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

}  // namespace velmora::testing
