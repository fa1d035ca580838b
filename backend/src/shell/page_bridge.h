#pragma once
// The page's way in: the host script's invoke() posts {cmd, args} as one JSON text to the script
// message handler "velmora"; the answer goes back as a JSON text (or an error message) on the main
// thread. Only our own page is served: a message from any other address is refused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "lib/invocation.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace velmora {

inline constexpr const char* kPageScheme = "velmora";
inline constexpr const char* kPageOriginPrefix = "velmora://app/";
inline constexpr const char* kPageStartAddress = "velmora://app/index.html";

// Shared between the bridge and its answers, which may outlive it.
struct BridgeCounters {
  std::atomic<std::uint64_t> page_generation{0};
  std::atomic<int> unanswered{0};
};

// The answer to one invocation. Any thread; answers exactly once (later answers are ignored, and
// one dropped unanswered rejects). An answer meant for a page that has since reloaded is dropped.
class PageAnswer final : public Invocation {
 public:
  PageAnswer(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<BridgeCounters> counters);
  ~PageAnswer() override;
  PageAnswer(const PageAnswer&) = delete;
  PageAnswer& operator=(const PageAnswer&) = delete;

  void resolve(Json value) override;
  void reject(std::string message) override;

 private:
  // A resolved answer carries a JSON text, a rejected one an error message.
  enum class Outcome { resolved, rejected };
  void deliver(Outcome outcome, std::string text);

  std::atomic<bool> answered_{false};
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::uint64_t generation_;
  std::shared_ptr<BridgeCounters> counters_;
};

// Takes one invocation and answers it; false when the command is unknown, and the invocation
// stays with the bridge, which rejects it.
using InvokeHandler = std::function<bool(std::string_view cmd, Json args, std::unique_ptr<Invocation>& invocation)>;

// Main thread.
class PageBridge {
 public:
  PageBridge(WebKitUserContentManager* manager, InvokeHandler handler);
  ~PageBridge();

  void attach(WebKitWebView* view) { view_ = view; }

  // The page was replaced: answers still under way for the old one are dropped.
  void new_page() { ++counters_->page_generation; }

  // Invocations not answered yet (the window waits for them before it closes).
  int unanswered() const { return counters_->unanswered.load(); }

 private:
  static int on_message(WebKitUserContentManager*, void* value, WebKitScriptMessageReply* reply, void* self);
  void handle(void* value, WebKitScriptMessageReply* reply);

  WebKitUserContentManager* manager_;
  WebKitWebView* view_ = nullptr;
  InvokeHandler handler_;
  std::shared_ptr<BridgeCounters> counters_ = std::make_shared<BridgeCounters>();
  unsigned long signal_id_ = 0;
};

// Whether an address belongs to our page.
bool is_page_address(const char* uri);

}  // namespace velmora
