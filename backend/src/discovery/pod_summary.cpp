/*
 * Reduces a pod list to the few fields of a summary. The output is parsed within limits, its items
 * are walked once, and each pod is read through helpers that return references into the parsed
 * tree or to a shared constant, so an absent part needs no branch of its own.
 */
#include "discovery/pod_summary.h"

#include <cstdint>
#include <limits>

#include "base/json_fields.h"

namespace velmora {
namespace {

// A pod list is the cluster's whole namespace; nesting is shallow.
constexpr JsonLimits kPodListLimits{256, std::size_t(64) << 20};

// The result refers into value or to the static null, so value must outlive it.
const Json& member_or_null(const Json& value, const char* key) {
  static const Json null_value;
  const Json* member = find_member(value, key);
  return member != nullptr ? *member : null_value;
}

const Json& path(const Json& value, const char* outer, const char* inner) {
  return member_or_null(member_or_null(value, outer), inner);
}

const Json& list_at(const Json& value, const char* outer, const char* inner) {
  static const Json kEmpty = Json::array();
  const Json& list = path(value, outer, inner);
  return list.is_array() ? list : kEmpty;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both signs agree, so the sign of b tells which end was passed: the
  // maximum plus 1 stays the maximum.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

Json summarize_pod(const Json& pod) {
  const Json& statuses = list_at(pod, "status", "containerStatuses");
  const Json& containers = list_at(pod, "spec", "containers");
  std::uint64_t ready = 0;
  std::int64_t restarts = 0;
  for (const auto& status : statuses) {
    const Json& flag = member_or_null(status, "ready");
    if (flag.is_boolean() && flag.get<bool>()) ++ready;
    restarts = saturating_add(restarts, json_int64(member_or_null(status, "restartCount")).value_or(0));
  }
  Json names = Json::array();
  // A container without a name adds a null, so the list keeps one entry per container.
  for (const auto& container : containers) names.push_back(member_or_null(container, "name"));
  // The first number counts statuses but the second counts the spec's containers, so a pod with
  // two containers and no statuses yet shows 0/2.
  return {{"name", path(pod, "metadata", "name")},
          {"phase", path(pod, "status", "phase")},
          {"ready", std::to_string(ready) + "/" + std::to_string(containers.size())},
          {"restarts", restarts},
          {"containers", std::move(names)},
          {"labels", path(pod, "metadata", "labels")},
          {"created", path(pod, "metadata", "creationTimestamp")}};
}

}  // namespace

Json summarize_pods(const Json& items) {
  Json summaries = Json::array();
  if (!items.is_array()) return summaries;
  for (const auto& pod : items) summaries.push_back(summarize_pod(pod));
  return summaries;
}

Result<Json> summarize_pod_list(std::string_view output) {
  auto list = parse_json(output, kPodListLimits);
  if (!list) return Error("Unexpected output from oc: " + list.error().text());
  return summarize_pods(member_or_null(*list, "items"));
}

}  // namespace velmora
