#pragma once
// Checks on processes a test started, by pid.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The pids of this machine's processes whose argument list contains `needle` (a test's own
// temporary path): for checking that nothing started on a loopback host outlived its use.
inline std::vector<int> processes_naming(const std::string& needle) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(needle) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace velmora::testing
