// The exported C functions that edit existing expressions, write them and
// the model as text, and install the model listener.
//
// Each export is one line: its checked operation run under the exception
// guard (api/ErrorGuard.h). A VnOptimizer is the address of a BSolver.
#include "api/CheckedOptimizers.h"
#include "vorlan/vorlan.h"

#include "solver/checked/CheckedModelEditing.h"
#include "api/ErrorGuard.h"
#include "api/OptimizerHandles.h"
#include "solver/BSolver.h"

using namespace vorlan::handles;

using vorlan::apiCheckedAddDoubleOperands;
using vorlan::apiCheckedAddIntOperands;
using vorlan::apiCheckedAddOperand;
using vorlan::apiCheckedAddOperands;
using vorlan::apiCheckedExpressionFlags;
using vorlan::apiCheckedExpressionName;
using vorlan::apiCheckedExpressionToString;
using vorlan::apiCheckedModelToString;
using vorlan::apiCheckedReserveOperands;
using vorlan::apiCheckedSetExpressionFlags;
using vorlan::apiCheckedSetExpressionName;
using vorlan::apiCheckedSetModelListener;
using vorlan::apiCheckedSetOperand;

// --- operands ---

extern "C" VN_API void vn_expr_set_operand(VnOptimizer* o, int expr, int position, int operand) {
  // Position and operand are both plain ints, so swapping them would still compile; keep the order
  // expression, position, operand.
  VN_GUARDED_VOID(apiCheckedSetOperand(solverOf(o), expr, position, operand));
}
extern "C" VN_API void vn_expr_add_operand(VnOptimizer* o, int expr, int operand) {
  // There is no return value to test: a failure shows only through the exception callback or
  // vn_check_last_error.
  VN_GUARDED_VOID(apiCheckedAddOperand(solverOf(o), expr, operand));
}
extern "C" VN_API void vn_expr_add_operands(VnOptimizer* o, int expr, const int* operands, int count) {
  // The macro's lambda captures the parameters by reference, which holds because the guard runs it
  // before this function returns. Pointer and count are passed on unexamined, so any test of them
  // belongs to the checked operation.
  VN_GUARDED_VOID(apiCheckedAddOperands(solverOf(o), expr, operands, count));
}
extern "C" VN_API void vn_expr_add_int_operands(VnOptimizer* o, int expr, const int64_t* operands, int count) {
  VN_GUARDED_VOID(apiCheckedAddIntOperands(solverOf(o), expr, operands, count));
}
extern "C" VN_API void vn_expr_add_double_operands(VnOptimizer* o, int expr, const double* operands, int count) {
  VN_GUARDED_VOID(apiCheckedAddDoubleOperands(solverOf(o), expr, operands, count));
}
extern "C" VN_API void vn_expr_reserve_operands(VnOptimizer* o, int expr, int count) {
  // Should memory run out here, the std::bad_alloc stops at the guard and is recorded as an
  // internal error, code 6.
  VN_GUARDED_VOID(apiCheckedReserveOperands(solverOf(o), expr, count));
}

// --- flags, names and texts ---

extern "C" VN_API int vn_expr_flags(VnOptimizer* o, int expr) {
  // Test the result for -1 before testing a single flag: -1 has every bit set, so -1 & 4 gives 4
  // and a failure would look like a flag that is on.
  return VN_GUARDED(-1, apiCheckedExpressionFlags(solverOf(o), expr));
}
extern "C" VN_API void vn_expr_set_flags(VnOptimizer* o, int expr, int clearFlags, int setFlags) {
  VN_GUARDED_VOID(apiCheckedSetExpressionFlags(solverOf(o), expr, clearFlags, setFlags));
}
extern "C" VN_API int vn_expr_name(VnOptimizer* o, int expr, char* buffer, int bufferSize) {
  // On failure the guard returns -1 and does nothing to the buffer, so the host must look at the
  // result before it reads the text.
  return VN_GUARDED(-1, apiCheckedExpressionName(solverOf(o), expr, buffer, bufferSize));
}
extern "C" VN_API void vn_expr_set_name(VnOptimizer* o, int expr, const char* name) {
  VN_GUARDED_VOID(apiCheckedSetExpressionName(solverOf(o), expr, name));
}
extern "C" VN_API int vn_expr_to_string(VnOptimizer* o, int expr, char* buffer, int bufferSize) {
  return VN_GUARDED(-1, apiCheckedExpressionToString(solverOf(o), expr, buffer, bufferSize));
}
extern "C" VN_API int vn_model_to_string(VnOptimizer* o, char* buffer, int bufferSize) {
  return VN_GUARDED(-1, apiCheckedModelToString(solverOf(o), buffer, bufferSize));
}

// --- listener ---

extern "C" VN_API void vn_set_model_listener(VnOptimizer* o, const VnModelListener* listener, void* userData) {
  // The guard covers the installation only; it has returned by the time the model calls the
  // listener. The listener struct is copied and may be a local of the host, but whatever userData
  // points at must live as long as the listener is in use.
  VN_GUARDED_VOID(apiCheckedSetModelListener(solverOf(o), listener, userData));
}
