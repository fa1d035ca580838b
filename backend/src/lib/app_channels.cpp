/*
 * Answers small page requests by forwarding them to the shell or to standard output, and lists the
 * handlers as rows for the channel table. Handlers reach the shell through the call's state, and
 * those with nothing to report answer null.
 */
#include "lib/app_channels.h"

#include "base/stdout_lines.h"
#include "base/text.h"
#include "lib/app_state.h"
#include "version.h"

namespace velmora {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Task<Result<Json>> app_info(CallContext& call) {
  auto folder = call.state->shell->data_folder();
  co_return Json{{"version", app_version_text},
                 {"platform", "linux"},
                 {"userData", folder ? Json(*folder) : Json(nullptr)}};
}

Task<Result<Json>> toggle_devtools(CallContext& call) {
  call.state->shell->toggle_devtools();
  co_return Json(nullptr);
}

Task<Result<Json>> set_title_bar(CallContext& call) {
  // An unreadable colour does not fail the call: it reaches the shell as an empty optional,
  // independently of the other one.
  TitleBarColors colors{parse_title_bar_color(call.arg_string(0)), parse_title_bar_color(call.arg_string(1))};
  call.state->shell->set_title_bar_colors(colors);
  co_return Json(nullptr);
}

Task<Result<Json>> dev_log(CallContext& call) {
  write_stdout_line("[js] " + call.arg_string(0));
  co_return Json(nullptr);
}

}  // namespace

std::optional<unsigned> parse_title_bar_color(std::string_view text) {
  std::string_view color = trim_unicode_white_space(text);
  if (color.size() != 7 || color[0] != '#') return std::nullopt;
  unsigned value = 0;
  for (char c : color.substr(1)) {
    int digit = hex_value(c);
    if (digit < 0) return std::nullopt;
    // Each digit moves the earlier ones up four bits: "#1a2b3c" grows from 0x1 over 0x1a and 0x1a2
    // to 0x1a2b3c.
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

std::vector<ChannelRow> app_channel_rows() {
  return {
      {"app:info", app_info},
      {"app:devtools", toggle_devtools},
      {"window:titleBar", set_title_bar},
      {"dev:log", dev_log},
  };
}

}  // namespace velmora
