#include "base/runtime.h"

#include <condition_variable>
#include <list>
#include <map>

namespace velmora {
namespace {

struct OwnedThread {
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> done;
  std::thread thread;
};

// The owned threads of each live runtime, by its io_context.
struct OwnedThreads {
  std::mutex mutex;
  std::map<const asio::execution_context*, std::list<OwnedThread>> by_context;

  // At exit, what is left belongs to an executor no runtime shut down (a bare io_context):
  // those threads are let go rather than ending the process.
  ~OwnedThreads() {
    for (auto& [context, list] : by_context) {
      for (auto& owned : list) {
        if (owned.thread.joinable()) owned.thread.detach();
      }
    }
  }
};

OwnedThreads& owned_threads() {
  static OwnedThreads registry;
  return registry;
}

// Joins every thread of `list`; called outside the lock.
void join_threads(std::list<OwnedThread>& list) {
  for (auto& owned : list) {
    if (owned.thread.joinable()) owned.thread.join();
  }
}

std::list<OwnedThread> take_ended(std::list<OwnedThread>& list) {
  std::list<OwnedThread> ended;
  for (auto it = list.begin(); it != list.end();) {
    auto next = std::next(it);
    if (it->done->load()) ended.splice(ended.end(), list, it);
    it = next;
  }
  return ended;
}

// Raises the stop flag of every owned thread of `context` and joins them all.
void stop_owned_threads(const asio::execution_context& context) {
  std::list<OwnedThread> threads;
  {
    std::lock_guard lock(owned_threads().mutex);
    auto found = owned_threads().by_context.find(&context);
    if (found == owned_threads().by_context.end()) return;
    threads = std::move(found->second);
    owned_threads().by_context.erase(found);
  }
  for (auto& owned : threads) owned.stop->store(true);
  join_threads(threads);
}

// The count of unfinished awaited tasks of each live runtime, by its io_context.
struct AwaitedTasks {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<const asio::execution_context*, std::size_t> by_context;
};

AwaitedTasks& awaited_tasks() {
  // Never destroyed: a task may end on a worker while the process runs its exit handlers.
  static AwaitedTasks* registry = new AwaitedTasks;
  return *registry;
}

void count_awaited_task_end(const asio::execution_context* context) {
  auto& tasks = awaited_tasks();
  std::lock_guard lock(tasks.mutex);
  auto found = tasks.by_context.find(context);
  if (found == tasks.by_context.end()) return;
  if (--found->second == 0) tasks.by_context.erase(found);
  tasks.ended.notify_all();
}

}  // namespace

void spawn_awaited(const asio::any_io_executor& executor, Task<void> task) {
  const asio::execution_context* context = &asio::query(executor, asio::execution::context);
  {
    auto& tasks = awaited_tasks();
    std::lock_guard lock(tasks.mutex);
    ++tasks.by_context[context];
  }
  asio::co_spawn(executor, std::move(task), [context](std::exception_ptr) { count_awaited_task_end(context); });
}

void start_owned_thread(const asio::any_io_executor& executor, std::shared_ptr<std::atomic<bool>> stop,
                        std::function<void()> body) {
  const asio::execution_context* context = &asio::query(executor, asio::execution::context);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::list<OwnedThread> ended;
  {
    std::lock_guard lock(owned_threads().mutex);
    auto& list = owned_threads().by_context[context];
    ended = take_ended(list);
    list.push_back(OwnedThread{std::move(stop), done, std::thread([body = std::move(body), done] {
                                 body();
                                 done->store(true);
                               })});
  }
  join_threads(ended);
}

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
  if (worker_threads == 0) worker_threads = 1;
  workers_.reserve(worker_threads);
  for (unsigned i = 0; i < worker_threads; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() { shutdown(); }

bool Runtime::wait_for_awaited_tasks(std::chrono::steady_clock::duration limit) {
  auto& tasks = awaited_tasks();
  std::unique_lock lock(tasks.mutex);
  return tasks.ended.wait_for(lock, limit, [&] { return !tasks.by_context.contains(&io_); });
}

void Runtime::shutdown() {
  std::call_once(shutdown_once_, [this] {
    work_.reset();
    // Before the io_context stops: an owned thread's last act may resume a task on it.
    stop_owned_threads(io_);
    io_.stop();
    {
      // Tasks abandoned with the io_context no longer count.
      std::lock_guard lock(awaited_tasks().mutex);
      awaited_tasks().by_context.erase(&io_);
    }
    for (auto& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    blocking_.stop();
    blocking_.join();
  });
}

void Runtime::spawn(Task<void> task) {
  asio::co_spawn(io_, std::move(task), [](std::exception_ptr) {});
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

std::uint64_t ChangeSignal::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

void ChangeSignal::raise() {
  std::vector<std::shared_ptr<Wake>> woken;
  {
    std::lock_guard lock(mutex_);
    ++version_;
    woken.swap(waiters_);
  }
  for (auto& wake : woken) wake->notify();
}

Task<std::uint64_t> ChangeSignal::wait_past(std::uint64_t seen) {
  auto wake = std::make_shared<Wake>();
  {
    std::lock_guard lock(mutex_);
    if (version_ > seen) co_return version_;
    // A waiter that lost an `||` race leaves its entry behind; entries only the list still
    // holds are dropped here, so a long-lived signal that is rarely raised does not grow.
    std::erase_if(waiters_, [](const std::shared_ptr<Wake>& w) { return w.use_count() == 1; });
    waiters_.push_back(wake);
  }
  co_await wake->wait();
  co_return version();
}

Task<void> StopSignal::wait() {
  std::uint64_t seen = 0;
  while (!stopped()) seen = co_await changes_.wait_past(seen);
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  auto turn = std::make_shared<Turn>();
  {
    std::lock_guard lock(mutex_);
    if (!held_) {
      held_ = true;
      co_return Guard(this);
    }
    line_.push_back(turn);
  }
  std::exception_ptr cancelled;
  try {
    co_await turn->wake.wait();
  } catch (...) {
    cancelled = std::current_exception();
  }
  if (cancelled) {
    std::lock_guard lock(mutex_);
    // Granted just as the wait was cancelled: the lock is ours all the same.
    if (!turn->granted) {
      std::erase(line_, turn);
      std::rethrow_exception(cancelled);
    }
  }
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  std::shared_ptr<Turn> next;
  {
    std::lock_guard lock(mutex_);
    if (line_.empty()) {
      held_ = false;
      return;
    }
    next = std::move(line_.front());
    line_.pop_front();
    next->granted = true;
  }
  next->wake.notify();
}

}  // namespace velmora
