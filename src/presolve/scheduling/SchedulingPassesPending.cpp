// Checks and passes of the scheduling detection whose recognisers are not
// written yet: each recognises nothing (a check succeeds with nothing
// recorded, a pass records nothing). A recogniser's own file replaces its
// definition here.
#include "presolve/scheduling/SchedulingDetection.h"

namespace vorlan {

// Capacity sums written task by task.
bool detectExplicitCumulatives(SchedulingDetectionContext&) { return true; }
// Capacity over a time range of a sum over a small collection.
bool detectTimeIndexedCumulatives(SchedulingDetectionContext&) { return true; }
// Usage sums at constant times.
bool detectPointwiseCumulatives(SchedulingDetectionContext&) { return true; }
// Lists whose elements end before the next one starts.
bool detectListPrecedences(SchedulingDetectionContext&) { return true; }
// Array sums over a task's time span.
void detectWorkRequirements(SchedulingDetectionContext&) {}

}  // namespace vorlan
