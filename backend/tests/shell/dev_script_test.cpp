/*
 * Tests the development script: parsing its JSON steps, wrapping a step's expression, and running
 * a script from a file. run_script drives run_dev_script on a Runtime and waits for its end.
 * Meanwhile RecordingHost notes the evaluated scripts and exit codes, and FakeImport puts its own
 * `import` program first on PATH to note the arguments of each picture. Captured stdout shows the
 * [shot] lines, and VELMORA_KEEP decides whether the program is ended.
 */
#include "shell/dev_script.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

TEST(DevScriptTest, StepsTakeTheirDefaults) {
  const auto steps = parse_dev_script(R"([
    {"wait": 20, "js": "1 + 1", "shot": "/tmp/a.png"},
    {"wait": 2.5}, {"wait": -1}, {"wait": "100"}, {},
    {"js": 5, "shot": null},
    7, "text", null
  ])");
  // Nine entries give nine steps. A value of the wrong type or range falls back to its default,
  // and an entry that is no object becomes a default step instead of being dropped.
  const std::vector<DevScriptStep> expected{
      {20, "1 + 1", "/tmp/a.png"}, {}, {}, {}, {}, {}, {}, {}, {},
  };
  EXPECT_EQ(steps, expected);
}

TEST(DevScriptTest, AnythingButOneListMeansNoSteps) {
  // The text is taken as a whole or not at all: a second list, a missing bracket or a leading
  // UTF-8 byte order mark discards the valid part too.
  for (const char* text : {"", "{\"wait\": 1}", "[{}] []", "[{}", "5", "\xEF\xBB\xBF[{}]"}) {
    EXPECT_TRUE(parse_dev_script(text).empty()) << text;
  }
}

TEST(DevScriptTest, WrapperAwaitsTheExpressionAndReportsInsideItsTry) {
  const std::string wrapper = dev_script_wrapper("fetch('/') // a comment");
  // The line feed before the closing parenthesis ends a trailing // comment, which would otherwise
  // swallow the parenthesis.
  EXPECT_NE(wrapper.find("(\nfetch('/') // a comment\n)"), std::string::npos);
  const auto body = wrapper.find("JSON.stringify(result)");
  EXPECT_LT(wrapper.find("try {"), body);
  EXPECT_LT(body, wrapper.find("catch (e)"));
  EXPECT_NE(wrapper.find("'ERROR: ' + String(e)"), std::string::npos);
  EXPECT_NE(wrapper.find("ch: 'dev:log'"), std::string::npos);
}

// The coroutine runs on another thread than the test, so each access to the lists takes the lock
// and the getters hand out copies.
class RecordingHost : public DevScriptHost {
 public:
  void evaluate_script(const std::string& script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(script);
  }
  void exit_program(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }
  std::vector<std::string> scripts() { std::lock_guard lock(mutex_); return scripts_; }
  std::vector<int> exit_codes() { std::lock_guard lock(mutex_); return exit_codes_; }
  bool page_loaded() const override { return true; }

 private:
  std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::vector<int> exit_codes_;
};

// While it lives, PATH starts with a folder holding an executable `import` that appends its
// arguments to a file. The destructor restores PATH and deletes the folder, so the object must
// outlive the run. The pid in the folder's name keeps test programs that run side by side apart.
struct FakeImport {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velmora-import-" + std::to_string(::getpid()));
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";

