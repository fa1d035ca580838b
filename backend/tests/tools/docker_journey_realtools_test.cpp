// Docker sources and the container picker end to end through the real velmora-headless, against
// a real Docker engine of the test's own.

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "tools/support/headless_journey.h"
#include "tools/support/real_tools.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The reconnect waits are the product's own (5 s, then 10 s): the bound covers two of them.
constexpr auto kReconnectBound = 60s;

// Numbers its lines with a counter in the container's /tmp, so that they go on across restarts
// (renamed into place: a stop between truncating and writing must not leave an empty counter).
// A stop ends it between two lines: SIGTERM only raises a flag that the loop reads, so no kill
// falls between counting a line and writing it (which would leave a gap the stream never had).
const char* const kCountingCommand =
    "sh -c 'trap \"stop=1\" TERM; n=$(cat /tmp/n 2>/dev/null || echo 0); while [ -z \"$stop\" ]; do n=$((n+1)); "
    "echo $n >/tmp/n.new; mv /tmp/n.new /tmp/n; echo \"line $n\"; sleep 0.05; done'";
// How long `docker stop` and `restart` may wait for the loop to end by itself: it takes one line;
// the bound is only for a container that ignores its SIGTERM.
const std::string kStopBound = "-t 60";

class RealDocker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = DockerEngine::start(skip_).release(); }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  void SetUp() override {
    if (!engine_ && !skip_.empty()) GTEST_SKIP() << "no Docker engine here: " << skip_;
    ASSERT_NE(engine_, nullptr);
  }

  // The host sees the real client first on its PATH and the test's engine.
  std::unique_ptr<Journey> journey() const {
    return std::make_unique<Journey>("exit 99", std::map<std::string, std::string>{
                                                    {"PATH", "/usr/bin:/bin"}, {"DOCKER_HOST", engine_->address()}});
  }
  std::string run_counting(const std::string& name) const {
    return engine_->docker("run -d --network none --name " + name + " local/busybox:1 " + kCountingCommand);
  }

  static DockerEngine* engine_;
  static std::string skip_;
};

DockerEngine* RealDocker::engine_ = nullptr;
std::string RealDocker::skip_;

// The numbers of the log lines, markers left out.
std::vector<int> line_numbers(const Lines& lines) {
  std::vector<int> numbers;
  for (const auto& line : lines) {
    if (line.starts_with("line ")) numbers.push_back(std::stoi(line.substr(5)));
  }
  return numbers;
}

int last_number(Journey& journey, const std::string& id) {
  auto numbers = line_numbers(journey.lines(id));
  return numbers.empty() ? 0 : numbers.back();
}

bool wait_past(Journey& journey, const std::string& id, int number) {
  return journey.host->wait_for(
      [&](const std::vector<Json>& output) {
        auto numbers = line_numbers(source_lines(output, id));
        return !numbers.empty() && numbers.back() > number;
      },
      kReconnectBound);
}

TEST_F(RealDocker, ThePickerListsRunningAndStoppedContainers) {
  run_counting("picked");
  engine_->docker("create --network none --name idle local/busybox:1 true");
  auto journey = this->journey();
  Json answer = journey->call("discover:docker", Json::array({"local"}));
  ASSERT_TRUE(answer["ok"]) << answer;
  std::map<std::string, Json> by_name;
  for (const auto& container : answer["value"]) by_name[container["name"]] = container;
  ASSERT_TRUE(by_name.contains("picked") && by_name.contains("idle")) << answer;
  EXPECT_EQ(by_name["picked"]["state"], "running");
  EXPECT_EQ(by_name["idle"]["state"], "created");
  EXPECT_EQ(by_name["picked"]["image"], "local/busybox:1");
  EXPECT_EQ(by_name["picked"]["id"].get<std::string>().size(), 64u) << "the whole id";
  engine_->docker("rm -f picked idle");
}

// A container that is stopped and started again, then restarted: the status says why the stream
// ended, and every line comes exactly once, in order, none lost.
TEST_F(RealDocker, AStreamedContainerStoppedAndStartedShowsEachLineOnce) {
  run_counting("web");
  auto journey = this->journey();
  journey->start({{"id", "d"}, {"kind", "docker"}, {"container", "web"}, {"tail", 5}});
  ASSERT_TRUE(wait_past(*journey, "d", 20));

  engine_->docker("stop " + kStopBound + " web");
  ASSERT_TRUE(journey->host->wait_for(
      [&](const std::vector<Json>& output) {
        auto statuses = source_statuses(output, "d");
        return std::find(statuses.begin(), statuses.end(), "reconnecting:Container web stopped \u2014 retrying in 5s") !=
               statuses.end();
      },
      kReconnectBound))
      << ::testing::PrintToString(journey->statuses("d"));
  int before_start = last_number(*journey, "d");
  engine_->docker("start web");
  ASSERT_TRUE(wait_past(*journey, "d", before_start + 20)) << ::testing::PrintToString(journey->statuses("d"));

  int before_restart = last_number(*journey, "d");
  engine_->docker("restart " + kStopBound + " web");
  ASSERT_TRUE(wait_past(*journey, "d", before_restart + 40)) << ::testing::PrintToString(journey->statuses("d"));

  auto numbers = line_numbers(journey->lines("d"));
  ASSERT_FALSE(numbers.empty());
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "line " << numbers[i - 1] << " was followed by " << numbers[i];
  }
  for (const auto& line : journey->lines("d")) {
    EXPECT_TRUE(line.starts_with("line ") || line.starts_with("\u2500\u2500\u2500\u2500 reconnecting")) << line;
  }
  engine_->docker("rm -f web");
}

TEST_F(RealDocker, AMissingContainerSaysSoAtOnce) {
  auto journey = this->journey();
  journey->start({{"id", "m"}, {"kind", "docker"}, {"container", "nowhere"}});
  ASSERT_TRUE(journey->wait_status("m", "reconnecting"));
  auto statuses = journey->statuses("m");
  ASSERT_EQ(statuses.size(), 2u) << ::testing::PrintToString(statuses);
  EXPECT_EQ(statuses[0], "connecting:");
  EXPECT_EQ(statuses[1], "reconnecting:Error: No such container: nowhere \u2014 retrying in 5s")
      << "never \"streaming\" first";
}

}  // namespace
}  // namespace velmora::testing
