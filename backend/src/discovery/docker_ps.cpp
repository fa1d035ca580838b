#include "discovery/docker_ps.h"

#include "base/text.h"
#include "discovery/tool_output.h"

namespace velmora {
namespace {

// Docker's own lines are short; a longer one is no container line of ours.
constexpr JsonLimits kLineLimits{64, std::size_t(1) << 20};

Json copied(const Json& object, const char* key) {
  const Json* member = find_member(object, key);
  return member != nullptr ? *member : Json(nullptr);
}

// `Names` up to its first comma; "" when it is not a text.
std::string first_name(const Json& object) {
  const Json* names = find_member(object, "Names");
  if (names == nullptr || !names->is_string()) return "";
  const auto& text = names->get_ref<const std::string&>();
  return text.substr(0, text.find(','));
}

}  // namespace

Json parse_docker_ps(std::string_view output) {
  Json containers = Json::array();
  for (const auto& line : split_output_lines(output)) {
    if (!trim_unicode_white_space(line).starts_with('{')) continue;
    auto value = parse_json(line, kLineLimits);
    if (!value || !value->is_object()) continue;
    containers.push_back({{"id", copied(*value, "ID")},
                          {"name", first_name(*value)},
                          {"image", copied(*value, "Image")},
                          {"state", copied(*value, "State")},
                          {"status", copied(*value, "Status")},
                          {"created", copied(*value, "CreatedAt")}});
  }
  return containers;
}

}  // namespace velmora
