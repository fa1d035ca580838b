// A page that stops reading must not let a fast source fill memory: through the real
// velmora-headless, whose standard output is left unread while a command floods it.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/support/temp_files.h"
#include "tools/support/headless_process.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

std::uint64_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string word; status >> word;) {
    if (word == "VmRSS:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

Json call(int id, const std::string& channel, Json args) {
  return Json{{"id", id}, {"cmd", "call"}, {"args", {{"ch", channel}, {"args", std::move(args)}}}};
}

auto answer_to(int id) {
  return [id](const Json& line) { return line.value("id", Json()) == id; };
}

// Measured as growth over the host's own idle size: the sanitizer build alone takes about 180 MB
// before any source runs (shadow memory and allocator reserves), the plain build a few.
TEST(SlowReader, LongLinesFromAFastCommandStayUnderTheMemoryCapWhileNothingIsRead) {
  TempDir home;
  // The sanitizer keeps freed memory in quarantine (256 MB by default), which is not the
  // program's; a small one lets the resident size show what the program holds.
  HeadlessProcess host({{"HOME", home.path()},
                        {"XDG_CONFIG_HOME", home.file("config")},
                        {"XDG_CACHE_HOME", home.file("cache")},
                        {"ASAN_OPTIONS", "quarantine_size_mb=8:detect_leaks=0"}});
  host.send(call(0, "src:stop", Json::array({"none"})));
  ASSERT_TRUE(host.wait_for(answer_to(0)).is_object());
  std::uint64_t idle_kib = resident_kib(host.pid());
  Json spec = {{"id", "flood"}, {"kind", "command"}, {"command", "yes \"$(head -c 8000 /dev/zero | tr '\\0' x)\""}};
  host.send(call(1, "src:start", Json::array({spec})));
  ASSERT_TRUE(host.wait_for(answer_to(1)).is_object());
  std::this_thread::sleep_for(8s);  // nothing read meanwhile
  std::uint64_t kib = resident_kib(host.pid());
  ASSERT_GT(kib, idle_kib);
  EXPECT_LT(kib - idle_kib, 300u * 1024) << "grew by " << (kib - idle_kib) / 1024 << " MB";
  host.send(call(2, "src:stop", Json::array({"flood"})));
  EXPECT_TRUE(host.wait_for(answer_to(2), 60s).is_object());
}

}  // namespace
}  // namespace velmora::testing
