// The output of `docker ps --format {{json .}}`, as the container picker reads it (decoded as
// UTF-8 first, as every tool's output is). Properties: one summary with exactly the six keys per
// accepted line at most, and nothing but valid UTF-8 for the page.

#include "base/utf8.h"
#include "discovery/docker_ps.h"
#include "discovery/tool_output.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  std::string output = to_valid_utf8(as_text(data, size));
  Json containers = parse_docker_ps(output);
  FUZZ_CHECK(containers.is_array());
  FUZZ_CHECK(containers.size() <= split_output_lines(output).size());
  for (const auto& container : containers) {
    FUZZ_CHECK(container.is_object() && container.size() == 6);
    FUZZ_CHECK(container["name"].is_string());
  }
  FUZZ_CHECK(dumps_strictly(containers));
  return 0;
}
