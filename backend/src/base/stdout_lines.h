#pragma once
// Standard output is shared by threads that write whole lines (development lines, the headless
// host's protocol lines). Every line goes out in one piece under one process-wide lock, so two
// lines never mix.

#include <string_view>

namespace velmora {

// Writes `line` and a line feed to standard output as one unit.
void write_stdout_line(std::string_view line);

}  // namespace velmora
