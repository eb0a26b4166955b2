// The base of the initial-solution builders. An initializer works inside a
// transaction that the search loop pushed for it; the outcome closes that
// transaction: kept changes go to the parent layer, discarded ones back
// out of the evaluation context, and the transaction is popped.
#pragma once

#include <string>
#include <utility>

#include "localsearch/moves/Modifier.h"

namespace vorlan {

class Dag;

class Initializer : public Modifier {
public:
  // `dag` must outlive the initializer.
  Initializer(std::string name, Dag* dag) : name_(std::move(name)), dag_(dag) {}

  std::string name() const override { return name_; }
  ModifierKind kind() const override { return ModifierKind::Initializer; }
  // Rejected and infeasible roll the current transaction back, accepted and
  // improved commit it into its parent; both then pop it. Any other value
  // does nothing. The context's current layer must be a transaction.
  virtual void onOutcome(MoveOutcome outcome);
  // Whether the initializer may start from a given solution rather than
  // from the empty one.
  virtual bool acceptsInitialSolution() const = 0;

protected:
  Dag& dag() const noexcept { return *dag_; }

  std::string name_;

private:
  Dag* dag_;
};

}  // namespace vorlan
