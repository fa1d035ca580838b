// The file channels through the headless host, with its queued dialog answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "headless/headless_host.h"
#include "lib/support/app_fixture.h"
#include "lib/support/file_size_cap.h"
#include "store/support/fake_key_source.h"
#include "tools/support/headless_run.h"

namespace velmora::testing {
namespace {

// Runs one headless host over its own temporary folder and feeds it through a pipe, so that each
// request can wait for the answer to the one before.
struct DialogRun {
  TempDir dir;
  OutputLines output;

  // Runs `calls` (each {"ch", "args"}) one after the other, each after its queued dialog answer;
  // the answer lines, in the order of the calls.
  std::vector<Json> run(const std::vector<std::pair<Json, Json>>& calls) {
    // Set before the host is built, so that it works in the temporary folder and not in the user's
    // own configuration.
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    HeadlessOptions options;
    options.write_line = output.writer();
    options.setup.make_key_source = [] { return std::make_unique<UnavailableKeySource>(); };
    HeadlessHost host(std::move(options));
    PipeInput input;
    // The host reads until its input ends, so it needs a thread of its own while this one writes
    // requests and waits for answers.
    std::thread reader([&] { EXPECT_EQ(host.run(input.stream()), 0); });
    std::vector<Json> answers;
    for (const auto& [dialog_answer, request] : calls) {
      const std::string id = "call-" + std::to_string(answers.size());
      // The dialog answer has to be queued before the call that opens the dialog. Waiting for each
      // call's answer before the next pair keeps every dialog answer with its own call.
      input.write_line(dump_json(Json{{"harness", "dialog"}, {"answer", dialog_answer}}));
      input.write_line(dump_json(Json{{"id", id}, {"cmd", "call"}, {"args", request}}));
      const std::string line = output.wait_for("\"id\":\"" + id + "\"");
      // A call without an answer adds a null, so that answers[i] still belongs to calls[i].
      answers.push_back(line.empty() ? Json() : Json::parse(line));
    }
    // Closing the input is what lets run return; joining first would wait forever.
    input.close();
    reader.join();
    return answers;
  }
};

// A braced list such as {"velmora.log", "a\nb"} becomes an array of two arguments; left out, the
// channel gets an empty array.
Json call(const char* channel, Json args = Json::array()) { return Json{{"ch", channel}, {"args", std::move(args)}}; }

TEST(FileChannelsWire, DialogsAnswerPathsNullOrEmptyLists) {
  DialogRun host;
  // A null dialog answer stands for a cancelled dialog: pickFile then answers null, but openFiles
  // an empty list.
  auto answers = host.run({
      {"/tmp/key", call("dialog:pickFile", {"Choose private key"})},
      {nullptr, call("dialog:pickFile")},
      {Json::array({"/a.log", "/b.gz"}), call("dialog:openFiles")},
      {nullptr, call("dialog:openFiles")},
  });
  EXPECT_EQ(answers[0]["value"], "/tmp/key");
  EXPECT_TRUE(answered_null(answers[1])) << answers[1];
  EXPECT_EQ(answers[2]["value"], Json::array({"/a.log", "/b.gz"}));
  EXPECT_EQ(answers[3]["value"], Json::array());
}

TEST(FileChannelsWire, ExportAndSaveWriteExactlyWhatWasAsked) {
  DialogRun host;
  const std::string exported = host.dir.file("out.log");
  const std::string empty = host.dir.file("empty.log");
  const std::string rules = host.dir.file("rules.json");
  const std::string missing = host.dir.file("null.json");
  const std::string cancelled = host.dir.file("never.log");
  // The file written is the one the dialog answers, not the name in the arguments: "velmora.log"
  // is asked for and out.log is written. Without a second argument, an export writes an empty file
  // and saveJson the text null.
  auto answers = host.run({
      {exported, call("file:export", {"velmora.log", "a\nb"})},
      {empty, call("file:export", {"velmora.log"})},
      {rules, call("file:saveJson", {"rules.json", Json::parse(R"({"b": 1, "a": []})")})},
      {missing, call("file:saveJson", {"rules.json"})},
      {nullptr, call("file:export", {"never.log", "x"})},
  });
  EXPECT_EQ(answers[0]["value"], exported);
  EXPECT_EQ(read_file(exported), "a\nb");
  EXPECT_EQ(read_file(empty), "");
  // The keys come out sorted, so "a" stands before "b" although the input had them the other way
  // round, with an indent of two spaces.
  EXPECT_EQ(read_file(rules), "{\n  \"a\": [],\n  \"b\": 1\n}");
  EXPECT_EQ(read_file(missing), "null");
  EXPECT_TRUE(answered_null(answers[4])) << answers[4];
  EXPECT_FALSE(std::filesystem::exists(cancelled));
}

TEST(FileChannelsWire, ImportAnswersTheValueOrTheReadersText) {
  DialogRun host;
  ASSERT_EQ(::mkfifo(host.dir.file("fifo").c_str(), 0600), 0);
  write_file(host.dir.file("list.json"), "[1, 2]");
  write_file(host.dir.file("broken.json"), "{\"a\": 1} x");
  auto answers = host.run({
      {host.dir.file("list.json"), call("file:loadJson")},
      {host.dir.file("broken.json"), call("file:loadJson")},
      {nullptr, call("file:loadJson")},
      {host.dir.file("none.json"), call("file:loadJson")},
      {"/dev/zero", call("file:loadJson")},
      {host.dir.file("fifo"), call("file:loadJson")},
  });
  EXPECT_EQ(answers[0]["value"], Json::array({1, 2}));
  // In {"a": 1} x the object takes columns 1 to 8 and the space column 9, so the stray x is at
  // column 10.
  EXPECT_TRUE(answers[1]["error"].get<std::string>().starts_with("parse error at line 1, column 10")) << answers[1];
  EXPECT_TRUE(answered_null(answers[2])) << answers[2];
  EXPECT_EQ(answers[3]["error"], "No such file or directory");
  EXPECT_EQ(answers[4]["error"], "Not a regular file: /dev/zero") << "read without end otherwise";
  EXPECT_EQ(answers[5]["error"], "Not a regular file: " + host.dir.file("fifo")) << "a FIFO without writer, not waited for";
}

TEST(FileChannelsWire, AnExportKeepsTheFilesOtherLinks) {
  DialogRun host;
  write_file(host.dir.file("export.log"), "old");
  // Both names share one inode. Writing a new file and renaming it over export.log would leave
  // also.log with the old text, so the export has to change the existing file.
  std::filesystem::create_hard_link(host.dir.file("export.log"), host.dir.file("also.log"));
  auto answers = host.run({{host.dir.file("export.log"), call("file:export", {"x.log", "new"})}});
  EXPECT_EQ(answers[0]["value"], host.dir.file("export.log"));
  EXPECT_EQ(read_file(host.dir.file("also.log")), "new");
}

TEST(FileChannelsWire, AFailedExportKeepsTheOldFile) {
  DialogRun host;
  write_file(host.dir.file("parent"), "old");
  // "parent" is a plain file, so a path below it cannot be opened and the export fails before it
  // writes a byte.
  auto answers = host.run({{host.dir.file("parent") + "/x.log", call("file:export", {"x.log", "new"})}});
  EXPECT_EQ(answers[0]["error"], "Not a directory");
  EXPECT_EQ(read_file(host.dir.file("parent")), "old");

  // An export over an old file whose write fails half-way.
  DialogRun over_old;
  write_file(over_old.dir.file("old.log"), "old");
  {
    // The cap of 64 KiB lies below the 256 KiB export, so the write can begin but not finish.
    FileSizeCap cap(64 * 1024);
    answers = over_old.run({{over_old.dir.file("old.log"), call("file:export", {"x.log", std::string(256 * 1024, 'n')})}});
  }
  EXPECT_EQ(answers[0]["error"], "File too large");
  const std::string after = read_file(over_old.dir.file("old.log"));
  // A change to the export must satisfy this check and the one on hard links together: the old
  // bytes remain after a failure, and other links see the new ones after a success.
  EXPECT_TRUE(after == "old") << "the old file now holds " << after.size() << " bytes, " << after.substr(0, 20) << "...";
}

}  // namespace
}  // namespace velmora::testing
