// Stop requests between the solver objects of the nonlinear engines.
//
// A stop request travels inward by polling: an inner object calls its own
// checkStop() at its poll points; that asks every callback registered with
// it, and a callback that finds its source (an outer object, a solver
// wrapper, a caller's predicate) wanting to stop raises the inner object's
// flag. Callbacks are usually locals of the function that runs the inner
// object and live for one call. Nothing here is locked: the owner, its
// callbacks and their sources run on one thread.
#pragma once

#include <vector>

namespace vorlan {

class Stoppable {
public:
  // A source asked by an owner's checkStop(). Constructing it with an owner
  // appends it to the owner's list; destroying it removes every occurrence.
  // With a null owner it is inert. The owner must outlive it.
  class Callback {
  public:
    explicit Callback(Stoppable* owner);
    virtual ~Callback();
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

    // Raises the owner's flag when the source asks to stop; never clears it.
    virtual void check() = 0;

    Stoppable* owner() const noexcept { return owner_; }

  protected:
    // Raises the owner's flag (nothing with a null owner).
    void stopOwner() const noexcept;

  private:
    Stoppable* owner_;
  };

  Stoppable() = default;
  Stoppable(const Stoppable&) = delete;
  Stoppable& operator=(const Stoppable&) = delete;
  // Frees the list only: registered callbacks are neither detached nor
  // destroyed.
  virtual ~Stoppable() = default;

  // Runs check() of every registered callback once, in registration order,
  // with no early exit, then returns the flag.
  bool checkStop();

  // The flag as it is, without asking anyone.
  bool stopped() const noexcept { return stopped_; }
  // The owner's own code may raise the flag; nothing clears it.
  void requestStop() noexcept { stopped_ = true; }

  // Appends the callback (a second registration lists it twice).
  void addCallback(Callback* callback);
  // Removes every occurrence, keeping the order of the others.
  void removeCallback(const Callback* callback);
  const std::vector<Callback*>& callbacks() const noexcept { return callbacks_; }

private:
  std::vector<Callback*> callbacks_;  // registration order, not owned
  bool stopped_ = false;
};

}  // namespace vorlan
