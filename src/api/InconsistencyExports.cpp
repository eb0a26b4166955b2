// The exported C functions of the inconsistency core.
//
// Each export is one line: its checked operation run under the exception
// guard (api/ErrorGuard.h). A VnOptimizer is the address of a BSolver.
#include "vorlan/vorlan.h"

#include "solver/checked/CheckedOperations.h"
#include "api/ErrorGuard.h"
#include "api/OptimizerHandles.h"
#include "solver/BSolver.h"

using namespace vorlan::handles;

using vorlan::apiCheckedComputeInconsistency;
using vorlan::apiCheckedInconsistencyCause;
using vorlan::apiCheckedInconsistencyCauseCount;
using vorlan::apiCheckedInconsistencyToString;

extern "C" VN_API void vn_compute_iis(VnOptimizer* o) { VN_GUARDED_VOID(apiCheckedComputeInconsistency(solverOf(o))); }
extern "C" VN_API int vn_iis_nb_causes(VnOptimizer* o) {
  return VN_GUARDED(-1, apiCheckedInconsistencyCauseCount(solverOf(o)));
}
extern "C" VN_API int vn_iis_cause(VnOptimizer* o, int index) {
  return VN_GUARDED(-1, apiCheckedInconsistencyCause(solverOf(o), index));
}
extern "C" VN_API int vn_iis_to_string(VnOptimizer* o, char* buffer, int bufferSize) {
  return VN_GUARDED(-1, apiCheckedInconsistencyToString(solverOf(o), buffer, bufferSize));
}
