#pragma once
// The development script (VELMORA_DEVSCRIPT): a JSON list of steps {wait, js, shot} that drives
// the page without a person: wait, evaluate an expression in the page (its result arrives as a
// "[js] " line through "dev:log"), take a screen picture with `import` ("[shot] " line). After
// the last step the program ends with 0 unless VELMORA_KEEP is set. Every failure is silent.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.h"

namespace velmora {

struct DevScriptStep {
  int wait_ms = 500;
  std::optional<std::string> js;
  std::optional<std::string> shot;

  bool operator==(const DevScriptStep&) const = default;
};

// The steps of a script file's text; none when it is not one JSON list.
std::vector<DevScriptStep> parse_dev_script(std::string_view text);

// The page-side wrapper around one step's expression: awaits it, and sends its result (text as
// it is, anything else as JSON, a throw as "ERROR: ...") to "dev:log". The expression is the
// developer's own text, so it is placed into the script as it stands.
std::string dev_script_wrapper(const std::string& expression);

// What the runner needs of the program. Any thread.
class DevScriptHost {
 public:
  virtual ~DevScriptHost() = default;
  virtual void evaluate_script(const std::string& script) = 0;
  virtual void exit_program(int code) = 0;
  virtual bool page_loaded() const = 0;
};

struct DevScriptTimings {
  std::chrono::milliseconds page_load{1500};
  // A slow machine may need longer than `page_load`: the steps wait for the page this long more.
  std::chrono::milliseconds page_load_limit{30000};
  std::chrono::milliseconds before_shot{300};
  std::chrono::milliseconds picture_deadline{10000};
};

// Runs the script at `path`.
Task<void> run_dev_script(DevScriptHost& host, std::string path, DevScriptTimings timings = {});

}  // namespace velmora
