#pragma once
// The one error type of the back end: a chain of messages, outermost context first.
// Functions return Result<T>; exceptions never cross a module boundary.

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // A new error whose first message is `context`, followed by this error's chain.
  [[nodiscard]] Error wrap(std::string context) const {
    Error outer(std::move(context));
    outer.chain_.insert(outer.chain_.end(), chain_.begin(), chain_.end());
    return outer;
  }

  const std::vector<std::string>& chain() const { return chain_; }

  // The chain joined by ": ", as the page shows it.
  std::string text() const {
    std::string joined;
    for (const auto& message : chain_) {
      if (!joined.empty()) joined += ": ";
      joined += message;
    }
    return joined;
  }

 private:
  std::vector<std::string> chain_;
};

// A value or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_{""};
  bool failed_ = false;
};

using Status = Result<void>;

// The operating system's text for an errno value.
std::string os_error_text(int errno_value);

// An Error holding just that text.
Error os_error(int errno_value);

}  // namespace velmora
