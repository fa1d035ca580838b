/*
 * Builds a locked-down WebKit view and reacts to its signals. The constructor sets up the context,
 * the start scripts and the view, in that order, because the view takes the other two at
 * construction. Load events drive the shared state: they hold back scripts until the page has
 * loaded and report a replaced page to the owner's hook. A dead web process takes the same hook
 * and is then reloaded, up to a limit.
 */
#include "shell/web_view.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <utility>

#include "shell/asset_scheme.h"
#include "shell/main_thread.h"
#include "shell/page_bridge.h"
#include "version.h"

namespace velmora {
namespace {

constexpr int kCrashReloadLimit = 3;
constexpr auto kCrashReloadWindow = std::chrono::seconds(10);

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was terminated";
  }
  // Reached for a reason not listed above, such as one from a newer WebKit.
  return "it ended";
}

WebKitSettings* page_settings() {
  return webkit_settings_new_with_settings(
      "enable-developer-extras", TRUE,
      // Copies made after awaiting an answer are outside the user's gesture.
      "javascript-can-access-clipboard", TRUE, "javascript-can-open-windows-automatically", FALSE,
      "enable-javascript", TRUE, nullptr);
}

// Reload, Back, Forward and Stop would leave the running sources without their page.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  static const WebKitContextMenuAction kRemoved[] = {
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD};
  // Removing an entry changes the menu's own list, so the loop walks a copy.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(entry);
    for (WebKitContextMenuAction unwanted : kRemoved) {
      if (action == unwanted) webkit_context_menu_remove(menu, entry);
    }
  }
  g_list_free(items);
  // FALSE shows the menu with what is left; TRUE would suppress it.
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Runs once for each started script, whether it succeeded or threw; its value and error are
// dropped. The data is a heap-allocated shared_ptr to the counter, so the count stays valid even
// if the PageView is destroyed first, and it must be deleted here.
void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);
  auto* counter = static_cast<std::shared_ptr<int>*>(data);
  --**counter;
  delete counter;
}

// Hands WebDriver the one existing view instead of a new one; it was constructed as controlled by
// automation, which WebKit requires.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

// Under automation the page's uncaught errors and unhandled rejections are kept in
// window.__pageErrors from its first line on: a journey's own script runs only after the start,
// too late to see the start's errors.
constexpr const char* kPageErrorRecorder = R"js((() => {
  const errors = [];
  Object.defineProperty(window, '__pageErrors', { value: errors, enumerable: false });
  addEventListener('error', (e) => errors.push(String(e.message)));
  addEventListener('unhandledrejection', (e) => errors.push(String((e.reason && e.reason.message) || e.reason)));
})();)js";

// The script runs in the top frame only, before the document's own scripts. The manager keeps its
// own reference, so ours is released.
void add_start_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}


}  // namespace

PageView::PageView(const WebViewOptions& options) {
  expect_main_thread("PageView");
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (options.sandbox) webkit_web_context_set_sandbox_enabled(context_, TRUE);
  register_asset_scheme(context_, *options.page);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  // Scripts run in the order they are added, so the recorder also catches errors of the host
  // script.
  if (options.automation) add_start_script(content_, kPageErrorRecorder);
  add_start_script(content_, options.host_script);

  WebKitSettings* settings = page_settings();
  // The context, the content manager and the automation flag can only be set at construction,
  // hence g_object_new.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       "settings", settings, "is-controlled-by-automation",
                                       options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // A new widget has a floating reference; sinking it makes PageView an owner, which the
  // destructor's unref relies on.
  g_object_ref_sink(view_);
  const GdkRGBA background{0x14 / 255.0, 0x16 / 255.0, 0x1a / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  // window.close() only raises this signal; the page may not close the window, WebDriver may.
  if (options.automation) g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
}

PageView::~PageView() {
  // Others may still hold references to the view or context, so handlers carrying `this` are
  // disconnected first; a later signal would otherwise reach a destroyed object.
  g_signal_handlers_disconnect_by_data(view_, this);
  if (context_) g_signal_handlers_disconnect_by_data(context_, this);
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
}

void PageView::load_page() {
  expect_main_thread("PageView::load_page");
  webkit_web_view_load_uri(view_, kPageStartAddress);
}

void PageView::toggle_devtools() {
  expect_main_thread("PageView::toggle_devtools");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has no web view until it is loaded, and none again once it is closed.
  if (webkit_web_inspector_get_web_view(inspector) == nullptr) {
    webkit_web_inspector_show(inspector);
  } else {
    webkit_web_inspector_close(inspector);
  }
}

void PageView::evaluate(const std::string& script) {
  expect_main_thread("PageView::evaluate");
  if (!loaded_) {
    scripts_after_load_.push_back(script);
    return;
  }
  ++*evaluating_;
  // The length -1 means the script is null-terminated.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, on_evaluated,
                                      new std::shared_ptr<int>(evaluating_));
}

void PageView::on_load_changed(WebKitWebView*, int event, PageView* self) {
  if (event == WEBKIT_LOAD_STARTED) self->loaded_ = false;
  if (event == WEBKIT_LOAD_FINISHED) {
    self->loaded_ = true;
    // loaded_ is already true, so evaluate runs each script instead of queueing it again. The
    // exchange empties the list before the first one starts.
    for (const std::string& script : std::exchange(self->scripts_after_load_, {})) self->evaluate(script);
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // The first commit replaces nothing, so the hook is skipped; later commits report the previous
  // page as gone.
  if (self->committed_once_ && self->page_replaced_) self->page_replaced_();
  self->committed_once_ = true;
}

int PageView::on_decide_policy(WebKitWebView*, void* raw_decision, int type, PageView*) {
  auto* decision = static_cast<WebKitPolicyDecision*>(raw_decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decisions, such as those on responses, are left to WebKit's default; TRUE below means
  // the decision was made here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_page_address(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void PageView::on_close(WebKitWebView*, PageView* self) {
  if (self->automation_close_) self->automation_close_();
}

void PageView::on_terminated(WebKitWebView*, int reason, PageView* self) {
  // The hook runs before the reload starts. The reloaded page's commit calls it again if a page
  // was committed before, so it must bear two calls for one crash.
  if (self->page_replaced_) self->page_replaced_();
  self->reload_after_crash(termination_text(static_cast<WebKitWebProcessTerminationReason>(reason)));
}

// Keeps the times of recent reloads, oldest first, and gives up when three lie within the last ten
// seconds. With process ends at 0, 2 and 4 s, each is reloaded; a fourth at 6 s is not. Had the
// fourth come at 11 s, the entry from 0 s would have expired and the page would be reloaded.
void PageView::reload_after_crash(const char* reason) {
  const auto now = std::chrono::steady_clock::now();
  while (!crash_reloads_.empty() && now - crash_reloads_.front() > kCrashReloadWindow) crash_reloads_.pop_front();
  if (crash_reloads_.size() >= static_cast<std::size_t>(kCrashReloadLimit)) {
    std::fprintf(stderr, "The page's web process ended (%s) %d times within %lld s; it is not reloaded again\n",
                 reason, kCrashReloadLimit + 1,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kCrashReloadWindow).count()));
    return;
  }
  crash_reloads_.push_back(now);
  std::fprintf(stderr, "The page's web process ended (%s); reloading the page\n", reason);
  load_page();
}

void PageView::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, PageView* self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Velmora");
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that cannot be read stay 0: "1.4" gives 1.4.0.
  std::sscanf(app_version_text, "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self->view_);
}

}  // namespace velmora
