#pragma once
// Splitting a byte stream that arrives in pieces into decoded lines. Line ends are LF, CR LF and
// a lone CR; a line that grows beyond the carry limit without an end is cut by force.
//
// Thread-safety: one splitter per byte stream, used by the one task that reads it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class LineSplitter {
 public:
  static constexpr std::size_t kDefaultCarryLimit = 1048576;

  explicit LineSplitter(bool strip_ansi, std::size_t carry_limit = kDefaultCarryLimit)
      : strip_ansi_(strip_ansi), carry_limit_(carry_limit) {}

  // Appends the lines this piece completes to `lines`, in order.
  void split_chunk(std::string_view piece, std::vector<std::string>& lines);
  std::vector<std::string> split_chunk(std::string_view piece);

  // The last, unterminated line (zero or one), for a stream that ended normally.
  std::vector<std::string> finish_lines();

  bool strip_ansi() const { return strip_ansi_; }

 private:
  void emit(std::string_view bytes, std::vector<std::string>& lines) const;
  void force_cut(std::vector<std::string>& lines);

  bool strip_ansi_;
  std::size_t carry_limit_;
  // The start of the next line. It never holds a line end, except a CR as its last byte that
  // waits for a possible LF, so every byte is scanned once however small the pieces are.
  std::string carry_;
  // A forced cut ended its line at a CR: an LF right after it belongs to that line end.
  bool skip_lf_ = false;
};

}  // namespace velmora
