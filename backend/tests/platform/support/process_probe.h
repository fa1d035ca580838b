#pragma once
// Checks on processes a test started, by pid.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

}  // namespace velmora::testing
