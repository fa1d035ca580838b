// Log sources end to end through the real velmora-headless: real files, real processes and the
// fake command-line tools of tests/fixtures.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib/support/app_fixture.h"
#include "platform/support/process_probe.h"
#include "lines/support/marker_lines.h"
#include "sources/support/fake_cli.h"
#include "sources/support/file_writes.h"
#include "ssh/support/async_test.h"
#include "tools/support/headless_journey.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Both ends are included and each number gets its own line: numbers(1, 3) gives "1\n2\n3\n". A
// `from` above `to` gives an empty text.
std::string numbers(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::to_string(i) + "\n";
  return text;
}

// Looks at the last line only, so it tells that the source has caught up, not that nothing was
// lost on the way. The empty check must come first, since back() needs an element.
bool ends_with_number(const Lines& lines, int n) { return !lines.empty() && lines.back() == std::to_string(n); }

// The file's content is one unbroken count across every change to the file, so a lost, repeated or
// misplaced line shows up in the final comparison. Each step waits for its last number before the
// next change, which keeps the changes from running into each other.
TEST(SourceJourney, FileTailFollowsRotationTruncationAndRecreation) {
  Journey journey;
  std::string path = journey.dir.file("app.log");
  write_file(path, numbers(1, 3));
  // With two tail lines out of 1, 2, 3 the source starts at 2, which is why the expected count
  // below starts at 2 as well.
  journey.start({{"id", "a"}, {"kind", "file"}, {"path", path}, {"tailLines", 2}});
  ASSERT_TRUE(journey.wait_lines("a", [](const Lines& l) { return l.size() >= 2; }));
  EXPECT_EQ(journey.statuses("a"), (Lines{"connecting:Opening " + path, "streaming:"}));

  append_to(path, numbers(4, 20));
  ASSERT_TRUE(journey.wait_lines("a", [](const Lines& l) { return ends_with_number(l, 20); }));

  {  // logrotate: rename, the writer finishes on the old file, then a new file appears
    // The stream is opened before the rename, so it stays tied to the old file: 21 to 25 land in
    // app.log.1 while 26 to 30 go to a new file under the old name. A source that jumped to the
    // new file at once would miss the first five.
    std::ofstream writer(path, std::ios::app);
    std::filesystem::rename(path, path + ".1");
    writer << numbers(21, 25) << std::flush;
    write_file(path, numbers(26, 30));
  }
  ASSERT_TRUE(journey.wait_lines("a", [](const Lines& l) { return ends_with_number(l, 30); }));

  append_to(path, numbers(31, 32));
  ASSERT_TRUE(journey.wait_lines("a", [](const Lines& l) { return ends_with_number(l, 32); }));
  ::truncate(path.c_str(), 0);
  append_to(path, "");
  // Leaves the source time to notice the shortened file before it grows again.
  std::this_thread::sleep_for(600ms);
  append_to(path, numbers(33, 33));
  ASSERT_TRUE(journey.wait_lines("a", [](const Lines& l) { return ends_with_number(l, 33); }));

  std::filesystem::remove(path);
  ASSERT_TRUE(journey.wait_status("a", "reconnecting"));
  // The file stays away for a while after the status was seen, so the source has to keep waiting
  // for it and pick it up later.
  std::this_thread::sleep_for(900ms);
  write_file(path, numbers(34, 34));
  ASSERT_TRUE(journey.wait_lines("a", [](const Lines& l) { return ends_with_number(l, 34); }));

  Lines numbered, markers;
  // A marker is told by its first character, U+2500; rfind with position 0 is a prefix test. The
  // source's own markers are set apart here so that the numbers can be compared as one run.
  for (const auto& line : journey.lines("a")) (line.rfind("\u2500", 0) == 0 ? markers : numbered).push_back(line);
  // The exact list 2 to 34 covers the rotation, the truncation and the removal in one comparison.
  EXPECT_EQ(numbered, [] { Lines l; for (int i = 2; i <= 34; ++i) l.push_back(std::to_string(i)); return l; }());
  // One marker for each change, in order. A file that was removed and created again is announced
  // as rotated too, hence the third.
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_TRUE(is_marker(markers[0], "file rotated")) << markers[0];
  EXPECT_TRUE(is_marker(markers[1], "file truncated")) << markers[1];
  EXPECT_TRUE(is_marker(markers[2], "file rotated")) << markers[2];
  // Rotation and truncation show only as markers among the lines; the missing file alone changes
  // the status, and its return brings back "streaming:".
  EXPECT_EQ(journey.statuses("a"), (Lines{"connecting:Opening " + path, "streaming:",
                                          "reconnecting:File missing \u2014 waiting for it to reappear", "streaming:"}));

  EXPECT_TRUE(answered_null(journey.call("src:stop", Json::array({"a"}))));
  // Counted after the stop was answered, so a line that arrives for 35 would raise the number.
  auto seen = journey.host->lines().size();
  append_to(path, numbers(35, 35));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(journey.host->lines().size(), seen) << "nothing after the stop";
  journey.host->close_input();
  EXPECT_EQ(journey.host->wait_exit(), 0);
}

