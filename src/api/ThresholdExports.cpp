// The exported C functions on objective thresholds.
//
// Each export is one line: its checked operation run under the exception
// guard (api/ErrorGuard.h). A VnOptimizer is the address of a BSolver.
#include "vorlan/vorlan.h"

#include "solver/checked/CheckedThresholds.h"
#include "api/ErrorGuard.h"
#include "api/OptimizerHandles.h"
#include "solver/BSolver.h"

using namespace vorlan::handles;

using vorlan::apiCheckedDoubleObjectiveThreshold;
using vorlan::apiCheckedIntObjectiveThreshold;
using vorlan::apiCheckedSetDoubleObjectiveThreshold;
using vorlan::apiCheckedSetIntObjectiveThreshold;

extern "C" VN_API int64_t vn_int_objective_threshold(VnOptimizer* o, int position) {
  return VN_GUARDED(int64_t{0}, apiCheckedIntObjectiveThreshold(solverOf(o), position));
}
extern "C" VN_API double vn_double_objective_threshold(VnOptimizer* o, int position) {
  return VN_GUARDED(0.0, apiCheckedDoubleObjectiveThreshold(solverOf(o), position));
}
extern "C" VN_API void vn_set_int_objective_threshold(VnOptimizer* o, int position, int64_t threshold) {
  VN_GUARDED_VOID(apiCheckedSetIntObjectiveThreshold(solverOf(o), position, threshold));
}
extern "C" VN_API void vn_set_double_objective_threshold(VnOptimizer* o, int position, double threshold) {
  VN_GUARDED_VOID(apiCheckedSetDoubleObjectiveThreshold(solverOf(o), position, threshold));
}
