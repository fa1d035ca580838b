/*
 * Turns a file descriptor holding gzip data into plain bytes, one caller buffer at a time. Each
 * read refills the input when it is used up, moves on to the next member if one ended, and
 * inflates until it has at least one byte to return. The zlib state and the unread input stay in
 * State between calls.
 */
#include "sources/gzip_stream.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>

namespace velmora {

struct GzipStream::State {
  int fd;
  z_stream z{};
  std::vector<unsigned char> input = std::vector<unsigned char>(32768);
  bool input_ended = false;
  bool member_ended = false;
  bool ready = false;
};

GzipStream::GzipStream(int fd) : state_(std::make_unique<State>()) {
  state_->fd = fd;
  // 15 + 16: a gzip wrapper, the largest window.
  state_->ready = inflateInit2(&state_->z, 15 + 16) == Z_OK;
}

GzipStream::~GzipStream() {
  if (state_->ready) inflateEnd(&state_->z);
}

Result<std::size_t> GzipStream::read(char* out, std::size_t capacity) {
  State& s = *state_;
  if (!s.ready) return Error("The decompressor could not start");
  s.z.next_out = reinterpret_cast<Bytef*>(out);
  s.z.avail_out = static_cast<uInt>(capacity);
  for (;;) {
    if (s.z.avail_in == 0 && !s.input_ended) {
      ssize_t n = ::read(s.fd, s.input.data(), s.input.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_error(errno);
      if (n == 0) s.input_ended = true;
      s.z.next_in = s.input.data();
      s.z.avail_in = static_cast<uInt>(n);
    }
    if (s.member_ended) {
      if (s.z.avail_in == 0) {
        if (s.input_ended) return std::size_t(0);
        continue;
      }
      inflateReset(&s.z);  // another member follows
      s.member_ended = false;
    }
    // Input that stops inside a member, or an empty file, is an error; only an end right after a
    // finished member returns 0.
    if (s.z.avail_in == 0 && s.input_ended) return Error("unexpected end of file");
    int rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Only noted here: bytes produced by this step are returned first, and the next pass or call
      // looks for another member.
      s.member_ended = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      // Z_BUF_ERROR is let through because it only means that no progress was possible yet; the
      // loop then reads more input.
      return Error(s.z.msg ? s.z.msg : "invalid compressed data");
    }
    std::size_t produced = capacity - s.z.avail_out;
    if (produced > 0) return produced;
  }
}

}  // namespace velmora
