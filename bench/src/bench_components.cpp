// Micro-benchmarks of the line pipeline's parts against the physical limits of the same buffers.
// Names read "<level>/<what>/<profile>[/<piece>][/<variant>]"; the report parses them.
//
//   bench_components [--bytes N] [google benchmark options]   (N bytes per profile, default 32 MiB)
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "alloc_count.h"
#include "base/utf8.h"
#include "lines/ansi_escape.h"
#include "lines/batch_json.h"
#include "lines/source_output.h"
#include "lines/decode_line.h"
#include "lines/line_splitter.h"
#include "profiles.h"

namespace velmora::bench {
namespace {

// P7 keeps this size whatever --bytes says.
constexpr std::size_t P7_BYTES = 8u << 20;
constexpr std::size_t BATCH_LINES = 20000;
// Set by main before a benchmark runs. Texts are kept once made, so a later change would not reach
// a profile already in use.
std::size_t profile_bytes = 32u << 20;

// Makes a profile's text on first use and keeps it, so all benchmarks of a profile work on the
// same bytes. References stay valid while others are added, as a std::map doesn't move its
// entries. The map has no lock, so calls must come from one thread at a time.
const std::string& profile_text(Profile profile) {
  static std::map<Profile, std::string> made;
  auto it = made.find(profile);
  if (it == made.end()) {
    std::size_t bytes = profile == Profile::P7 ? P7_BYTES : profile_bytes;
    it = made.emplace(profile, make_profile_text(profile, bytes, 42)).first;
  }
  return it->second;
}

// The lines of a profile without their ends, as a reader would hand them on.
const std::vector<std::string>& profile_lines(Profile profile) {
  static std::map<Profile, std::vector<std::string>> made;
  auto it = made.find(profile);
  if (it == made.end()) {
    std::vector<std::string> lines;
    const std::string& text = profile_text(profile);
    // Raw bytes, not decoded: the decoders below are what is measured.
    std::size_t start = 0;
    // Splits at LF and drops one CR before it. For "ab\r\ncd" the LF is at 3 and the CR at 2, so
    // "ab" is added and start becomes 4; "cd" is added after the loop.
    for (std::size_t i = 0; i < text.size(); i++) {
      if (text[i] != '\n') continue;
      // Without i > start an empty line would look at the byte before its own start, which for the
      // first line lies outside the text.
      std::size_t end = i > start && text[i - 1] == '\r' ? i - 1 : i;
      lines.emplace_back(text, start, end - start);
      start = i + 1;
    }
    // A last line without an LF still counts; a text that ends in LF adds no empty line.
    if (start < text.size()) lines.emplace_back(text, start);
    it = made.emplace(profile, std::move(lines)).first;
  }
  return it->second;
}

// Jumps from one LF to the next with memchr, continuing one byte after each hit. At the end of the
// text the remaining length is 0, memchr gives null and the loop stops.
std::uint64_t newline_count(const std::string& text) {
  std::uint64_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (const void* hit = std::memchr(p, '\n', end - p)) {
    n++;
    p = static_cast<const char*>(hit) + 1;
  }
  return n;
}

// Per-run counters: lines/s, ns per line, allocations per line.
void set_line_counters(benchmark::State& state, std::uint64_t lines_per_pass, std::uint64_t bytes_per_pass,
                       std::uint64_t allocations_made) {
  auto passes = static_cast<double>(state.iterations());
  double lines = static_cast<double>(lines_per_pass) * passes;
  // The counters take totals over all passes, while the caller hands in the figures of a single
  // pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(bytes_per_pass) * passes));
  state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
  if (lines > 0) {
    // A rate is the value divided by the seconds, and kInvert turns it over, which leaves
    // nanoseconds per line. For 2,000,000 lines in 0.1 s: 0.002 / 0.1 = 0.02, inverted 50 ns.
    state.counters["ns_per_line"] = benchmark::Counter(lines * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  // The allocations are already a total over all passes, so they are divided by the total of
  // lines.
  state.counters["allocs_per_line"] = lines > 0 ? static_cast<double>(allocations_made) / lines : 0;
}

// ---------------------------------------------------------------- L0: physical limits

void memchr_count(benchmark::State& state, Profile profile) {
  // Fetched before the loop, so that making the text on first use isn't timed. The other
  // benchmarks prepare their input the same way.
  const std::string& text = profile_text(profile);
  std::uint64_t n = 0;
  // DoNotOptimize makes the compiler treat the result as used; otherwise it could drop the work
  // being measured.
  for (auto _ : state) benchmark::DoNotOptimize(n = newline_count(text));
  set_line_counters(state, n, text.size(), 0);
}

// The floor of a splitter that must find CR as well as LF: two compares, one OR, one mask.
std::uint64_t crlf_scan(const std::string& text) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  std::uint64_t n = 0;
  std::size_t i = 0;
  // Takes 16 bytes at a time while a full block is left; a text of 35 bytes gives two blocks and
  // leaves 3 bytes to the loop below.
  for (; i + 16 <= text.size(); i += 16) {
    // The unaligned load is needed because a string's data has no promised 16-byte alignment.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Each byte that is LF or CR sets one bit of the mask, so the popcount is the number of hits
    // in the block. A CRLF pair counts as two.
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    n += static_cast<std::uint64_t>(__builtin_popcount(mask));
  }
  for (; i < text.size(); i++) n += text[i] == '\n' || text[i] == '\r';
  return n;
}

void crlf_scan_bench(benchmark::State& state, Profile profile) {
  const std::string& text = profile_text(profile);
  std::uint64_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = crlf_scan(text));
  // The scan counts CR and LF bytes together, so the number of lines has to come from
  // newline_count.
  set_line_counters(state, newline_count(text), text.size(), 0);
}

void memcpy_bench(benchmark::State& state) {
  const std::string& text = profile_text(Profile::P1);
  // Filling the string writes to its pages before the clock starts, so the loop measures copying
  // and not first page faults.
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    // Makes the compiler assume the copied memory is read, so it can't leave out the memcpy.
    benchmark::ClobberMemory();
  }
  set_line_counters(state, newline_count(text), text.size(), 0);
}

// Writing memory fresh from the kernel: every 4 KiB page faults once. On a virtual machine that
// traps each fault to its host this bounds everything that allocates as it goes.
void first_touch_bench(benchmark::State& state) {
  const std::size_t bytes = 64u << 20;
  for (auto _ : state) {
    // A new mapping in each pass is what makes the pages fault again; writing to the old one a
    // second time would measure plain memory.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      return;
    }
    std::memset(p, 1, bytes);
    benchmark::ClobberMemory();
    ::munmap(p, bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // One pass touches 64 MiB / 4096 = 16384 pages. The factor 1e-9 and kInvert give nanoseconds as
  // in set_line_counters.
  state.counters["ns_per_page"] = benchmark::Counter(static_cast<double>(state.iterations() * (bytes / 4096)) * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// read() in 1 MiB pieces of a page-cached file in the bench folder.
void read_bench(benchmark::State& state) {
  const std::string& text = profile_text(Profile::P1);
  const char* folder = std::getenv("BENCH_TMP");
  // The process id keeps two runs at the same time from writing to the same file.
  std::string path = std::string(folder ? folder : "/dev/shm") + "/velmora-bench-read-" + std::to_string(getpid());
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A short write counts as a failure too, since the byte rate below assumes the whole text is in
  // the file.
  if (out < 0 || ::write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot write the read file");
    if (out >= 0) ::close(out);
    return;
  }
  ::close(out);
  std::vector<char> buffer(1u << 20);
  for (auto _ : state) {
    // Opening the file again starts the next pass at offset 0, so the open and the close are part
    // of the time.
    int fd = ::open(path.c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) benchmark::ClobberMemory();
    ::close(fd);
  }
  ::unlink(path.c_str());
  set_line_counters(state, newline_count(text), text.size(), 0);
}

// A naive split into one std::string per line: what a first attempt would do.
void naive_split(benchmark::State& state, Profile profile) {
  const std::string& text = profile_text(profile);
  std::vector<std::string> lines;
  std::uint64_t before = allocations();
  for (auto _ : state) {
    // clear() keeps the vector's capacity, so the vector itself grows in the first pass only;
    // later passes allocate just for the strings.
    lines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      // A last line without LF runs to the end of the text; start then becomes size + 1 and the
      // loop ends. Unlike profile_lines this leaves a CR on the line.
      if (end == std::string::npos) end = text.size();
      lines.emplace_back(text, start, end - start);
      start = end + 1;
    }
    benchmark::DoNotOptimize(lines.data());
  }
  // The vector still holds the last pass, and each pass finds the same lines.
  set_line_counters(state, lines.size(), text.size(), allocations() - before);
}

// ---------------------------------------------------------------- L1: components

void split_bench(benchmark::State& state, Profile profile, std::size_t piece, bool strip) {
  const std::string& text = profile_text(profile);
  std::vector<std::string> lines;
  std::uint64_t count = 0;
  std::uint64_t before = allocations();
  for (auto _ : state) {
    // A new splitter for each pass, so no unfinished line is carried from the end of the text to
    // its beginning.
    LineSplitter splitter(strip);
    count = 0;
    // Feeds the text as reads of a fixed size would, cutting lines wherever a piece ends: 32 MiB
    // in 4 KiB pieces makes 8192 calls. substr shortens the last piece by itself.
    for (std::size_t at = 0; at < text.size(); at += piece) {
      // Emptied before each piece, so the size added to count is that of this piece alone.
      lines.clear();
      splitter.split_chunk(std::string_view(text).substr(at, piece), lines);
      count += lines.size();
    }
    // What the splitter still holds after the last piece comes out here and belongs to the count.
    count += splitter.finish_lines().size();
  }
  set_line_counters(state, count, text.size(), allocations() - before);
}

// Times fn on each raw line of a profile. Lines are split beforehand, so the bytes counted leave
// out the line ends and are fewer than those of the split benchmarks.
template <class F>
void per_line_bench(benchmark::State& state, Profile profile, F fn) {
  const auto& lines = profile_lines(profile);
  std::uint64_t bytes = 0;
  for (const auto& l : lines) bytes += l.size();
  std::uint64_t before = allocations();
  for (auto _ : state) {
    for (const auto& l : lines) benchmark::DoNotOptimize(fn(l));
  }
  set_line_counters(state, lines.size(), bytes, allocations() - before);
}

std::vector<std::vector<PendingLine>> batches_of(Profile profile) {
  const auto& lines = profile_lines(profile);
  std::vector<std::vector<PendingLine>> batches;
  // 45,000 lines become batches of 20,000, 20,000 and 5,000.
  for (std::size_t i = 0; i < lines.size(); i += BATCH_LINES) {
    auto& batch = batches.emplace_back();
    for (std::size_t j = i; j < std::min(lines.size(), i + BATCH_LINES); j++) {
      // Invalid bytes are put right here, outside the timed loops, so the serialisers get valid
      // UTF-8 and their time holds no decoding.
      batch.push_back(PendingLine{to_valid_utf8(lines[j]), LineMark::plain});
    }
  }
  return batches;
}

// Times a serialiser on whole batches. The byte rate is that of the line texts going in, not of
// the JSON coming out, so serialisers can be compared whatever their output's size.
template <class F>
void serialise_bench(benchmark::State& state, Profile profile, F serialise) {
  auto batches = batches_of(profile);
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  for (const auto& batch : batches) {
    lines += batch.size();
    for (const auto& l : batch) bytes += l.text.size();
  }
  std::uint64_t before = allocations();
  for (auto _ : state) {
    for (const auto& batch : batches) benchmark::DoNotOptimize(serialise(batch));
  }
  set_line_counters(state, lines, bytes, allocations() - before);
}

// The source output's side of the hop to the page: pending lines made into one typed batch (the
// joined text the desktop page takes), on buffers reused from batch to batch.
void typed_batch_bench(benchmark::State& state, Profile profile) {
  auto batches = batches_of(profile);
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  for (const auto& batch : batches) {
    lines += batch.size();
    for (const auto& l : batch) bytes += l.text.size();
  }
  auto pool = std::make_shared<BatchPool>(2, std::size_t(64) << 20);
  // Read after the batches and the pool are made, so only allocations of the passes themselves are
  // counted.
  std::uint64_t before = allocations();
  for (auto _ : state) {
    for (const auto& pending : batches) {
      // Each batch is gone before the next one is asked for, so the pool can hand the same buffers
      // out again.
      LinesBatch batch = pool->batch("bench");
      for (const auto& l : pending) batch.append(l.text, l.mark);
      benchmark::DoNotOptimize(batch.text().data());
    }
  }
  set_line_counters(state, lines, bytes, allocations() - before);
}

// The headless host's JSON of typed batches, as it writes it.
void hand_serialise_bench(benchmark::State& state, Profile profile) {
  std::vector<LinesBatch> typed;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  for (const auto& pending : batches_of(profile)) {
    // The typed batches are built before the clock starts; the loop below times only the turning
    // into JSON.
    auto& batch = typed.emplace_back("bench");
    for (const auto& l : pending) batch.append(l.text, l.mark);
    lines += batch.size();
    bytes += batch.text_bytes();
  }
  std::uint64_t before = allocations();
  for (auto _ : state) {
    for (const auto& batch : typed) benchmark::DoNotOptimize(lines_batch_json(batch));
  }
  set_line_counters(state, lines, bytes, allocations() - before);
}

// The general library's way to the same kind of payload, as a comparison for the hand-written one.
// Copying each text into the JSON tree is part of its cost.
std::string nlohmann_batch(std::span<const PendingLine> batch) {
  nlohmann::json texts = nlohmann::json::array();
  for (const auto& l : batch) texts.push_back(l.text);
  nlohmann::json payload = {{"id", "bench"}, {"lines", std::move(texts)}, {"marks", nullptr}};
  // Indent -1 keeps the output on one line, and the replace handler puts a substitute for invalid
  // UTF-8 where the default would throw.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Gives the piece its part of the name: 1 << 20 becomes "1MiB" and 64 << 10 becomes "64KiB".
std::string piece_name(std::size_t piece) {
  return piece >= (1u << 20) ? std::to_string(piece >> 20) + "MiB" : std::to_string(piece >> 10) + "KiB";
}

// Only registers; the texts are made when a benchmark first asks for them. The report parses these
// names, so a changed name must be changed there too.
void register_all() {
  using benchmark::RegisterBenchmark;
  for (const auto& info : profiles()) {
    std::string p(info.name);
    Profile profile = info.profile;
    RegisterBenchmark(("L0/memchr/" + p).c_str(), memchr_count, profile);
    RegisterBenchmark(("L0/crlf_scan/" + p).c_str(), crlf_scan_bench, profile);
    RegisterBenchmark(("L0/naive_split/" + p).c_str(), naive_split, profile);
    for (std::size_t piece : {std::size_t(1) << 20, std::size_t(64) << 10, std::size_t(32) << 10, std::size_t(4) << 10}) {
      // Each piece size runs twice, with the splitter's strip flag on ("/ansi") and off
      // ("/plain"), so the difference is the cost of stripping.
      for (bool strip : {true, false}) {
        RegisterBenchmark(("L1/split/" + p + "/" + piece_name(piece) + (strip ? "/ansi" : "/plain")).c_str(),
                          split_bench, profile, piece, strip);
      }
    }
    // The profile is captured by value because the lambda runs after register_all has returned.
    RegisterBenchmark(("L1/decode_line/" + p).c_str(), [profile](benchmark::State& s) {
      per_line_bench(s, profile, [](const std::string& l) { return decode_line(l, true); });
    });
    RegisterBenchmark(("L1/serialise_hand/" + p).c_str(), [profile](benchmark::State& s) {
      hand_serialise_bench(s, profile);
    });
  }
  RegisterBenchmark("L0/memcpy/P1", memcpy_bench);
  RegisterBenchmark("L0/read_1MiB/P1", read_bench);
  RegisterBenchmark("L0/first_touch/64MiB", first_touch_bench);
  RegisterBenchmark("L1/strip_ansi/P2", [](benchmark::State& s) {
    per_line_bench(s, Profile::P2, [](const std::string& l) { return strip_ansi_escapes(l); });
  });
  RegisterBenchmark("L1/contains_escape/P2", [](benchmark::State& s) {
    per_line_bench(s, Profile::P2, [](const std::string& l) { return contains_escape(l); });
  });
  for (Profile profile : {Profile::P1, Profile::P6}) {
    std::string p(profile == Profile::P1 ? "P1" : "P6");
    RegisterBenchmark(("L1/utf8/" + p).c_str(), [profile](benchmark::State& s) {
      per_line_bench(s, profile, [](const std::string& l) { return to_valid_utf8(l); });
    });
  }
  RegisterBenchmark("L1/typed_batch/P1", [](benchmark::State& s) { typed_batch_bench(s, Profile::P1); });
  RegisterBenchmark("L1/serialise_nlohmann/P1", [](benchmark::State& s) {
    serialise_bench(s, Profile::P1, [](const std::vector<PendingLine>& b) { return nlohmann_batch(b); });
  });
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; i++) {
    // --bytes and its value are taken out before the library sees the arguments. Without a value
    // after it the option is passed on like the rest.
    if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) {
      velmora::bench::profile_bytes = std::strtoull(argv[++i], nullptr, 10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  // Initialize removes the options it knows from the list and lowers count to match.
  benchmark::Initialize(&count, rest.data());
  // Must come before the run, which picks from the benchmarks registered by then.
  velmora::bench::register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
