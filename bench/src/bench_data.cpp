// Benchmark data: a profile written to a file, or a growing stream written by a paced writer.
//
//   bench_data file PROFILE BYTES PATH [--seed N]
//   bench_data write PATH|- [--rate LINES_PER_S] [--seconds S] [--rotate-every S] [--max-bytes B]
//                           [--clock monotonic|realtime] [--profile P] [--seed N]
//
// The writer appends whole lines with write() in 64 KiB blocks (unthrottled when the rate is 0),
// can rename-rotate the file, and ends with a sentinel line "velmora-bench sentinel <lines>".
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "profiles.h"

namespace velmora::bench {
namespace {

// Upper bound for a single write() call. The in-memory buffers below are sized as multiples of it.
constexpr std::size_t BLOCK = 64 * 1024;

// The mode word sits at positional[0], so a mode's own arguments start at index 1. Option names
// are stored without their leading dashes.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;

  // The fallback covers a missing option. A value strtod cannot read gives 0 instead. Integers
  // pass through a double, so they are exact up to 2^53.
  double number(const std::string& name, double fallback) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : std::strtod(it->second.c_str(), nullptr);
  }
  std::string text(const std::string& name, const std::string& fallback) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// An option takes the next argument as its value, whatever that looks like; an option in last
// place has none and becomes positional. For "write - --rate 100", positional is {write, -} and
// options is {rate: 100}, since a single dash does not match "--".
Args parse_args(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0 && i + 1 < argc) args.options[a.substr(2)] = argv[++i];
    else args.positional.push_back(a);
  }
  return args;
}

// Loops because write() may accept fewer bytes than asked. On false, errno still holds the cause
// and part of the bytes may already be out.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), BLOCK));
    if (n < 0) {
      // A signal arrived before a byte was taken, so the same range is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads errno, so it has to run before another call overwrites it. The result serves as the exit
// code.
int fail(const std::string& what) {
  std::fprintf(stderr, "bench_data: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

int write_profile_file(const Args& args) {
  if (args.positional.size() < 4) return fail("file needs PROFILE BYTES PATH");
  auto profile = profile_by_name(args.positional[1]);
  if (!profile) {
    std::fprintf(stderr, "bench_data: unknown profile %s\n", args.positional[1].c_str());
    return 2;
  }
  auto bytes = static_cast<std::size_t>(std::strtoull(args.positional[2].c_str(), nullptr, 10));
  auto seed = static_cast<std::uint64_t>(args.number("seed", 42));
  int fd = ::open(args.positional[3].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(args.positional[3]);
  // One stamp serves the whole file, so lines here carry no individual write time.
  std::uint64_t stamp = monotonic_ns();
  // P7 is a single line cut at an exact byte count, so it is built whole in memory. The other
  // profiles are streamed and end on a line boundary.
  if (*profile == Profile::P7) {
    bool ok = write_all(fd, make_profile_text(*profile, bytes, seed, stamp));
    ::close(fd);
    return ok ? 0 : fail("write");
  }
  LineMaker maker(*profile, seed);
  std::string buffer;
  std::size_t written = 0;
  for (std::uint64_t seq = 0; written < bytes; seq++) {
    maker.append_line(buffer, seq, stamp);
    // Flushes at 4 MiB, or once the target is reached. The second test matters because `written`
    // grows just here: without it the loop would run past BYTES. With P5 and BYTES 100, seven
    // 16-byte lines go out, 112 bytes in all.
    if (buffer.size() >= 4 * BLOCK * 16 || written + buffer.size() >= bytes) {
      if (!write_all(fd, buffer)) return fail("write");
      written += buffer.size();
      buffer.clear();
    }
  }
  ::close(fd);
  return 0;
}

class StreamWriter {
 public:
  // An unknown profile name falls back to P1. The caller must have checked that positional[1]
  // exists.
  StreamWriter(const Args& args)
      : path_(args.positional[1]),
        rate_(args.number("rate", 0)),
        seconds_(args.number("seconds", 10)),
        rotate_every_(args.number("rotate-every", 0)),
        max_bytes_(args.number("max-bytes", 1e18)),
        realtime_(args.text("clock", "monotonic") == "realtime"),
        maker_(profile_by_name(args.text("profile", "P1")).value_or(Profile::P1),
               static_cast<std::uint64_t>(args.number("seed", 7))) {}

  int run() {
    if (!open_target()) return fail(path_);
    auto start = std::chrono::steady_clock::now();
    auto last_rotation = start;
    std::string buffer;
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      double elapsed = std::chrono::duration<double>(now - start).count();
      // Limits are tested between batches, so the output may pass max_bytes_ by up to one batch,
      // about 1 MiB.
      if (elapsed >= seconds_ || static_cast<double>(bytes_) >= max_bytes_) break;
      // The buffer is empty at this point, so a rotation falls between whole lines.
      if (rotate_every_ > 0 && std::chrono::duration<double>(now - last_rotation).count() >= rotate_every_) {
        if (!rotate()) return fail("rotate");
        last_rotation = now;
      }
      // The total owed since the start, not a per-pass quota, so a slow pass is made up by the
      // next. At rate 1000 after 0.25 s, 250 lines are due; with 240 written, ten follow.
      // Unthrottled, each pass adds 512.
      std::uint64_t due = rate_ > 0 ? static_cast<std::uint64_t>(rate_ * elapsed) : seq_ + 512;
      std::uint64_t stamp = realtime_ ? realtime_ns() : monotonic_ns();
      while (seq_ < due && buffer.size() < 16 * BLOCK) maker_.append_line(buffer, seq_++, stamp);
      if (!buffer.empty()) {
        if (!write_all(fd_, buffer)) return fail("write");
        bytes_ += buffer.size();
        buffer.clear();
      } else {
        // Nothing is due yet at this rate; a short sleep avoids spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // seq_ equals the number of lines written, so a reader can compare its own count. The sentinel
    // itself is not counted.
    bool ok = write_all(fd_, "velmora-bench sentinel " + std::to_string(seq_) + "\n");
    if (fd_ != 1) ::close(fd_);
    std::fprintf(stderr, "bench_data: wrote %llu lines, %llu bytes\n", static_cast<unsigned long long>(seq_),
                 static_cast<unsigned long long>(bytes_));
    return ok ? 0 : fail("write");
  }

 private:
  bool open_target() {
    if (path_ == "-") {
      fd_ = 1;
      return true;
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }

  // Standard output has no name to rename, so that case succeeds unchanged. Otherwise rename()
  // replaces an earlier ".1", and open_target creates a fresh file under the old path.
  bool rotate() {
    if (fd_ == 1) return true;
    ::close(fd_);
    if (::rename(path_.c_str(), (path_ + ".1").c_str()) != 0) return false;
    return open_target();
  }

  std::string path_;
  double rate_;
  double seconds_;
  double rotate_every_;
  double max_bytes_;
  bool realtime_;
  LineMaker maker_;
  int fd_ = -1;
  // Next sequence number; it runs on across rotations.
  std::uint64_t seq_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora::bench;
  Args args = parse_args(argc, argv);
  std::string mode = args.positional.empty() ? "" : args.positional[0];
  if (mode == "file") return write_profile_file(args);
  if (mode == "write" && args.positional.size() >= 2) return StreamWriter(args).run();
  std::fprintf(stderr, "usage: bench_data file PROFILE BYTES PATH | bench_data write PATH|- [options]\n");
  return 2;
}
