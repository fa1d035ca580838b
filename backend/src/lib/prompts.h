#pragma once
// Questions sent to the page ("prompt" events) that wait for the page's `prompt_reply`.
//
// Thread-safety: any thread. `reply` runs on the thread that delivers invocations (the GTK main
// thread) and only ever waits for this one short lock.

#include <map>
#include <mutex>
#include <string>

#include "base/json.h"
#include "base/runtime.h"

namespace velmora {

class PendingPrompts {
 public:
  using Sender = OneShot<Json>::Sender;

  // Registers a question before it is sent, so its answer can never arrive first.
  void insert(const std::string& id, Sender sender);
  // Delivers the answer of `id`; an unknown or already answered id is ignored.
  void reply(const std::string& id, Json value);
  // Answers every pending question with null (page reload, web process gone, window closed):
  // a question nobody will answer would otherwise hold its connection's lock for ever.
  void drop_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Sender> waiting_;
};

}  // namespace velmora
