/*
 * Ends an initializer's pass: the outcome decides between rollback and commit of its transaction.
 */
#include "localsearch/moves/repair/Initializer.h"

#include <cassert>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"

namespace vorlan {

void Initializer::onOutcome(MoveOutcome outcome) {
  // Other outcomes leave the transaction open.
  if (!discardsChange(outcome) && !keepsChange(outcome)) return;
  Transaction* transaction = dag_->currentSolution()->asTransaction();
  assert(transaction != nullptr);
  if (discardsChange(outcome)) {
    transaction->rollbackChanges();
  } else {
    transaction->commitChanges();
  }
  // Popped last, because both branches still work on the transaction.
  dag_->popTransaction();
}

}  // namespace vorlan
