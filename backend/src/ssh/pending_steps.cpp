#include "ssh/pending_steps.h"

#include <utility>

namespace velmora {

void PendingSteps::add(Step step) {
  if (!step()) steps_.push_back(std::move(step));
}

void PendingSteps::run_round() {
  // A step may add further steps; those run at the next round.
  auto round = std::exchange(steps_, {});
  for (auto& step : round) {
    if (!step()) steps_.push_back(std::move(step));
  }
}

}  // namespace velmora
