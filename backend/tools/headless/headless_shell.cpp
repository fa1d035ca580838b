/*
 * Stands in for the window by turning events into output lines and answering dialogs from a queue.
 * Both kinds of event build a complete line first and write it with one call, then report
 * delivery. The dialogs take one queued answer each, in the order queued, under a mutex; they
 * never wait for one.
 */
#include "headless/headless_shell.h"

#include <cstdlib>

#include "lines/batch_json.h"

namespace velmora {

// std::_Exit runs no destructors, so threads still at work don't meet objects that are half gone.
void HeadlessShell::end_program(int exit_code) { std::_Exit(exit_code); }

namespace {

// Leaves the object open: the caller adds the payload's JSON and the closing brace.
void append_event_start(std::string& line, std::string_view name) {
  line.append("{\"event\":");
  append_json_string(line, name);
  line.append(",\"payload\":");
}

// Each emitting thread writes its batches' lines in a buffer of its own, kept for the next one
// unless a batch of long lines left it large.
constexpr std::size_t kKeptLineBytes = 8u << 20;
thread_local std::string batch_line;

}  // namespace

void HeadlessShell::emit_json_event(std::string_view name, std::string payload, Delivered delivered) {
  std::string line;
  // The fixed text takes 23 bytes (9 + 11, two quotes and a brace), so a name that needs no
  // escapes fits without a second allocation.
  line.reserve(payload.size() + name.size() + 24);
  append_event_start(line, name);
  // The payload goes in as it is, so it must already be JSON and hold no line feed.
  line.append(payload).push_back('}');
  write_line_(line);
  if (delivered) delivered();
}

void HeadlessShell::emit_lines(LinesBatch batch, Delivered delivered) {
  std::string& line = batch_line;
  // Keeps the capacity, which is the point of the per-thread buffer.
  line.clear();
  append_event_start(line, "src:lines");
  append_lines_batch_json(line, batch);
  line.push_back('}');
  write_line_(line);
  // Swapping with an empty string gives the memory back; clear() would keep it.
  if (line.capacity() > kKeptLineBytes) std::string().swap(line);
  if (delivered) delivered();
}

Json HeadlessShell::next_dialog_answer() {
  std::lock_guard lock(dialog_mutex_);
  // With no answer queued the dialog counts as cancelled.
  if (dialog_answers_.empty()) return nullptr;
  Json answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

void HeadlessShell::queue_dialog_answer(Json answer) {
  std::lock_guard lock(dialog_mutex_);
  dialog_answers_.push_back(std::move(answer));
}

Task<std::vector<std::string>> HeadlessShell::pick_files(OpenDialogRequest) {
  Json answer = next_dialog_answer();
  std::vector<std::string> paths;
  if (answer.is_string()) paths.push_back(answer.get<std::string>());
  if (answer.is_array()) {
    for (const auto& path : answer) {
      // Entries that aren't texts are skipped; an answer that is neither a text nor a list gives
      // no paths.
      if (path.is_string()) paths.push_back(path.get<std::string>());
    }
  }
  co_return paths;
}

Task<std::optional<std::string>> HeadlessShell::pick_save_path(std::string, std::string, std::string) {
  Json answer = next_dialog_answer();
  // A list stands for its first entry: ["/a","/b"] saves to "/a", and an empty list counts as
  // cancelled.
  if (answer.is_array() && !answer.empty()) answer = answer.front();
  if (!answer.is_string()) co_return std::nullopt;
  co_return answer.get<std::string>();
}

}  // namespace velmora
