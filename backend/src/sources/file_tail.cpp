#include "sources/file_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "lines/line_splitter.h"
#include "lines/marker_line.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "sources/gzip_stream.h"

namespace velmora {
namespace {

constexpr std::size_t kReadBuffer = 1048576;
constexpr std::size_t kScanPiece = 262144;
constexpr std::string_view kFileMissing = "File missing \u2014 waiting for it to reappear";

struct FileMeta {
  std::uint64_t size = 0;
  std::string identity;
};

// Identity from device, inode and birth time: btime tells a recreated file from the old one
// where ext4 reuses the inode; without btime, device and inode alone. `path` is looked up from
// `dir_fd`; an empty path means the descriptor's own file.
Result<FileMeta> read_meta_at(int dir_fd, const char* path, int flags) {
  struct statx info {};
  if (::statx(dir_fd, path, flags, STATX_SIZE | STATX_INO | STATX_BTIME, &info) != 0) {
    return os_error(errno);
  }
  std::string identity = std::to_string(info.stx_dev_major) + "," + std::to_string(info.stx_dev_minor) + ":" +
                         std::to_string(info.stx_ino);
  if (info.stx_mask & STATX_BTIME) {
    auto btime_ns = std::int64_t(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
    identity += ":" + std::to_string(btime_ns);
  }
  return FileMeta{info.stx_size, identity};
}

// What is at the path now, to be compared with the open file.
Result<FileMeta> read_meta(const std::string& path) { return read_meta_at(AT_FDCWD, path.c_str(), 0); }

// The open file itself: a rotation between the open and this look cannot change the answer.
Result<FileMeta> read_open_meta(int fd) { return read_meta_at(fd, "", AT_EMPTY_PATH); }

// A FIFO would wait for a writer however the stop flag is set, a device would stream without end.
Result<UniqueFd> open_regular(const FileTailOptions& options) {
  if (options.before_open) options.before_open();
  auto fd = open_regular_file(options.path);
  if (!fd) return std::move(fd).error();
  return UniqueFd(*fd);
}

// Reads exactly `length` bytes at `offset`.
Status read_exactly(int fd, char* out, std::size_t length, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out + done, length - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) return Error("The file became shorter while it was read");
    done += std::size_t(n);
  }
  return {};
}

// The start of the last `wanted` lines: LFs counted backwards, a final LF not counted. A stop
// ends the scan between reads (a huge file without line ends takes long to scan); the answer
// then means nothing.
Result<std::uint64_t> start_of_last_lines(int fd, std::uint64_t size, std::int64_t wanted,
                                          const std::atomic<bool>& stop) {
  std::vector<char> piece(kScanPiece);
  std::uint64_t pos = size;
  std::int64_t count = 0;
  while (pos > 0 && !stop.load()) {
    std::size_t length = std::size_t(std::min<std::uint64_t>(pos, kScanPiece));
    std::uint64_t start = pos - length;
    if (auto read = read_exactly(fd, piece.data(), length, start); !read) return read.error();
    for (std::size_t i = length; i-- > 0;) {
      if (piece[i] != '\n' || start + i == size - 1) continue;
      if (++count == wanted) return start + i + 1;
    }
    pos = start;
  }
  return std::uint64_t(0);
}

class Tail {
 public:
  Tail(const FileTailOptions& options, SourceOutput& output, const std::atomic<bool>& stop_flag)
      : options_(options), output_(output), stop_(stop_flag), buffer_(kReadBuffer), splitter_(options.strip_ansi) {}

  Status run_plain();
  Status run_gzip();

 private:
  Status read_range(std::uint64_t end);
  Status poll_once(bool& outage);
  Result<FileMeta> open_path();
  void push(std::vector<std::string> lines) {
    output_.push_lines(std::move(lines), LineMark::plain);
    wait_for_room(output_, stop_, options_.back_pressure_step);
  }
  void push_marker(std::string_view words) { output_.push_line(marker_line(words), LineMark::marker); }
  void finish_and_restart() {
    push(splitter_.finish_lines());
    splitter_ = LineSplitter(options_.strip_ansi);
  }
  bool sleep_poll();

