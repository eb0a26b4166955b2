// The exported C functions of an optimizer's life cycle, its callbacks, its
// log writer and its phases.
//
// Each export is one line: its checked operation run under the exception
// guard (api/ErrorGuard.h), which records the export's own name and line on
// failure and returns the failure value given first. A VnOptimizer is the
// address of a BSolver, a VnPhase of a BPhase, a VnSolution of a BSolution
// and a VnAttributes of a BAttributes (always converted through these
// classes).
#include "api/CheckedOptimizers.h"
#include "vorlan/vorlan.h"

#include "api/CheckedCallbacksAndPhases.h"
#include "solver/checked/CheckedOperations.h"
#include "api/ErrorGuard.h"
#include "api/OptimizerHandles.h"
#include "solver/BSolver.h"

using namespace vorlan::handles;

namespace {

VnState publicState(vorlan::VnState state) { return static_cast<VnState>(state); }

}  // namespace

using vorlan::apiCheckedAddCallback;
using vorlan::apiCheckedAddCallbackWithOptions;
using vorlan::apiCheckedAddPhase;
using vorlan::apiCheckedBestSolution;
using vorlan::apiCheckedClose;
using vorlan::apiCheckedCreateOptimizer;
using vorlan::apiCheckedDeleteOptimizer;
using vorlan::apiCheckedIsClosed;
using vorlan::apiCheckedLoadEnvironment;
using vorlan::apiCheckedLogWriter;
using vorlan::apiCheckedOpen;
using vorlan::apiCheckedOptimizerToString;
using vorlan::apiCheckedParameters;
using vorlan::apiCheckedPhase;
using vorlan::apiCheckedPhaseCount;
using vorlan::apiCheckedPhaseParameters;
using vorlan::apiCheckedPhaseToString;
using vorlan::apiCheckedRemoveCallback;
using vorlan::apiCheckedRemoveCallbackAnyData;
using vorlan::apiCheckedSaveEnvironment;
using vorlan::apiCheckedSetLogWriter;
using vorlan::apiCheckedSolve;
using vorlan::apiCheckedState;
using vorlan::apiCheckedStatistics;
using vorlan::apiCheckedStop;

// --- life cycle ---

extern "C" VN_API VnOptimizer* vn_create_optimizer(void) {
  return VN_GUARDED(nullptr, handleOf(apiCheckedCreateOptimizer()));
}
extern "C" VN_API void vn_delete_optimizer(VnOptimizer* o) { VN_GUARDED_VOID(apiCheckedDeleteOptimizer(solverOf(o))); }
extern "C" VN_API VnState vn_state(VnOptimizer* o) {
  return VN_GUARDED(VN_STATE_MODELING, publicState(apiCheckedState(solverOf(o))));
}
extern "C" VN_API void vn_close(VnOptimizer* o) { VN_GUARDED_VOID(apiCheckedClose(solverOf(o))); }
extern "C" VN_API void vn_solve(VnOptimizer* o) { VN_GUARDED_VOID(apiCheckedSolve(solverOf(o))); }
extern "C" VN_API void vn_stop(VnOptimizer* o) { VN_GUARDED_VOID(apiCheckedStop(solverOf(o))); }
extern "C" VN_API void vn_open(VnOptimizer* o) { VN_GUARDED_VOID(apiCheckedOpen(solverOf(o))); }
extern "C" VN_API bool vn_is_closed(VnOptimizer* o) { return VN_GUARDED(false, apiCheckedIsClosed(solverOf(o))); }
extern "C" VN_API VnAttributes* vn_params(VnOptimizer* o) {
  return VN_GUARDED(nullptr, handleOf(apiCheckedParameters(solverOf(o))));
}
extern "C" VN_API VnAttributes* vn_stats(VnOptimizer* o) {
  return VN_GUARDED(nullptr, handleOf(apiCheckedStatistics(solverOf(o))));
}
extern "C" VN_API VnSolution* vn_best_solution(VnOptimizer* o) {
  return VN_GUARDED(nullptr, handleOf(apiCheckedBestSolution(solverOf(o))));
}
extern "C" VN_API int vn_to_string(VnOptimizer* o, char* buffer, int bufferSize) {
  return VN_GUARDED(-1, apiCheckedOptimizerToString(solverOf(o), buffer, bufferSize));
}

// --- environment files ---

extern "C" VN_API void vn_save_environment(VnOptimizer* o, const char* filename) {
  VN_GUARDED_VOID(apiCheckedSaveEnvironment(solverOf(o), filename));
}
extern "C" VN_API void vn_load_environment(VnOptimizer* o, const char* filename) {
  VN_GUARDED_VOID(apiCheckedLoadEnvironment(solverOf(o), filename));
}

// --- callbacks and log writer ---

extern "C" VN_API void vn_add_callback(VnOptimizer* o, int type, VnCallback callback, void* userData) {
  VN_GUARDED_VOID(apiCheckedAddCallback(solverOf(o), type, callback, userData));
}
extern "C" VN_API void vn_add_callback_2(VnOptimizer* o, int type, VnCallback callback,
                                         const VnCallbackOptions* options, void* userData) {
  VN_GUARDED_VOID(apiCheckedAddCallbackWithOptions(solverOf(o), type, callback, options, userData));
}
extern "C" VN_API bool vn_remove_callback(VnOptimizer* o, int type, VnCallback callback) {
  return VN_GUARDED(false, apiCheckedRemoveCallbackAnyData(solverOf(o), type, callback));
}
extern "C" VN_API bool vn_remove_callback_2(VnOptimizer* o, int type, VnCallback callback, void* userData) {
  return VN_GUARDED(false, apiCheckedRemoveCallback(solverOf(o), type, callback, userData));
}
extern "C" VN_API void vn_set_log_writer(VnOptimizer* o, VnLogWriter writer, void* userData, int colourMode) {
  VN_GUARDED_VOID(apiCheckedSetLogWriter(solverOf(o), writer, userData, colourMode));
}
extern "C" VN_API bool vn_log_writer(VnOptimizer* o, VnLogWriter* writer, void** userData, int* colourMode) {
  return VN_GUARDED(false, apiCheckedLogWriter(solverOf(o), writer, userData, colourMode));
}

// --- phases ---

extern "C" VN_API VnPhase* vn_add_phase(VnOptimizer* o) {
  return VN_GUARDED(nullptr, handleOf(apiCheckedAddPhase(solverOf(o))));
}
extern "C" VN_API VnPhase* vn_phase(VnOptimizer* o, int index) {
  return VN_GUARDED(nullptr, handleOf(apiCheckedPhase(solverOf(o), index)));
}
extern "C" VN_API int vn_nb_phases(VnOptimizer* o) { return VN_GUARDED(-1, apiCheckedPhaseCount(solverOf(o))); }
extern "C" VN_API VnAttributes* vn_phase_params(VnPhase* phase) {
  return VN_GUARDED(nullptr, handleOf(apiCheckedPhaseParameters(phaseOf(phase))));
}
extern "C" VN_API int vn_phase_to_string(VnPhase* phase, char* buffer, int bufferSize) {
  return VN_GUARDED(-1, apiCheckedPhaseToString(phaseOf(phase), buffer, bufferSize));
}
