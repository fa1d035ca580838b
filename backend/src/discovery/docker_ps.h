#pragma once
// The container list that `docker ps --format {{json .}}` prints, one JSON object per line, as
// the `ContainerSummary` objects of "discover:docker".
//
// Thread-safety: pure function, any thread.

#include <string_view>

#include "base/json.h"

namespace velmora {

// {id, name, image, state, status, created} per accepted line, in output order. A line counts
// when its first character after white space is "{" and the whole line is one JSON value;
// other lines are skipped. Never fails.
Json parse_docker_ps(std::string_view output);

}  // namespace velmora