  const FileTailOptions& options_;
  SourceOutput& output_;
  const std::atomic<bool>& stop_;
  std::vector<char> buffer_;
  LineSplitter splitter_;
  UniqueFd file_;
  std::uint64_t offset_ = 0;
  std::string identity_;
};

Status Tail::read_range(std::uint64_t end) {
  while (offset_ < end) {
    if (stop_.load()) return {};
    std::size_t want = std::size_t(std::min<std::uint64_t>(buffer_.size(), end - offset_));
    ssize_t n = ::pread(file_.get(), buffer_.data(), want, off_t(offset_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) return {};
    offset_ += std::uint64_t(n);
    push(splitter_.split_chunk(std::string_view(buffer_.data(), std::size_t(n))));
  }
  return {};
}

// Sleeps one poll period in short steps; false when the stop flag was set meanwhile.
bool Tail::sleep_poll() {
  auto step = std::min(options_.poll, std::chrono::milliseconds(25));
  auto until = std::chrono::steady_clock::now() + options_.poll;
  while (std::chrono::steady_clock::now() < until) {
    if (stop_.load()) return false;
    std::this_thread::sleep_for(step);
  }
  return !stop_.load();
}

// Opens the path; the identity is the opened file's, whatever the path shows a moment later.
Result<FileMeta> Tail::open_path() {
  auto opened = open_regular(options_);
  if (!opened) return std::move(opened).error();
  auto meta = read_open_meta(opened->get());
  if (!meta) return meta;
  file_ = std::move(*opened);
  identity_ = meta->identity;
  return meta;
}

Status Tail::poll_once(bool& outage) {
  auto at_path = read_meta(options_.path);
  if (!at_path) {
    if (!outage) output_.emit_status("reconnecting", kFileMissing);
    outage = true;
    return {};
  }
  if (outage) output_.emit_status("streaming", "");
  if (at_path->identity != identity_) {
    // A new file under the path. What the writer added to the old one since the last poll is
    // still readable through the open descriptor: drain it before moving on.
    if (auto old = read_open_meta(file_.get())) {
      if (auto drained = read_range(old->size); !drained) return drained;
    }
    finish_and_restart();
    push_marker("file rotated");
    offset_ = 0;
    if (auto reopened = open_path(); !reopened) return reopened.error();
  } else if (outage) {
    if (auto reopened = open_path(); !reopened) return reopened.error();
  }
  outage = false;
  auto open = read_open_meta(file_.get());
  if (!open) return open.error();
  if (open->size < offset_) {
    finish_and_restart();  // the old tail line never joins the new content
    push_marker("file truncated");
    offset_ = 0;
  }
  if (open->size > offset_) return read_range(open->size);
  return {};
}

Status Tail::run_plain() {
  auto first = open_path();
  if (!first) return first.error();
  std::int64_t wanted = options_.tail_lines.value_or(-1);
  if (wanted == 0) {
    offset_ = first->size;
  } else if (wanted > 0) {
    auto start = start_of_last_lines(file_.get(), first->size, wanted, stop_);
    if (!start) return start.error();
    if (stop_.load()) return {};
    offset_ = *start;
  }
  output_.emit_status("streaming", "");
  if (auto read = read_range(first->size); !read) return read;
  if (!options_.follow) {
    if (!stop_.load()) output_.push_lines(splitter_.finish_lines(), LineMark::plain);
    return {};
  }
  bool outage = false;
  while (sleep_poll()) {
    if (auto polled = poll_once(outage); !polled) return polled;
  }
  return {};
}

Status Tail::run_gzip() {
  output_.emit_status("streaming", "");
  auto opened = open_regular(options_);
  if (!opened) return opened.error();
  file_ = std::move(*opened);
  GzipStream gzip(file_.get());
  for (;;) {
    if (stop_.load()) return {};
    auto n = gzip.read(buffer_.data(), buffer_.size());
    if (!n) return n.error();
    if (*n == 0) {
      output_.push_lines(splitter_.finish_lines(), LineMark::plain);
      return {};
    }
    push(splitter_.split_chunk(std::string_view(buffer_.data(), *n)));
  }
}

}  // namespace

bool is_gzip_path(std::string_view path) {
  if (path.size() < 3) return false;
  auto end = path.substr(path.size() - 3);
  return end[0] == '.' && (end[1] | 0x20) == 'g' && (end[2] | 0x20) == 'z';
}

Status tail_local_file(const FileTailOptions& options, SourceOutput& output, const std::atomic<bool>& stop_flag) {
  Tail tail(options, output, stop_flag);
  if (is_gzip_path(options.path)) return tail.run_gzip();
  return tail.run_plain();
}

}  // namespace velmora
