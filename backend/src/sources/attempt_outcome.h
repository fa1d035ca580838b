#pragma once
// How one attempt of a source ended.

#include <cstdint>
#include <string>

#include "base/error.h"

namespace velmora {

struct AttemptOutcome {
  enum class Kind { stopped, failed, finished };

  Kind kind = Kind::stopped;
  std::string message;    // failed: the error's outermost message; finished: the attempt's text
  std::int64_t code = 0;  // finished: 0 for success, else the exit code; failed: 1

  static AttemptOutcome stopped() { return {}; }
  static AttemptOutcome failed(const Error& error) { return {Kind::failed, error.chain().front(), 1}; }
  static AttemptOutcome finished(std::string message, std::int64_t code) {
    return {Kind::finished, std::move(message), code};
  }
};

}  // namespace velmora
