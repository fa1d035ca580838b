/*
 * Walks a shrinking view over captured text and copies each line out, so the results outlive the
 * input; the trimmed listing is built on top of that split.
 */
#include "discovery/tool_output.h"

#include "base/text.h"

namespace velmora {

std::vector<std::string> split_output_lines(std::string_view output) {
  std::vector<std::string> lines;
  while (!output.empty()) {
    auto end = output.find('\n');
    if (end == std::string_view::npos) {
      lines.emplace_back(output);
      break;
    }
    std::string_view line = output.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // Skipping the LF means "a\r\n\nb\n" gives "a", "" and "b", with no fourth line.
    output.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> keep_nonempty_trimmed_lines(std::string_view output) {
  std::vector<std::string> kept;
  for (const auto& line : split_output_lines(output)) {
    auto trimmed = trim_unicode_white_space(line);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  return kept;
}

}  // namespace velmora
