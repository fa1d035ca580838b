#pragma once
// Files dragged onto the web view reach the page as "enter", "over", "leave" and "drop" (with the
// local paths). Only drags that offer a URI list are taken over; text dragged inside the page
// stays WebKit's. WebKit never sees a file drop, so it never navigates to the file.
//
// Main thread.

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace velmora {

using DropHandler = std::function<void(const char* type, const std::vector<std::string>& paths)>;

class FileDrops {
 public:
  FileDrops(GtkWidget* view, DropHandler handler);
  ~FileDrops();
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

 private:
  static int on_motion(GtkWidget*, void* context, int x, int y, unsigned time, FileDrops* self);
  static void on_leave(GtkWidget*, void* context, unsigned time, FileDrops* self);
  static int on_drop(GtkWidget*, void* context, int x, int y, unsigned time, FileDrops* self);
  static void on_data(GtkWidget*, void* context, int x, int y, void* data, unsigned info, unsigned time,
                      FileDrops* self);

  GtkWidget* view_;
  DropHandler handler_;
  bool inside_ = false;
  bool awaiting_data_ = false;
};

}  // namespace velmora
