// The receivers of a branch and bound's questions and bounds. The search
// never sees the configuration it works for: it asks the callbacks on its
// list for the best value, the cutoff and whether a primal solution exists,
// and hands them every new dual bound.
#pragma once

#include <vector>

namespace vorlan {

class BranchAndBound {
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

  BranchAndBound() = default;
  BranchAndBound(const BranchAndBound&) = delete;
  BranchAndBound& operator=(const BranchAndBound&) = delete;
  virtual ~BranchAndBound() = default;

  void addCallback(Callback* callback) { callbacks_.push_back(callback); }
  // Removes the first registration (nothing when absent).
  void removeCallback(const Callback* callback);
  const std::vector<Callback*>& callbacks() const noexcept { return callbacks_; }

private:
  std::vector<Callback*> callbacks_;  // registration order, not owned
};

}  // namespace vorlan
