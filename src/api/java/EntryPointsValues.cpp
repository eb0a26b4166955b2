// JNI entry points over the values that are not scalars: intervals,
// collections, the arguments of an external function, arrays, and the
// evaluation points of external functions.
#include "com_vorlan_optimizer_EntryPoint.h"

#include "api/java/EntryPointSupport.h"

using vorlan::intervalFromJava;
using vorlan::intervalToJava;
using vorlan::toJavaHandle;
using vorlan::jni::handle;
using vorlan::jni::kCopyBack;
using vorlan::jni::kReadOnly;
using vorlan::jni::textOut;
using vorlan::jni::toJava;
using vorlan::jni::withElements;

namespace {

// Each helper fixes the native type for its group of entry points. The compiler cannot tell the
// handles apart: an array handle passed to collectionOf compiles and is read as a VnCollection.
VnCollection* collectionOf(jlong collection) { return handle<VnCollection>(collection); }
VnArguments* argumentsOf(jlong arguments) { return handle<VnArguments>(arguments); }
VnArray* arrayOf(jlong array) { return handle<VnArray>(array); }
VnEvaluationPoint* pointOf(jlong point) { return handle<VnEvaluationPoint>(point); }

}  // namespace

extern "C" {

// The result is a byte array rather than a jstring because JNI's NewStringUTF expects modified
// UTF-8, while these bytes are left for Java to decode.
JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_intervalToString(JNIEnv* env, jclass,
                                                                                   jobject interval) {
  // Converted before textOut, so the lambda holds a plain native value and reads no Java fields,
  // however often textOut runs it.
  const VnInterval value = intervalFromJava(env, interval);
  // textOut supplies the buffer and its size; the lambda adapts them to the argument order of the
  // C function and passes its int result back.
  return textOut(env, [&](char* buffer, int size) { return vn_interval_to_string(value, buffer, size); });
}

// ---- Collections ----

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_collectionCount(JNIEnv*, jclass, jlong collection) {
  return vn_collection_count(collectionOf(collection));
}

// Reads one element per crossing from Java; collectionCopy moves many elements in a single call.
JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_collectionGet(JNIEnv*, jclass, jlong collection,
                                                                           jint position) {
  return vn_collection_get(collectionOf(collection), position);
}

// The test runs on the native side, so Java need not copy the elements out first.
JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_collectionContains(JNIEnv*, jclass, jlong collection,
                                                                                   jlong value) {
  return toJava(vn_collection_contains(collectionOf(collection), value));
}

// Fills an array that Java has allocated. size comes from the caller, not from the array, and the
// same number goes to withElements and to the C function.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_collectionCopy(JNIEnv* env, jclass, jlong collection,
                                                                           jlongArray output, jint size) {
  // The element type is not const and the mode is kCopyBack because the lambda writes. The VM may
  // hand out a copy of the array, and changes left in that copy would not reach Java.
  withElements<int64_t>(env, output, size, kCopyBack,
                        [&](int64_t* elements) { vn_collection_copy(collectionOf(collection), elements, size); });
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_collectionToString(JNIEnv* env, jclass,
                                                                                     jlong collection) {
  return textOut(env, [&](char* buffer, int size) {
    return vn_collection_to_string(collectionOf(collection), buffer, size);
  });
}

// ---- Arguments ----

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_argumentsCount(JNIEnv*, jclass, jlong arguments) {
  return vn_arguments_count(argumentsOf(arguments));
}

// Returns the C type code as a plain int. The getters below are split by type and do not look at
// this code, so the caller picks the getter that fits the position.
JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_argumentsType(JNIEnv*, jclass, jlong arguments,
                                                                          jint position) {
  return vn_arguments_type(argumentsOf(arguments), position);
}

// The scalar getters return a bare number with no room for a flag, so whether an argument is
// undefined is asked separately.
JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_argumentsIsUndefined(JNIEnv*, jclass,
                                                                                     jlong arguments,
                                                                                     jint position) {
  return toJava(vn_arguments_is_undefined(argumentsOf(arguments), position));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_argumentsGetInt(JNIEnv*, jclass, jlong arguments,
                                                                             jint position) {
  return vn_arguments_get_int(argumentsOf(arguments), position);
}

JNIEXPORT jdouble JNICALL Java_com_vorlan_optimizer_EntryPoint_argumentsGetDouble(JNIEnv*, jclass, jlong arguments,
                                                                                  jint position) {
  return vn_arguments_get_double(argumentsOf(arguments), position);
}

// The Java object is a new one built from the two bounds, so changing it does not alter the
// argument.
JNIEXPORT jobject JNICALL Java_com_vorlan_optimizer_EntryPoint_argumentsGetInterval(JNIEnv* env, jclass,
                                                                                    jlong arguments,
                                                                                    jint position) {
  return intervalToJava(env, vn_arguments_get_interval(argumentsOf(arguments), position));
}

// Hands over the address of the array, not its contents. Java passes it on to entry points that
// call arrayOf, for example arrayCount and then arrayGetInt.
JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_argumentsGetArray(JNIEnv*, jclass, jlong arguments,
                                                                               jint position) {
  return toJavaHandle(vn_arguments_get_array(argumentsOf(arguments), position));
}

// This handle belongs with the entry points that call collectionOf; the array ones would misread
// it.
JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_argumentsGetCollection(JNIEnv*, jclass,
                                                                                    jlong arguments,
                                                                                    jint position) {
  return toJavaHandle(vn_arguments_get_collection(argumentsOf(arguments), position));
}

// ---- Arrays ----

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayCount(JNIEnv*, jclass, jlong array) {
  return vn_array_count(arrayOf(array));
}

// Takes no position, so there is one type code for the whole array, whereas argumentsType is asked
// for each position.
JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayType(JNIEnv*, jclass, jlong array) {
  return vn_array_type(arrayOf(array));
}

// Undefined is tested per position, so defined and undefined elements can stand side by side in
// one array.
JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayIsUndefined(JNIEnv*, jclass, jlong array,
                                                                                 jint position) {
  return toJava(vn_array_is_undefined(arrayOf(array), position));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayGetInt(JNIEnv*, jclass, jlong array,
                                                                         jint position) {
  return vn_array_get_int(arrayOf(array), position);
}

JNIEXPORT jdouble JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayGetDouble(JNIEnv*, jclass, jlong array,
                                                                              jint position) {
  return vn_array_get_double(arrayOf(array), position);
}

// An empty interval arrives in Java as an object made by the no-argument constructor, not as null;
// null is left for a failed creation.
JNIEXPORT jobject JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayGetInterval(JNIEnv* env, jclass, jlong array,
                                                                                jint position) {
  return intervalToJava(env, vn_array_get_interval(arrayOf(array), position));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayGetCollection(JNIEnv*, jclass, jlong array,
                                                                                jint position) {
  return toJavaHandle(vn_array_get_collection(arrayOf(array), position));
}

// An element can itself be an array: the result serves as the array handle of the next call, so
// Java walks nested data one level at a time. To read position 5 of the array at position 2, call
// arrayGetArray with 2, then arrayGetInt on the result with 5.
JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayGetArray(JNIEnv*, jclass, jlong array,
                                                                           jint position) {
  return toJavaHandle(vn_array_get_array(arrayOf(array), position));
}

// jlong and int64_t are both 64 bits wide, so the C function writes straight into the elements
// that withElements supplies, with no conversion loop.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayCopyInt(JNIEnv* env, jclass, jlong array,
                                                                         jlongArray output, jint size) {
  withElements<int64_t>(env, output, size, kCopyBack,
                        [&](int64_t* elements) { vn_array_copy_int(arrayOf(array), elements, size); });
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayCopyDouble(JNIEnv* env, jclass, jlong array,
                                                                            jdoubleArray output, jint size) {
  // The template argument has to follow the Java array type: the elements of a jdoubleArray are
  // 64-bit doubles, and the lambda's pointer must have the same type.
  withElements<double>(env, output, size, kCopyBack,
                       [&](double* elements) { vn_array_copy_double(arrayOf(array), elements, size); });
}

// The add calls carry no position, while the set calls below name the one they write.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayAddInt(JNIEnv*, jclass, jlong array, jlong value) {
  vn_array_add_int(arrayOf(array), value);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayAddDouble(JNIEnv*, jclass, jlong array,
                                                                           jdouble value) {
  vn_array_add_double(arrayOf(array), value);
}

// Only the two bounds are passed on, so the native array keeps no link to the Java object.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayAddInterval(JNIEnv* env, jclass, jlong array,
                                                                             jobject value) {
  vn_array_add_interval(arrayOf(array), intervalFromJava(env, value));
}

// position comes before value, and since both are integral a swap would still compile. The call
// (array, 4, 90) puts 90 at position 4.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_arraySetInt(JNIEnv*, jclass, jlong array, jint position,
                                                                        jlong value) {
  vn_array_set_int(arrayOf(array), position, value);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_arraySetDouble(JNIEnv*, jclass, jlong array,
                                                                           jint position, jdouble value) {
  vn_array_set_double(arrayOf(array), position, value);
}

// The bounds are read at the time of the call. If Java later changes the interval object, it must
// call this again for the array to see it.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_arraySetInterval(JNIEnv* env, jclass, jlong array,
                                                                             jint position, jobject value) {
  vn_array_set_interval(arrayOf(array), position, intervalFromJava(env, value));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayClear(JNIEnv*, jclass, jlong array) {
  vn_array_clear(arrayOf(array));
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_arrayToString(JNIEnv* env, jclass, jlong array) {
  return textOut(env, [&](char* buffer, int size) { return vn_array_to_string(arrayOf(array), buffer, size); });
}

// ---- Evaluation points ----

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_createEvaluationPoint(JNIEnv*, jclass, jlong optimizer,
                                                                                   jint expr) {
  return toJavaHandle(vn_create_evaluation_point(handle<VnOptimizer>(optimizer), expr));
}

// Counts the points of one expr, not of the whole optimizer. getEvaluationPoint takes the same
// pair plus an index, so Java can loop over them.
JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_getNbEvaluationPoints(JNIEnv*, jclass, jlong optimizer,
                                                                                  jint expr) {
  return vn_nb_evaluation_points(handle<VnOptimizer>(optimizer), expr);
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_getEvaluationPoint(JNIEnv*, jclass, jlong optimizer,
                                                                                jint expr, jint index) {
  return toJavaHandle(vn_evaluation_point(handle<VnOptimizer>(optimizer), expr, index));
}

// Int, double and array return values have separate getters and setters; this code lets the caller
// choose among them first.
JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointReturnType(JNIEnv*, jclass, jlong point) {
  return vn_evaluation_point_return_type(pointOf(point));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointIntReturnValue(JNIEnv*, jclass,
                                                                                           jlong point) {
  return vn_evaluation_point_int_return_value(pointOf(point));
}

JNIEXPORT jdouble JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointDoubleReturnValue(JNIEnv*, jclass,
                                                                                                jlong point) {
  return vn_evaluation_point_double_return_value(pointOf(point));
}

// Unlike the two scalar getters above, this gives a handle, to be read through the array entry
// points.
JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointArrayReturnValue(JNIEnv*, jclass,
                                                                                             jlong point) {
  return toJavaHandle(vn_evaluation_point_array_return_value(pointOf(point)));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointSetIntReturnValue(JNIEnv*, jclass,
                                                                                             jlong point,
                                                                                             jlong value) {
  vn_evaluation_point_set_int_return_value(pointOf(point), value);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointSetDoubleReturnValue(JNIEnv*, jclass,
                                                                                                jlong point,
                                                                                                jdouble value) {
  vn_evaluation_point_set_double_return_value(pointOf(point), value);
}

// The whole array result is handed over in one call. count tells the C function how many elements
// it may read from the pointer, which carries no length itself.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointSetIntArrayReturnValue(
    JNIEnv* env, jclass, jlong point, jlongArray values, jint count) {
  // kReadOnly fits because the lambda only reads, through a pointer to const, so there is nothing
  // to write back to the Java array. The pointer is not kept here beyond the lambda.
  withElements<const int64_t>(env, values, count, kReadOnly, [&](const int64_t* elements) {
    vn_evaluation_point_set_int_array_return_value(pointOf(point), elements, count);
  });
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointSetDoubleArrayReturnValue(
    JNIEnv* env, jclass, jlong point, jdoubleArray values, jint count) {
  withElements<const double>(env, values, count, kReadOnly, [&](const double* elements) {
    vn_evaluation_point_set_double_array_return_value(pointOf(point), elements, count);
  });
}

// Java needs this number to know which positions it can ask for in the argument getters below.
JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointNbArguments(JNIEnv*, jclass,
                                                                                       jlong point) {
  return vn_evaluation_point_nb_arguments(pointOf(point));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointArgumentType(JNIEnv*, jclass, jlong point,
                                                                                        jint position) {
  return vn_evaluation_point_argument_type(pointOf(point), position);
}

// The getter must fit the argument's type, which evaluationPointArgumentType reports for the same
// position.
JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointIntArgument(JNIEnv*, jclass, jlong point,
                                                                                        jint position) {
  return vn_evaluation_point_int_argument(pointOf(point), position);
}

JNIEXPORT jdouble JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointDoubleArgument(JNIEnv*, jclass,
                                                                                             jlong point,
                                                                                             jint position) {
  return vn_evaluation_point_double_argument(pointOf(point), position);
}

// An added argument carries no position, so its place can only follow from the order of the calls.
// Java must make the int and double calls in the order in which it wants the arguments.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointAddIntArgument(JNIEnv*, jclass,
                                                                                          jlong point, jlong value) {
  vn_evaluation_point_add_int_argument(pointOf(point), value);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointAddDoubleArgument(JNIEnv*, jclass,
                                                                                             jlong point,
                                                                                             jdouble value) {
  vn_evaluation_point_add_double_argument(pointOf(point), value);
}

// Names the position, unlike the add form, so one argument can be changed on its own. Setting
// position 1 to 8 passes (point, 1, 8); the swapped (point, 8, 1) would also compile.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointSetIntArgument(JNIEnv*, jclass,
                                                                                          jlong point, jint position,
                                                                                          jlong value) {
  vn_evaluation_point_set_int_argument(pointOf(point), position, value);
}

// Java's double and the native one share the same 64-bit format, so the value needs no conversion
// on the way.
JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_evaluationPointSetDoubleArgument(JNIEnv*, jclass,
                                                                                             jlong point,
                                                                                             jint position,
                                                                                             jdouble value) {
  vn_evaluation_point_set_double_argument(pointOf(point), position, value);
}

}  // extern "C"
