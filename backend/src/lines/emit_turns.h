#pragma once
// Hands the sink to one caller at a time, in the order the callers took their tickets, without a
// lock held across the call into the sink: each caller takes a ticket together with what it will
// send, waits (holding no lock) until the calls before it are done, sends, and passes the turn on.
//
// Thread-safety: any thread (locks inside, never held across the caller's work).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace velmora {

class EmitTurns {
 public:
  // Runs `take` under the lock and, when it answers that there is something to send, answers the
  // next ticket, so that the order of the tickets is the order of the takes.
  template <class Take>
  std::optional<std::uint64_t> take_ticket(Take&& take) {
    std::lock_guard lock(mutex_);
    if (!take()) return std::nullopt;
    return next_ticket_++;
  }

  // The turn of one ticket: waits for it on construction and passes it on when destroyed (also
  // when the work in between throws, so no later caller waits for ever).
  class Turn {
   public:
    Turn(EmitTurns& turns, std::uint64_t ticket) : turns_(turns), ticket_(ticket) { turns_.wait_for(ticket_); }
    ~Turn() { turns_.pass(ticket_); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    EmitTurns& turns_;
    std::uint64_t ticket_;
  };

 private:
  void wait_for(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    turn_passed_.wait(lock, [&] { return serving_ == ticket; });
  }
  void pass(std::uint64_t ticket) {
    {
      std::lock_guard lock(mutex_);
      serving_ = ticket + 1;
    }
    turn_passed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable turn_passed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace velmora
