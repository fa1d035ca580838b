/*
 * Checks how one listed SFTP file becomes a JSON entry and how such entries are ordered. The first
 * test passes file names and attributes to sftp_entry_json and compares the dumped text exactly,
 * so key order and nulls count too. The second builds entries by hand, without that function, and
 * sorts them with sftp_entry_order, so a fault in one does not hide in the other.
 */
#include "discovery/sftp_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

// Only the file type bits of the permissions decide: 040755 is a folder, 0120777 a link, and a
// socket (0140755) is neither. An absent size or mtime must come out as null, while a present zero
// stays 0. Times go from seconds to milliseconds, so 4294967295 becomes 4294967295000, which no
// longer fits in 32 bits.
TEST(SftpEntryJson, TakesTheTypeFromTheListedPermissionsOnly) {
  struct Case {
    std::string filename;
    SftpAttrs attrs;
    std::string json;
  } cases[] = {
      {"logs", {.size = 4096, .permissions = 040755, .mtime = 1700000000},
       R"({"dir":true,"link":false,"mtime":1700000000000,"name":"logs","size":4096})"},
      {"to-logs", {.size = 4, .permissions = 0120777, .mtime = 0},
       R"({"dir":false,"link":true,"mtime":0,"name":"to-logs","size":4})"},
      {"app.log", {.size = 0, .permissions = 0100644, .mtime = 4294967295u},
       R"({"dir":false,"link":false,"mtime":4294967295000,"name":"app.log","size":0})"},
      {"bare", {}, R"({"dir":false,"link":false,"mtime":null,"name":"bare","size":null})"},
      {"sock", {.permissions = 0140755}, R"({"dir":false,"link":false,"mtime":null,"name":"sock","size":null})"},
      {"bad\xFFname", {}, "{\"dir\":false,\"link\":false,\"mtime\":null,\"name\":\"bad\xEF\xBF\xBDname\",\"size\":null}"},
      {"...", {}, R"({"dir":false,"link":false,"mtime":null,"name":"...","size":null})"},
  };
  for (const auto& c : cases) {
    auto entry = sftp_entry_json(c.filename, c.attrs);
    ASSERT_TRUE(entry.has_value()) << c.filename;
    // The byte 0xFF, not valid UTF-8, is expected back as EF BF BD, the replacement character.
    EXPECT_EQ(entry->dump(), c.json);
  }
  // Exactly "." and ".." give no entry; "..." above does, so a leading dot alone must not drop a
  // name.
  EXPECT_FALSE(sftp_entry_json(".", {.permissions = 040755}).has_value());
  EXPECT_FALSE(sftp_entry_json("..", {.permissions = 040755}).has_value());
}

TEST(SftpEntryOrder, FoldersFirstThenNamesByBytesAndStable) {
  auto entry = [](std::string name, bool dir, int tag = 0) {
    return Json{{"name", name}, {"dir", dir}, {"link", false}, {"tag", tag}};
  };
  std::vector<Json> entries = {
      entry("b", false),      entry("A", true),    entry("a", true),       entry("B", false),
      entry("log2", false),   entry("log10", false), entry("ab", false),   entry("\xC3\xA9", false),
      entry("to-A", false),   entry("z", false),   entry("same", false, 1), entry("same", false, 2),
  };
  entries.push_back(Json{{"name", 5}, {"dir", "yes"}, {"tag", 3}});  // counts as a file named ""
  // The sort has to be a stable one, or the two entries named "same" could swap and the tag checks
  // below would mean nothing.
  std::stable_sort(entries.begin(), entries.end(), sftp_entry_order);
  std::vector<std::string> order;
  for (const auto& e : entries) order.push_back(e["name"].is_string() ? e["name"].get<std::string>() : "#");
  // Bytes are compared, not numbers or letters of a language: "B" (0x42) comes before "ab",
  // "log10" before "log2" because '1' is less than '2', and the name starting with 0xC3 goes last,
  // which needs unsigned bytes.
  EXPECT_EQ(order, (std::vector<std::string>{"A", "a", "#", "B", "ab", "b", "log10", "log2", "same", "same",
                                             "to-A", "z", "\xC3\xA9"}));
  auto same = std::find_if(entries.begin(), entries.end(), [](const Json& e) { return e["name"] == "same"; });
  EXPECT_EQ((*same)["tag"], 1);
  EXPECT_EQ((*(same + 1))["tag"], 2);
}

}  // namespace
}  // namespace velmora
