#pragma once
// The web context and the one web view: our scheme, the host script, the lock-down (navigation
// only within our page, no new windows, no Reload/Back/Forward in the context menu), the
// crash guard and the developer tools.
//
// Main thread.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/embedded_asset.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitAutomationSession WebKitAutomationSession;

namespace velmora {

struct WebViewOptions {
  const AssetTable* page = nullptr;
  const char* host_script = "";
  bool sandbox = false;
  bool automation = false;
};

class PageView {
 public:
  explicit PageView(const WebViewOptions& options);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  WebKitWebView* view() const { return view_; }
  WebKitUserContentManager* content_manager() const { return content_; }

  // Called when the page the back end served is gone: a reload, a dead web process.
  void on_page_replaced(std::function<void()> hook) { page_replaced_ = std::move(hook); }
  // Called when WebDriver ends its session (automation only).
  void on_automation_close(std::function<void()> hook) { automation_close_ = std::move(hook); }

  void load_page();
  void toggle_devtools();
  // Runs a developer's script in the page without waiting for it; while the page is still
  // loading, once it has loaded.
  void evaluate(const std::string& script);
  // Scripts waiting for the page or started and not finished yet.
  int evaluations_in_flight() const { return *evaluating_ + static_cast<int>(scripts_after_load_.size()); }
  // Any thread: whether the current page has finished loading.
  bool page_loaded() const { return loaded_.load(); }

 private:
  static void on_load_changed(WebKitWebView*, int event, PageView* self);
  static int on_decide_policy(WebKitWebView*, void* decision, int type, PageView* self);
  static void on_close(WebKitWebView*, PageView* self);
  static void on_terminated(WebKitWebView*, int reason, PageView* self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, PageView* self);
  void reload_after_crash(const char* reason);

  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool committed_once_ = false;
  std::atomic<bool> loaded_{false};
  std::vector<std::string> scripts_after_load_;
  std::shared_ptr<int> evaluating_ = std::make_shared<int>(0);
  std::deque<std::chrono::steady_clock::time_point> crash_reloads_;
  std::function<void()> page_replaced_;
  std::function<void()> automation_close_;
};

}  // namespace velmora
