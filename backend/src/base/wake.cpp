#include "base/wake.h"

#include <cassert>
#include <vector>

namespace velmora {
namespace wake_internal {
namespace {

// Left in a wait's cancellation slot. It holds the state weakly and names its wait by ticket,
// so a signal emitted late, after that wait ended or the Wake went, changes nothing.
class CancelWait {
 public:
  CancelWait(std::weak_ptr<State> state, std::uint64_t ticket) : state_(std::move(state)), ticket_(ticket) {}

  void operator()(asio::cancellation_type_t type) {
    using asio::cancellation_type;
    if (!(type & (cancellation_type::terminal | cancellation_type::partial | cancellation_type::total))) return;
    if (auto state = state_.lock()) state->cancel(ticket_);
  }

 private:
  std::weak_ptr<State> state_;
  std::uint64_t ticket_;
};

}  // namespace

asio::execution_context::id Service::id;

std::uint64_t next_ticket() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

bool Service::enlist(std::uint64_t ticket, std::weak_ptr<State> state) {
  std::lock_guard lock(mutex_);
  if (shut_down_) return false;
  parked_.emplace(ticket, std::move(state));
  return true;
}

void Service::forget(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  parked_.erase(ticket);
}

void Service::shutdown() {
  std::unordered_map<std::uint64_t, std::weak_ptr<State>> parked;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    parked.swap(parked_);
  }
  // Every wait is taken out before any is destroyed: destroying one destroys its task, whose
  // objects may notify other wakes on the way out, and those must find nobody parked.
  std::vector<std::unique_ptr<Waiter>> abandoned;
  for (auto& [ticket, weak] : parked) {
    if (auto state = weak.lock()) {
      if (auto waiter = state->abandon(ticket)) abandoned.push_back(std::move(waiter));
    }
  }
  abandoned.clear();
}

void State::notify() {
  std::lock_guard lock(mutex_);
  if (parked(0)) {
    complete(std::error_code{});
  } else {
    notified_ = true;
  }
}

void State::park(std::unique_ptr<Waiter> waiter, asio::cancellation_slot slot) {
  std::error_code at_once;
  {
    std::lock_guard lock(mutex_);
    assert(!waiter_ && "one wait at a time");
    if (std::exchange(notified_, false)) {
      // at_once stays "no error"
    } else if (!waiter->service().enlist(waiter->ticket(), weak_from_this())) {
      at_once = asio::error::operation_aborted;
    } else {
      // Installed under the lock: a cancellation emitted meanwhile from another thread waits
      // for the lock and then finds the wait parked.
      if (slot.is_connected()) slot.emplace<CancelWait>(weak_from_this(), waiter->ticket());
      waiter_ = std::move(waiter);
      return;
    }
  }
  waiter->post(at_once);
}

void State::cancel(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  if (parked(ticket)) complete(asio::error::operation_aborted);
}

std::unique_ptr<Waiter> State::abandon(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  if (!parked(ticket)) return nullptr;
  return std::move(waiter_);
}

bool State::parked(std::uint64_t ticket) const {
  return waiter_ && (ticket == 0 || waiter_->ticket() == ticket);
}

void State::complete(std::error_code error) {
  Service& service = waiter_->service();
  const std::uint64_t ticket = waiter_->ticket();
  waiter_->post(error);
  waiter_.reset();
  service.forget(ticket);
}

}  // namespace wake_internal

Wake::~Wake() { state_->cancel(0); }

}  // namespace velmora
