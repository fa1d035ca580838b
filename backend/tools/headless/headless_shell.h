#pragma once
// The shell of the headless host: events become output lines, dialogs answer from the queue the
// test fills with {"harness":"dialog"} lines, and window work does nothing.
//
// Thread-safety: any thread.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/shell.h"

namespace velmora {

// Writes one whole output line (no line feed); shared by every thread of the host.
using LineWriter = std::function<void(std::string_view)>;

class HeadlessShell : public IShell {
 public:
  explicit HeadlessShell(LineWriter write_line) : write_line_(std::move(write_line)) {}

  void emit_json_event(std::string_view name, std::string payload, Delivered delivered) override;
  // The same output line as emit_json_event with the batch's JSON, written in one buffer.
  void emit_lines(LinesBatch batch, Delivered delivered) override;
  Task<std::vector<std::string>> pick_files(OpenDialogRequest request) override;
  Task<std::optional<std::string>> pick_save_path(std::string default_name, std::string filter_name,
                                                  std::string extension) override;
  void toggle_devtools() override {}
  void set_title_bar_colors(const TitleBarColors&) override {}
  // Exits at once: output lines are written unbuffered, and there is no window to tear down.
  void end_program(int exit_code) override;

  // The answer of the next dialog: null = cancelled, a text = a path, a list = paths.
  void queue_dialog_answer(Json answer);

 private:
  Json next_dialog_answer();

  LineWriter write_line_;
  std::mutex dialog_mutex_;
  std::deque<Json> dialog_answers_;
};

}  // namespace velmora
