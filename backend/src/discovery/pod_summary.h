#pragma once
// The pod list that `get pods -o json` prints, as the `PodSummary` objects of "discover:pods".
//
// Thread-safety: pure functions, any thread.

#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace velmora {

// {name, phase, ready "R/N", restarts, containers, labels, created} per element of `items`, in
// order. Never fails: missing parts give null, 0 and empty lists; restart counts that are not
// JSON integers count 0, and their sum saturates instead of overflowing.
Json summarize_pods(const Json& items);

// The summaries of a pod list; "Unexpected output from oc: …" when the output is not one JSON
// value. A value without an `items` list is an empty list.
Result<Json> summarize_pod_list(std::string_view output);

}  // namespace velmora
