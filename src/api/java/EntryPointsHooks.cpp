// JNI entry points that create and delete the native hooks and install them:
// the exception callback, solver callbacks, the log writer and external
// functions. A hook's address is what Java holds; it is the user data of the
// C registration, and the trampoline of its kind is the C function. A hook
// of 0 installs no function.
#include "com_vorlan_modeler_EntryPoint.h"
#include "com_vorlan_optimizer_EntryPoint.h"

#include "api/java/EntryPointSupport.h"

using vorlan::toJavaHandle;
using vorlan::jni::handle;
using vorlan::jni::toJava;

namespace {

template <class Hook>
jlong newHook(JNIEnv* env, jobject target) {
  return toJavaHandle(static_cast<vorlan::JavaHook*>(new Hook(env, target)));
}

// The trampoline when a hook is given, none otherwise.
template <class Function>
Function unlessNull(jlong hook, Function trampoline) {
  return hook == 0 ? nullptr : trampoline;
}

void installExceptionHook(jlong hook) {
  vn_set_exception_callback(unlessNull<VnExceptionCallback>(hook, vorlan::exceptionCallbackTrampoline),
                            handle<void>(hook));
}

jlong newExceptionHook(JNIEnv* env) {
  return toJavaHandle(static_cast<vorlan::JavaHook*>(new vorlan::ExceptionHook(env)));
}

void deleteHook(jlong hook) { delete handle<vorlan::JavaHook>(hook); }

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_setExceptionCallback(JNIEnv*, jclass, jlong hook) {
  installExceptionHook(hook);
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_createNativeExceptionHook(JNIEnv* env, jclass) {
  return newExceptionHook(env);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_deleteNativeHook(JNIEnv*, jclass, jlong hook) {
  deleteHook(hook);
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_setExceptionCallback(JNIEnv*, jclass, jlong hook) {
  installExceptionHook(hook);
}

JNIEXPORT jlong JNICALL Java_com_vorlan_modeler_EntryPoint_createNativeExceptionHook(JNIEnv* env, jclass) {
  return newExceptionHook(env);
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_deleteNativeHook(JNIEnv*, jclass, jlong hook) {
  deleteHook(hook);
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_createNativeCallbackHook(JNIEnv* env, jclass,
                                                                                      jobject target) {
  return newHook<vorlan::CallbackHook>(env, target);
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_createIntNativeFunctionHook(JNIEnv* env, jclass,
                                                                                         jobject target) {
  return newHook<vorlan::IntNativeFunctionHook>(env, target);
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_createDoubleNativeFunctionHook(JNIEnv* env, jclass,
                                                                                            jobject target) {
  return newHook<vorlan::DoubleNativeFunctionHook>(env, target);
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_createDoubleNativeFunctionWithGradientHook(
    JNIEnv* env, jclass, jobject target) {
  return newHook<vorlan::DoubleNativeFunctionWithGradientHook>(env, target);
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_createArrayNativeFunctionHook(JNIEnv* env, jclass,
                                                                                           jobject target) {
  return newHook<vorlan::ArrayNativeFunctionHook>(env, target);
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_createNativeLogWriterHook(JNIEnv* env, jclass,
                                                                                       jobject target) {
  return newHook<vorlan::LogWriterHook>(env, target);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_addCallback(JNIEnv*, jclass, jlong optimizer, jint type,
                                                                        jlong hook) {
  vn_add_callback(handle<VnOptimizer>(optimizer), type, unlessNull<VnCallback>(hook, vorlan::callbackTrampoline),
                  handle<void>(hook));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_addCallback2(JNIEnv*, jclass, jlong optimizer, jint type,
                                                                         jlong hook, jlong iterationBetweenTicks,
                                                                         jint timeBetweenTicks, jboolean flag) {
  const VnCallbackOptions options{iterationBetweenTicks, timeBetweenTicks, flag == JNI_TRUE};
  vn_add_callback_2(handle<VnOptimizer>(optimizer), type, unlessNull<VnCallback>(hook, vorlan::callbackTrampoline),
                    &options, handle<void>(hook));
}

// Always with the trampoline: every Java registration has it as function.
JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_removeCallback(JNIEnv*, jclass, jlong optimizer,
                                                                               jint type, jlong hook) {
  return toJava(vn_remove_callback_2(handle<VnOptimizer>(optimizer), type, vorlan::callbackTrampoline,
                                     handle<void>(hook)));
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_setLogWriter(JNIEnv*, jclass, jlong optimizer, jlong hook,
                                                                         jint colourMode) {
  vn_set_log_writer(handle<VnOptimizer>(optimizer), unlessNull<VnLogWriter>(hook, vorlan::logWriterTrampoline),
                    handle<void>(hook), colourMode);
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createIntExternalFunction(JNIEnv*, jclass,
                                                                                      jlong optimizer, jlong hook) {
  return vn_create_int_external_function(
      handle<VnOptimizer>(optimizer), unlessNull<VnIntExternalFunction>(hook, vorlan::intExternalFunctionTrampoline),
      handle<void>(hook));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createDoubleExternalFunction(JNIEnv*, jclass,
                                                                                         jlong optimizer, jlong hook) {
  return vn_create_double_external_function(
      handle<VnOptimizer>(optimizer),
      unlessNull<VnDoubleExternalFunction>(hook, vorlan::doubleExternalFunctionTrampoline), handle<void>(hook));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createDoubleExternalFunctionWithGradient(
    JNIEnv*, jclass, jlong optimizer, jlong hook) {
  return vn_create_double_external_function_with_gradient(
      handle<VnOptimizer>(optimizer), unlessNull<VnDoubleExternalFunction>(hook, vorlan::gradientValueTrampoline),
      unlessNull<VnDoubleGradientFunction>(hook, vorlan::gradientTrampoline), handle<void>(hook));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createIntArrayExternalFunction(JNIEnv*, jclass,
                                                                                           jlong optimizer,
                                                                                           jlong hook) {
  return vn_create_int_array_external_function(
      handle<VnOptimizer>(optimizer),
      unlessNull<VnIntArrayExternalFunction>(hook, vorlan::arrayExternalFunctionTrampoline), handle<void>(hook));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_createDoubleArrayExternalFunction(JNIEnv*, jclass,
                                                                                              jlong optimizer,
                                                                                              jlong hook) {
  return vn_create_double_array_external_function(
      handle<VnOptimizer>(optimizer),
      unlessNull<VnDoubleArrayExternalFunction>(hook, vorlan::arrayExternalFunctionTrampoline), handle<void>(hook));
}

}  // extern "C"
