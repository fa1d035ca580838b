/*
 * Checks the JSON arguments of the page's commands and routes them. A "call" becomes a task on the
 * runtime that reads the request, dispatches it to its channel and turns the result into a resolve
 * or a reject. A prompt reply runs straight through on the invoking thread instead. Both use the
 * same helper for required members, so their argument errors share one wording.
 */
#include "lib/command_table.h"

#include "lib/app_state.h"

namespace velmora {
namespace {

enum class Kind { text, list, any };

// `any` never gets here, because has_kind accepts every value for it.
const char* kind_name(Kind kind) { return kind == Kind::text ? "a string" : "a list"; }

bool has_kind(const Json& value, Kind kind) {
  return kind == Kind::any || (kind == Kind::text ? value.is_string() : value.is_array());
}

// The member, or the argument-check text naming member and command.
Result<Json> required_member(Json& args, const char* member, const char* command, Kind kind) {
  std::string start = std::string("invalid args `") + member + "` for command `" + command + "`: ";
  Json* value = args.is_object() && args.contains(member) ? &args[member] : nullptr;
  // For a "call" without `ch` the text reads: invalid args `ch` for command `call`: command call
  // missing required key ch.
  if (value == nullptr) return Error(start + "command " + command + " missing required key " + member);
  if (!has_kind(*value, kind)) {
    return Error(start + "invalid type: " + value->type_name() + ", expected " + kind_name(kind));
  }
  // The value is moved out of `args`, so each member can be read only once.
  return std::move(*value);
}

struct CallRequest {
  std::string channel;
  Json args;
};

// `ch` is checked before `args`, so when both are wrong the error names `ch`.
Result<CallRequest> read_call_request(Json& args) {
  auto channel = required_member(args, "ch", "call", Kind::text);
  if (!channel) return std::move(channel).error();
  auto list = required_member(args, "args", "call", Kind::list);
  if (!list) return std::move(list).error();
  return CallRequest{channel->get<std::string>(), std::move(*list)};
}

// Reads `reqId` and `value` and hands the value to the waiting question. A rejected request
// touches no pending question.
void reply_to_prompt(AppState& state, Json& args, CallAnswer answer) {
  auto id = required_member(args, "reqId", "prompt_reply", Kind::text);
  if (!id) return answer.reject(id.error().text());
  auto value = required_member(args, "value", "prompt_reply", Kind::any);
  if (!value) return answer.reject(value.error().text());
  state.pending_prompts.reply(id->get<std::string>(), std::move(*value));
  answer.resolve(nullptr);
}

}  // namespace

CommandTable::CommandTable(std::shared_ptr<AppState> state, ChannelTable channels)
    : state_(std::move(state)), channels_(std::make_shared<const ChannelTable>(std::move(channels))) {}

bool CommandTable::handle_invoke(std::string_view command, Json args, std::unique_ptr<Invocation>& invocation) {
  if (command == "prompt_reply") {
    reply_to_prompt(*state_, args, CallAnswer(std::move(invocation)));
    return true;
  }
  if (command == "call") {
    // The task gets shared references and its own arguments, since it may run on after this
    // function has returned and keeps the state and table alive meanwhile.
    state_->runtime.spawn(handle_call(state_, channels_, std::move(args), CallAnswer(std::move(invocation))));
    return true;
  }
  return false;
}

Task<void> handle_call(std::shared_ptr<AppState> state, std::shared_ptr<const ChannelTable> channels, Json args,
                       CallAnswer answer) {
  try {
    auto request = read_call_request(args);
    if (!request) {
      answer.reject(request.error().text());
      co_return;
    }
    auto result = co_await dispatch_call(state, *channels, std::move(request->channel), std::move(request->args));
    if (result) {
      answer.resolve(std::move(*result));
    } else {
      answer.reject(result.error().text());
    }
  } catch (const std::exception& failure) {
    answer.reject(failure.what());
  } catch (...) {
    // Something thrown that is not a std::exception carries no text to pass on, so the page gets a
    // fixed one.
    answer.reject("The call failed");
  }
}

}  // namespace velmora
