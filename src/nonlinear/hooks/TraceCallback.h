// TraceCallback<T> forwards the lines of its owner, unchanged and in the
// same form, to a target: to the target's trace() when the target is a
// Traceable, otherwise to the target's own log operation.
#pragma once

#include <string>
#include <type_traits>

#include "nonlinear/hooks/Traceable.h"

namespace vorlan {

template <class T>
class TraceCallback final : public Traceable::Callback {
public:
  // A null target drops the lines.
  TraceCallback(Traceable* owner, T* target) : Traceable::Callback(owner), target_(target) {}

  void trace(const std::string& text) override { forward(text); }
  void trace(const char* text) override { forward(text); }

  T* target() const noexcept { return target_; }

private:
  template <class Text>
  void forward(const Text& text) {
    if (target_ == nullptr) return;
    if constexpr (std::is_base_of_v<Traceable, T>) {
      static_cast<Traceable*>(target_)->trace(text);
    } else {
      target_->log(text);
    }
  }

  T* target_;
};

}  // namespace vorlan
