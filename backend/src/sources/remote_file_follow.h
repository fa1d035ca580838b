#pragma once
// Following a file on an SSH host across reconnects without losing or repeating lines. The remote
// shell first names the byte offset it starts at, then tails the file from there; a reconnect
// starts right after the last complete line delivered when the bytes just before that place are
// still the same (the same file, neither replaced nor cut), and otherwise starts the file anew
// and says whether it looks rotated or truncated, so the view gets the markers a local file gets.
//
// Thread-safety: pure functions and a value owned by one attempt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Where a followed remote file was left: its inode, the offset just past the last complete line
// delivered and the bytes (at most 64) that end there.
struct RemoteFilePlace {
  std::uint64_t offset = 0;
  std::string last_bytes;
  std::uint64_t inode = 0;
  bool operator==(const RemoteFilePlace&) const = default;
};

// The command line for `path`: from its last `tail_count` lines ("+1": the whole file) when
// nothing is known yet, else from `place` when the file still matches. One shell word for the
// path; the script itself holds only digits and hex besides its constant text.
std::string follow_file_command(const std::string& path, const std::string& tail_count,
                                const std::optional<RemoteFilePlace>& place);

// One attempt's reading of that command's output: a marked line names where the remote began
// (and is no log line); every later byte is the file's own. Counting undoes the pseudo-terminal's
// LF to CR LF translation, so the offset is the file's.
class FollowedFileOutput {
 public:
  // `known`: where the previous attempt left off, if anywhere.
  explicit FollowedFileOutput(std::optional<RemoteFilePlace> known) : place_(std::move(known)) {}

  // The bytes that belong to the log (the marked line held back); `marker` gets "file rotated" or
  // "file truncated" when the remote started the file anew.
  std::string take(std::string_view bytes, std::optional<std::string>& marker);

  // Where the next attempt resumes; nothing when the output never said where it began.
  const std::optional<RemoteFilePlace>& place() const { return place_; }

 private:
  std::string read_until_header(std::string_view& bytes, std::optional<std::string>& marker);
  void start_at(std::string line, std::optional<std::string>& marker);
  void count(std::string_view bytes);

  std::optional<RemoteFilePlace> place_;
  bool header_read_ = false;
  bool in_header_ = false;
  bool at_line_start_ = true;
  std::string header_;
  bool counting_ = false;
  bool pending_cr_ = false;
  std::uint64_t offset_ = 0;  // of the next file byte
  std::uint64_t inode_ = 0;
  std::string window_;        // the last file bytes seen, at most the kept length
};

}  // namespace velmora
