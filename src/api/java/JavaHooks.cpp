// The hooks and trampolines of the Java binding: C host functions that call
// a Java object, from whatever thread the solver runs them on.
//
// A thread unknown to the VM (a worker of a solve) is attached as a daemon on
// its first call and remembered under a thread-specific key whose destructor
// detaches it when the thread ends, so repeated solves leave no attached
// threads behind. The VM keeps its own thread pointer valid for such
// destructors.
//
// After each Java call the trampoline looks for a pending Java exception and
// captures it at once: cleared, held by a global reference and handed to the
// interruption protocol as the data of vn_interrupt. The native code that
// called the host then raises the interruption, which unwinds the solve and
// reaches the exception hook in the Java caller's thread.
#include <pthread.h>

#include <cstdint>

#include "api/java/JavaBinding.h"

namespace vorlan {
namespace {

// Message of the interruption raised when the VM refuses a thread.
constexpr const char* kAttachFailedMessage = "The thread could not be attached to the Java VM";

void detachThread(void* vm) { static_cast<JavaVM*>(vm)->DetachCurrentThread(); }

// The key whose value, on each thread the binding attached, is the VM.
pthread_key_t attachedThreadKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k{};
    pthread_key_create(&k, detachThread);
    return k;
  }();
  return key;
}

// Turns the pending Java exception, if any, into an interruption of the
// calling thread.
void captureJavaException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return;
  env->ExceptionClear();
  jobject held = env->NewGlobalRef(thrown);
  env->DeleteLocalRef(thrown);
  vn_interrupt(kJavaExceptionMessage, held);
}

// Runs `call(env, target)` on the hook's target under the steps every
// trampoline follows: environment, call, capture. Returns `call`'s result,
// or `none` when the thread has no environment or the hook no target.
template <class Result, class Call>
Result callTarget(void* hook, Result none, Call&& call) {
  auto* target = static_cast<JavaObjectTargetHook*>(hook);
  JNIEnv* env = threadEnvironment(target->vm());
  if (env == nullptr) {
    vn_interrupt(kAttachFailedMessage, nullptr);
    return none;
  }
  if (target->target() == nullptr) return none;
  Result result = call(env, target->target());
  captureJavaException(env);
  return result;
}

template <class Call>
void callTarget(void* hook, Call&& call) {
  callTarget(hook, 0, [&](JNIEnv* env, jobject target) {
    call(env, target);
    return 0;
  });
}

jlong handle(const void* pointer) { return toJavaHandle(pointer); }

}  // namespace

JNIEnv* threadEnvironment(JavaVM* vm) noexcept {
  JNIEnv* env = nullptr;
  const jint known = vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
  if (known == JNI_OK) return env;
  if (known != JNI_EDETACHED) return nullptr;
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
  pthread_setspecific(attachedThreadKey(), vm);
  return env;
}

JavaHook::JavaHook(JNIEnv* env) noexcept { env->GetJavaVM(&vm_); }

JavaHook::~JavaHook() = default;

JavaObjectTargetHook::JavaObjectTargetHook(JNIEnv* env, jobject target) noexcept : JavaHook(env) {
  if (target != nullptr) target_ = env->NewGlobalRef(target);
}

JavaObjectTargetHook::~JavaObjectTargetHook() {
  if (target_ == nullptr) return;
  if (JNIEnv* env = threadEnvironment(vm())) env->DeleteGlobalRef(target_);
}

void exceptionCallbackTrampoline(int code, const char* message, const char* file, const char* function, int line,
                                 void* data, void* hook) {
  if (hook != nullptr) static_cast<ExceptionHook*>(hook)->raise(code, message, file, function, line, data);
}

int64_t intExternalFunctionTrampoline(VnOptimizer*, VnArguments* arguments, void* hook) {
  return callTarget(hook, jlong{0}, [&](JNIEnv* env, jobject target) {
    return env->CallLongMethod(target, javaReferences().intFunctionCall, handle(arguments));
  });
}

