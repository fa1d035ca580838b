/*
 * Drives the page through a list of steps read from a JSON file, strictly one after another.
 * run_dev_script() parses the whole file first, gives the page time to load, then waits, evaluates
 * and takes a picture as each step asks. A script is handed to the host without awaiting its
 * result, which the page reports by its own call, so a step that builds on the one before must
 * allow for it in its wait.
 */
#include "shell/dev_script.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/json.h"
#include "base/stdout_lines.h"
#include "discovery/cli_command.h"

namespace velmora {
namespace {

constexpr int kDefaultWaitMs = 500;

// An element that is not an object still becomes a step, one that only waits. A wait that is
// negative, too large for int or not an integer keeps the default: {"wait": -5, "js": "1"} waits
// 500 ms and then evaluates.
DevScriptStep step_of(const Json& element) {
  DevScriptStep step;
  if (!element.is_object()) return step;
  const Json* wait = find_member(element, "wait");
  if (wait && wait->is_number_integer()) {
    const long long value = wait->get<long long>();
    if (value >= 0 && value <= std::numeric_limits<int>::max()) step.wait_ms = static_cast<int>(value);
  }
  if (const Json* js = find_member(element, "js"); js && js->is_string()) step.js = js->get<std::string>();
  if (const Json* shot = find_member(element, "shot"); shot && shot->is_string()) step.shot = shot->get<std::string>();
  return step;
}

std::string read_script(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

// `import -window root <path>` as a child process of its own with a deadline, so a hung X
// server cannot hold up the script or outlive the program; its outcome is ignored.
Task<void> take_screen_picture(std::string path, std::chrono::milliseconds deadline) {
  CliLimits limits;
  limits.deadline = deadline;
  std::vector<std::string> argv{"import", "-window", "root", std::move(path)};
  auto taking = run_cli_command(nullptr, "local", std::move(argv), CommandPrefix::none, limits);
  (void)co_await std::move(taking);
}

}  // namespace

std::vector<DevScriptStep> parse_dev_script(std::string_view text) {
  std::vector<DevScriptStep> steps;
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return steps;
  for (const Json& element : *parsed) steps.push_back(step_of(element));
  return steps;
}

// The text must be a single expression, since it lands inside parentheses; `await` works in it. 1
// + 1 is sent as "2", and undefined, for which JSON.stringify gives no text, as "null".
std::string dev_script_wrapper(const std::string& expression) {
  // Line breaks around the expression keep a trailing "//" comment from swallowing the parenthesis.
  return "(async () => {\n"
         "  let text;\n"
         "  try {\n"
         "    const result = await (async () => (\n" + expression + "\n))();\n"
         "    text = typeof result === 'string' ? result : JSON.stringify(result);\n"
         "    if (text === undefined) text = 'null';\n"
         "  } catch (e) {\n"
         "    text = 'ERROR: ' + String(e);\n"
         "  }\n"
         "  try {\n"
         "    await window.__VELMORA_HOST__.invoke('call', { ch: 'dev:log', args: [text] });\n"
         "  } catch (e) {}\n"
         "})();";
}

// `host` is held by reference across every wait, so it must outlive the task.
Task<void> run_dev_script(DevScriptHost& host, std::string path, DevScriptTimings timings) {
  const std::vector<DevScriptStep> steps = parse_dev_script(read_script(path));
  co_await sleep_for(timings.page_load);
  // At most 30000 / 50 = 600 polls with the default timings; after that the steps run even if the
  // page has not loaded.
  for (auto waited = std::chrono::milliseconds(0); !host.page_loaded() && waited < timings.page_load_limit;
       waited += std::chrono::milliseconds(50)) {
    co_await sleep_for(std::chrono::milliseconds(50));
  }
  for (const DevScriptStep& step : steps) {
    co_await sleep_for(std::chrono::milliseconds(step.wait_ms));
    if (step.js) host.evaluate_script(dev_script_wrapper(*step.js));
    if (step.shot) {
      co_await sleep_for(timings.before_shot);
      co_await take_screen_picture(*step.shot, timings.picture_deadline);
      // The line says the attempt is over, not that a picture exists.
      write_stdout_line("[shot] " + *step.shot);
    }
  }
  // Setting the variable is enough to keep the program open; its value is not looked at.
  if (std::getenv("VELMORA_KEEP") == nullptr) host.exit_program(0);
}

}  // namespace velmora
