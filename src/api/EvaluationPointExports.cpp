// The exported C functions on the evaluation points of external functions.
//
// Each export is one line: its checked operation run under the exception
// guard (api/ErrorGuard.h). A VnOptimizer is the address of a BSolver, a
// VnEvaluationPoint of a BEvaluationPoint, a VnArray of a BArray.
#include "vorlan/vorlan.h"

#include "solver/checked/CheckedEvaluationPoints.h"
#include "api/ErrorGuard.h"
#include "api/OptimizerHandles.h"
#include "model/BArray.h"
#include "model/BNativeFunctionData.h"
#include "solver/BSolver.h"

using namespace vorlan::handles;

using vorlan::apiCheckedAddEvaluationPointDoubleArgument;
using vorlan::apiCheckedAddEvaluationPointIntArgument;
using vorlan::apiCheckedCreateEvaluationPoint;
using vorlan::apiCheckedEvaluationPoint;
using vorlan::apiCheckedEvaluationPointArgumentCount;
using vorlan::apiCheckedEvaluationPointArgumentType;
using vorlan::apiCheckedEvaluationPointArrayReturnValue;
using vorlan::apiCheckedEvaluationPointCount;
using vorlan::apiCheckedEvaluationPointDoubleArgument;
using vorlan::apiCheckedEvaluationPointDoubleReturnValue;
using vorlan::apiCheckedEvaluationPointIntArgument;
using vorlan::apiCheckedEvaluationPointIntReturnValue;
using vorlan::apiCheckedEvaluationPointReturnType;
using vorlan::apiCheckedSetEvaluationPointDoubleArgument;
using vorlan::apiCheckedSetEvaluationPointDoubleArrayReturnValue;
using vorlan::apiCheckedSetEvaluationPointDoubleReturnValue;
using vorlan::apiCheckedSetEvaluationPointIntArgument;
using vorlan::apiCheckedSetEvaluationPointIntArrayReturnValue;
using vorlan::apiCheckedSetEvaluationPointIntReturnValue;

// --- points of a function ---

extern "C" VN_API VnEvaluationPoint* vn_create_evaluation_point(VnOptimizer* o, int expr) {
  // Null means that no point was made; the reason is in the calling thread's error record.
  // Otherwise the handle is the point's own address, which the other exports turn back with
  // pointOf.
  return VN_GUARDED(nullptr, handleOf(apiCheckedCreateEvaluationPoint(solverOf(o), expr)));
}
extern "C" VN_API int vn_nb_evaluation_points(VnOptimizer* o, int expr) {
  // A failure gives -1 and not 0, so that it can't be mistaken for a function without points. A
  // loop from 0 up to the count simply does nothing on -1, which would hide the error if the
  // result is not tested.
  return VN_GUARDED(-1, apiCheckedEvaluationPointCount(solverOf(o), expr));
}
extern "C" VN_API VnEvaluationPoint* vn_evaluation_point(VnOptimizer* o, int expr, int index) {
  // The index goes through untested at this level; a refusal by the checked operation reaches the
  // host as null.
  return VN_GUARDED(nullptr, handleOf(apiCheckedEvaluationPoint(solverOf(o), expr, index)));
}

// --- return value ---