double doubleExternalFunctionTrampoline(VnOptimizer*, VnArguments* arguments, void* hook) {
  return callTarget(hook, jdouble{0}, [&](JNIEnv* env, jobject target) {
    return env->CallDoubleMethod(target, javaReferences().doubleFunctionCall, handle(arguments));
  });
}

double gradientValueTrampoline(VnOptimizer*, VnArguments* arguments, void* hook) {
  return callTarget(hook, jdouble{0}, [&](JNIEnv* env, jobject target) {
    return env->CallDoubleMethod(target, javaReferences().gradientValueCall, handle(arguments));
  });
}

void gradientTrampoline(VnOptimizer*, VnArguments* arguments, VnArray* gradient, void* hook) {
  callTarget(hook, [&](JNIEnv* env, jobject target) {
    env->CallVoidMethod(target, javaReferences().gradientCall, handle(arguments), handle(gradient));
  });
}

void arrayExternalFunctionTrampoline(VnOptimizer*, VnArguments* arguments, VnArray* result, void* hook) {
  callTarget(hook, [&](JNIEnv* env, jobject target) {
    env->CallVoidMethod(target, javaReferences().arrayFunctionCall, handle(arguments), handle(result));
  });
}

void callbackTrampoline(VnOptimizer*, ::VnCallbackType, void* hook) {
  callTarget(hook, [&](JNIEnv* env, jobject target) { env->CallVoidMethod(target, javaReferences().callbackCall); });
}

void logWriterTrampoline(VnOptimizer*, const char* text, int length, void* hook) {
  callTarget(hook, [&](JNIEnv* env, jobject target) {
    jbyteArray bytes = newJavaBytes(env, text, static_cast<jsize>(length));
    if (bytes == nullptr) return;  // no memory: the VM's error is captured like a thrown one
    env->CallVoidMethod(target, javaReferences().logWriterWrite, bytes);
    // Native threads never return to Java, so their local references are
    // dropped here rather than piling up over a long solve (allowed with an
    // exception pending; it is captured right after).
    env->DeleteLocalRef(bytes);
  });
}

VnmData javaFunctionTrampoline(VnmModeler*, VnmData* arguments, int count, void* hook) {
  constexpr VnmData kNil{0, 0};
  return callTarget(hook, kNil, [&](JNIEnv* env, jobject target) {
    const JavaReferences& r = javaReferences();
    jobject buffer = env->NewDirectByteBuffer(arguments, jlong{count} * jlong{sizeof(VnmData)});
    if (buffer == nullptr) return kNil;  // the VM's error, if any, is captured like a thrown one
    jobject returned = env->CallObjectMethod(target, r.modelerFunctionCall, buffer, static_cast<jint>(count));
    env->DeleteLocalRef(buffer);
    // A null result without an exception is a function that wrote nothing:
    // its call is worth nil, as a host function's that writes no result.
    if (returned == nullptr || env->ExceptionCheck()) return kNil;
    const VnmData data{static_cast<std::uint64_t>(env->GetLongField(returned, r.vnmDataValue)),
                       static_cast<std::uint64_t>(env->GetLongField(returned, r.vnmDataType))};
    // The program may call the function many times within one entry point.
    env->DeleteLocalRef(returned);
    return data;
  });
}

void javaStreamWriteTrampoline(VnmModeler*, const char* bytes, int size, void* hook) {
  callTarget(hook, [&](JNIEnv* env, jobject target) {
    jbyteArray array = newJavaBytes(env, bytes, static_cast<jsize>(size));
    if (array == nullptr) return;  // no memory: the VM's error is captured like a thrown one
    env->CallVoidMethod(target, javaReferences().streamWriterWrite, array);
    // A program may write many times within one entry point.
    env->DeleteLocalRef(array);
  });
}

void javaStreamFlushTrampoline(VnmModeler*, void* hook) {
  callTarget(hook,
             [&](JNIEnv* env, jobject target) { env->CallVoidMethod(target, javaReferences().streamWriterFlush); });
}

}  // namespace vorlan
