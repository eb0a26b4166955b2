// Log lines between the solver objects of the nonlinear engines.
//
// A log line travels outward: an object calls trace(), which hands the text
// to every callback registered with it, in registration order; a callback
// forwards it to an outer object (another Traceable, a solver wrapper's
// logging callbacks). The trace operations do not look at the trace level:
// the owning object tests it before it formats a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

class Traceable {
public:
  // A receiver of an owner's lines. Constructing it with an owner appends it
  // to the owner's list; destroying it removes every occurrence. A null
  // owner leaves it unregistered. The owner must outlive it.
  class Callback {
  public:
    explicit Callback(Traceable* owner);
    virtual ~Callback();
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

    virtual void trace(const std::string& text) = 0;
    virtual void trace(const char* text) = 0;

    Traceable* owner() const noexcept { return owner_; }

  private:
    Traceable* owner_;
  };

  Traceable() = default;
  Traceable(const Traceable&) = delete;
  Traceable& operator=(const Traceable&) = delete;
  // Frees the list only.
  virtual ~Traceable() = default;

  // Hand the text, in the same form, to every registered callback in order;
  // with none registered the line is dropped.
  void trace(const std::string& text);
  void trace(const char* text);

  // 0 means silent.
  std::int32_t traceLevel() const noexcept { return traceLevel_; }
  void setTraceLevel(std::int32_t level) noexcept { traceLevel_ = level; }

  void addCallback(Callback* callback);
  // Removes every occurrence, keeping the order of the others.
  void removeCallback(const Callback* callback);
  const std::vector<Callback*>& callbacks() const noexcept { return callbacks_; }

private:
  std::vector<Callback*> callbacks_;  // registration order, not owned
  std::int32_t traceLevel_ = 0;
};

}  // namespace vorlan