extern "C" VN_API int vn_evaluation_point_return_type(VnEvaluationPoint* p) {
  // Failure is 0, as in vn_evaluation_point_argument_type, while the counts use -1.
  return VN_GUARDED(0, apiCheckedEvaluationPointReturnType(pointOf(p)));
}
extern "C" VN_API int64_t vn_evaluation_point_int_return_value(VnEvaluationPoint* p) {
  // The braces spell out the 64-bit type, though the guard would convert a plain -1 as well. A
  // point whose value really is -1 returns the same number, so the error record has to decide.
  return VN_GUARDED(int64_t{-1}, apiCheckedEvaluationPointIntReturnValue(pointOf(p)));
}
extern "C" VN_API double vn_evaluation_point_double_return_value(VnEvaluationPoint* p) {
  // A stored -1.0 can't be told from a failure by the result alone.
  return VN_GUARDED(-1.0, apiCheckedEvaluationPointDoubleReturnValue(pointOf(p)));
}
extern "C" VN_API VnArray* vn_evaluation_point_array_return_value(VnEvaluationPoint* p) {
  // Null stands for failure. The handle is the address of the array object and no elements are
  // copied here, so it must not be used after that object is gone.
  return VN_GUARDED(nullptr, handleOf(apiCheckedEvaluationPointArrayReturnValue(pointOf(p))));
}
extern "C" VN_API void vn_evaluation_point_set_int_return_value(VnEvaluationPoint* p, int64_t value) {
  VN_GUARDED_VOID(apiCheckedSetEvaluationPointIntReturnValue(pointOf(p), value));
}
extern "C" VN_API void vn_evaluation_point_set_double_return_value(VnEvaluationPoint* p, double value) {
  // C has no overloads, so the type is chosen by the export's name. An integer passed here is
  // silently converted to double, which is exact only up to 2^53: 9007199254740993 arrives as
  // 9007199254740992.
  VN_GUARDED_VOID(apiCheckedSetEvaluationPointDoubleReturnValue(pointOf(p), value));
}
extern "C" VN_API void vn_evaluation_point_set_int_array_return_value(VnEvaluationPoint* p, const int64_t* retValues,
                                                                     int nbValues) {
  // The line recorded for an error is the one with the macro, not the one where the signature
  // starts, since __LINE__ is expanded here.
  VN_GUARDED_VOID(apiCheckedSetEvaluationPointIntArrayReturnValue(pointOf(p), retValues, nbValues));
}
extern "C" VN_API void vn_evaluation_point_set_double_array_return_value(VnEvaluationPoint* p, const double* retValues,
                                                                        int nbValues) {
  // Pointer and count travel together and are not compared with anything here; the count must not
  // exceed the number of doubles the host really supplies.
  VN_GUARDED_VOID(apiCheckedSetEvaluationPointDoubleArrayReturnValue(pointOf(p), retValues, nbValues));
}

// --- arguments ---

extern "C" VN_API int vn_evaluation_point_nb_arguments(VnEvaluationPoint* p) {
  // As with the number of points, -1 keeps a failure apart from a point that has 0 arguments.
  return VN_GUARDED(-1, apiCheckedEvaluationPointArgumentCount(pointOf(p)));
}
extern "C" VN_API int vn_evaluation_point_argument_type(VnEvaluationPoint* p, int position) {
  return VN_GUARDED(0, apiCheckedEvaluationPointArgumentType(pointOf(p), position));
}
extern "C" VN_API int64_t vn_evaluation_point_int_argument(VnEvaluationPoint* p, int position) {
  // The full 64 bits are returned, so a host that stores the result in an int may cut off large
  // values.
  return VN_GUARDED(int64_t{-1}, apiCheckedEvaluationPointIntArgument(pointOf(p), position));
}
extern "C" VN_API double vn_evaluation_point_double_argument(VnEvaluationPoint* p, int position) {
  return VN_GUARDED(-1.0, apiCheckedEvaluationPointDoubleArgument(pointOf(p), position));
}
extern "C" VN_API void vn_evaluation_point_add_int_argument(VnEvaluationPoint* p, int64_t value) {
  // Takes no position, unlike the setter further down, which addresses an argument by its
  // position.
  VN_GUARDED_VOID(apiCheckedAddEvaluationPointIntArgument(pointOf(p), value));
}
extern "C" VN_API void vn_evaluation_point_add_double_argument(VnEvaluationPoint* p, double value) {
  VN_GUARDED_VOID(apiCheckedAddEvaluationPointDoubleArgument(pointOf(p), value));
}
extern "C" VN_API void vn_evaluation_point_set_int_argument(VnEvaluationPoint* p, int position, int64_t value) {
  // Position is an int and value an int64_t, so the two convert into each other without an error
  // if swapped; keep the order point, position, value.
  VN_GUARDED_VOID(apiCheckedSetEvaluationPointIntArgument(pointOf(p), position, value));
}
extern "C" VN_API void vn_evaluation_point_set_double_argument(VnEvaluationPoint* p, int position, double value) {
  // Swapping position and value would compile here as well, and the double would lose its fraction
  // on the way to int: 2.7 would become position 2.
  VN_GUARDED_VOID(apiCheckedSetEvaluationPointDoubleArgument(pointOf(p), position, value));
}
