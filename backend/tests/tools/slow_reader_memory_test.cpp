// A page that stops reading must not let a fast source fill memory: through the real
// velmora-headless, whose standard output is left unread while a command floods it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <thread>

#include "base/support/temp_files.h"
#include "tools/support/headless_process.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// The number after `key` in /proc/<pid>/<file> ("VmRSS:" in status, "wchar:" in io), or 0.
std::uint64_t proc_number(pid_t pid, const char* file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string word; in >> word;) {
    if (word == key) {
      std::uint64_t value = 0;
      in >> value;
      return value;
    }
  }
  return 0;
}

std::uint64_t resident_kib(pid_t pid) { return proc_number(pid, "status", "VmRSS:"); }

// "pid (comm) state ppid ...": the command name and the parent of a process, when it still runs.
bool read_stat(pid_t pid, std::string& comm, pid_t& parent) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) return false;
  comm = text.substr(open + 1, close - open - 1);
  parent = std::atoi(text.c_str() + close + 4);
  return true;
}

// A process named `comm` somewhere below `root`, or -1.
pid_t descendant_named(pid_t root, const std::string& comm) {
  std::map<pid_t, std::pair<std::string, pid_t>> table;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      pid_t pid = std::atoi(entry->d_name);
      std::string name;
      pid_t parent = 0;
      if (pid > 0 && read_stat(pid, name, parent)) table[pid] = {name, parent};
    }
    ::closedir(proc);
  }
  for (const auto& [pid, row] : table) {
    if (row.first != comm) continue;
    for (pid_t up = row.second; up > 1 && table.count(up); up = table[up].second) {
      if (up == root) return pid;
    }
  }
  return -1;
}

// The bytes a process has written so far, and whether it now sleeps in a write to a full pipe.
std::uint64_t written_bytes(pid_t pid) { return proc_number(pid, "io", "wchar:"); }
bool blocked_on_pipe(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  // "pipe_write", or "anon_pipe_write" on newer kernels.
  return std::getline(wchan, where) && where.find("pipe_write") != std::string::npos;
}

// Waits until `writer` is held: it sleeps on its full pipe and writes nothing for `still`
// consecutive looks `step` apart. A reader that keeps taking its output never holds it that
// long; the bound only ends the wait when nothing ever pushes back.
bool held_back(pid_t writer, int still, std::chrono::milliseconds step, std::chrono::seconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  std::uint64_t last = written_bytes(writer);
  for (int quiet = 0; quiet < still;) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
    std::uint64_t now = written_bytes(writer);
    quiet = now == last && blocked_on_pipe(writer) ? quiet + 1 : 0;
    last = now;
  }
  return true;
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
  pid_t writer = -1;
  for (auto until = std::chrono::steady_clock::now() + 60s; writer < 0 && std::chrono::steady_clock::now() < until;) {
    writer = descendant_named(host.pid(), "yes");
    if (writer < 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(writer, 0) << "the flood never started";
  // Nothing is read meanwhile: the host must push back until the command cannot write.
  ASSERT_TRUE(held_back(writer, 20, 50ms, 300s)) << "the host kept taking the flood: " << written_bytes(writer) / 1048576 << " MB";
  std::uint64_t kib = resident_kib(host.pid());
  ASSERT_GT(kib, idle_kib);
  EXPECT_LT(kib - idle_kib, 300u * 1024) << "grew by " << (kib - idle_kib) / 1024 << " MB";
  host.send(call(2, "src:stop", Json::array({"flood"})));
  EXPECT_TRUE(host.wait_for(answer_to(2), 60s).is_object());
}

}  // namespace
}  // namespace velmora::testing
