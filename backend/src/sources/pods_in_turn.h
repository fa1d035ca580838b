#pragma once
// The attempt of a pod source by label selector that reads its pods once (it does not follow,
// or it reads their previous containers) when one `logs -l …` command cannot do it: kubectl
// 1.20 refuses the whole selection when a pod has several containers and the source names none.
// Each selected pod's log is read in turn from its default container, with the pod prefix.
//
// Thread-safety: one task of the runtime.

#include "base/runtime.h"
#include "sources/attempt_outcome.h"
#include "sources/pod_process.h"

namespace velmora {

// Ends stopped; finished with code 1 and the listing's error text when the pods cannot be
// listed; else finished with the first failing pod's message and code, or code 0 when every
// pod's log was read.
Task<AttemptOutcome> read_pods_in_turn(SelectedPodsRequest request);

}  // namespace velmora
