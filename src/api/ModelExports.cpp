// The exported C functions that build a model and read its lists.
//
// Each export is one line: its checked operation run under the exception
// guard (api/ErrorGuard.h). A VnOptimizer is the address of a BSolver; the
// host functions of external functions are called through their own types
// by trampolines of the model's types (api/HostCallbacks.h).
#include "vorlan/vorlan.h"

#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedModelQueries.h"
#include "api/ErrorGuard.h"
#include "api/OptimizerHandles.h"
#include "api/HostCallbacks.h"
#include "solver/BSolver.h"

using namespace vorlan::handles;

namespace {

VnOperator publicOperator(std::int32_t code) { return static_cast<VnOperator>(code); }
VnObjectiveDirection publicDirection(std::int32_t code) { return static_cast<VnObjectiveDirection>(code); }

}  // namespace

using vorlan::apiCheckedAddConstraint;
using vorlan::apiCheckedAddObjective;
using vorlan::apiCheckedConstraint;
using vorlan::apiCheckedConstraintCount;
using vorlan::apiCheckedCreateDoubleConstArray;
using vorlan::apiCheckedCreateDoubleConstant;
using vorlan::apiCheckedCreateExpression;
using vorlan::apiCheckedCreateExpression1;
using vorlan::apiCheckedCreateExpression2;
using vorlan::apiCheckedCreateExpression3;
using vorlan::apiCheckedCreateExpressionN;
using vorlan::apiCheckedCreateIntConstArray;
using vorlan::apiCheckedCreateIntConstant;
using vorlan::apiCheckedDecision;
using vorlan::apiCheckedDecisionCount;
using vorlan::apiCheckedExpressionCount;
using vorlan::apiCheckedExpressionOperator;
using vorlan::apiCheckedExpressionType;
using vorlan::apiCheckedExpressionWithName;
using vorlan::apiCheckedIsConstraint;
using vorlan::apiCheckedIsDecision;
using vorlan::apiCheckedIsObjective;
using vorlan::apiCheckedObjective;
using vorlan::apiCheckedObjectiveCount;
using vorlan::apiCheckedObjectiveDirection;
using vorlan::apiCheckedOperand;
using vorlan::apiCheckedOperandCount;
using vorlan::apiCheckedOperandTotal;
using vorlan::apiCheckedRemoveConstraint;
using vorlan::apiCheckedRemoveConstraintWithExpression;
using vorlan::apiCheckedRemoveObjective;
using vorlan::createHostDoubleArrayExternalFunction;
using vorlan::createHostDoubleExternalFunction;
using vorlan::createHostDoubleExternalFunctionWithGradient;
using vorlan::createHostIntArrayExternalFunction;
using vorlan::createHostIntExternalFunction;

// --- constants and external functions ---

extern "C" VN_API int vn_create_int_constant(VnOptimizer* o, int64_t value) {
  return VN_GUARDED(-1, apiCheckedCreateIntConstant(solverOf(o), value));
}
extern "C" VN_API int vn_create_double_constant(VnOptimizer* o, double value) {
  return VN_GUARDED(-1, apiCheckedCreateDoubleConstant(solverOf(o), value));
}
extern "C" VN_API int vn_create_int_const_array(VnOptimizer* o, const int64_t* values, int nbValues) {
  return VN_GUARDED(-1, apiCheckedCreateIntConstArray(solverOf(o), values, nbValues));
}
extern "C" VN_API int vn_create_double_const_array(VnOptimizer* o, const double* values, int nbValues) {
  return VN_GUARDED(-1, apiCheckedCreateDoubleConstArray(solverOf(o), values, nbValues));
}
extern "C" VN_API int vn_create_int_external_function(VnOptimizer* o, VnIntExternalFunction func, void* userData) {
  return VN_GUARDED(-1, createHostIntExternalFunction(solverOf(o), func, userData));
}
extern "C" VN_API int vn_create_double_external_function(VnOptimizer* o, VnDoubleExternalFunction func,
                                                         void* userData) {
  return VN_GUARDED(-1, createHostDoubleExternalFunction(solverOf(o), func, userData));
}
extern "C" VN_API int vn_create_double_external_function_with_gradient(VnOptimizer* o, VnDoubleExternalFunction func,
                                                                       VnDoubleGradientFunction grad,
                                                                       void* userData) {
  return VN_GUARDED(-1, createHostDoubleExternalFunctionWithGradient(solverOf(o), func, grad, userData));
}
extern "C" VN_API int vn_create_int_array_external_function(VnOptimizer* o, VnIntArrayExternalFunction func,
                                                            void* userData) {
  return VN_GUARDED(-1, createHostIntArrayExternalFunction(solverOf(o), func, userData));
}
extern "C" VN_API int vn_create_double_array_external_function(VnOptimizer* o, VnDoubleArrayExternalFunction func,
                                                               void* userData) {
  return VN_GUARDED(-1, createHostDoubleArrayExternalFunction(solverOf(o), func, userData));
}

// --- expressions ---

