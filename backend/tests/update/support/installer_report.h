#pragma once
// Test support: what the recording test installer (tests/fixtures/update) wrote into $MARKER.

#include <string>
#include <sys/types.h>
#include <vector>

namespace velmora::testing {

struct InstallerReport {
  pid_t sid = -1;
  // The installer shell's descriptors above standard error, as "<fd> -> <target>".
  std::vector<std::string> extra_descriptors;
};

// Waits (bounded) until `marker` names `installer_name` (the shell's own descriptor on the
// script, which ls writes with the rest in one piece), then reads it.
InstallerReport wait_for_installer_report(const std::string& marker, const std::string& installer_name);

}  // namespace velmora::testing