TEST(SourceJourney, GzipFilesAreReadOnce) {
  Journey journey;
  // gzip replaces the plain file with name.gz, and the helper returns those compressed bytes so
  // that they can be joined or damaged in memory.
  auto gz = [&](const std::string& name, const std::string& content) {
    write_file(journey.dir.file(name), content);
    EXPECT_EQ(std::system(("gzip -f '" + journey.dir.file(name) + "'").c_str()), 0);
    return read_file(journey.dir.file(name) + ".gz");
  };
  std::string first = gz("a", "one\ntwo\n"), second = gz("b", "three\n");
  // Gzip members placed one after another form a valid file, so the reader must go on after the
  // end of the first member to reach "three".
  write_file(journey.dir.file("two.log.gz"), first + second);
  std::string damaged = second;
  // A gzip member ends with a 4-byte CRC and a 4-byte length, so the sixth byte from the end lies
  // in the CRC. Flipping one bit there leaves the compressed data readable and makes only the
  // final check fail.
  damaged[damaged.size() - 6] ^= 0x20;
  write_file(journey.dir.file("bad.gz"), first + damaged);

  journey.start({{"id", "g"}, {"kind", "file"}, {"path", journey.dir.file("two.log.gz")}});
  journey.start({{"id", "bad"}, {"kind", "file"}, {"path", journey.dir.file("bad.gz")}});
  ASSERT_TRUE(journey.wait_status("g", "ended"));
  ASSERT_TRUE(journey.wait_status("bad", "error"));
  EXPECT_EQ(journey.lines("g"), (Lines{"one", "two", "three"}));
  EXPECT_EQ(journey.statuses("g").back(), "ended:File loaded");
  // The intact first member is still delivered; "three", from the member that failed its check, is
  // not. The error text is zlib's own message.
  EXPECT_EQ(journey.lines("bad"), (Lines{"one", "two"}));
  EXPECT_EQ(journey.statuses("bad").back(), "error:incorrect data check");
}

TEST(SourceJourney, CommandsEndAndStopWithTheirWholeGroup) {
  Journey journey;
  journey.start({{"id", "ok"}, {"kind", "command"}, {"command", "printf 'a\\nb\\n'"}});
  // Nothing goes to standard output here: the two standard error lines become the error's detail,
  // joined as "one | two".
  journey.start({{"id", "bad"}, {"kind", "command"}, {"command", "echo one >&2; echo two >&2; exit 1"}});
  // The shell puts sleep in the background, prints its process id through $! and stays alive in
  // wait. That gives the test a process below the shell whose end it can check.
  journey.start({{"id", "bg"}, {"kind", "command"}, {"command", "sleep 999 & echo $!; wait"}});
  ASSERT_TRUE(journey.wait_status("ok", "ended"));
  ASSERT_TRUE(journey.wait_status("bad", "error"));
  EXPECT_EQ(journey.lines("ok"), (Lines{"a", "b"}));
  EXPECT_EQ(journey.statuses("ok").back(), "ended:Stream ended");
  EXPECT_EQ(journey.statuses("bad").back(), "error:one | two");

  ASSERT_TRUE(journey.wait_lines("bg", [](const Lines& l) { return !l.empty(); }));
  int grandchild = std::stoi(journey.lines("bg")[0]);
  journey.call("src:stop", Json::array({"bg"}));
  // The wait ends when the grandchild is gone; the bound only catches one that never goes.
  EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }, 120s)) << "the group's grandchild outlived the stop";
  // A stopped source reports neither "ended" nor "error"; its last status stays "streaming:".
  EXPECT_EQ(journey.statuses("bg"), (Lines{"connecting:", "streaming:"})) << "nothing after the stop";
}

