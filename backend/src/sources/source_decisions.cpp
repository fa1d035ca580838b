/*
 * Turns the end of one attempt into the texts and the delay that the loop in source_task.cpp uses.
 * The loop settles following first and hands it to the reconnect decision; after an attempt, the
 * condensed message becomes the reason inside a status text. No state is kept here: the caller
 * counts attempts and restarts the count after a login.
 */
#include "sources/source_decisions.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "sources/file_tail.h"

namespace velmora {

std::chrono::milliseconds backoff_delay(std::uint64_t attempt, const BackOff& back_off) {
  // Limiting the factor keeps a huge attempt count from overflowing the product: 5 s and 60 s give
  // 12, so attempt 1000000 counts as 13, and 65 s is cut to 60 s. A step of zero divides by 1
  // instead.
  auto capped = std::uint64_t(back_off.cap.count() / std::max<std::int64_t>(back_off.step.count(), 1));
  return std::min(back_off.step * std::int64_t(std::min(attempt, capped + 1)), back_off.cap);
}

std::string summarize(std::string_view message) {
  std::string_view text = trim_unicode_white_space(message);
  if (text.empty()) return "";
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Five lines start at index 2; blank lines inside the text count too.
  std::size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  std::string summary;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i != first) summary += " | ";
    summary.append(lines[i]);
  }
  return summary;
}

std::string end_reason(std::string_view message, std::int64_t code) {
  std::string summary = summarize(message);
  if (!summary.empty()) return summary;
  if (code != 0) return "exit code " + std::to_string(code);
  return "";
}

std::string reconnecting_text(std::string_view reason, std::chrono::milliseconds delay) {
  std::string text;
  if (!reason.empty()) text.append(reason).append(" \u2014 ");
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
  return text + "retrying in " + std::to_string(seconds) + "s";
}

std::string refusal_text(ConnectRefusal refusal, std::string_view reason) {
  switch (refusal) {
    case ConnectRefusal::login:
      return std::string(reason) + " \u2014 the login was refused; restart the source or save the connection to log in again";
    case ConnectRefusal::host_key:
      return std::string(reason) + " \u2014 the host key was refused; restart the source to be asked again";
    case ConnectRefusal::none:
      break;
  }
  return "";
}

bool decide_follow(const SourceSpec& spec) {
  if (!spec.follow) return false;
  return !(spec.kind == SourceKind::file && is_gzip_path(spec.path));
}

// Takes the decided `follow`, not `spec.follow`, so a gzip file never reconnects.
bool decide_reconnect(const SourceSpec& spec, bool follow) {
  return follow && spec.reconnect && spec.kind != SourceKind::command;
}

}  // namespace velmora
