// Errors as values: an operation returns its value or an Error whose outermost message is shown.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace tav {

// An error message with the chain of causes beneath it. Replies and console lines show
// message(); full() is for diagnostics only.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // A new outermost message with this error kept beneath it.
  [[nodiscard]] Error context(std::string outer) const {
    Error e(std::move(outer));
    e.cause_ = std::make_shared<const Error>(*this);
    return e;
  }

  std::string full() const {
    std::string s = message_;
    for (const Error* c = cause(); c != nullptr; c = c->cause()) {
      s += ": ";
      s += c->message_;
    }
    return s;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T take() { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

  // Wraps a failure with a new outermost message; a success passes through.
  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return std::get<1>(v_).context(std::move(outer));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::make_unique<Error>(std::move(error))) {}  // NOLINT
  Result(Result&&) noexcept = default;
  Result& operator=(Result&&) noexcept = default;
  Result(const Result& o) : error_(o.error_ ? std::make_unique<Error>(*o.error_) : nullptr) {}
  Result& operator=(const Result& o) {
    error_ = o.error_ ? std::make_unique<Error>(*o.error_) : nullptr;
    return *this;
  }

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  void take() {}
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

  Result context(std::string outer) && {
    if (ok()) return {};
    return error_->context(std::move(outer));
  }

 private:
  std::unique_ptr<Error> error_;
};

inline Result<void> success() { return {}; }

}  // namespace tav

// Unwraps a Result or returns its error from the enclosing function (GCC/Clang statement
// expression).
#define TRY(expr)                                                         \
  ({                                                                      \
    auto&& tav_try_result_ = (expr);                                      \
    if (!tav_try_result_.ok()) return std::move(tav_try_result_).error(); \
    std::move(tav_try_result_).take();                                    \
  })

// Unwraps a Result, or hands its error to `on_error` and returns from the enclosing function,
// which returns nothing: for code that answers a failure where it happens instead of returning
// it (a command rejects its call).
#define TRY_OR(expr, on_error)                        \
  ({                                                  \
    auto&& tav_try_result_ = (expr);                  \
    if (!tav_try_result_.ok()) {                      \
      (on_error)(std::move(tav_try_result_).error()); \
      return;                                         \
    }                                                 \
    std::move(tav_try_result_).take();                \
  })
