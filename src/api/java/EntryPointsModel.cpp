// JNI entry points that build, query and edit the model: constants and
// constant arrays, expressions and their operands, the decision, constraint
// and objective lists, names and texts, and the objective thresholds.
#include "com_vorlan_optimizer_EntryPoint.h"

#include "api/java/EntryPointSupport.h"

using vorlan::JavaByteArrayString;
using vorlan::jni::handle;
using vorlan::jni::kCopyBack;
using vorlan::jni::kReadOnly;
using vorlan::jni::textOut;
using vorlan::jni::toJava;
using vorlan::jni::withElements;

namespace {

VnOptimizer* optimizerOf(jlong optimizer) { return handle<VnOptimizer>(optimizer); }

}  // namespace

extern "C" {

// ---- Constants and expressions ----

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createIntConstant(JNIEnv*, jclass, jlong optimizer,
                                                                              jlong value) {
  return vn_create_int_constant(optimizerOf(optimizer), value);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createDoubleConstant(JNIEnv*, jclass, jlong optimizer,
                                                                                 jdouble value) {
  return vn_create_double_constant(optimizerOf(optimizer), value);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createIntConstArray(JNIEnv* env, jclass, jlong optimizer,
                                                                                jlongArray values, jint count) {
  jint expr = -1;
  withElements<int64_t>(env, values, count, kCopyBack, [&](int64_t* elements) {
    expr = vn_create_int_const_array(optimizerOf(optimizer), elements, count);
  });
  return expr;
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createDoubleConstArray(JNIEnv* env, jclass,
                                                                                   jlong optimizer,
                                                                                   jdoubleArray values, jint count) {
  jint expr = -1;
  withElements<double>(env, values, count, kCopyBack, [&](double* elements) {
    expr = vn_create_double_const_array(optimizerOf(optimizer), elements, count);
  });
  return expr;
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createExpression(JNIEnv*, jclass, jlong optimizer,
                                                                             jint op) {
  return vn_create_expression(optimizerOf(optimizer), op);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createExpression1(JNIEnv*, jclass, jlong optimizer,
                                                                              jint op, jint operand0) {
  return vn_create_expression_1(optimizerOf(optimizer), op, operand0);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createExpression2(JNIEnv*, jclass, jlong optimizer,
                                                                              jint op, jint operand0, jint operand1) {
  return vn_create_expression_2(optimizerOf(optimizer), op, operand0, operand1);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createExpression3(JNIEnv*, jclass, jlong optimizer,
                                                                              jint op, jint operand0, jint operand1,
                                                                              jint operand2) {
  return vn_create_expression_3(optimizerOf(optimizer), op, operand0, operand1, operand2);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createExpressionN(JNIEnv* env, jclass, jlong optimizer,
                                                                              jint op, jintArray operands,
                                                                              jint count) {
  jint expr = -1;
  withElements<const int>(env, operands, count, kReadOnly, [&](const int* elements) {
    expr = vn_create_expression_n(optimizerOf(optimizer), op, elements, count);
  });
  return expr;
}

// ---- Lists and queries ----

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_nbExpressions(JNIEnv*, jclass, jlong optimizer) {
  return vn_nb_expressions(optimizerOf(optimizer));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_nbDecisions(JNIEnv*, jclass, jlong optimizer) {
  return vn_nb_decisions(optimizerOf(optimizer));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_nbConstraints(JNIEnv*, jclass, jlong optimizer) {
  return vn_nb_constraints(optimizerOf(optimizer));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_nbObjectives(JNIEnv*, jclass, jlong optimizer) {
  return vn_nb_objectives(optimizerOf(optimizer));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_nbOperands(JNIEnv*, jclass, jlong optimizer) {
  return vn_nb_operands(optimizerOf(optimizer));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_decision(JNIEnv*, jclass, jlong optimizer,
                                                                     jint position) {
  return vn_decision(optimizerOf(optimizer), position);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_constraint(JNIEnv*, jclass, jlong optimizer,
                                                                       jint position) {
  return vn_constraint(optimizerOf(optimizer), position);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_objective(JNIEnv*, jclass, jlong optimizer,
                                                                      jint position) {
  return vn_objective(optimizerOf(optimizer), position);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_objectiveDirection(JNIEnv*, jclass, jlong optimizer,
                                                                               jint position) {
  return vn_objective_direction(optimizerOf(optimizer), position);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_addConstraint(JNIEnv*, jclass, jlong optimizer,
                                                                          jint expr) {
  vn_add_constraint(optimizerOf(optimizer), expr);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_removeConstraint(JNIEnv*, jclass, jlong optimizer,
                                                                             jint position) {
  vn_remove_constraint(optimizerOf(optimizer), position);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_removeConstraintWithExpr(JNIEnv*, jclass,
                                                                                     jlong optimizer, jint expr) {
  vn_remove_constraint_with_expr(optimizerOf(optimizer), expr);
}

// The direction code reaches the C function's own check unchanged.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_addObjective(JNIEnv*, jclass, jlong optimizer, jint expr,
                                                                         jint direction) {
  vn_add_objective(optimizerOf(optimizer), expr, static_cast<VnObjectiveDirection>(direction));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_removeObjective(JNIEnv*, jclass, jlong optimizer,
                                                                            jint position) {
  vn_remove_objective(optimizerOf(optimizer), position);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_expressionWithName(JNIEnv* env, jclass, jlong optimizer,
                                                                               jbyteArray name) {
  const JavaByteArrayString text(env, name);
  return vn_expression_with_name(optimizerOf(optimizer), text.text());
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_exprIsObjective(JNIEnv*, jclass, jlong optimizer,
                                                                                jint expr) {
  return toJava(vn_expr_is_objective(optimizerOf(optimizer), expr));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_exprIsConstraint(JNIEnv*, jclass, jlong optimizer,
                                                                                 jint expr) {
  return toJava(vn_expr_is_constraint(optimizerOf(optimizer), expr));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_exprIsDecision(JNIEnv*, jclass, jlong optimizer,
                                                                               jint expr) {
  return toJava(vn_expr_is_decision(optimizerOf(optimizer), expr));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_exprOperator(JNIEnv*, jclass, jlong optimizer,
                                                                         jint expr) {
  return vn_expr_operator(optimizerOf(optimizer), expr);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_exprType(JNIEnv*, jclass, jlong optimizer, jint expr) {
  return vn_expr_type(optimizerOf(optimizer), expr);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_exprNbOperands(JNIEnv*, jclass, jlong optimizer,
                                                                           jint expr) {
  return vn_expr_nb_operands(optimizerOf(optimizer), expr);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_exprOperand(JNIEnv*, jclass, jlong optimizer, jint expr,
                                                                        jint position) {
  return vn_expr_operand(optimizerOf(optimizer), expr, position);
}

// ---- Editing ----

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_exprSetOperand(JNIEnv*, jclass, jlong optimizer,
                                                                           jint expr, jint position, jint operand) {
  vn_expr_set_operand(optimizerOf(optimizer), expr, position, operand);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_exprAddOperand(JNIEnv*, jclass, jlong optimizer,
                                                                           jint expr, jint operand) {
  vn_expr_add_operand(optimizerOf(optimizer), expr, operand);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_exprAddOperands(JNIEnv* env, jclass, jlong optimizer,
                                                                            jint expr, jintArray operands,
                                                                            jint count) {
  withElements<const int>(env, operands, count, kReadOnly, [&](const int* elements) {
    vn_expr_add_operands(optimizerOf(optimizer), expr, elements, count);
  });
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_exprAddIntOperands(JNIEnv* env, jclass, jlong optimizer,
                                                                               jint expr, jlongArray operands,
                                                                               jint count) {
  withElements<int64_t>(env, operands, count, kCopyBack, [&](int64_t* elements) {
    vn_expr_add_int_operands(optimizerOf(optimizer), expr, elements, count);
  });
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_exprAddDoubleOperands(JNIEnv* env, jclass,
                                                                                  jlong optimizer, jint expr,
                                                                                  jdoubleArray operands, jint count) {
  withElements<double>(env, operands, count, kCopyBack, [&](double* elements) {
    vn_expr_add_double_operands(optimizerOf(optimizer), expr, elements, count);
  });
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_exprReserveOperands(JNIEnv*, jclass, jlong optimizer,
                                                                                jint expr, jint count) {
  vn_expr_reserve_operands(optimizerOf(optimizer), expr, count);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_exprFlags(JNIEnv*, jclass, jlong optimizer, jint expr) {
  return vn_expr_flags(optimizerOf(optimizer), expr);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_exprSetFlags(JNIEnv*, jclass, jlong optimizer, jint expr,
                                                                         jint clearFlags, jint setFlags) {
  vn_expr_set_flags(optimizerOf(optimizer), expr, clearFlags, setFlags);
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_exprName(JNIEnv* env, jclass, jlong optimizer,
                                                                           jint expr) {
  return textOut(env,
                 [&](char* buffer, int size) { return vn_expr_name(optimizerOf(optimizer), expr, buffer, size); });
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_exprSetName(JNIEnv* env, jclass, jlong optimizer,
                                                                        jint expr, jbyteArray name) {
  const JavaByteArrayString text(env, name);
  vn_expr_set_name(optimizerOf(optimizer), expr, text.text());
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_exprToString(JNIEnv* env, jclass, jlong optimizer,
                                                                               jint expr) {
  return textOut(
      env, [&](char* buffer, int size) { return vn_expr_to_string(optimizerOf(optimizer), expr, buffer, size); });
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_modelToString(JNIEnv* env, jclass,
                                                                                jlong optimizer) {
  return textOut(env,
                 [&](char* buffer, int size) { return vn_model_to_string(optimizerOf(optimizer), buffer, size); });
}

// ---- Objective thresholds ----

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_intObjectiveThreshold(JNIEnv*, jclass, jlong optimizer,
                                                                                   jint position) {
  return vn_int_objective_threshold(optimizerOf(optimizer), position);
}

JNIEXPORT jdouble JNICALL Java_com_vorlan_optimizer_EntryPoint_doubleObjectiveThreshold(JNIEnv*, jclass,
                                                                                        jlong optimizer,
                                                                                        jint position) {
  return vn_double_objective_threshold(optimizerOf(optimizer), position);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_setIntObjectiveThreshold(JNIEnv*, jclass,
                                                                                     jlong optimizer, jint position,
                                                                                     jlong threshold) {
  vn_set_int_objective_threshold(optimizerOf(optimizer), position, threshold);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_setDoubleObjectiveThreshold(JNIEnv*, jclass,
                                                                                        jlong optimizer,
                                                                                        jint position,
                                                                                        jdouble threshold) {
  vn_set_double_objective_threshold(optimizerOf(optimizer), position, threshold);
}

}  // extern "C"
