/*
 * Looks a channel name up in a table of handlers and runs the match with a context built for that
 * one call. The table has to be filled through add or add_rows before dispatch_call can find
 * anything.
 */
#include "lib/dispatcher.h"

#include "lib/app_state.h"

namespace velmora {

std::string CallContext::arg_string(std::size_t position) const {
  if (position >= args.size() || !args[position].is_string()) return {};
  return args[position].get<std::string>();
}

Json CallContext::arg_value(std::size_t position) const {
  return position < args.size() ? args[position] : Json(nullptr);
}

// A name added twice keeps only the later handler.
void ChannelTable::add(std::string name, ChannelHandler handler) { handlers_[std::move(name)] = std::move(handler); }

void ChannelTable::add_rows(std::vector<ChannelRow> rows) {
  for (auto& row : rows) add(std::move(row.name), std::move(row.handler));
}

const ChannelHandler* ChannelTable::find(std::string_view name) const {
  auto found = handlers_.find(name);
  // Points into the map, so it stays valid only while the table and that entry exist.
  return found == handlers_.end() ? nullptr : &found->second;
}

Task<Result<Json>> dispatch_call(std::shared_ptr<AppState> state, const ChannelTable& table, std::string channel,
                                 Json args) {
  // Handlers take this context by reference; awaiting them below keeps it alive until they finish.
  CallContext call{state, state->ssh_context(), get_tool_paths(*state), std::move(args)};
  const ChannelHandler* handler = table.find(channel);
  if (handler == nullptr) co_return Error("Unknown call: " + channel);
  co_return co_await (*handler)(call);
}

}  // namespace velmora
