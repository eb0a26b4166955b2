// Checks and passes of the scheduling detection whose recognisers are not
// written yet: each recognises nothing (a check succeeds with nothing
// recorded, a pass records nothing). A recogniser's own file replaces its
// definition here.
#include "presolve/scheduling/SchedulingDetection.h"

namespace vorlan {

// Array sums over a task's time span.
void detectWorkRequirements(SchedulingDetectionContext&) {}

}  // namespace vorlan
