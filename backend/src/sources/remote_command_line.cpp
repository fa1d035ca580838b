#include "sources/remote_command_line.h"

#include "base/json_fields.h"
#include "base/shell_quote.h"
#include "sources/file_tail.h"
#include "sources/log_command.h"
#include "sources/source_decisions.h"

namespace velmora {
namespace {

std::string tail_count(const Json& spec, const std::optional<std::string>& resume_time) {
  if (resume_time) return "0";  // after a reconnect nothing old is shown again
  auto lines = read_int_option(spec, "tailLines");
  return lines && *lines >= 0 ? std::to_string(*lines) : "+1";
}

std::string file_line(const Json& spec, const RemoteLineInputs& inputs) {
  std::string path = get_str_field(spec, "path").value_or("");
  std::string quoted = shell_quote(path);
  if (is_gzip_path(path)) return "zcat -f -- " + quoted;
  std::string count = tail_count(spec, inputs.resume_time);
  if (!spec_flag(spec, "follow", true)) return "tail -n " + count + " -- " + quoted;
  return follow_file_command(path, count, inputs.file_place);
}

}  // namespace

Result<std::string> remote_command_line(const Json& spec, const RemoteLineInputs& inputs) {
  std::string kind = get_str_field(spec, "kind").value_or("");
  if (kind == "file") return file_line(spec, inputs);
  if (kind == "command") return get_str_field(spec, "command").value_or("");
  LogCommandInputs log_inputs{std::nullopt, inputs.cluster_profile, inputs.resume_time,
                              inputs.private_kubeconfig_path, inputs.stamp_lines};
  auto argv = build_log_command(spec, log_inputs);
  if (!argv) return argv.error();
  std::string line;
  for (const auto& word : *argv) line += (line.empty() ? "" : " ") + shell_quote(word);
  return line;
}

bool remote_line_takes_prefix(const Json& spec) { return get_str_field(spec, "kind") != "command"; }

bool is_followed_remote_file(const Json& spec) {
  return get_str_field(spec, "kind") == "file" && spec_flag(spec, "follow", true) &&
         !is_gzip_path(get_str_field(spec, "path").value_or(""));
}

}  // namespace velmora
