#pragma once
// Failures of the kit library as values: every operation returns a Result,
// which holds either its value or an Error that says why it failed. No
// exception crosses the library's interface.
//
//   vp::kit::Result<std::int64_t> count = store->UserCount();
//   if (!count) return Report(count.error().reason);
//   Use(*count);

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vp::kit {

struct Error {
  enum class Kind {
    kInvalidArgument,  // the caller asked for something that cannot be (an empty user name)
    kNotFound,         // no such user, recording or file
    kPermissionDenied, // a file or folder the process may not read or write
    kDamaged,          // stored data failed its own checks (a statistics blob, the schema)
    kIncompatible,     // the store was written by a newer version of the kit
    kStorage,          // the store could not be opened, read or written
    kEngine,           // the engine could not be created or failed
    kCancelled,        // the progress callback asked to stop
  };
  Kind kind = Kind::kStorage;
  std::string reason;  // a sentence for people, naming what failed
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok() (the process ends otherwise).
  T& value() & { return *Checked(std::get_if<0>(&state_)); }
  const T& value() const& { return *Checked(std::get_if<0>(&state_)); }
  T&& value() && { return std::move(*Checked(std::get_if<0>(&state_))); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error; only when !ok() (the process ends otherwise).
  const Error& error() const { return *Checked(std::get_if<1>(&state_)); }

 private:
  template <class P>
  static P* Checked(P* p) {
    if (p == nullptr) std::abort();  // a caller that did not check ok()
    return p;
  }
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    if (!error_) std::abort();  // a caller that did not check ok()
    return *error_;
  }

 private:
  std::optional<Error> error_;
};

}  // namespace vp::kit
