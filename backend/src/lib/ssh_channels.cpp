#include "lib/ssh_channels.h"

#include "base/text.h"
#include "ssh/exec.h"

namespace velmora {
namespace {

// Run unchanged, without the profile's command prefix.
constexpr const char* kConnectionProbe =
    "uname -a; echo; (docker version --format 'docker {{.Server.Version}}' 2>/dev/null || echo 'docker: not "
    "available'); (oc version --client 2>/dev/null | head -1 || true)";

// The probe's standard output, trimmed; its standard error and exit status do not matter, so a
// probe whose parts fail still answers what it printed.
Task<Result<Json>> test_ssh_connection(CallContext& call) {
  auto output = co_await run_ssh_command(call.ssh, call.arg_string(0), kConnectionProbe);
  if (!output) co_return std::move(output).error();
  co_return Json(std::string(trim_unicode_white_space(output->stdout_text)));
}

}  // namespace

std::vector<ChannelRow> ssh_channel_rows() {
  return {{"ssh:test", test_ssh_connection}};
}

}  // namespace velmora
