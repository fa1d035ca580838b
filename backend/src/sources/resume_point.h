#pragma once
// Where a Docker or pod log continues after a reconnect: at the tool's own time of the last line
// delivered, so that no line is shown twice. The log commands of a source that reconnects ask the
// tool for its timestamps; this takes them off again when the user did not ask for them,
// remembers the last one, and after a reconnect drops the lines that the tool sends again at the
// seam (its start time counts inclusively, and kubectl passes it on in whole seconds). It also
// keeps kubectl's words about the container to read (chosen, or to be named) out of the lines.
//
// Thread-safety: any thread (a lock inside); the output readers of one attempt feed it, and the
// source reads the resume time between attempts.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A tool's line time: seconds since 1970 and nanoseconds.
struct LogTime {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  auto operator<=>(const LogTime&) const = default;
};

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction of 1 to 9 digits and "Z" (how docker -t and
// kubectl --timestamps write it); nothing for any other text.
std::optional<LogTime> parse_log_time(std::string_view text);
// The same form with nine fraction digits, which `docker logs --since` and
// `kubectl logs --since-time` both accept.
std::string format_log_time(LogTime time);

// Whether the log command asks the tool for its line times. A pod source that does not
// reconnect needs no resume point, only kubectl's words kept out of its lines: its command
// asks for no times, and its lines pass as the tool wrote them.
enum class LineStamps { asked, not_asked };

class ResumePoint {
 public:
  explicit ResumePoint(bool keep_stamps, LineStamps stamps = LineStamps::asked)
      : keep_stamps_(keep_stamps), stamps_(stamps) {}

  // Whether the log command is to ask the tool for its line times.
  bool asks_for_stamps() const { return stamps_ == LineStamps::asked; }

  // Called before every attempt after the first one: the lines the tool repeats are dropped.
  void begin_attempt();
  // Filters and rewrites the lines of one read, in place. A line without a time (a message of
  // the tool) passes unchanged and does not move the resume point.
  void take(std::vector<std::string>& lines);
  // The time of the last line delivered; nothing before the first one.
  std::optional<std::string> resume_time() const;

 private:
  bool keep(std::string& line);

  const bool keep_stamps_;
  const LineStamps stamps_;
  mutable std::mutex mutex_;
  std::optional<LogTime> last_;
  std::size_t delivered_at_last_ = 0;  // lines delivered with exactly `last_`
  bool at_seam_ = false;
  std::size_t dropped_at_seam_ = 0;
  bool any_line_ = false;  // kubectl's note comes before the first line of an attempt
};

// One resume point per pod of a pod watch, kept for the life of the source.
class PodResumePoints {
 public:
  explicit PodResumePoints(bool keep_stamps, LineStamps stamps = LineStamps::asked)
      : keep_stamps_(keep_stamps), stamps_(stamps) {}
  std::shared_ptr<ResumePoint> of(const std::string& pod);
  // A pod that left: one of the same name later is another pod, with a log of its own.
  void forget(const std::string& pod);

 private:
  const bool keep_stamps_;
  const LineStamps stamps_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ResumePoint>> points_;
};

// kubectl's `Defaulted container "app" out of: app, sidecar`.
bool is_default_container_note(std::string_view line);

}  // namespace velmora
