// JNI entry points that read a solution and set the initial values of the
// next solve.
#include "com_vorlan_optimizer_EntryPoint.h"

#include "api/java/EntryPointSupport.h"

using vorlan::intervalFromJava;
using vorlan::intervalToJava;
using vorlan::toJavaHandle;
using vorlan::jni::handle;
using vorlan::jni::kCopyBack;
using vorlan::jni::toJava;
using vorlan::jni::withElements;

namespace {

// Java keeps a native solution as a 64-bit long, and this turns it back into a typed pointer. The
// long carries no type of its own, so a handle of another kind would be reinterpreted without
// notice.
VnSolution* solutionOf(jlong solution) { return handle<VnSolution>(solution); }

}  // namespace

extern "C" {

// The VM finds this function by its exported name, built from package, class and method. The Java
// method and this name must change together, or the call fails with UnsatisfiedLinkError. The
// jclass parameter is there because the Java method is static.
JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionStatus(JNIEnv*, jclass, jlong solution) {
  return vn_solution_status(solutionOf(solution));
}

// Integer and floating-point bounds have separate entry points because a JNI function has one
// fixed return type. A jlong keeps all 64 bits, while a jdouble holds every integer exactly only
// up to 2^53.
JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionIntObjectiveBound(JNIEnv*, jclass,
                                                                                       jlong solution,
                                                                                       jint objIndex) {
  return vn_solution_int_objective_bound(solutionOf(solution), objIndex);
}

JNIEXPORT jdouble JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionDoubleObjectiveBound(JNIEnv*, jclass,
                                                                                            jlong solution,
                                                                                            jint objIndex) {
  return vn_solution_double_objective_bound(solutionOf(solution), objIndex);
}

JNIEXPORT jdouble JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionObjectiveGap(JNIEnv*, jclass, jlong solution,
                                                                                    jint objIndex) {
  return vn_solution_objective_gap(solutionOf(solution), objIndex);
}

// The C result goes through toJava because jboolean is an unsigned 8-bit type: an int of 256 cast
// straight to it would become 0, which Java reads as false.
JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionIsViolated(JNIEnv*, jclass, jlong solution,
                                                                                   jint expr) {
  return toJava(vn_solution_is_violated(solutionOf(solution), expr));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionIsUndefined(JNIEnv*, jclass, jlong solution,
                                                                                    jint expr) {
  return toJava(vn_solution_is_undefined(solutionOf(solution), expr));
}

// expr is a plain integer id, not a handle: a jint is too narrow for a 64-bit pointer.
JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionIntValue(JNIEnv*, jclass, jlong solution,
                                                                              jint expr) {
  return vn_solution_int_value(solutionOf(solution), expr);
}

JNIEXPORT jdouble JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionDoubleValue(JNIEnv*, jclass, jlong solution,
                                                                                   jint expr) {
  return vn_solution_double_value(solutionOf(solution), expr);
}

// Needs env, unlike the scalar getters, because each call creates a new Java object. Null means
// that the VM could not create it and has an exception pending.
JNIEXPORT jobject JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionIntervalValue(JNIEnv* env, jclass,
                                                                                     jlong solution, jint expr) {
  return intervalToJava(env, vn_solution_interval_value(solutionOf(solution), expr));
}

// The elements stay on the native side. Java gets a long to pass to the collection entry points,
// such as collectionCount and collectionCopy.
JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionCollectionValue(JNIEnv*, jclass, jlong solution,
                                                                                     jint expr) {
  return toJavaHandle(vn_solution_collection_value(solutionOf(solution), expr));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionArrayValue(JNIEnv*, jclass, jlong solution,
                                                                                jint expr) {
  return toJavaHandle(vn_solution_array_value(solutionOf(solution), expr));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionClear(JNIEnv*, jclass, jlong solution) {
  vn_solution_clear(solutionOf(solution));
}

// expr and value are both integral, so swapping them would still compile and narrow the 64-bit
// value to an id. Setting id 3 to 40 must reach the C function as (solution, 3, 40).
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionSetIntValue(JNIEnv*, jclass, jlong solution,
                                                                                jint expr, jlong value) {
  vn_solution_set_int_value(solutionOf(solution), expr, value);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionSetDoubleValue(JNIEnv*, jclass, jlong solution,
                                                                                   jint expr, jdouble value) {
  vn_solution_set_double_value(solutionOf(solution), expr, value);
}

// A null value is not rejected here: intervalFromJava turns it into an interval with both bounds
// at the smallest 64-bit integer, and the C function receives that.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionSetIntervalValue(JNIEnv* env, jclass,
                                                                                     jlong solution, jint expr,
                                                                                     jobject value) {
  vn_solution_set_interval_value(solutionOf(solution), expr, intervalFromJava(env, value));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionCollectionClear(JNIEnv*, jclass, jlong solution,
                                                                                    jint expr) {
  vn_solution_collection_clear(solutionOf(solution), expr);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionCollectionAdd(JNIEnv*, jclass, jlong solution,
                                                                                  jint expr, jlong value) {
  vn_solution_collection_add(solutionOf(solution), expr, value);
}

// Adds many values in one crossing from Java instead of one crossing per value. count is passed
// apart from the array and goes to both withElements and the C function.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionCollectionAddAll(JNIEnv* env, jclass,
                                                                                     jlong solution, jint expr,
                                                                                     jlongArray values, jint count) {
  withElements<const int64_t>(env, values, count, kCopyBack, [&](const int64_t* elements) {
    vn_solution_collection_add_all(solutionOf(solution), expr, elements, count);
  });
}

// The lambda gets the Java elements in their own 32-bit width. The 64-bit function used above
// would take each pair of them as one value, so this one needs its own C function.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_solutionCollectionAddAll32Bits(JNIEnv* env, jclass,
                                                                                           jlong solution, jint expr,
                                                                                           jintArray values,
                                                                                           jint count) {
  withElements<const int32_t>(env, values, count, kCopyBack, [&](const int32_t* elements) {
    vn_solution_collection_add_all_32_bits(solutionOf(solution), expr, elements, count);
  });
}

}  // extern "C"
