#include "sources/resume_point.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

TEST(LogTime, ReadsTheToolsTimesAndNothingElse) {
  const std::pair<const char*, std::optional<LogTime>> cases[] = {
      {"1970-01-01T00:00:00Z", LogTime{0, 0}},
      {"2026-12-17T06:04:08.537827395Z", LogTime{1797487448, 537827395}},
      {"2026-12-17T06:04:08.5Z", LogTime{1797487448, 500000000}},
      {"2026-12-17T06:04:08.000000001Z", LogTime{1797487448, 1}},
      {"2026-12-17T06:04:08.1234567890Z", std::nullopt},  // ten fraction digits
      {"2026-12-17T06:04:08.Z", std::nullopt},
      {"2026-12-17T06:04:08+01:00", std::nullopt},
      {"2026-12-17 06:04:08Z", std::nullopt},
      {"2026-13-17T06:04:08Z", std::nullopt},
      {"hello", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, time] : cases) EXPECT_EQ(parse_log_time(text), time) << text;
  EXPECT_EQ(format_log_time({1797487448, 500000000}), "2026-12-17T06:04:08.500000000Z");
  EXPECT_EQ(parse_log_time(format_log_time({1797487448, 7})), (LogTime{1797487448, 7}));
}

TEST(ResumePoint, TakesTheToolsTimesOffUnlessTheUserAskedForThem) {
  Lines lines{"2026-12-17T06:00:00.1Z one", "[pod/api-1/app] 2026-12-17T06:00:00.2Z two", "no time here",
              "2026-12-17T06:00:00.3Z"};
  Lines kept = lines;
  ResumePoint plain(false);
  plain.take(lines);
  EXPECT_EQ(lines, (Lines{"one", "[pod/api-1/app] two", "no time here", ""}));
  EXPECT_EQ(plain.resume_time(), "2026-12-17T06:00:00.300000000Z");
  ResumePoint stamped(true);
  stamped.take(kept);
  EXPECT_EQ(kept[1], "[pod/api-1/app] 2026-12-17T06:00:00.2Z two");
  EXPECT_EQ(ResumePoint(false).resume_time(), std::nullopt) << "no line, no resume time";
}

// The tool's start time counts inclusively, and kubectl sends it in whole seconds: what it sends
// again at the seam is dropped, lines of the same time included, and nothing new is lost.
TEST(ResumePoint, DropsWhatTheToolSendsAgainAfterAReconnect) {
  ResumePoint point(false);
  Lines first{"2026-12-17T06:00:00.1Z a", "2026-12-17T06:00:00.5Z b", "2026-12-17T06:00:00.5Z c"};
  point.take(first);
  EXPECT_EQ(point.resume_time(), "2026-12-17T06:00:00.500000000Z");

  point.begin_attempt();
  Lines again{"Error response from daemon: a note", "2026-12-17T06:00:00.1Z a", "2026-12-17T06:00:00.5Z b",
              "2026-12-17T06:00:00.5Z c", "2026-12-17T06:00:00.5Z d", "2026-12-17T06:00:00.1Z late", "2026-12-17T06:00:01Z e"};
  point.take(again);
  EXPECT_EQ(again, (Lines{"Error response from daemon: a note", "d", "late", "e"}))
      << "once past the seam every line counts, even one out of order";

  // A second interruption asks only for what came after the last line.
  EXPECT_EQ(point.resume_time(), "2026-12-17T06:00:01.000000000Z");
  point.begin_attempt();
  Lines third{"2026-12-17T06:00:01Z e", "2026-12-17T06:00:02Z f"};
  point.take(third);
  EXPECT_EQ(third, (Lines{"f"}));
}

TEST(ResumePoint, KeepsKubectlsWordsOnTheContainerOutOfTheLines) {
  ResumePoint point(false);
  Lines lines{"Defaulted container \"app\" out of: app, sidecar", "2026-12-17T06:00:00Z hello"};
  point.take(lines);
  EXPECT_EQ(lines, (Lines{"hello"}));
  Lines later{"Defaulted container \"app\" out of: app, sidecar"};
  point.take(later);
  EXPECT_EQ(later.size(), 1u) << "only before the first line: after it, it is the log's own text";

  point.begin_attempt();
  Lines refused{"error: a container name must be specified for pod api-2, choose one of: [app sidecar]"};
  point.take(refused);
  EXPECT_TRUE(refused.empty()) << "the source chooses and runs again";
}

// A pod source that does not reconnect asks for no times: its lines, a time of the log's own at
// their start included, pass as the tool wrote them; only kubectl's words are kept out.
TEST(ResumePoint, WithoutTimesAskedKeepsOnlyKubectlsWordsOut) {
  ResumePoint point(false, LineStamps::not_asked);
  EXPECT_FALSE(point.asks_for_stamps());
  Lines lines{"Defaulted container \"app\" out of: app, sidecar", "2026-12-17T06:00:00Z hello", "plain"};
  point.take(lines);
  EXPECT_EQ(lines, (Lines{"2026-12-17T06:00:00Z hello", "plain"}));
  EXPECT_EQ(point.resume_time(), std::nullopt);
  point.begin_attempt();
  Lines again{"2026-12-17T06:00:00Z hello"};
  point.take(again);
  EXPECT_EQ(again, (Lines{"2026-12-17T06:00:00Z hello"})) << "nothing is a seam's repeat";
  EXPECT_TRUE(ResumePoint(false).asks_for_stamps());
}

}  // namespace
}  // namespace velmora
