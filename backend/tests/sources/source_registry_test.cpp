/*
 * Checks that settings which cannot run still take over the id of a running source: the old source
 * is silenced, and the new one ends at once with its error.
 */
#include "sources/source_registry.h"

#include <gtest/gtest.h>

#include "lines/support/recording_sink.h"
#include "sources/support/attempt_runner.h"
#include "sources/support/source_run.h"

namespace velmora {
namespace {

using testing::RecordingSink;
using testing::TaskRunner;
using Lines = std::vector<std::string>;

// The id is read apart from the settings, so an error in them can still be reported under the
// right source.
void start(SourceRegistry& registry, const SourceHost& host, const Json& page_spec) {
  start_source(registry, host, read_source_id(page_spec), read_source_spec(page_spec), {});
}

TEST(StartSource, SettingsThatCannotRunReplaceTheSourceAndEndWithTheirError) {
  TaskRunner runner;
  for (auto [kind, status] : {std::pair{Json("ftp"), "error:Unsupported source kind: \"ftp\""},
                              std::pair{Json(nullptr), "error:Unsupported source kind: \"\""}}) {
    auto sink = std::make_shared<RecordingSink>();
    SourceRegistry registry;
    SourceHost host{runner.io().get_executor(), sink, testing::fast_timings()};
    start(registry, host, Json{{"id", "s"}, {"kind", "command"}, {"command", "sleep 30"}});
    // The old source must have spoken before it is replaced, or its silence afterwards would prove
    // nothing.
    ASSERT_TRUE(sink->wait_for_status("connecting"));
    Json unrunnable{{"id", "s"}};
    if (!kind.is_null()) unrunnable["kind"] = kind;
    start(registry, host, unrunnable);
    ASSERT_TRUE(sink->wait_for_status("error"));
    EXPECT_EQ(sink->statuses(), (Lines{"connecting:", status})) << "the old source says nothing more";
    for (const auto& payload : sink->payloads("src:status")) EXPECT_EQ(payload["id"], "s");
    // The failed source holds the id's single place in the registry.
    EXPECT_EQ(registry.size(), 1u);
    registry.stop_all();
  }
}

}  // namespace
}  // namespace velmora
