#pragma once
// Reading the text that command-line tools print: lines and the words of listings.
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The lines of `output`, cut at each LF with a CR right before it dropped; a last line without
// an LF counts when it is not empty. A CR anywhere else stays in its line.
std::vector<std::string> split_output_lines(std::string_view output);

// Every line with Unicode white space trimmed at both ends, empty ones left out, in order.
std::vector<std::string> keep_nonempty_trimmed_lines(std::string_view output);

}  // namespace velmora
