// The line pipeline end to end in one process: the real source task, file tail or process layer,
// source output and flusher, emitting into a benchmark sink that reads every batch back and
// checks its sequence numbers. Prints one JSON object of figures.
//
//   bench_pipeline static PATH            [--sink discard|check]   a file read once (.gz too)
//   bench_pipeline command "CMD"          [--sink discard|check]   a local command's output
//   bench_pipeline grow PATH --rate R --seconds S [--rotate-every S] [--max-bytes B] [--sink ...]
//                                         a followed file fed by bench_data's writer
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "alloc_count.h"
#include "base/runtime.h"
#include "line_check.h"
#include "profiles.h"
#include "sources/source_stop.h"
#include "sources/source_task.h"

// Handed to posix_spawn so that the writer inherits this process's environment.
extern char** environ;

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;
// Must match the start of the last line bench_data writes in its write mode, or a grow run waits
// until its time limit.
constexpr std::string_view SENTINEL = "velmora-bench sentinel";

// The numeric fields feed the writer in a grow run; `seconds` also sets the time limit of every
// scenario. A zero rate means unthrottled, and a zero rotate_every or max_bytes is not passed on.
struct Options {
  std::string scenario;
  std::string target;
  bool check = true;
  double rate = 0;
  double seconds = 10;
  double rotate_every = 0;
  double max_bytes = 0;
};

// Counts every batch; with `check`, every line's sequence number and lateness too.
class BenchSink : public EventSink {
 public:
  BenchSink(bool check, bool lateness) : check_(check), lateness_(lateness) {}

  // Handles the payload completely before calling `delivered`, so the cost of checking falls
  // before that callback. Any event other than "src:lines" is read as a status.
  void emit_json_event(std::string_view name, std::string payload, Delivered delivered) override {
    if (name == "src:lines") take_lines(payload);
    else take_status(payload);
    if (delivered) delivered();
  }

  // Waits until the source ended (or, with `sentinel`, until the sentinel line came); false when
  // `limit` passed first.
  bool wait_done(bool sentinel, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is tested under the mutex before sleeping, so an end that came before this
    // call is not missed.
    return done_.wait_for(lock, limit, [&] { return ended_ || (sentinel && sentinel_seen_); });
  }

  struct Figures {
    std::uint64_t events = 0;
    std::uint64_t payload_bytes = 0;
    std::uint64_t text_bytes = 0;
    Clock::time_point first_line{};
    Clock::time_point last_line{};
    std::string last_status;
  };
  Figures figures() {
    std::lock_guard lock(mutex_);
    return figures_;
  }
  // Returned without the lock, so read it after emitting has stopped; run() shuts the runtime down
  // first.
  const LineCheck& check() const { return check_lines_; }

 private:
  void take_lines(std::string_view payload) {
    // Taken once before parsing, so the time spent checking earlier lines of a batch does not add
    // to the lateness of later ones.
    std::uint64_t now = monotonic_ns();
    std::uint64_t text = 0;
    bool sentinel = false;
    for_each_payload_line(payload, [&](std::string_view line) {
      // Adds one for the line end that the array leaves out. The text is counted in its escaped
      // form, so a quote inside a line counts as two bytes.
      text += line.size() + 1;
      if (check_) check_lines_.take(line, lateness_ ? now : 0);
      if (!line.empty() && line[0] == 'v' && line.starts_with(SENTINEL)) sentinel = true;
    });
    // Parsing is done by now; the lock covers just the figures and flags shared with the waiting
    // thread.
    std::lock_guard lock(mutex_);
    auto at = Clock::now();
    if (figures_.events == 0) figures_.first_line = at;
    figures_.last_line = at;
    figures_.events++;
    figures_.payload_bytes += payload.size();
    figures_.text_bytes += text;
    // Set after the figures under the same lock, so a woken waiter finds the sentinel's batch
    // already counted.
    if (sentinel) {
      sentinel_seen_ = true;
      done_.notify_all();
    }
  }

  void take_status(std::string_view payload) {
    std::lock_guard lock(mutex_);
    figures_.last_status = std::string(payload);
    // A plain text search that expects no space after the colon. An error ends the wait just as a
    // normal end does.
    if (payload.find("\"state\":\"ended\"") != std::string_view::npos ||
        payload.find("\"state\":\"error\"") != std::string_view::npos) {
      ended_ = true;
      done_.notify_all();
    }
  }

