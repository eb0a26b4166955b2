// The receivers of a branch and bound's questions and bounds. The search
// never sees the configuration it works for: it asks the callbacks on its
// list for the best value, the cutoff and whether a primal solution exists,
// and hands them every new dual bound.
//
// The search runs in slices: run(budget) processes at most `budget` nodes
// and answers an end code:
//   0 nothing done (no end recorded)  1 gap closed     2 stopped
//   3 tree exhausted                  4 budget reached 5 ended without
//   closing the gap                   6, 7 limits reached (a bound below
//   -1e32 among them).
// After 0 and 4 the search can resume with another run; after any other
// code its owner calls finish() once.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/hooks/Stoppable.h"

namespace vorlan {

// The search polls its stop sources (Stoppable) between nodes.
class BranchAndBound : public Stoppable {
public:
  class Callback {
  public:
    Callback() = default;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    virtual ~Callback() = default;
    // Normalized best primal value; +inf when none.
    virtual double bestValue() = 0;
    virtual double cutoff() = 0;
    // A proven normalized dual bound of the search.
    virtual void newBound(double x) = 0;
    virtual bool hasPrimal() = 0;
  };

  static constexpr std::uint32_t kNoEnd = 0;
  static constexpr std::uint32_t kGapClosed = 1;
  static constexpr std::uint32_t kStopped = 2;
  static constexpr std::uint32_t kTreeExhausted = 3;
  static constexpr std::uint32_t kBudgetReached = 4;
  static constexpr std::uint32_t kEndedOpen = 5;
  static constexpr std::uint32_t kLimitReached = 6;
  static constexpr std::uint32_t kBoundLimitReached = 7;

  BranchAndBound() = default;
  BranchAndBound(const BranchAndBound&) = delete;
  BranchAndBound& operator=(const BranchAndBound&) = delete;
  ~BranchAndBound() override = default;

  // Processes at most `budget` nodes; the end code above.
  virtual std::uint32_t run(std::uint64_t budget) = 0;
  // The search's final step (reports, final bound), once after an end
  // code other than 0 and 4.
  virtual void finish() = 0;

  void addCallback(Callback* callback) { callbacks_.push_back(callback); }
  // Removes the first registration (nothing when absent).
  void removeCallback(const Callback* callback);
  const std::vector<Callback*>& callbacks() const noexcept { return callbacks_; }

private:
  std::vector<Callback*> callbacks_;  // registration order, not owned
};

}  // namespace vorlan
