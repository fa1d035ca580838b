/*
 * Polls the marker file until the installer's name appears in it, then picks the session id and
 * the open descriptors out of its lines.
 */
#include "update/support/installer_report.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "update/support/release_server.h"

namespace velmora::testing {

InstallerReport wait_for_installer_report(const std::string& marker, const std::string& installer_name) {
  std::string text;
  // Up to 1000 tries 10 ms apart, about 10 seconds. After that, whatever was last read is parsed,
  // and a missing sid stays -1.
  for (int tries = 0; tries < 1000; ++tries) {
    text = read_file(marker);
    if (text.find(installer_name) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  InstallerReport report;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("sid ", 0) == 0) report.sid = std::stoi(line.substr(4));
    auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // In "... 00:00 10 -> /tmp/x" the last space before the arrow precedes "10", so the entry is
    // "10 -> /tmp/x", and stoi stops after the 10.
    std::string entry = line.substr(line.rfind(' ', arrow - 1) + 1);
    if (std::stoi(entry) > 2) report.extra_descriptors.push_back(entry);
  }
  return report;
}

}  // namespace velmora::testing
