#pragma once
// The page's way in: exactly two application commands. "call" runs a channel as a task of its
// own; "prompt_reply" answers a question at once, on the invoking thread, so an answer reaches
// a connection that waits for it however many calls are running.
//
// Thread-safety: handle_invoke runs on the thread that delivers invocations and waits for
// nothing but the pending-prompts lock.

#include <memory>
#include <string_view>

#include "base/json.h"
#include "lib/dispatcher.h"
#include "lib/invocation.h"

namespace velmora {

class CommandTable {
 public:
  CommandTable(std::shared_ptr<AppState> state, ChannelTable channels);

  // Takes the invocation (and answers it, exactly once) when `command` is "call" or
  // "prompt_reply"; any other name is not handled and the invocation stays with the caller.
  bool handle_invoke(std::string_view command, Json args, std::unique_ptr<Invocation>& invocation);

 private:
  std::shared_ptr<AppState> state_;
  std::shared_ptr<const ChannelTable> channels_;
};

// The body of "call": checks `ch` and `args`, dispatches, answers the value or the error chain
// joined by ": ". Whatever the handler throws becomes a rejection.
Task<void> handle_call(std::shared_ptr<AppState> state, std::shared_ptr<const ChannelTable> channels, Json args,
                       CallAnswer answer);

}  // namespace velmora
