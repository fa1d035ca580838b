/*
 * Checks the parsing of docker ps output, one JSON object per line, and the shared helpers that
 * split tool output into lines.
 */
#include "discovery/docker_ps.h"

#include <gtest/gtest.h>

#include "discovery/tool_output.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

// A line as `docker ps --format '{{json .}}'` prints it.
const char* const kWeb =
    R"({"Command":"\"nginx -g\"","CreatedAt":"2024-03-01 10:00:00 +0000 UTC","ID":"4f2a","Image":"nginx:1",)"
    R"("Labels":"","Names":"web,alias","Platform":null,"State":"running","Status":"Up 2 hours"})";

TEST(ParseDockerPs, KeepsTheSixFieldsOfEachContainerLine) {
  Json expected = Json::parse(R"([{"id":"4f2a","name":"web","image":"nginx:1","state":"running",
      "status":"Up 2 hours","created":"2024-03-01 10:00:00 +0000 UTC"},
      {"id":7,"name":"","image":null,"state":null,"status":null,"created":null},
      {"id":null,"name":"","image":null,"state":null,"status":null,"created":null}])");
  // Only the first of the comma-separated names is kept, so "web,alias" gives "web". A name that
  // is not text becomes empty, whereas an ID is passed on with its type, here the number 7.
  std::string output = std::string(kWeb) + "\n" + R"(  {"ID":7,"Names":5})" + "\n" + R"({"Names":""})";
  EXPECT_EQ(parse_docker_ps(output), expected);
  std::string crlf = std::string(kWeb) + "\r\n" + R"(  {"ID":7,"Names":5})" + "\r\n" + R"({"Names":""})" + "\r\n";
  EXPECT_EQ(parse_docker_ps(crlf), expected);
}

TEST(ParseDockerPs, SkipsEverythingThatIsNotOneObjectPerLine) {
  // The no-break space is not a JSON blank, so that line fails to parse. Bad lines are skipped one
  // by one and do not fail the listing.
  for (const char* line : {"\u00A0{\"ID\":1}", "{\"ID\":1} trailing", "[{\"ID\":1}]", "\"text\"", "", "   ",
                           "{\"ID\":", "WARNING: something", "{\"ID\":1}{\"ID\":2}"}) {
    EXPECT_EQ(parse_docker_ps(line), Json::array()) << line;
  }
  EXPECT_EQ(parse_docker_ps("\t{\"ID\":1}  ").size(), 1u) << "JSON's own blanks around the value are fine";
}

TEST(ToolOutput, LinesEndAtLineFeedsAndContextsAreTrimmed) {
  // A carriage return is dropped only before a line feed; the lone one in "b\rc" stays.
  EXPECT_EQ(split_output_lines("a\r\nb\rc\n\nd"), (Lines{"a", "b\rc", "", "d"}));
  EXPECT_EQ(split_output_lines("a\n"), Lines{"a"});
  // The ideographic space U+3000 is trimmed as well, leaving an empty line that is dropped. Order
  // and duplicates are kept.
  EXPECT_EQ(keep_nonempty_trimmed_lines("dev\n\n  prod \r\n\u3000\ndev\n"), (Lines{"dev", "prod", "dev"}));
}

}  // namespace
}  // namespace velmora
