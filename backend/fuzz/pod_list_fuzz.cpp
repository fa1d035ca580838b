// The output of `get pods -o json`, as the pod picker reads it (decoded as UTF-8 first).
// Properties: the failure names the tool; each summary has its seven keys, a "ready" text
// "R/N" and an integer restart count; nothing but valid UTF-8 for the page.

#include "base/utf8.h"
#include "discovery/pod_summary.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  std::string output = to_valid_utf8(as_text(data, size));
  auto pods = summarize_pod_list(output);
  if (!pods) {
    FUZZ_CHECK(pods.error().text().starts_with("Unexpected output from oc: "));
    return 0;
  }
  FUZZ_CHECK(pods->is_array());
  for (const auto& pod : *pods) {
    FUZZ_CHECK(pod.is_object() && pod.size() == 7);
    FUZZ_CHECK(pod["ready"].is_string() && pod["ready"].get<std::string>().find('/') != std::string::npos);
    FUZZ_CHECK(pod["restarts"].is_number_integer() && pod["containers"].is_array());
  }
  FUZZ_CHECK(dumps_strictly(*pods));
  return 0;
}
