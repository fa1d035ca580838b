#include "sources/remote_file_follow.h"

#include <charconv>
#include <sstream>

#include "base/shell_quote.h"

namespace velmora {
namespace {

constexpr std::size_t kKeptBytes = 64;
constexpr char kFirstLineMark = '\036';  // begins the line that says where the file begins

// The file's size and inode (0 when it is missing), read before anything else.
constexpr std::string_view kLookAtFile =
    "s=$(( $(wc -c 2>/dev/null < \"$1\") + 0 )); "
    "i=$(( $(ls -diL -- \"$1\" 2>/dev/null | awk '{print $1}') + 0 )); ";

// Names the verdict, the start $a and the inode on a line of its own, then tails from $a.
constexpr std::string_view kTailFromA =
    "printf '\\036%s %s %s\\n' \"$v\" \"$a\" \"$i\"; exec tail -c +$((a + 1)) -F -- \"$1\"";

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The start of the last lines as `tail -n` counts them (which seeks from the end). The size is
// read first: a line written in between starts the view a little earlier, never later.
std::string first_script(const std::string& tail_count) {
  std::string start = tail_count == "+1"
                          ? "a=0; "
                          : "a=$(( s - $(tail -n " + tail_count + " -- \"$1\" 2>/dev/null | wc -c) )); "
                            "if [ \"$a\" -lt 0 ]; then a=0; fi; ";
  return std::string(kLookAtFile) + start + "v=at; " + std::string(kTailFromA);
}

// The same place when it is the same file, long enough, with the bytes before the place
// unchanged; the whole file again when it was cut or rewritten (the same inode) or rotated
// (another inode, or none).
std::string resume_script(const RemoteFilePlace& place) {
  std::string n = std::to_string(place.offset);
  std::string from = std::to_string(place.offset - place.last_bytes.size() + 1);
  std::string kept = std::to_string(place.last_bytes.size());
  std::string same_file = "[ \"$i\" = " + std::to_string(place.inode) + " ]";
  return std::string(kLookAtFile) + "if " + same_file + " && [ \"$s\" -ge " + n + " ] && [ \"$(tail -c +" + from +
         " -- \"$1\" 2>/dev/null | head -c " + kept + " | od -An -v -tx1 | tr -d ' \\n')\" = '" +
         hex_of(place.last_bytes) + "' ]; then v=same; a=" + n + "; elif " + same_file +
         "; then v=truncated; a=0; else v=rotated; a=0; fi; " + std::string(kTailFromA);
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string follow_file_command(const std::string& path, const std::string& tail_count,
                                const std::optional<RemoteFilePlace>& place) {
  std::string script = place ? resume_script(*place) : first_script(tail_count);
  return "sh -c " + shell_quote(script) + " velmora " + shell_quote(path);
}

std::string FollowedFileOutput::take(std::string_view bytes, std::optional<std::string>& marker) {
  if (header_read_) {
    count(bytes);
    return std::string(bytes);
  }
  std::string log = read_until_header(bytes, marker);
  count(bytes);
  return log.append(bytes);
}

// What comes before the first line that starts with the mark (a command prefix's own words) is
// the log's but not the file's; the marked line says where the file begins. `bytes` is left
// holding what follows it.
std::string FollowedFileOutput::read_until_header(std::string_view& bytes, std::optional<std::string>& marker) {
  std::string before;
  std::size_t i = 0;
  for (; i < bytes.size() && !header_read_; ++i) {
    char c = bytes[i];
    if (in_header_) {
      if (c == '\n') header_read_ = true;
      else header_ += c;
    } else if (at_line_start_ && c == kFirstLineMark) {
      in_header_ = true;
    } else {
      before += c;
      at_line_start_ = c == '\n';
    }
  }
  bytes.remove_prefix(i);
  if (header_read_) start_at(header_, marker);
  return before;
}

// "<verdict> <start> <inode>".
void FollowedFileOutput::start_at(std::string line, std::optional<std::string>& marker) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream words(line);
  std::string verdict, start_word, inode_word;
  words >> verdict >> start_word >> inode_word;
  auto start = parse_number(start_word);
  auto inode = parse_number(inode_word);
  if (!start || !inode) return;  // not ours: nothing is counted, the previous place stays
  if (verdict == "rotated" || verdict == "truncated") marker = "file " + verdict;
  window_ = verdict == "same" && place_ ? place_->last_bytes : "";
  offset_ = *start;
  inode_ = *inode;
  place_ = RemoteFilePlace{offset_, window_, inode_};
  counting_ = true;
}

// Follows the file's own bytes (CR LF from the terminal back to LF) and keeps the place after
// the last complete line.
void FollowedFileOutput::count(std::string_view bytes) {
  if (!counting_) return;
  auto add = [this](char c) {
    ++offset_;
    window_ += c;
    if (window_.size() > kKeptBytes) window_.erase(0, window_.size() - kKeptBytes);
    if (c == '\n') place_ = RemoteFilePlace{offset_, window_, inode_};
  };
  for (char c : bytes) {
    if (pending_cr_) {
      pending_cr_ = false;
      if (c == '\n') {
        add('\n');
        continue;
      }
      add('\r');
    }
    if (c == '\r') pending_cr_ = true;
    else add(c);
  }
}

}  // namespace velmora
