#pragma once
// One invocation of an application command by the page, as the host delivers it: answered
// once, with a value or a rejection text.
//
// Thread-safety: an invocation is answered from whichever thread finishes its work; hosts make
// resolve and reject safe to call from any thread.

#include <memory>
#include <string>

#include "base/json.h"

namespace velmora {

class Invocation {
 public:
  virtual ~Invocation() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(std::string text) = 0;
};

// Answers an invocation exactly once: later answers are ignored, and one that was never
// answered is rejected when the guard goes away (so the page's promise never hangs).
class CallAnswer {
 public:
  explicit CallAnswer(std::unique_ptr<Invocation> invocation) : invocation_(std::move(invocation)) {}
  CallAnswer(CallAnswer&&) noexcept = default;
  CallAnswer& operator=(CallAnswer&&) = delete;
  ~CallAnswer() { reject("The call ended without an answer"); }

  void resolve(Json value) noexcept {
    if (auto invocation = std::move(invocation_)) {
      try {
        invocation->resolve(std::move(value));
      } catch (...) {
      }
    }
  }
  void reject(std::string text) noexcept {
    if (auto invocation = std::move(invocation_)) {
      try {
        invocation->reject(std::move(text));
      } catch (...) {
      }
    }
  }

 private:
  std::unique_ptr<Invocation> invocation_;
};

}  // namespace velmora
