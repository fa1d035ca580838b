// The headless host's input: every line of standard input, as the host reads it, against a table
// of stub channels (the product's table would run made-up commands). Properties: every output
// line is one JSON object; every invocation line gets exactly one answer, with its own id.

#include <algorithm>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fuzz_input.h"
#include "headless/headless_host.h"

namespace velmora::fuzz {
namespace {

class NoKeyring : public MasterKeySource {
 public:
  Lookup lookup() override { return {Outcome::unavailable, {}}; }
  Status store(const std::string&) override { return Error("no keyring"); }
};

// The output lines of one input.
struct Output {
  std::mutex mutex;
  std::vector<std::string> lines;

  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
};

Task<Result<Json>> answer_args(CallContext& call) { co_return call.args; }
Task<Result<Json>> fail_with_text(CallContext& call) { co_return Error(call.arg_string(0)); }
Task<Result<Json>> throw_error(CallContext& call) {
  throw std::runtime_error(call.arg_string(0));
  co_return Json();
}
Task<Result<Json>> pick_files(CallContext& call) {
  OpenDialogRequest request{.many = true, .with_log_filters = true};
  co_return Json(co_await call.state->shell->pick_files(std::move(request)));
}
Task<Result<Json>> pick_save_path(CallContext& call) {
  auto path = co_await call.state->shell->pick_save_path("log.txt", "Text", "txt");
  co_return path ? Json(*path) : Json(nullptr);
}
Task<Result<Json>> emit_event(CallContext& call) {
  call.state->shell->emit_event(call.arg_string(0), call.arg_value(1));
  co_return Json(nullptr);
}

ChannelTable stub_channels() {
  ChannelTable table;
  table.add_rows({{"stub:echo", answer_args},
                  {"stub:fail", fail_with_text},
                  {"stub:throw", throw_error},
                  {"stub:pick", pick_files},
                  {"stub:save", pick_save_path},
                  {"stub:event", emit_event}});
  return table;
}

struct Host {
  Output output;
  std::unique_ptr<HeadlessHost> host;

  Host() {
    setenv("XDG_CONFIG_HOME", scratch_folder().c_str(), 1);
    HeadlessOptions options;
    options.write_line = [this](std::string_view line) {
      std::lock_guard lock(output.mutex);
      output.lines.emplace_back(line);
    };
    options.end_grace = std::chrono::seconds(10);
    options.setup.make_key_source = [] { return std::make_unique<NoKeyring>(); };
    options.channels = stub_channels();
    host = std::make_unique<HeadlessHost>(std::move(options));
  }
};

Host& shared_host() {
  static Host* host = new Host();  // lives as long as the process: its runtime serves every input
  return *host;
}

// The ids of the lines the host takes as invocations, each in its JSON text.
std::vector<std::string> invocation_ids(std::string_view input) {
  std::vector<std::string> ids;
  std::istringstream stream{std::string(input)};
  std::string line;
  while (std::getline(stream, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parse_json(line);
    if (!parsed || !parsed->is_object() || parsed->contains("harness")) continue;
    ids.push_back(dump_json(parsed->contains("id") ? (*parsed)["id"] : Json(nullptr)));
  }
  return ids;
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  Host& host = shared_host();
  const std::string_view input = as_text(data, size);
  std::istringstream stream{std::string(input)};
  FUZZ_CHECK(host.host->run(stream) == 0);

  std::vector<std::string> answered;
  for (const auto& line : host.output.take()) {
    auto parsed = parse_json(line);
    FUZZ_CHECK(parsed.ok() && parsed->is_object());
    if (parsed->contains("event")) {
      FUZZ_CHECK((*parsed)["event"].is_string() && parsed->contains("payload"));
      continue;
    }
    const Json& answer = *parsed;
    FUZZ_CHECK(answer.contains("id") && answer.contains("ok") && answer["ok"].is_boolean());
    if (answer["ok"].get<bool>()) FUZZ_CHECK(answer.contains("value"));
    else FUZZ_CHECK(answer.contains("error") && answer["error"].is_string());
    answered.push_back(dump_json(answer["id"]));
  }
  std::vector<std::string> expected = invocation_ids(input);
  std::sort(answered.begin(), answered.end());
  std::sort(expected.begin(), expected.end());
  FUZZ_CHECK(answered == expected);
  return 0;
}
