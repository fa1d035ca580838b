#include "ssh/connection_threads.h"

#include <openssl/crypto.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "ssh/connection_link.h"

namespace velmora {
namespace {

std::atomic<bool> exiting{false};

struct ConnectionThread {
  std::weak_ptr<ConnectionLink> link;
  std::thread thread;
  bool done = false;  // with the registry's mutex
};

struct ConnectionThreads {
  std::mutex mutex;
  std::condition_variable ended;
  std::list<ConnectionThread> threads;

  // Asks every thread to end and joins those that did within `bound`. True when none is left.
  bool end_all(std::chrono::steady_clock::duration bound);

  // The last chance of an exit path that did not end them (a test's process): this runs before
  // the crypto library's own exit handler, which registry() has registered before this one.
  // Threads still running after the bound are let go.
  // The bound is generous: with nothing sent at exit a thread ends in moments, and one let go
  // while it still runs could crash the exit.
  ~ConnectionThreads() {
    constexpr auto kExitBound = std::chrono::seconds(10);
    exiting = true;
    end_all(kExitBound);
    for (auto& entry : threads) {
      if (entry.thread.joinable()) entry.thread.detach();
    }
  }
};

// Exit handlers run in the reverse order of their registration. The crypto library registers
// its own when it first initialises, which may be as late as the first handshake on a thread
// this registry already serves; initialising it first puts its handler after this one. (An
// empty set of options would return at once, registering nothing.)
ConnectionThreads& registry() {
  [[maybe_unused]] static const bool crypto_ready =
      OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr) == 1;
  static ConnectionThreads threads;
  return threads;
}

// The threads that have ended, taken out of the list; joined by the caller outside the lock.
std::list<ConnectionThread> take_done(ConnectionThreads& threads) {
  std::list<ConnectionThread> done;
  for (auto it = threads.threads.begin(); it != threads.threads.end();) {
    auto next = std::next(it);
    if (it->done) done.splice(done.end(), threads.threads, it);
    it = next;
  }
  return done;
}

void join_all(std::list<ConnectionThread>& threads) {
  for (auto& entry : threads) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

bool ConnectionThreads::end_all(std::chrono::steady_clock::duration bound) {
  std::list<ConnectionThread> done;
  bool all_ended = false;
  {
    std::unique_lock lock(mutex);
    for (auto& entry : threads) {
      if (auto link = entry.link.lock()) {
        link->stop = true;
        link->wake();
      }
    }
    all_ended = ended.wait_for(lock, bound, [&] {
      for (const auto& entry : threads) {
        if (!entry.done) return false;
      }
      return true;
    });
    done = take_done(*this);
  }
  join_all(done);
  return all_ended;
}

}  // namespace

void start_connection_thread(std::shared_ptr<ConnectionLink> link, std::function<void()> body) {
  auto& threads = registry();
  std::list<ConnectionThread> done;
  {
    std::lock_guard lock(threads.mutex);
    done = take_done(threads);
    auto& entry = threads.threads.emplace_back();
    entry.link = link;
    entry.thread = std::thread([entry = &entry, body = std::move(body)] {
      body();
      auto& all = registry();
      {
        std::lock_guard lock(all.mutex);
        entry->done = true;
      }
      all.ended.notify_all();
    });
  }
  join_all(done);
}

bool end_connection_threads(std::chrono::steady_clock::duration bound) { return registry().end_all(bound); }

bool connection_threads_exiting() { return exiting; }

}  // namespace velmora
