/*
 * Reads the page's JSON once into a typed record, so later code needs no key names or defaults. An
 * unknown kind is the one thing that makes the reading fail; a missing path or command passes on
 * as empty text, and no key is checked against the kind.
 */
#include "sources/source_request.h"

#include "base/json_fields.h"

namespace velmora {
namespace {

// Matches exactly, so "Docker" is refused.
std::optional<SourceKind> kind_of(const std::string& text) {
  if (text == "file") return SourceKind::file;
  if (text == "docker") return SourceKind::docker;
  if (text == "k8s") return SourceKind::k8s;
  if (text == "command") return SourceKind::command;
  return std::nullopt;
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
  // Stays empty when absent, so a requested 0 remains distinct from no request.
  read.tail = read_int_option(spec, "tail");
  read.tail_lines = read_int_option(spec, "tailLines");
  // The default also covers a wrong type: `"follow": "false"` is text, not a boolean, and reads as
  // true.
  read.follow = read_bool_option(spec, "follow").value_or(true);
  read.reconnect = read_bool_option(spec, "reconnect").value_or(true);
  read.strip_ansi = read_bool_option(spec, "stripAnsi").value_or(true);
  read.previous = read_bool_option(spec, "previous").value_or(false);
  read.timestamps = read_bool_option(spec, "timestamps").value_or(false);
  read.all_containers = read_bool_option(spec, "allContainers").value_or(false);
  read.prefix = read_bool_option(spec, "prefix").value_or(false);
  return read;
}

}  // namespace velmora