  const bool check_;
  const bool lateness_;  // only lines written while they are read have a meaningful stamp
  LineCheck check_lines_;  // touched only by the emitting thread
  std::mutex mutex_;
  std::condition_variable done_;
  Figures figures_;
  bool ended_ = false;
  bool sentinel_seen_ = false;
};

// The word after "VmRSS:" is the size in KiB. Gives 0 when the file cannot be read or lacks the
// entry.
std::uint64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

// User plus system time over all threads of this process. The writer is a separate process and is
// not included.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Linux reports ru_maxrss in KiB. It is a high-water mark for the whole life of the process and
// does not fall again.
std::uint64_t peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// bench_data's writer beside this program, started at once; its end time is kept.
class Writer {
 public:
  // Finds bench_data in this program's own directory, so /opt/b/bench_pipeline starts
  // /opt/b/bench_data. If the link cannot be read, the bare name is used, relative to the working
  // directory.
  explicit Writer(const Options& o) {
    std::string self(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
    // readlink() adds no terminator, so the string is cut to the length it returned.
    self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    std::string program = self.substr(0, self.rfind('/') + 1) + "bench_data";
    args_ = {program, "write", o.target, "--rate", std::to_string(o.rate), "--seconds", std::to_string(o.seconds)};
    if (o.rotate_every > 0) args_.insert(args_.end(), {"--rotate-every", std::to_string(o.rotate_every)});
    if (o.max_bytes > 0) args_.insert(args_.end(), {"--max-bytes", std::to_string(o.max_bytes)});
    std::vector<char*> argv;
    // These pointers refer into args_, which must not change until the spawn call returns.
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // A thread of its own waits for the child, so the end time is taken at its exit even while
    // run() is blocked on the sink. After a failed spawn it records the time at once.
    reaper_ = std::thread([this] {
      int status = 0;
      if (pid_ > 0) ::waitpid(pid_, &status, 0);
      ended_ = Clock::now();
    });
  }
  ~Writer() {
    // Destroying a joinable thread would terminate the process; this also means waiting for the
    // child to exit.
    if (reaper_.joinable()) reaper_.join();
  }
  Clock::time_point ended() {
    // The join makes reading ended_ free of a race, and it blocks until the writer has exited.
    if (reaper_.joinable()) reaper_.join();
    return ended_;
  }
  bool started() const { return pid_ > 0; }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  Clock::time_point ended_{};
  std::thread reaper_;
};

SourceSpec source_spec(const Options& o) {
  SourceSpec spec;
  if (o.scenario == "command") {
    spec.kind = SourceKind::command;
    spec.command = o.target;
  } else {
    spec.kind = SourceKind::file;
    spec.path = o.target;
    spec.follow = o.scenario == "grow";
  }
  return spec;
}

double seconds_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Takes baselines, starts the flusher and source, then the writer for a grow run, and waits on the
// sink. Teardown follows a fixed order: take the end time, stop the source, join the sampler, shut
// the runtime down, and then read the figures.
Json run(const Options& o) {
  // Creates or empties the target before the source opens it, so lines from an earlier run are not
  // counted. The writer then appends.
  if (o.scenario == "grow") std::ofstream(o.target, std::ios::trunc).flush();
  auto sink = std::make_shared<BenchSink>(o.check, o.scenario == "grow");
  auto output = std::make_shared<SourceOutput>(sink, "bench");
  auto [handle, stop] = make_source_stop(output);
  std::uint64_t base_kib = resident_kib();
  std::uint64_t base_allocations = allocations();
  double cpu0 = cpu_seconds();
  std::atomic<bool> sampling{true};
  std::atomic<std::uint64_t> peak_pending{0};
  std::thread sampler([&] {
    while (sampling.load()) {
      // A separate load and store is enough because this thread is the one writer. Peaks shorter
      // than the 2 ms pause can go unseen.
      peak_pending.store(std::max(peak_pending.load(), output->pending_count()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  Runtime runtime;
  auto started = Clock::now();
  runtime.spawn(run_flusher(output));
  SourceEnv env;
  runtime.spawn(run_source(std::move(env), source_spec(o), output, stop));
  std::optional<Writer> writer;
  if (o.scenario == "grow") writer.emplace(o);
  // A generous limit that turns a hang into a "timed_out" result: 10 seconds of writing allow 10 *
  // 3 + 120 = 150 seconds.
  auto limit = std::chrono::seconds(static_cast<long>(o.seconds * 3) + 120);
  bool finished = sink->wait_done(o.scenario == "grow", limit);
  // Taken before stopping, so teardown does not count towards the elapsed time.
  auto done = Clock::now();
  handle.stop();
  sampling.store(false);
  sampler.join();
  double cpu = cpu_seconds() - cpu0;
  auto writer_end = writer ? writer->ended() : done;
  // Must come before the line check is read, since that object has no lock.
  runtime.shutdown();

  auto f = sink->figures();
  const LineCheck& check = sink->check();
  std::uint64_t lines = check.lines();
  // A static file counts its size on disk, which for .gz is the compressed size. The other
  // scenarios count the text that arrived.
  std::uint64_t input_bytes = o.scenario == "static" ? file_size(o.target) : f.text_bytes;
  double elapsed = seconds_between(started, done);
  // A growing file is read while it is written: the rate is the lines over the whole stream.
  Json out = {
      {"scenario", o.scenario},
      {"target", o.target},
      {"sink", o.check ? "check" : "discard"},
      {"seconds", elapsed},
      {"events", f.events},
      {"payload_bytes", f.payload_bytes},
      {"input_bytes", input_bytes},
      {"cpu_seconds", cpu},
      {"cpu_s_per_gb", input_bytes ? cpu / (static_cast<double>(input_bytes) / 1e9) : 0.0},
      {"peak_pending", peak_pending.load()},
      {"peak_rss_mib_above_base", static_cast<double>(peak_resident_kib() - std::min(base_kib, peak_resident_kib())) / 1024.0},
      {"allocations", allocations() - base_allocations},
      {"last_status", f.last_status},
      {"timed_out", !finished},
  };
  // With the discard sink no line reaches the check, so its counters would all read zero and are
  // left out.
  if (o.check) {
    auto late = check.lateness();
    out["lines"] = lines;
    out["mean_batch"] = f.events ? static_cast<double>(lines) / static_cast<double>(f.events) : 0.0;
    out["lines_per_s"] = elapsed > 0 ? static_cast<double>(lines) / elapsed : 0.0;
    out["mb_per_s"] = elapsed > 0 ? static_cast<double>(input_bytes) / 1e6 / elapsed : 0.0;
    out["lost"] = check.lost();
    out["duplicated"] = check.duplicated();
    out["reordered"] = check.reordered();
    out["unnumbered"] = check.unnumbered();
    out["lateness_ms"] = {{"p50", late.p50_ms}, {"p99", late.p99_ms}, {"max", late.max_ms}};
  } else {
    out["mb_per_s"] = elapsed > 0 ? static_cast<double>(input_bytes) / 1e6 / elapsed : 0.0;
  }
  if (writer) {
    out["writer_started"] = writer->started();
    // Time from the writer's exit to the sentinel's arrival. It can be slightly negative when the
    // sentinel is read before the exit is noticed.
    out["catch_up_seconds"] = seconds_between(writer_end, done);
  }
  return out;
}

// Options come in name and value pairs. Unknown names are skipped with their value, and a last
// name without a value is ignored. std::stod throws on text that is not a number. With too few
// arguments the scenario stays empty and main prints the usage.
Options parse(int argc, char** argv) {
  Options o;
  if (argc >= 3) {
    o.scenario = argv[1];
    o.target = argv[2];
  }
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--sink") o.check = value != "discard";
    else if (name == "--rate") o.rate = std::stod(value);
    else if (name == "--seconds") o.seconds = std::stod(value);
    else if (name == "--rotate-every") o.rotate_every = std::stod(value);
    else if (name == "--max-bytes") o.max_bytes = std::stod(value);
  }
  return o;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  auto options = velmora::bench::parse(argc, argv);
  if (options.scenario != "static" && options.scenario != "command" && options.scenario != "grow") {
    std::fprintf(stderr, "usage: bench_pipeline static|command|grow TARGET [options]\n");
    return 2;
  }
  // A timed-out run still prints its figures and exits with 0, so callers have to look at
  // "timed_out".
  std::printf("%s\n", velmora::bench::run(options).dump().c_str());
  return 0;
}
