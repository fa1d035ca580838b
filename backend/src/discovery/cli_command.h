#pragma once
// Running one external command-line tool (docker, oc, kubectl) and turning its failure into one
// readable message, with the advice of cluster hints: on this PC directly under a deadline, or
// on an SSH host as one quoted shell line (the profile's command prefix in front) under the SSH
// layer's command deadline.
//
// Thread-safety: any number of runs at once; a run belongs to the task that awaits it, and a
// run dropped by its caller ends the tool's whole process group.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/command_prefix.h"
#include "ssh/ssh_context.h"

namespace velmora {

struct CliLimits {
  std::chrono::milliseconds deadline{30000};  // from the start, covering the reads and the exit
  std::size_t max_output = std::size_t(64) << 20;  // over both outputs
  std::chrono::milliseconds grace{2000};
};

// `argv[0]` is the program. Host "local" or "" runs on this PC; any other text names an SSH
// profile. Success: the standard output as text, untrimmed. Failure: one message; on an SSH host
// `limits` do not apply, and a signal death or a missing exit status fails too. Texts that
// repeat the command show token values masked.
Task<Result<std::string>> run_cli_command(std::shared_ptr<SshContext> ssh, std::string host,
                                          std::vector<std::string> argv, CommandPrefix prefix, CliLimits limits = {});

}  // namespace velmora
