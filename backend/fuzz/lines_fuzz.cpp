// Line splitting, decoding and escape stripping, fed in pieces as a source's reader feeds them.
// Control bytes: strip or keep escapes, the carry limit, and the seed of the piece sizes.
// Properties:
// - the lines are those of a plain line-end scan over the whole stream, whatever the pieces,
//   as long as no line is longer than the carry limit (a forced cut depends on the pieces);
// - every line is valid UTF-8, and valid UTF-8 passes through unchanged;
// - the escape stripper removes exactly the matches of its regular expression.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "fuzz_input.h"
#include "lines/ansi_escape.h"
#include "lines/decode_line.h"
#include "lines/line_splitter.h"

namespace velmora::fuzz {
namespace {

// std::regex recurses per character; past a few KiB of an operating-system command it would
// overflow the stack under the sanitizers.
constexpr std::size_t kRegexCheckBytes = 4096;

// The raw lines of the whole stream: ended by LF, CR LF or a lone CR; a CR that ends the stream
// ends the line before it, and an empty rest is no line.
std::vector<std::string_view> scan_lines(std::string_view stream) {
  if (!stream.empty() && stream.back() == '\r') stream.remove_suffix(1);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] != '\n' && stream[i] != '\r') continue;
    lines.push_back(stream.substr(start, i - start));
    if (stream[i] == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < stream.size()) lines.push_back(stream.substr(start));
  return lines;
}

std::vector<std::string> split_whole(std::string_view stream, bool strip) {
  LineSplitter splitter(strip);
  std::vector<std::string> lines = splitter.split_chunk(stream);
  for (auto& line : splitter.finish_lines()) lines.push_back(std::move(line));
  return lines;
}

// Pieces of 1 to 2 * limit + 2 bytes.
std::vector<std::string> split_in_pieces(std::string_view stream, bool strip, std::size_t limit,
                                         std::uint32_t seed) {
  LineSplitter splitter(strip, limit);
  std::vector<std::string> lines;
  while (!stream.empty()) {
    seed = seed * 1103515245u + 12345u;
    std::size_t size = std::min<std::size_t>(stream.size(), 1 + (seed >> 16) % (2 * limit + 2));
    splitter.split_chunk(stream.substr(0, size), lines);
    stream.remove_prefix(size);
  }
  for (auto& line : splitter.finish_lines()) lines.push_back(std::move(line));
  return lines;
}

void check_escape_stripper(const std::string& text) {
  static const std::regex kPattern(std::string(kAnsiEscapePattern), std::regex::ECMAScript);
  bool escape = text.find('\x1b') != std::string::npos;
  FUZZ_CHECK(contains_escape(text) == escape);
  // Without an ESC nothing can match; the regular expression is the slow half of the target.
  if (!escape || text.size() > kRegexCheckBytes) return;
  FUZZ_CHECK(strip_ansi_escapes(text) == std::regex_replace(text, kPattern, ""));
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput input(data, size);
  const std::uint8_t mode = input.byte();
  const bool strip = (mode & 1) != 0;
  // At least 4 bytes: a forced cut backs off up to 3 bytes to end on a whole character.
  const std::size_t limit = 4 + (mode >> 1);
  std::uint32_t seed = input.byte() | (std::uint32_t(input.byte()) << 8);
  std::string_view stream = input.rest();

  std::vector<std::string> expected;
  std::size_t longest = 0;
  for (auto raw : scan_lines(stream)) {
    std::string text = to_valid_utf8(raw);
    FUZZ_CHECK(is_valid_utf8(text));
    if (is_valid_utf8(raw)) FUZZ_CHECK(text == raw);
    check_escape_stripper(text);
    expected.push_back(decode_line(raw, strip));
    longest = std::max(longest, raw.size());
  }

  std::vector<std::string> whole = split_whole(stream, strip);
  FUZZ_CHECK(whole == expected);

  std::vector<std::string> pieces = split_in_pieces(stream, strip, limit, seed);
  for (const auto& line : pieces) FUZZ_CHECK(is_valid_utf8(line));
  if (longest <= limit) FUZZ_CHECK(pieces == expected);
  return 0;
}
