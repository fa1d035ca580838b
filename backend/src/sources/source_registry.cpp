#include "sources/source_registry.h"


namespace velmora {

void SourceRegistry::replace(const std::string& id, SourceHandle handle) {
  std::optional<SourceHandle> old;
  {
    std::lock_guard lock(mutex_);
    auto [entry, inserted] = running_.try_emplace(id, std::move(handle));
    if (!inserted) {
      old.emplace(std::move(entry->second));  // leaves an empty handle behind
      entry->second = std::move(handle);
    }
  }
  // `old` is dropped here, outside the lock: dropping stops it.
}

void SourceRegistry::stop(const std::string& id) {
  std::optional<SourceHandle> removed;
  {
    std::lock_guard lock(mutex_);
    auto entry = running_.find(id);
    if (entry == running_.end()) return;
    removed.emplace(std::move(entry->second));
    running_.erase(entry);
  }
  removed->stop();
}

void SourceRegistry::stop_all() {
  std::map<std::string, SourceHandle> stopped;
  {
    std::lock_guard lock(mutex_);
    stopped.swap(running_);
  }
  for (auto& [id, handle] : stopped) handle.stop();
}

std::size_t SourceRegistry::size() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

namespace {

// A source whose settings cannot run: its one status says why.
Task<void> report_unrunnable(std::shared_ptr<SourceOutput> output, Error why) {
  output->emit_status("error", why.text());
  co_return;
}

}  // namespace

void start_source(SourceRegistry& registry, const SourceHost& host, const std::string& id, Result<SourceSpec> spec,
                  SourceEnv env) {
  registry.stop(id);
  auto output = std::make_shared<SourceOutput>(host.sink, id, host.limits);
  auto [handle, receiver] = make_source_stop(output);
  registry.replace(id, std::move(handle));
  asio::co_spawn(host.executor, run_flusher(output), asio::detached);
  // Awaited at the program's end: a source's last steps remove its files and end its processes.
  if (!spec) {
    spawn_awaited(host.executor, report_unrunnable(std::move(output), std::move(spec).error()));
    return;
  }
  spawn_awaited(host.executor,
                run_source(std::move(env), std::move(*spec), std::move(output), std::move(receiver), host.timings));
}

void stop_source(SourceRegistry& registry, const std::string& id) { registry.stop(id); }

}  // namespace velmora
