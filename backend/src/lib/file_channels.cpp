#include "lib/file_channels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/text.h"
#include "lib/app_state.h"
#include "platform/files.h"

namespace velmora {
namespace {

constexpr unsigned kNewFileMode = 0666;  // less the umask, as any new file

Result<Json> checked_paths(const std::vector<std::string>& paths) {
  Json list = Json::array();
  for (const std::string& path : paths) {
    if (auto checked = check_chosen_path(path); !checked) return std::move(checked).error();
    list.push_back(path);
  }
  return list;
}

Task<Result<Json>> pick_file(CallContext& call) {
  const Json title = call.arg_value(0);
  std::optional<std::string> shown = title.is_string() ? std::optional(title.get<std::string>()) : std::nullopt;
  // Its one caller picks private keys, which live in ~/.ssh. The request is a named local: GCC 12
  // destroys a braced temporary argument of a coroutine call twice.
  OpenDialogRequest request{.title = std::move(shown), .show_hidden = true};
  auto paths = co_await call.state->shell->pick_files(std::move(request));
  if (paths.empty()) co_return Json(nullptr);
  if (auto checked = check_chosen_path(paths.front()); !checked) co_return std::move(checked).error();
  co_return Json(paths.front());
}

Task<Result<Json>> open_files(CallContext& call) {
  OpenDialogRequest request{.many = true, .with_log_filters = true};
  auto paths = co_await call.state->shell->pick_files(std::move(request));
  co_return checked_paths(paths);
}

Task<Result<Json>> load_json(CallContext& call) {
  OpenDialogRequest request;
  auto paths = co_await call.state->shell->pick_files(std::move(request));
  if (paths.empty()) co_return Json(nullptr);
  auto load = [path = paths.front()] { return load_json_file(path); };
  co_return co_await run_blocking(call.state->runtime.blocking_pool(), load);
}

struct SaveFilter {
  const char* name;
  const char* extension;
};
constexpr SaveFilter kLogFilter{"Log", "log"};
constexpr SaveFilter kJsonFilter{"JSON", "json"};

// Asks where to save, then writes `bytes` there; the chosen path, or null when cancelled.
// (Arguments of a co_await are named first: GCC mishandles temporaries there.)
Task<Result<Json>> save_as(CallContext& call, SaveFilter filter, std::string bytes) {
  std::string default_name = call.arg_string(0);
  std::string filter_name = filter.name;
  std::string extension = filter.extension;
  auto path = co_await call.state->shell->pick_save_path(std::move(default_name), std::move(filter_name),
                                                         std::move(extension));
  if (!path) co_return Json(nullptr);
  if (auto checked = check_chosen_path(*path); !checked) co_return std::move(checked).error();
  auto write = [target = *path, bytes = std::move(bytes)] { return save_file(target, bytes); };
  Status written = co_await run_blocking(call.state->runtime.blocking_pool(), write);
  if (!written) co_return std::move(written).error();
  co_return Json(*path);
}

Task<Result<Json>> export_text(CallContext& call) {
  std::string text = call.arg_string(1);
  co_return co_await save_as(call, kLogFilter, std::move(text));
}

Task<Result<Json>> save_json(CallContext& call) {
  std::string pretty = dump_json_pretty(call.arg_value(1));
  co_return co_await save_as(call, kJsonFilter, std::move(pretty));
}

// A file that the rename would take from others: its other names would keep the old bytes, and
// its owner (when not the writer) would lose it.
bool shared_file(const struct stat& info) { return info.st_nlink > 1 || info.st_uid != ::geteuid(); }

}  // namespace

std::vector<ChannelRow> file_channel_rows() {
  return {
      {"dialog:pickFile", pick_file},
      {"dialog:openFiles", open_files},
      {"file:loadJson", load_json},
      {"file:export", export_text},
      {"file:saveJson", save_json},
  };
}

Status check_chosen_path(const std::string& path) {
  if (is_valid_utf8(path)) return {};
  return Error("The chosen file's path isn't valid UTF-8");
}

Result<Json> load_json_file(const std::string& path, std::size_t max_bytes) {
  CappedRead read = read_regular_file(path, max_bytes);
  if (read.too_large) return Error("The file is too large to import");
  if (!read.bytes) return std::move(read.bytes).error();
  return parse_json(*read.bytes);
}

Status save_file(const std::string& path, std::string_view bytes) {
  const std::string target = link_target(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return os_error(EISDIR);
  const bool in_place_possible = existed && S_ISREG(old.st_mode);
  if (in_place_possible && shared_file(old)) return write_in_place(target, bytes);
  int temp_errno = 0;
  // The replaced file keeps the mode it had; a new one is made as any new file.
  ReplaceOptions options{.honour_umask = !existed, .temp_errno = &temp_errno};
  Status replaced = replace_file_atomically(target, bytes, existed ? (old.st_mode & 07777) : kNewFileMode, options);
  // A folder that forbids new files can still hold a file the user may write.
  if (!replaced && temp_errno != 0 && in_place_possible) return write_in_place(target, bytes);
  return replaced;
}

}  // namespace velmora
