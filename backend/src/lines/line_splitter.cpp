#include "lines/line_splitter.h"

#include <cstring>

#include "lines/decode_line.h"

namespace velmora {
namespace {

// Position of the first CR or LF at or after `from`, or npos. Two byte searches beat one loop
// that tests both bytes, and the CR search never runs past the LF.
std::size_t find_line_end(std::string_view text, std::size_t from) {
  const char* base = text.data();
  const void* lf = std::memchr(base + from, '\n', text.size() - from);
  std::size_t limit = lf ? std::size_t(static_cast<const char*>(lf) - base) : text.size();
  const void* cr = std::memchr(base + from, '\r', limit - from);
  if (cr) return std::size_t(static_cast<const char*>(cr) - base);
  return lf ? limit : std::string_view::npos;
}

}  // namespace

void LineSplitter::emit(std::string_view bytes, std::vector<std::string>& lines) const {
  lines.push_back(decode_line(bytes, strip_ansi_));
}

void LineSplitter::split_chunk(std::string_view piece, std::vector<std::string>& lines) {
  std::size_t pos = 0;
  if (skip_lf_ && !piece.empty()) {
    skip_lf_ = false;
    if (piece[0] == '\n') pos = 1;
  }
  // A CR left at the end of the carry ends its line now that the next byte is known.
  if (!carry_.empty() && carry_.back() == '\r' && pos < piece.size()) {
    carry_.pop_back();
    emit(carry_, lines);
    carry_.clear();
    if (piece[pos] == '\n') ++pos;
  }
  while (pos < piece.size()) {
    std::size_t end = find_line_end(piece, pos);
    if (end == std::string_view::npos) {
      carry_.append(piece.substr(pos));
      break;
    }
    if (piece[end] == '\r' && end + 1 == piece.size()) {
      carry_.append(piece.substr(pos));  // the CR waits for the next piece
      break;
    }
    if (carry_.empty()) {
      emit(piece.substr(pos, end - pos), lines);
    } else {
      carry_.append(piece.substr(pos, end - pos));
      emit(carry_, lines);
      carry_.clear();
    }
    pos = end + 1;
    if (piece[end] == '\r' && pos < piece.size() && piece[pos] == '\n') ++pos;
  }
  if (carry_.size() > carry_limit_) force_cut(lines);
}

std::vector<std::string> LineSplitter::split_chunk(std::string_view piece) {
  std::vector<std::string> lines;
  split_chunk(piece, lines);
  return lines;
}

// Cuts the over-long carry into one line. The cut keeps a pending CR as the end of that line
// (so a following LF adds no empty line) and falls on a character boundary.
void LineSplitter::force_cut(std::vector<std::string>& lines) {
  bool pending_cr = carry_.back() == '\r';
  std::string_view body(carry_.data(), carry_.size() - (pending_cr ? 1 : 0));
  std::size_t cut = pending_cr ? body.size() : utf8_safe_cut(body);
  emit(body.substr(0, cut), lines);
  if (pending_cr) {
    carry_.clear();
    skip_lf_ = true;
  } else {
    carry_.erase(0, cut);
  }
}

std::vector<std::string> LineSplitter::finish_lines() {
  std::vector<std::string> lines;
  std::string rest = std::move(carry_);
  carry_.clear();
  skip_lf_ = false;
  if (!rest.empty() && rest.back() == '\r') rest.pop_back();
  if (!rest.empty()) emit(rest, lines);
  return lines;
}

}  // namespace velmora
