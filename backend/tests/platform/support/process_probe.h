#pragma once
// Checks on processes a test started, by pid.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// Whether the process is gone within about two seconds. A zombie counts as gone: an orphaned
// grandchild waits for the machine's init to reap it.
inline bool process_gone(int pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    auto close_paren = fields.rfind(')');
    if (!stat || (close_paren != std::string::npos && fields.substr(close_paren + 2, 1) == "Z")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The contents of a file under /proc, as far as it could be read: empty when the process went
// away before or while it was read (a stream would throw "No such process" then).
inline std::string read_proc_file(const std::filesystem::path& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// Calls `visit(pid, folder)` for every process of this machine. Processes come and go while the
// folder is read: one that has gone is skipped, and a listing that fails ends the walk early
// rather than throwing.
template <class F>
void for_each_process(F visit) {
  std::error_code error;
  std::filesystem::directory_iterator it("/proc", error), end;
  for (; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    visit(std::stoi(name), it->path());
  }
}

// The pids of this machine's processes whose argument list contains `needle` (a test's own
// temporary path): for checking that nothing started on a loopback host outlived its use.
inline std::vector<int> processes_naming(const std::string& needle) {
  std::vector<int> found;
  for_each_process([&](int pid, const std::filesystem::path& folder) {
    if (read_proc_file(folder / "cmdline").find(needle) != std::string::npos) found.push_back(pid);
  });
  return found;
}

// The pids of the processes whose parent is `parent`.
inline std::vector<int> child_processes(int parent) {
  std::vector<int> found;
  for_each_process([&](int pid, const std::filesystem::path& folder) {
    std::string fields = read_proc_file(folder / "stat");
    auto close_paren = fields.rfind(')');
    if (close_paren == std::string::npos) return;
    std::istringstream rest(fields.substr(close_paren + 2));
    std::string state;
    int ppid = 0;
    if (rest >> state >> ppid && ppid == parent) found.push_back(pid);
  });
  return found;
}

// Every process under `pid`, deepest first.
inline std::vector<int> descendant_processes(int pid) {
  std::vector<int> found;
  for (int child : child_processes(pid)) {
    auto below = descendant_processes(child);
    found.insert(found.end(), below.begin(), below.end());
    found.push_back(child);
  }
  return found;
}

}  // namespace velmora::testing
