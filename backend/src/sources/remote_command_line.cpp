/*
 * Turns a source's settings into the single string a remote shell runs. Files get a command built
 * from their path, the user's command passes through, and the other kinds are joined from the
 * quoted words of build_log_command.
 */
#include "sources/remote_command_line.h"

#include "base/shell_quote.h"
#include "sources/file_tail.h"

namespace velmora {
namespace {

// A missing or negative count becomes "+1", which makes tail start at the first line: 200 gives
// "200", -1 gives "+1".
std::string tail_count(const SourceSpec& spec, const std::optional<std::string>& resume_time) {
  if (resume_time) return "0";  // after a reconnect nothing old is shown again
  const auto& lines = spec.tail_lines;
  return lines && *lines >= 0 ? std::to_string(*lines) : "+1";
}

std::string file_line(const SourceSpec& spec, const RemoteLineInputs& inputs) {
  std::string quoted = shell_quote(spec.path);
  // Checked before anything else, so line count, follow and resume have no effect on a gzip path.
  if (is_gzip_path(spec.path)) return "zcat -f -- " + quoted;
  std::string count = tail_count(spec, inputs.resume_time);
  if (!spec.follow) return "tail -n " + count + " -- " + quoted;
  // Takes the unquoted path, because follow_file_command quotes it itself.
  return follow_file_command(spec.path, count, inputs.file_place);
}

}  // namespace

Result<std::string> remote_command_line(const SourceSpec& spec, const RemoteLineInputs& inputs) {
  if (spec.kind == SourceKind::file) return file_line(spec, inputs);
  if (spec.kind == SourceKind::command) return spec.command;
  LogCommandInputs log_inputs{std::nullopt,      inputs.cluster_profile,
                              inputs.resume_time, inputs.private_kubeconfig_path,
                              inputs.stamp_lines, inputs.one_pod};
  auto argv = build_log_command(spec, log_inputs);
  if (!argv) return argv.error();
  std::string line;
  for (const auto& word : *argv) line += (line.empty() ? "" : " ") + shell_quote(word);
  return line;
}

CommandPrefix remote_line_prefix(const SourceSpec& spec) {
  return spec.kind == SourceKind::command ? CommandPrefix::none : CommandPrefix::apply;
}

// Must agree with the branches of file_line: if it were true for a plain tail, the reader would
// wait for a marked line that is not sent and would keep no place.
bool is_followed_remote_file(const SourceSpec& spec) {
  return spec.kind == SourceKind::file && spec.follow && !is_gzip_path(spec.path);
}

}  // namespace velmora
