#include "sources/source_request.h"

#include "base/json_fields.h"

namespace velmora {
namespace {

std::optional<SourceKind> kind_of(const std::string& text) {
  if (text == "file") return SourceKind::file;
  if (text == "docker") return SourceKind::docker;
  if (text == "k8s") return SourceKind::k8s;
  if (text == "command") return SourceKind::command;
  return std::nullopt;
}

bool read_flag(const Json& spec, std::string_view key, bool fallback) {
  if (!spec.is_object()) return fallback;
  auto member = spec.find(key);
  if (member == spec.end() || !member->is_boolean()) return fallback;
  return member->get<bool>();
}

}  // namespace

std::string read_source_id(const Json& spec) { return get_str_field(spec, "id").value_or(""); }

Result<SourceSpec> read_source_spec(const Json& spec) {
  std::string kind_text = get_str_field(spec, "kind").value_or("");
  auto kind = kind_of(kind_text);
  if (!kind) return Error("Unsupported source kind: \"" + kind_text + "\"");
  SourceSpec read;
  read.kind = *kind;
  read.host = get_str_field(spec, "host").value_or("local");
  read.path = get_str_field(spec, "path").value_or("");
  read.command = get_str_field(spec, "command").value_or("");
  read.container = get_str_field(spec, "container");
  read.cluster_id = get_str_field(spec, "clusterId");
  read.pod_namespace = get_str_field(spec, "namespace");
  read.pod = get_str_field(spec, "pod");
  read.selector = get_str_field(spec, "selector");
  read.since = get_str_field(spec, "since");
  read.tail = read_int_option(spec, "tail");
  read.tail_lines = read_int_option(spec, "tailLines");
  read.follow = read_flag(spec, "follow", true);
  read.reconnect = read_flag(spec, "reconnect", true);
  read.strip_ansi = read_flag(spec, "stripAnsi", true);
  read.previous = read_flag(spec, "previous", false);
  read.timestamps = read_flag(spec, "timestamps", false);
  read.all_containers = read_flag(spec, "allContainers", false);
  read.prefix = read_flag(spec, "prefix", false);
  return read;
}

}  // namespace velmora
