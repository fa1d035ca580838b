#pragma once
// The channel dispatcher: every `call` arrives with a channel name and positional arguments and
// is routed by name, byte for byte, to one handler of the channel table. Each subsystem adds
// its rows to the table; a name without a row fails with "Unknown call: " and the name.
//
// Thread-safety: the table is built once and then only read; calls run on the runtime's workers.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "ssh/ssh_context.h"

namespace velmora {

class AppState;

// What one call works with, taken before its name is looked at and kept for the whole call.
struct CallContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<SshContext> ssh;
  Json tool_paths;
  Json args;  // always a list

  // The text at `position`; "" when missing or of another kind. Reading never fails a call.
  std::string arg_string(std::size_t position) const;
  // The value at `position`; null when missing.
  Json arg_value(std::size_t position) const;
};

using ChannelHandler = std::function<Task<Result<Json>>(CallContext&)>;

struct ChannelRow {
  std::string name;
  ChannelHandler handler;
};

class ChannelTable {
 public:
  void add(std::string name, ChannelHandler handler);
  void add_rows(std::vector<ChannelRow> rows);
  const ChannelHandler* find(std::string_view name) const;
  std::size_t size() const { return handlers_.size(); }

 private:
  std::map<std::string, ChannelHandler, std::less<>> handlers_;
};

// Runs one channel. `args` must be a list.
Task<Result<Json>> dispatch_call(std::shared_ptr<AppState> state, const ChannelTable& table, std::string channel,
                                 Json args);

}  // namespace velmora
