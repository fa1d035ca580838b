#include "ssh/command_prefix.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

class ProfileBridge : public HostBridge {
 public:
  explicit ProfileBridge(Json profile) : profile_(std::move(profile)) {}
  std::optional<SshProfile> get_profile(const std::string& id) override {
    ++reads;
    if (id != "ssh-1") return std::nullopt;
    return read_ssh_profile(profile_);
  }
  Task<std::optional<std::string>> get_secret(std::string, std::string) override { co_return std::nullopt; }
  std::optional<std::string> get_known_host(const std::string&) override { return std::nullopt; }
  Task<void> save_known_host(std::string, std::string) override { co_return; }
  Task<Json> ask_user(const std::string&, Json) override { co_return nullptr; }
  int reads = 0;

 private:
  Json profile_;
};

std::string prefixed(const Json& prefix, const std::string& id = "ssh-1",
                     CommandPrefix prefix_use = CommandPrefix::apply) {
  SshContext context(std::make_shared<ProfileBridge>(Json{{"id", "ssh-1"}, {"commandPrefix", prefix}}));
  return apply_command_prefix(context, id, "  tail -f app.log", prefix_use);
}

TEST(ApplyCommandPrefix, PutsTheTrimmedPrefixAndOneBlankBeforeTheCommand) {
  struct Case {
    Json prefix;
    std::string want;
  };
  const Case cases[] = {
      {" sudo -u app ", "sudo -u app   tail -f app.log"},
      {"\u3000sudo\u3000", "sudo   tail -f app.log"},
      {"   ", "  tail -f app.log"},
      {"\t\n", "  tail -f app.log"},
      {"", "  tail -f app.log"},
      {5, "  tail -f app.log"},
      {nullptr, "  tail -f app.log"},
      {"env PATH=/x:$PATH", "env PATH=/x:$PATH   tail -f app.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(prefixed(c.prefix), c.want) << c.prefix;
  EXPECT_EQ(prefixed("sudo", "ssh-unknown"), "  tail -f app.log");
  EXPECT_EQ(prefixed("sudo", "ssh-1", CommandPrefix::none), "  tail -f app.log");
}

TEST(ApplyCommandPrefix, ReadsTheProfileOnEveryCallOnlyWhenAsked) {
  auto bridge = std::make_shared<ProfileBridge>(Json{{"commandPrefix", "sudo"}});
  SshContext context(bridge);
  apply_command_prefix(context, "ssh-1", "a", CommandPrefix::none);
  EXPECT_EQ(bridge->reads, 0);
  apply_command_prefix(context, "ssh-1", "a", CommandPrefix::apply);
  apply_command_prefix(context, "ssh-1", "a", CommandPrefix::apply);
  EXPECT_EQ(bridge->reads, 2);
}

}  // namespace
}  // namespace velmora
