#pragma once
// What every fuzz target shares: a reader of the control bytes that choose how an input is fed
// in, and the check of a property beyond "no crash". A broken property aborts with its text,
// which libFuzzer and the corpus replay both report as a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::velmora::fuzz::property_broken(#condition, __FILE__, __LINE__))

namespace velmora::fuzz {

[[noreturn]] inline void property_broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

// The input as control bytes taken from its front and the bytes left.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, or 0 once the input is used up.
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The bytes of an input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Whether `value` serialises without replacing anything: every text in it is valid UTF-8.
template <class JsonValue>
bool dumps_strictly(const JsonValue& value) {
  try {
    (void)value.dump();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A private folder for the files of one run of a target, removed at exit. On a memory file
// system where there is one: the settings' saves fsync every file they write.
inline const std::string& scratch_folder() {
  static const std::string kPath = [] {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "velmora-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) property_broken("a scratch folder can be made", __FILE__, __LINE__);
    return pattern;
  }();
  static const bool kRemovedAtExit = [] {
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(scratch_folder(), error);
    });
    return true;
  }();
  (void)kRemovedAtExit;
  return kPath;
}

// Empties the scratch folder between inputs.
inline void clear_scratch_folder() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_folder(), error)) {
    std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace velmora::fuzz