TEST(SourceJourney, RestartReloadAndEndOfInputSilenceEveryOldRun) {
  Journey journey;
  // Holds no single quote, because spec() wraps it in single quotes. They also keep $1 from the
  // outer shell, so the inner sh fills it in.
  const std::string chatty = "while true; do echo $1; sleep 0.02; done";
  auto spec = [&](const std::string& id, const std::string& word) {
    // The x after the script becomes $0 and the word becomes $1, the text echoed about every 20
    // ms.
    return Json{{"id", id}, {"kind", "command"}, {"command", "sh -c '" + chatty + "' x " + word}};
  };
  journey.start(spec("r", "old"));
  ASSERT_TRUE(journey.wait_lines("r", [](const Lines& l) { return l.size() > 3; }));
  journey.start(spec("r", "new"));
  // The list still holds the lines of the first run, so only the last one can show that the second
  // has begun to speak.
  ASSERT_TRUE(journey.wait_lines("r", [](const Lines& l) { return !l.empty() && l.back() == "new"; }));
  // Gives a leftover of the first run time to show itself among the new lines.
  std::this_thread::sleep_for(200ms);
  auto output = journey.host->lines();
  bool restarted = false;
  int connecting = 0;
  for (const auto& line : output) {
    // Only "r" has been started so far, so the second "connecting" marks the restart. Lines before
    // it may say "old"; from there on each must say "new".
    if (line.value("event", "") == "src:status" && line["payload"]["state"] == "connecting") restarted = ++connecting == 2;
    if (restarted && line.value("event", "") == "src:lines") {
      for (const auto& text : line["payload"]["lines"]) EXPECT_EQ(text, "new");
    }
  }
  EXPECT_TRUE(restarted);

  journey.start(spec("s", "more"));
  ASSERT_TRUE(journey.wait_lines("s", [](const Lines& l) { return !l.empty(); }));
  journey.host->send(R"({"harness":"reload"})");
  // The reload is sent without an id, so there is no answer to wait for. An ordinary call after it
  // gives the point from which the output is counted.
  journey.call("settings:get", Json::array());
  auto after_reload = journey.host->lines().size();
  std::this_thread::sleep_for(300ms);
  auto later = journey.host->lines();
  // Both "r" and "s" were running at the reload. At one echo per 20 ms, a surviving run would have
  // had 300 ms to print many lines.
  for (std::size_t i = after_reload; i < later.size(); ++i) ADD_FAILURE() << "after the reload: " << later[i].dump();

  // This source is still running when the input closes, and the program must nevertheless exit
  // with 0.
  journey.start(spec("t", "last"));
  ASSERT_TRUE(journey.wait_lines("t", [](const Lines& l) { return !l.empty(); }));
  journey.host->close_input();
  EXPECT_EQ(journey.host->wait_exit(), 0);
}

TEST(SourceJourney, ClusterAndDockerSourcesRunTheirTools) {
  // The fake tools answer by their name and arguments, so each expected line proves which tool was
  // run.
  Journey journey("case \"$tool $*\" in \"docker logs\"*) echo from docker; exit 0;; \"oc \"*) echo from oc; exit 0;; esac");
  Json unknown = {{"id", "k"}, {"kind", "k8s"}, {"clusterId", "k8s-nope"}, {"pod", "p"}};
  EXPECT_TRUE(answered_null(journey.call("src:start", Json::array({unknown})))) << "an unknown profile is reported as the source's status";
  // statuses() does not wait, so the answer to another call is awaited first to let the status
  // come through.
  journey.call("settings:get", Json::array());
  EXPECT_EQ(journey.statuses("k"), Lines{"error:Unknown OpenShift cluster profile"});

  auto saved = journey.call("cluster:save", Json::array({Json{{"name", "dev"}, {"cli", "oc"}, {"context", "dev-ctx"}}}));
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  // The program chooses the profile's id, so the test takes it from the answer to the save.
  std::string cluster_id = saved["value"]["clusters"][0]["id"];
  journey.start({{"id", "pod"}, {"kind", "k8s"}, {"clusterId", cluster_id}, {"namespace", "prod"}, {"pod", "api-1"},
                 {"follow", false}});
  journey.start({{"id", "d"}, {"kind", "docker"}, {"container", "web"}, {"tail", 5}, {"reconnect", false}});
  ASSERT_TRUE(journey.wait_status("pod", "ended"));
  ASSERT_TRUE(journey.wait_status("d", "ended"));
  EXPECT_EQ(journey.lines("pod"), Lines{"from oc"});
  EXPECT_EQ(journey.lines("d"), Lines{"from docker"});
  Lines argv;
  for (const auto& call : journey.cli.calls()) argv.push_back(call["tool"].get<std::string>() + " " + call["argv"].dump());
  // The two sources run at the same time and their calls can be recorded in either order; sorting
  // puts docker before oc.
  std::sort(argv.begin(), argv.end());
  // The exact list also shows that the unknown profile ran no tool. Without follow the oc call has
  // no -f, without a tail it asks for --tail=-1, and "--" keeps the pod or container name from
  // being read as an option.
  EXPECT_EQ(argv, (Lines{R"(docker ["logs","-f","--tail","5","--","web"])",
                         R"(oc ["--context","dev-ctx","logs","-n","prod","--tail=-1","--","api-1"])"}));
}

}  // namespace
}  // namespace velmora::testing
