/*
 * Receives script messages from the page, passes them to one handler and carries the answers back.
 * handle checks the page's address, parses the text and gives the handler a PageAnswer, which may
 * be settled on another thread. deliver accepts the first answer and posts it to the main thread,
 * where it is sent if the page generation is still the one captured at construction. The counters
 * are shared, so posted answers can finish after the bridge is gone.
 */
#include "shell/page_bridge.h"

#include <webkit2/webkit2.h>

#include "shell/main_thread.h"

namespace velmora {
namespace {

constexpr const char* kHandlerName = "velmora";

struct ParsedMessage {
  std::string cmd;
  Json args;
};

Result<ParsedMessage> parse_message(JSCValue* value) {
  if (!jsc_value_is_string(value)) return Error("The bridge message must be a JSON text");
  gchar* text = jsc_value_to_string(value);
  // No small size cap: an export of every buffered line arrives as one message.
  auto parsed = parse_json(text ? text : "");
  g_free(text);
  if (!parsed) return Error("The bridge message is not JSON: " + parsed.error().text());
  const Json* cmd = find_member(*parsed, "cmd");
  if (!cmd || !cmd->is_string()) return Error("The bridge message names no command");
  // The arguments are optional: a message with only "cmd" passes on a default Json value.
  const Json* args = find_member(*parsed, "args");
  return ParsedMessage{cmd->get<std::string>(), args ? *args : Json()};
}

void return_error(WebKitScriptMessageReply* reply, const std::string& message) {
  webkit_script_message_reply_return_error_message(reply, message.c_str());
}

}  // namespace

bool is_page_address(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, kPageOriginPrefix);
}

// Takes references to the reply and the context, which the work posted by deliver releases, not
// the destructor. generation_ has to stay declared before counters_, because it reads the
// parameter that counters_ then moves from.
PageAnswer::PageAnswer(WebKitScriptMessageReply* reply, JSCContext* context,
                       std::shared_ptr<BridgeCounters> counters)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      generation_(counters->page_generation.load()),
      counters_(std::move(counters)) {
  ++counters_->unanswered;
}

PageAnswer::~PageAnswer() {
  if (!answered_.load()) {
    deliver(Outcome::rejected, "The call ended without an answer");
  }
}

void PageAnswer::resolve(Json value) { deliver(Outcome::resolved, dump_json(value)); }

void PageAnswer::reject(std::string message) { deliver(Outcome::rejected, std::move(message)); }

void PageAnswer::deliver(Outcome outcome, std::string text) {
  // The exchange lets exactly one caller through when several threads answer at once, so the
  // references are released and the count lowered once.
  if (answered_.exchange(true)) return;
  // Captures copies and not this, since the PageAnswer may be destroyed before the work runs.
  post_to_main([reply = reply_, context = context_, generation = generation_, counters = counters_, outcome,
                text = std::move(text)] {
    expect_main_thread("PageAnswer::deliver");
    // An answer created at generation 3 is not sent once new_page has made it 4, but the cleanup
    // below still runs, so unanswered() can return to zero.
    if (counters->page_generation.load() == generation) {
      if (outcome == Outcome::resolved) {
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        return_error(reply, text);
      }
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    --counters->unanswered;
  });
}

PageBridge::PageBridge(WebKitUserContentManager* manager, InvokeHandler handler)
    : manager_(manager), handler_(std::move(handler)) {
  expect_main_thread("PageBridge");
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandlerName, nullptr);
  signal_id_ = g_signal_connect(manager_, "script-message-with-reply-received::velmora", G_CALLBACK(on_message), this);
}

PageBridge::~PageBridge() {
  g_signal_handler_disconnect(manager_, signal_id_);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kHandlerName);
}

int PageBridge::on_message(WebKitUserContentManager*, void* value, WebKitScriptMessageReply* reply, void* self) {
  static_cast<PageBridge*>(self)->handle(value, reply);
  return TRUE;
}

void PageBridge::handle(void* raw_value, WebKitScriptMessageReply* reply) {
  expect_main_thread("PageBridge::handle");
  auto* value = static_cast<JSCValue*>(raw_value);
  // Until attach has set a view, every message is refused.
  if (!view_ || !is_page_address(webkit_web_view_get_uri(view_))) {
    return_error(reply, "Invocations are accepted only from the program's own page");
    return;
  }
  auto message = parse_message(value);
  if (!message) {
    return_error(reply, message.error().text());
    return;
  }
  std::unique_ptr<Invocation> invocation =
      std::make_unique<PageAnswer>(reply, jsc_value_get_context(value), counters_);
  try {
    // The handler takes the invocation by moving it out. Where it is still held after a false
    // return or an exception, it is rejected here; once taken, the pointer is null and its new
    // owner answers.
    if (!handler_(message->cmd, std::move(message->args), invocation) && invocation) {
      invocation->reject("Unknown command: " + message->cmd);
    }
  } catch (const std::exception& e) {
    if (invocation) invocation->reject(e.what());
  }
}

}  // namespace velmora
