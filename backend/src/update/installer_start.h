#pragma once
// Starting the saved installer so that it outlives this program: its own session (no terminal,
// no signals of ours), default signal handling, an empty signal mask, and no descriptor of ours
// above standard error (window-system connections and sockets stay ours).
//
// Thread-safety: any thread.

#include <string>

#include "base/error.h"

namespace velmora {

// Starts `path` with no arguments, our environment, working folder and standard handles, and
// does not wait for it. "Couldn't start <path>: <system text>" when it cannot be run.
Status start_installer(const std::string& path);

}  // namespace velmora
