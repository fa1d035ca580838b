/*
 * Makes a log continue across reconnects without repeating lines, using the time stamp at the
 * start of each line. It remembers the latest time delivered and how many lines carried it, and
 * after a reconnect drops what lies before that point. begin_attempt has to run before an
 * attempt's lines reach take, and resume_time supplies the time to ask for. A mutex guards this
 * state, and a second one guards the map that keeps a point for each pod.
 */
#include "sources/resume_point.h"

#include <time.h>

#include <cstdio>

#include "discovery/default_container.h"

namespace velmora {
namespace {

// Callers ask for at most nine digits, so the value fits an int.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The length test comes first and protects the indexing; 20 is the length of a time without a
// fraction, such as 2024-01-01T00:00:00Z.
bool separators_hold(std::string_view text) {
  return text.size() >= 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
         text[16] == ':';
}

// Where the time starts: after kubectl's "[pod/NAME/CONTAINER] " prefix, when there is one.
std::size_t time_start(std::string_view line) {
  if (line.empty() || line.front() != '[') return 0;
  auto close = line.find("] ");
  // For "[pod/a/b] 2024-…" the bracket is at 8, so the time starts at 10.
  return close == std::string_view::npos ? 0 : close + 2;
}

}  // namespace

std::optional<LogTime> parse_log_time(std::string_view text) {
  if (!separators_hold(text) || text.back() != 'Z') return std::nullopt;
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::int32_t nanos = 0;
  // What lies between the seconds and the final Z: nothing, or a dot with one to nine digits.
  std::string_view rest = text.substr(19, text.size() - 20);
  if (!rest.empty()) {
    if (rest.front() != '.' || rest.size() < 2 || rest.size() > 10) return std::nullopt;
    auto fraction = digits(rest, 1, rest.size() - 1);
    if (!fraction) return std::nullopt;
    nanos = *fraction;
    // Scales the fraction to nanoseconds: ".25" is read as 25 and multiplied by ten seven times,
    // giving 250000000.
    for (std::size_t n = rest.size() - 1; n < 9; ++n) nanos *= 10;
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  struct tm civil {};
  civil.tm_year = *year - 1900;
  civil.tm_mon = *month - 1;
  civil.tm_mday = *day;
  civil.tm_hour = *hour;
  civil.tm_min = *minute;
  civil.tm_sec = *second;
  // timegm reads the fields as UTC, so the host's time zone has no influence.
  return LogTime{static_cast<std::int64_t>(timegm(&civil)), nanos};
}

// Writes all nine fraction digits, so no precision is lost when the time is parsed again.
std::string format_log_time(LogTime time) {
  time_t seconds = static_cast<time_t>(time.seconds);
  struct tm civil {};
  gmtime_r(&seconds, &civil);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09dZ", civil.tm_year + 1900, civil.tm_mon + 1,
                civil.tm_mday, civil.tm_hour, civil.tm_min, civil.tm_sec, static_cast<int>(time.nanos));
  return text;
}

bool is_default_container_note(std::string_view line) {
  return line.starts_with("Defaulted container \"") && line.find("\" out of: ") != std::string_view::npos;
}

// The last time and its count carry over from the previous attempt. Without a last time there is
// no seam and nothing is dropped as a repeat.
void ResumePoint::begin_attempt() {
  std::lock_guard lock(mutex_);
  at_seam_ = last_.has_value();
  dropped_at_seam_ = 0;
  any_line_ = false;
}

// Runs with the mutex held by take, and may shorten the line it keeps.
bool ResumePoint::keep(std::string& line) {
  // Before the first line the tool may say which container it chose, or ask for one (the source
  // then chooses and runs again): neither is part of the log.
  if (!any_line_ && (is_default_container_note(line) || asks_for_container(line))) return false;
  any_line_ = true;
  if (!asks_for_stamps()) return true;
  std::size_t start = time_start(line);
  std::size_t end = line.find(' ', start);
  auto time = parse_log_time(std::string_view(line).substr(start, end == std::string::npos ? end : end - start));
  // A line without a readable time is kept unchanged and does not end the seam.
  if (!time) return true;
  if (at_seam_) {
    if (*time < *last_) return false;
    // Times alone cannot tell equal stamps apart, so they are counted. If three lines at the last
    // time were delivered, the first three with that time are dropped now; a fourth is new, ends
    // the seam and raises the count to four.
    if (*time == *last_ && dropped_at_seam_ < delivered_at_last_) {
      ++dropped_at_seam_;
      return false;
    }
    at_seam_ = false;
  }
  if (last_ && *time == *last_) {
    ++delivered_at_last_;
  } else if (!last_ || *time > *last_) {
    last_ = *time;
    delivered_at_last_ = 1;
  }
  // Removes the stamp and the space after it; a pod prefix in front stays.
  if (!keep_stamps_) line.erase(start, end == std::string::npos ? std::string::npos : end - start + 1);
  return true;
}

void ResumePoint::take(std::vector<std::string>& lines) {
  std::lock_guard lock(mutex_);
  std::size_t kept = 0;
  for (auto& line : lines) {
    if (!keep(line)) continue;
    // Kept lines move forward over dropped ones in their order; the test avoids moving a string
    // onto itself.
    if (&lines[kept] != &line) lines[kept] = std::move(line);
    ++kept;
  }
  lines.resize(kept);
}

std::optional<std::string> ResumePoint::resume_time() const {
  std::lock_guard lock(mutex_);
  if (!last_) return std::nullopt;
  return format_log_time(*last_);
}

// Later calls for the same pod get the same object, so its counts survive a restarted stream.
std::shared_ptr<ResumePoint> PodResumePoints::of(const std::string& pod) {
  std::lock_guard lock(mutex_);
  auto& point = points_[pod];
  if (!point) point = std::make_shared<ResumePoint>(keep_stamps_, stamps_);
  return point;
}

// A stream still holding the pointer keeps its object; the next call of `of` for this pod starts
// with an empty one.
void PodResumePoints::forget(const std::string& pod) {
  std::lock_guard lock(mutex_);
  points_.erase(pod);
}

}  // namespace velmora
