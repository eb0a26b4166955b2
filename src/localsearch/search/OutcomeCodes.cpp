/*
 * Turns an outcome into its trace word; the switch has no default, so a value outside the
 * enumeration falls through to the throw.
 */
#include "localsearch/search/OutcomeCodes.h"

#include <string>

#include "core/Errors.h"

namespace vorlan {

const char* outcomeName(MoveOutcome outcome) {
  switch (outcome) {
    case MoveOutcome::Rejected:
      return "rejected";
    case MoveOutcome::Infeasible:
      return "infeasible";
    case MoveOutcome::Accepted:
      return "accepted";
    case MoveOutcome::Improved:
      return "improvement";
  }
  throw KernelError("Unknown exit code " + std::to_string(static_cast<int>(outcome)));
}

}  // namespace vorlan
