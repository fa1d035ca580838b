#pragma once
// The attempt of a source that runs a program on this PC: a command through /bin/sh, or the
// Docker and pod log commands. Both outputs become lines; the error output's tail becomes the
// end message. Stopping ends the program's whole process group.
//
// Thread-safety: one task of the runtime (with its two pipe readers).

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "lines/source_output.h"
#include "sources/attempt_outcome.h"
#include "sources/resume_point.h"
#include "sources/source_stop.h"

namespace velmora {

struct LocalProcessRequest {
  std::vector<std::string> argv;
  std::string program_name;  // shown when the program cannot be found
  bool strip_ansi = true;
  bool quiet = false;        // pod streams: no "connecting", no "streaming"
  // Docker and pod logs: the tool's error output is its own messages, not the log, so it does
  // not make the source "streaming" ("No such container" is no stream).
  bool error_output_streams = true;
  std::shared_ptr<ResumePoint> resume_point;  // Docker and pod logs of a source that reconnects; pod logs
};

struct ProcessTimings {
  std::chrono::milliseconds promote{1500};
  std::chrono::milliseconds grace{2000};
  std::chrono::milliseconds back_pressure_step{20};
};

// "\"<program>\" not found — install it or set its path in Settings → Local tools."
std::string program_not_found_text(const std::string& program);

Task<AttemptOutcome> run_local_process(LocalProcessRequest request, std::shared_ptr<SourceOutput> output,
                                       StopReceiver stop, ProcessTimings timings = {});

}  // namespace velmora
