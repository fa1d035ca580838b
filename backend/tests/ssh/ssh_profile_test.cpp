/*
 * Feeds JSON entries to read_ssh_profile and compares the resulting profiles with expected ones. A
 * missing, empty or wrongly typed value must give the default and never an error, while the login
 * kind keeps unknown texts apart from missing ones. The last test checks the host and port text
 * built from such a profile.
 */
#include "ssh/ssh_profile.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ReadSshProfile, TakesEachKeyByItsTypeAndDefaultsTheRest) {
  // An empty want is the default profile. The number 2222.9 is cut to 2222, but the text "2222" is
  // not converted and leaves the default port.
  const struct {
    Json entry;
    SshProfile want;
  } cases[] = {
      {Json::object(), {}},
      {Json::array({"id", "ssh-1"}), {}},
      {{{"id", "ssh-1"}, {"name", "Web"}, {"host", "::1"}, {"port", 2222}, {"username", "ann"}, {"auth", "key"},
        {"keyPath", "~/.ssh/id"}, {"agentPath", "pageant"}, {"jumpId", "ssh-2"}, {"commandPrefix", " sudo "}},
       {"ssh-1", "Web", "::1", 2222, "ann", SshAuth::key, "~/.ssh/id", "pageant", "ssh-2", " sudo "}},
      // Texts of the wrong type, or empty, are absent.
      {{{"id", 7}, {"name", ""}, {"host", true}, {"username", Json::array()}, {"keyPath", ""}, {"jumpId", nullptr},
        {"commandPrefix", 1}},
       {}},
      {{{"port", "2222"}}, {}},
      {{{"port", 2222.9}}, {.port = 2222}},
      // Kept for the connect to refuse: a truncated port would reach another service.
      {{{"port", 70000}}, {.port = 70000}},
      {{{"name", " "}}, {.name = " "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_ssh_profile(c.entry), c.want) << c.entry;
  }
}

TEST(ReadSshProfile, ReadsTheLoginKindFromTheExactText) {
  struct Case {
    Json auth;
    SshAuth want;
  };
  // A missing, empty or non-text value means password. Wrong case or a leading space gives other,
  // so a mistyped kind does not silently become a password login.
  const Case cases[] = {
      {nullptr, SshAuth::password},    {"password", SshAuth::password}, {"", SshAuth::password},
      {false, SshAuth::password},      {"key", SshAuth::key},           {"agent", SshAuth::agent},
      {"Password", SshAuth::other},    {"Key", SshAuth::other},         {" agent", SshAuth::other},
      {"certificate", SshAuth::other},
  };
  for (const auto& c : cases) {
    // Null in the table stands for an entry without the auth key.
    Json entry = c.auth.is_null() ? Json::object() : Json{{"auth", c.auth}};
    EXPECT_EQ(read_ssh_profile(entry).auth, c.want) << c.auth.dump();
  }
}

TEST(ReadSshProfile, HostPortIsTheHostAsWrittenAndThePort) {
  EXPECT_EQ(read_ssh_profile(Json{{"host", "Srv.Example"}}).host_port(), "Srv.Example:22");
  // An IPv6 host gets no brackets.
  EXPECT_EQ(read_ssh_profile(Json{{"host", "fe80::1"}, {"port", 2222}}).host_port(), "fe80::1:2222");
  EXPECT_EQ(read_ssh_profile(Json::object()).host_port(), ":22");
}

}  // namespace
}  // namespace velmora
