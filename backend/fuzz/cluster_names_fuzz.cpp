// The name listings of the pickers: kubeconfig contexts (one per line) and namespaces or
// projects (a jsonpath list parted by white space), decoded as UTF-8 first as every tool's
// output is. Properties: no name is empty or has white space at either end; a namespace name
// holds no white space at all; both listings are valid UTF-8 for the page.

#include <algorithm>

#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "discovery/tool_output.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  std::string output = to_valid_utf8(as_text(data, size));

  auto contexts = keep_nonempty_trimmed_lines(output);
  for (const auto& context : contexts) {
    FUZZ_CHECK(!context.empty() && trim_unicode_white_space(context) == context);
    FUZZ_CHECK(context.find('\n') == std::string::npos);
  }
  FUZZ_CHECK(dumps_strictly(Json(contexts)));

  auto names = split_at_unicode_white_space(output);
  for (const auto& name : names) {
    auto again = split_at_unicode_white_space(name);
    FUZZ_CHECK(again.size() == 1 && again[0] == name && trim_unicode_white_space(name) == name);
  }
  std::stable_sort(names.begin(), names.end());
  FUZZ_CHECK(dumps_strictly(Json(names)));
  return 0;
}
