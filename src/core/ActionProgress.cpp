/*
 * Counts finished sub-steps and pushes completion up the parent chain.
 */
#include "core/ActionProgress.h"

namespace vorlan {

void ActionProgress::stepDone() {
  ++done;
  // Cleared before propagating, since completion() would otherwise count the finished sub-step
  // twice.
  fraction = 0.0;
  runActionCallbacks(*this);
}

void runActionCallbacks(ActionProgress& record) {
  for (ActionProgress* r = &record; r != nullptr; r = r->parent) {
    for (const ActionProgress::Callback& callback : r->callbacks) callback(*r);
    if (r->parent != nullptr) r->parent->fraction = r->completion();
  }
}

}  // namespace vorlan
