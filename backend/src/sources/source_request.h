#pragma once
// What the page asks a source to read: the one argument of "src:start", read once where it
// enters ("src:start") and passed inward as this record. Text keys count only as non-empty text,
// boolean keys only as JSON true or false, integer keys as any JSON number; anything else takes
// the key's default, and keys not read here (the page's `label`) are ignored.
//
// Thread-safety: plain values and pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace velmora {

enum class SourceKind { file, docker, k8s, command };

struct SourceSpec {
  SourceKind kind = SourceKind::file;
  std::string host = "local";  // "local" or an SSH profile id; a pod source runs on its cluster's host
  std::string path;            // "file"
  std::string command;         // "command": the user's own shell line
  std::optional<std::string> container;  // "docker": the container; "k8s": one container of the pod
  std::optional<std::string> cluster_id;
  std::optional<std::string> pod_namespace;
  std::optional<std::string> pod;       // one pod by name
  std::optional<std::string> selector;  // pods by label selector
  std::optional<std::string> since;     // the user's own since, used while there is no resume time
  std::optional<std::int64_t> tail;        // "docker", "k8s": earlier lines shown first
  std::optional<std::int64_t> tail_lines;  // "file": earlier lines shown first
  bool follow = true;
  bool reconnect = true;
  bool strip_ansi = true;
  bool previous = false;
  bool timestamps = false;
  bool all_containers = false;
  bool prefix = false;  // every pod line starts with its pod and container

  bool operator==(const SourceSpec&) const = default;
};

// The source's id: its `id` text, or the empty id.
std::string read_source_id(const Json& spec);

// The record, or "Unsupported source kind: \"{kind}\"" when `kind` is none of "file", "docker",
// "k8s" and "command" (a missing kind reads as the empty text).
Result<SourceSpec> read_source_spec(const Json& spec);

}  // namespace velmora
