// JNI entry points of the optimizer's life cycle, environment files, phases,
// inconsistency core, state checks and error handling. Each one forwards to
// the C function of the same name.
#include "com_vorlan_optimizer_EntryPoint.h"

#include "api/java/EntryPointSupport.h"

using vorlan::JavaByteArrayString;
using vorlan::toJavaHandle;
using vorlan::jni::handle;
using vorlan::jni::textOut;
using vorlan::jni::toJava;

extern "C" {

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_createOptimizer(JNIEnv*, jclass) {
  return toJavaHandle(vn_create_optimizer());
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_deleteOptimizer(JNIEnv*, jclass, jlong optimizer) {
  vn_delete_optimizer(handle<VnOptimizer>(optimizer));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_state(JNIEnv*, jclass, jlong optimizer) {
  return vn_state(handle<VnOptimizer>(optimizer));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_close(JNIEnv*, jclass, jlong optimizer) {
  vn_close(handle<VnOptimizer>(optimizer));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_solve(JNIEnv*, jclass, jlong optimizer) {
  vn_solve(handle<VnOptimizer>(optimizer));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_stop(JNIEnv*, jclass, jlong optimizer) {
  vn_stop(handle<VnOptimizer>(optimizer));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_open(JNIEnv*, jclass, jlong optimizer) {
  vn_open(handle<VnOptimizer>(optimizer));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_isClosed(JNIEnv*, jclass, jlong optimizer) {
  return toJava(vn_is_closed(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_params(JNIEnv*, jclass, jlong optimizer) {
  return toJavaHandle(vn_params(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_stats(JNIEnv*, jclass, jlong optimizer) {
  return toJavaHandle(vn_stats(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_bestSolution(JNIEnv*, jclass, jlong optimizer) {
  return toJavaHandle(vn_best_solution(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_toString(JNIEnv* env, jclass, jlong optimizer) {
  return textOut(env, [&](char* buffer, int size) { return vn_to_string(handle<VnOptimizer>(optimizer), buffer, size); });
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_saveEnvironment(JNIEnv* env, jclass, jlong optimizer,
                                                                            jbyteArray fileName) {
  const JavaByteArrayString name(env, fileName);
  vn_save_environment(handle<VnOptimizer>(optimizer), name.text());
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_loadEnvironment(JNIEnv* env, jclass, jlong optimizer,
                                                                            jbyteArray fileName) {
  const JavaByteArrayString name(env, fileName);
  vn_load_environment(handle<VnOptimizer>(optimizer), name.text());
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_addPhase(JNIEnv*, jclass, jlong optimizer) {
  return toJavaHandle(vn_add_phase(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_phase(JNIEnv*, jclass, jlong optimizer, jint index) {
  return toJavaHandle(vn_phase(handle<VnOptimizer>(optimizer), index));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_nbPhases(JNIEnv*, jclass, jlong optimizer) {
  return vn_nb_phases(handle<VnOptimizer>(optimizer));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_phaseParams(JNIEnv*, jclass, jlong phase) {
  return toJavaHandle(vn_phase_params(handle<VnPhase>(phase)));
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_phaseToString(JNIEnv* env, jclass, jlong phase) {
  return textOut(env, [&](char* buffer, int size) { return vn_phase_to_string(handle<VnPhase>(phase), buffer, size); });
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_computeIIS(JNIEnv*, jclass, jlong optimizer) {
  vn_compute_iis(handle<VnOptimizer>(optimizer));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_iisNbCauses(JNIEnv*, jclass, jlong optimizer) {
  return vn_iis_nb_causes(handle<VnOptimizer>(optimizer));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_iisCause(JNIEnv*, jclass, jlong optimizer, jint index) {
  return vn_iis_cause(handle<VnOptimizer>(optimizer), index);
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_iisToString(JNIEnv* env, jclass, jlong optimizer) {
  return textOut(env,
                 [&](char* buffer, int size) { return vn_iis_to_string(handle<VnOptimizer>(optimizer), buffer, size); });
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_versionCode(JNIEnv*, jclass) { return vn_version_code(); }

// Pending flag only: the fields of a failure reach Java through the
// exception hook.
JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_checkLastError(JNIEnv*, jclass) {
  return toJava(vn_check_last_error(nullptr));
}

// The data of an interruption stays null: a non-null data value is how the
// exception hook recognises a throwable captured from a Java hook.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_interrupt(JNIEnv* env, jclass, jbyteArray message) {
  const JavaByteArrayString text(env, message);
  vn_interrupt(text.text(), nullptr);
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_checkModeling(JNIEnv*, jclass, jlong optimizer) {
  return toJava(vn_check_modeling(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_checkPausedOrStopped(JNIEnv*, jclass,
                                                                                     jlong optimizer) {
  return toJava(vn_check_paused_or_stopped(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_checkModelingOrStopped(JNIEnv*, jclass,
                                                                                       jlong optimizer) {
  return toJava(vn_check_modeling_or_stopped(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_checkNotRunning(JNIEnv*, jclass, jlong optimizer) {
  return toJava(vn_check_not_running(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_checkStopped(JNIEnv*, jclass, jlong optimizer) {
  return toJava(vn_check_stopped(handle<VnOptimizer>(optimizer)));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_checkExprIndex(JNIEnv*, jclass, jlong optimizer,
                                                                               jint expr) {
  return toJava(vn_check_expr_index(handle<VnOptimizer>(optimizer), expr));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_checkOperator(JNIEnv*, jclass, jlong optimizer,
                                                                              jint expr, jint op) {
  return toJava(vn_check_operator(handle<VnOptimizer>(optimizer), expr, op));
}

}  // extern "C"