  // `then`: shell text run after the arguments are written down.
  explicit FakeImport(const std::string& then = "") {
    std::filesystem::create_directories(dir);
    std::ofstream script(dir / "import");
    script << "#!/bin/sh\necho \"$@\" >> \"" << (dir / "argv").string() << "\"\n" << then << "\n";
    // Closed, and so flushed, before it is run: Linux can refuse to execute a file that is still
    // open for writing.
    script.close();
    std::filesystem::permissions(dir / "import", std::filesystem::perms::owner_all);
    setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
  }
  ~FakeImport() {
    setenv("PATH", old_path.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  std::string argv() {
    std::ifstream in(dir / "argv");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

void run_script(RecordingHost& host, const std::string& path,
                std::chrono::milliseconds picture_deadline = std::chrono::seconds(10)) {
  Runtime runtime(1, 1);
  // The handler holds its own share of the promise, because after a failed wait this function
  // leaves while the coroutine may still be running. It is fulfilled whether the script returns or
  // throws.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  using std::chrono::milliseconds;
  DevScriptTimings timings{milliseconds(1), milliseconds(1), milliseconds(1), picture_deadline};
  asio::co_spawn(runtime.io(), run_dev_script(host, path, timings), [done](std::exception_ptr) { done->set_value(); });
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(DevScriptTest, RunsStepsInOrderTakesPicturesAndEnds) {
  FakeImport import;
  const std::string script = (import.dir / "script.json").string();
  std::ofstream(script) << R"([{"wait": 0, "js": "1"}, {"wait": 1, "shot": "/tmp/one.png"}, 3, {"wait": 0, "js": "2"}])";
  unsetenv("VELMORA_KEEP");
  RecordingHost host;
  testing::internal::CaptureStdout();
  run_script(host, script);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[shot] /tmp/one.png\n");
  EXPECT_EQ(import.argv(), "-window root /tmp/one.png\n");
  // The 3 in the list becomes a default step without an expression, and the picture step has none
  // either, so two scripts are left.
  ASSERT_EQ(host.scripts().size(), 2u);
  EXPECT_NE(host.scripts()[0].find("(\n1\n)"), std::string::npos);
  EXPECT_NE(host.scripts()[1].find("(\n2\n)"), std::string::npos);
  EXPECT_EQ(host.exit_codes(), std::vector<int>{0});
}

TEST(DevScriptTest, AHungPictureProgramIsEndedAtItsDeadline) {
  // $0 is the path of the fake program, so its pid is written into the same folder. The trap then
  // leaves KILL as the signal that can end it.
  FakeImport import("echo $$ > \"$(dirname \"$0\")/pid\"; trap '' TERM; while :; do sleep 1; done");
  const std::string script = (import.dir / "script.json").string();
  std::ofstream(script) << R"([{"wait": 0, "shot": "/tmp/hung.png"}])";
  unsetenv("VELMORA_KEEP");
  RecordingHost host;
  testing::internal::CaptureStdout();
  run_script(host, script, std::chrono::milliseconds(200));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[shot] /tmp/hung.png\n");
  EXPECT_EQ(host.exit_codes(), std::vector<int>{0});
  int pid = 0;
  std::ifstream(import.dir / "pid") >> pid;
  ASSERT_GT(pid, 0);
  bool gone = false;
  // run_script may return before the KILL is sent, so the pid is polled for up to 500 x 10 ms = 5
  // s. kill with signal 0 fails only once the process is reaped.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the program that ignores TERM gets KILL after the grace time";
}

TEST(DevScriptTest, AMissingScriptEndsTheProgramUnlessKept) {
  RecordingHost ended;
  unsetenv("VELMORA_KEEP");
  run_script(ended, "/nonexistent/script.json");
  EXPECT_EQ(ended.exit_codes(), std::vector<int>{0});

  RecordingHost kept;
  // Set but empty is enough: the variable's presence decides, not its value.
  setenv("VELMORA_KEEP", "", 1);
  run_script(kept, "/nonexistent/script.json");
  unsetenv("VELMORA_KEEP");
  EXPECT_TRUE(kept.exit_codes().empty());
}

TEST(DevScriptTest, AShotIsReportedEvenWithoutThePictureProgram) {
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  const std::string script = (std::filesystem::temp_directory_path() / "velmora-shot-only.json").string();
  std::ofstream(script) << R"([{"wait": 0, "shot": "/tmp/never.png"}])";
  setenv("PATH", "/nonexistent", 1);
  RecordingHost host;
  testing::internal::CaptureStdout();
  run_script(host, script);
  const std::string out = testing::internal::GetCapturedStdout();
  setenv("PATH", old_path.c_str(), 1);
  std::filesystem::remove(script);
  EXPECT_EQ(out, "[shot] /tmp/never.png\n");
}

}  // namespace
}  // namespace velmora
