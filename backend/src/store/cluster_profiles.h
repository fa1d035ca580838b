#pragma once
// A cluster profile as the cluster code reads it: one entry of the settings list "clusters",
// read once where it leaves the settings and passed inward as this record. Text keys count only
// as non-empty text; every other value reads as absent.
//
// Thread-safety: plain values and pure functions, any thread; `get_cluster` needs the settings
// lock held by its caller.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "store/settings_store.h"

namespace velmora {

// The tool, from `cli`: "kubectl" exactly, else oc.
enum class ClusterTool { oc, kubectl };

// How the tool logs in, from the text of `authMode` compared whole and exactly.
enum class ClusterAuth {
  current,  // also when `authMode` is absent, not text or "": the tool's own login or context
  token,    // the program keeps the token
  other,    // any other text ("context", "Current"): no stored token is attached to it
};

struct ClusterProfile {
  ClusterTool tool = ClusterTool::oc;
  ClusterAuth auth = ClusterAuth::current;
  std::string host = "local";  // `via`: "local" or an SSH profile id
  std::optional<std::string> kubeconfig;
  std::optional<std::string> context;
  std::optional<std::string> server;
  bool insecure = false;  // only a JSON true counts
  // Never read from the settings entry: only `get_cluster` attaches the stored one, in token mode.
  std::optional<std::string> token;
  // The program that runs the tool: the tool's name until the tool paths resolve it.
  std::string program = "oc";

  bool operator==(const ClusterProfile&) const = default;
};

// "oc" or "kubectl".
std::string tool_name(ClusterTool tool);

// Never fails: a missing member or one of the wrong type takes its default.
ClusterProfile read_cluster_profile(const Json& profile);

// The cluster profile with this id, or nothing. In token mode the stored token is attached in
// memory, for the command builder only.
std::optional<ClusterProfile> get_cluster(const SettingsStore& store, std::string_view id);

}  // namespace velmora
