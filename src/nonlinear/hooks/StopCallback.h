// The stop callbacks: StopCallback<T> asks one outer object of type T
// whether to stop and, when it says so, raises its owner's flag.
//
// T is either a Stoppable (asked through checkStop()) or a solver wrapper
// with shouldStop() (which runs the wrapper's tick callbacks, then answers
// its stop flag). StopCallback<void> asks a predicate given by the caller.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "nonlinear/hooks/Stoppable.h"

namespace vorlan {

template <class T>
class StopCallback final : public Stoppable::Callback {
public:
  // A null source never stops the owner.
  StopCallback(Stoppable* owner, T* source) : Stoppable::Callback(owner), source_(source) {}

  void check() override {
    if (source_ != nullptr && askSource()) stopOwner();
  }

  T* source() const noexcept { return source_; }

private:
  bool askSource() {
    if constexpr (requires(T& t) { { t.shouldStop() } -> std::convertible_to<bool>; }) {
      return source_->shouldStop();
    } else {
      static_assert(std::is_base_of_v<Stoppable, T>, "a stop source is a Stoppable or has shouldStop()");
      return static_cast<Stoppable*>(source_)->checkStop();
    }
  }

  T* source_;
};

template <>
class StopCallback<void> final : public Stoppable::Callback {
public:
  using Predicate = std::function<bool()>;

  // Takes the predicate by move: the caller's callable is left empty. An
  // empty predicate never stops the owner.
  StopCallback(Stoppable* owner, Predicate&& predicate)
      : Stoppable::Callback(owner), predicate_(std::exchange(predicate, Predicate())) {}

  void check() override {
    if (predicate_ && predicate_()) stopOwner();
  }

private:
  Predicate predicate_;
};

}  // namespace vorlan
