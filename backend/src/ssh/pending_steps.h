#pragma once
// The requests of a connection that wait for the server. A non-blocking libssh call answers
// SSH_AGAIN until the packets it needs have come, so each such step is tried again after every
// poll until it has replied.
//
// Thread-safety: connection thread only.

#include <deque>
#include <functional>

namespace velmora {

class PendingSteps {
 public:
  // True once the step has replied; it is then not tried again.
  using Step = std::function<bool()>;

  // Tries `step` at once, and at every round after until it has replied.
  void add(Step step);
  // Tries every waiting step once.
  void run_round();
  bool empty() const { return steps_.empty(); }
  // Drops the waiting steps, and with them their replies.
  void clear() { steps_.clear(); }

 private:
  std::deque<Step> steps_;
};

}  // namespace velmora