extern "C" VN_API int vn_create_expression(VnOptimizer* o, int op) {
  return VN_GUARDED(-1, apiCheckedCreateExpression(solverOf(o), op));
}
extern "C" VN_API int vn_create_expression_1(VnOptimizer* o, int op, int operand0) {
  return VN_GUARDED(-1, apiCheckedCreateExpression1(solverOf(o), op, operand0));
}
extern "C" VN_API int vn_create_expression_2(VnOptimizer* o, int op, int operand0, int operand1) {
  return VN_GUARDED(-1, apiCheckedCreateExpression2(solverOf(o), op, operand0, operand1));
}
extern "C" VN_API int vn_create_expression_3(VnOptimizer* o, int op, int operand0, int operand1, int operand2) {
  return VN_GUARDED(-1, apiCheckedCreateExpression3(solverOf(o), op, operand0, operand1, operand2));
}
extern "C" VN_API int vn_create_expression_n(VnOptimizer* o, int op, const int* operands, int count) {
  return VN_GUARDED(-1, apiCheckedCreateExpressionN(solverOf(o), op, operands, count));
}

// --- lists ---

extern "C" VN_API int vn_nb_expressions(VnOptimizer* o) { return VN_GUARDED(-1, apiCheckedExpressionCount(solverOf(o))); }
extern "C" VN_API int vn_nb_decisions(VnOptimizer* o) { return VN_GUARDED(-1, apiCheckedDecisionCount(solverOf(o))); }
extern "C" VN_API int vn_nb_constraints(VnOptimizer* o) {
  return VN_GUARDED(-1, apiCheckedConstraintCount(solverOf(o)));
}
extern "C" VN_API int vn_nb_objectives(VnOptimizer* o) { return VN_GUARDED(-1, apiCheckedObjectiveCount(solverOf(o))); }
extern "C" VN_API int vn_nb_operands(VnOptimizer* o) { return VN_GUARDED(-1, apiCheckedOperandTotal(solverOf(o))); }
extern "C" VN_API int vn_decision(VnOptimizer* o, int position) {
  return VN_GUARDED(-1, apiCheckedDecision(solverOf(o), position));
}
extern "C" VN_API int vn_constraint(VnOptimizer* o, int position) {
  return VN_GUARDED(-1, apiCheckedConstraint(solverOf(o), position));
}
extern "C" VN_API int vn_objective(VnOptimizer* o, int position) {
  return VN_GUARDED(-1, apiCheckedObjective(solverOf(o), position));
}
extern "C" VN_API VnObjectiveDirection vn_objective_direction(VnOptimizer* o, int position) {
  return VN_GUARDED(VN_OBJECTIVE_MINIMIZE, publicDirection(apiCheckedObjectiveDirection(solverOf(o), position)));
}
extern "C" VN_API void vn_add_constraint(VnOptimizer* o, int expr) {
  VN_GUARDED_VOID(apiCheckedAddConstraint(solverOf(o), expr));
}
extern "C" VN_API void vn_remove_constraint(VnOptimizer* o, int position) {
  VN_GUARDED_VOID(apiCheckedRemoveConstraint(solverOf(o), position));
}
extern "C" VN_API void vn_remove_constraint_with_expr(VnOptimizer* o, int expr) {
  VN_GUARDED_VOID(apiCheckedRemoveConstraintWithExpression(solverOf(o), expr));
}
extern "C" VN_API void vn_add_objective(VnOptimizer* o, int expr, VnObjectiveDirection direction) {
  VN_GUARDED_VOID(apiCheckedAddObjective(solverOf(o), expr, direction));
}
extern "C" VN_API void vn_remove_objective(VnOptimizer* o, int position) {
  VN_GUARDED_VOID(apiCheckedRemoveObjective(solverOf(o), position));
}

// --- expressions ---

extern "C" VN_API int vn_expression_with_name(VnOptimizer* o, const char* name) {
  return VN_GUARDED(-1, apiCheckedExpressionWithName(solverOf(o), name));
}
extern "C" VN_API bool vn_expr_is_objective(VnOptimizer* o, int expr) {
  return VN_GUARDED(false, apiCheckedIsObjective(solverOf(o), expr));
}
extern "C" VN_API bool vn_expr_is_constraint(VnOptimizer* o, int expr) {
  return VN_GUARDED(false, apiCheckedIsConstraint(solverOf(o), expr));
}
extern "C" VN_API bool vn_expr_is_decision(VnOptimizer* o, int expr) {
  return VN_GUARDED(false, apiCheckedIsDecision(solverOf(o), expr));
}
extern "C" VN_API VnOperator vn_expr_operator(VnOptimizer* o, int expr) {
  return VN_GUARDED(VN_OPERATOR_CONST, publicOperator(apiCheckedExpressionOperator(solverOf(o), expr)));
}
extern "C" VN_API int vn_expr_type(VnOptimizer* o, int expr) {
  return VN_GUARDED(VN_TYPE_NONE, apiCheckedExpressionType(solverOf(o), expr));
}
extern "C" VN_API int vn_expr_nb_operands(VnOptimizer* o, int expr) {
  return VN_GUARDED(-1, apiCheckedOperandCount(solverOf(o), expr));
}
extern "C" VN_API int vn_expr_operand(VnOptimizer* o, int expr, int position) {
  return VN_GUARDED(-1, apiCheckedOperand(solverOf(o), expr, position));
}
