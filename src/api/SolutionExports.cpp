// The exported C functions that read a solution and set its decisions.
//
// Each export is one line: its checked operation run under the exception
// guard (api/ErrorGuard.h). A VnSolution is the address of a BSolution; the
// collections and arrays handed out are the solution's own BCollection and
// BArray objects.
#include "vorlan/vorlan.h"

#include <vector>

#include "solver/checked/ApiChecks.h"
#include "solver/checked/CheckedSolutions.h"
#include "api/ErrorGuard.h"
#include "api/OptimizerHandles.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BSolution.h"

using namespace vorlan::handles;

namespace {

VnSolutionStatus publicStatus(vorlan::SolutionStatus status) { return static_cast<VnSolutionStatus>(status); }
VnInterval publicInterval(const vorlan::BInterval& interval) { return VnInterval{interval.start, interval.end}; }
vorlan::BInterval internalInterval(VnInterval interval) { return vorlan::BInterval{interval.start, interval.end}; }

// The body of both add-all exports: the values checked, then the checked
// operation.
void addAll(VnSolution* solution, int expr, const std::int64_t* values, int count) {
  vorlan::checkArgument(values, "values");
  vorlan::apiCheckedSetSolutionValue(solutionOf(solution), expr, values, count);
}

// The 32-bit values widened in order.
void addAll32(VnSolution* solution, int expr, const std::int32_t* values, int count) {
  vorlan::checkArgument(values, "values");
  const std::vector<std::int64_t> widened(values, values + (count > 0 ? count : 0));
  vorlan::apiCheckedSetSolutionValue(solutionOf(solution), expr, widened.data(), count);
}

constexpr VnInterval kFailedInterval{1, 0};

}  // namespace

using vorlan::apiCheckedAddToSolutionCollection;
using vorlan::apiCheckedClearSolution;
using vorlan::apiCheckedClearSolutionCollection;
using vorlan::apiCheckedSetSolutionDoubleValue;
using vorlan::apiCheckedSetSolutionIntervalValue;
using vorlan::apiCheckedSetSolutionIntValue;
using vorlan::apiCheckedSolutionArrayValue;
using vorlan::apiCheckedSolutionCollectionValue;
using vorlan::apiCheckedSolutionDoubleObjectiveBound;
using vorlan::apiCheckedSolutionDoubleValue;
using vorlan::apiCheckedSolutionIntervalValue;
using vorlan::apiCheckedSolutionIntObjectiveBound;
using vorlan::apiCheckedSolutionIntValue;
using vorlan::apiCheckedSolutionIsUndefined;
using vorlan::apiCheckedSolutionIsViolated;
using vorlan::apiCheckedSolutionObjectiveGap;
using vorlan::apiCheckedSolutionStatus;

// --- reading ---

extern "C" VN_API VnSolutionStatus vn_solution_status(VnSolution* s) {
  return VN_GUARDED(VN_SOLUTION_STATUS_INCONSISTENT, publicStatus(apiCheckedSolutionStatus(solutionOf(s))));
}
extern "C" VN_API int64_t vn_solution_int_objective_bound(VnSolution* s, int objIndex) {
  return VN_GUARDED(int64_t{0}, apiCheckedSolutionIntObjectiveBound(solutionOf(s), objIndex));
}
extern "C" VN_API double vn_solution_double_objective_bound(VnSolution* s, int objIndex) {
  return VN_GUARDED(0.0, apiCheckedSolutionDoubleObjectiveBound(solutionOf(s), objIndex));
}
extern "C" VN_API double vn_solution_objective_gap(VnSolution* s, int objIndex) {
  return VN_GUARDED(0.0, apiCheckedSolutionObjectiveGap(solutionOf(s), objIndex));
}
extern "C" VN_API bool vn_solution_is_violated(VnSolution* s, int expr) {
  return VN_GUARDED(false, apiCheckedSolutionIsViolated(solutionOf(s), expr));
}
extern "C" VN_API bool vn_solution_is_undefined(VnSolution* s, int expr) {
  return VN_GUARDED(false, apiCheckedSolutionIsUndefined(solutionOf(s), expr));
}
extern "C" VN_API int64_t vn_solution_int_value(VnSolution* s, int expr) {
  return VN_GUARDED(int64_t{0}, apiCheckedSolutionIntValue(solutionOf(s), expr));
}
extern "C" VN_API double vn_solution_double_value(VnSolution* s, int expr) {
  return VN_GUARDED(0.0, apiCheckedSolutionDoubleValue(solutionOf(s), expr));
}
extern "C" VN_API VnInterval vn_solution_interval_value(VnSolution* s, int expr) {
  return VN_GUARDED(kFailedInterval, publicInterval(apiCheckedSolutionIntervalValue(solutionOf(s), expr)));
}
extern "C" VN_API VnCollection* vn_solution_collection_value(VnSolution* s, int expr) {
  return VN_GUARDED(nullptr, handleOf(apiCheckedSolutionCollectionValue(solutionOf(s), expr)));
}
extern "C" VN_API VnArray* vn_solution_array_value(VnSolution* s, int expr) {
  return VN_GUARDED(nullptr, handleOf(apiCheckedSolutionArrayValue(solutionOf(s), expr)));
}

// --- editing ---

extern "C" VN_API void vn_solution_clear(VnSolution* s) { VN_GUARDED_VOID(apiCheckedClearSolution(solutionOf(s))); }
extern "C" VN_API void vn_solution_set_int_value(VnSolution* s, int expr, int64_t value) {
  VN_GUARDED_VOID(apiCheckedSetSolutionIntValue(solutionOf(s), expr, value));
}
extern "C" VN_API void vn_solution_set_double_value(VnSolution* s, int expr, double value) {
  VN_GUARDED_VOID(apiCheckedSetSolutionDoubleValue(solutionOf(s), expr, value));
}
extern "C" VN_API void vn_solution_set_interval_value(VnSolution* s, int expr, VnInterval value) {
  VN_GUARDED_VOID(apiCheckedSetSolutionIntervalValue(solutionOf(s), expr, internalInterval(value)));
}
extern "C" VN_API void vn_solution_collection_clear(VnSolution* s, int expr) {
  VN_GUARDED_VOID(apiCheckedClearSolutionCollection(solutionOf(s), expr));
}
extern "C" VN_API void vn_solution_collection_add(VnSolution* s, int expr, int64_t value) {
  VN_GUARDED_VOID(apiCheckedAddToSolutionCollection(solutionOf(s), expr, value));
}
extern "C" VN_API void vn_solution_collection_add_all(VnSolution* s, int expr, const int64_t* values, int count) {
  VN_GUARDED_VOID(addAll(s, expr, values, count));
}
extern "C" VN_API void vn_solution_collection_add_all_32_bits(VnSolution* s, int expr, const int32_t* values,
                                                              int count) {
  VN_GUARDED_VOID(addAll32(s, expr, values, count));
}
