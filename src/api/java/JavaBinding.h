// The native half of the Java binding: the Java classes, methods and fields
// resolved when the VM loads the library, the hook objects that connect a C
// callback of the optimizer to a Java object, the trampolines installed in
// the C interface in place of host functions, and the conversions of texts,
// intervals and handles.
//
// A hook's address is what the Java side holds (as a long) and hands back as
// the user data of a C callback; the Java side owns every hook and deletes it
// only once no C object refers to it. Trampolines run on whatever thread the
// solver calls the host from: a thread the VM does not know yet is attached
// as a daemon on first use and detached when it ends. A Java exception thrown
// by a hook's target is captured and cleared at once (no JNI call is ever
// made with it pending) and becomes an interruption of the running
// operation; the exception hook then raises, in the Java thread that called
// the failing entry point, a VnException whose cause is that very throwable.
#pragma once

#include <jni.h>

#include <cstdint>

#include "vorlan/vorlan.h"

namespace vorlan {

// The JNI version the binding asks for and reports.
inline constexpr jint kJniVersion = JNI_VERSION_1_4;

// The message of the interruption that carries a Java exception.
inline constexpr const char* kJavaExceptionMessage = "An exception occurred in the Java code";

// The Java classes (global references), methods and fields the binding
// uses. Filled by vorlan_OnLoad, all or nothing; read without locks until
// vorlan_OnUnload releases the classes.
struct JavaReferences {
  jclass vnException = nullptr;
  jclass logWriterHook = nullptr;
  jclass nativeCallbackHook = nullptr;
  jclass doubleNativeFunctionHook = nullptr;
  jclass doubleNativeFunctionWithGradientHook = nullptr;
  jclass intNativeFunctionHook = nullptr;
  jclass arrayNativeFunctionHook = nullptr;
  jclass vnInterval = nullptr;
  jclass vnmData = nullptr;
  jclass modelerNativeFunctionHook = nullptr;
  jclass streamWriterHook = nullptr;

  jmethodID vnExceptionInit = nullptr;  // (int code, byte[] file, byte[] function, byte[] message, int line)
  jmethodID logWriterWrite = nullptr;
  jmethodID callbackCall = nullptr;
  jmethodID doubleFunctionCall = nullptr;
  jmethodID gradientValueCall = nullptr;
  jmethodID gradientCall = nullptr;
  jmethodID intFunctionCall = nullptr;
  jmethodID arrayFunctionCall = nullptr;
  jmethodID intervalInit = nullptr;       // (long start, long end)
  jmethodID intervalInitEmpty = nullptr;  // ()
  jmethodID vnmDataInit = nullptr;        // (long value, long type)
  jmethodID modelerFunctionCall = nullptr;
  jmethodID streamWriterWrite = nullptr;
  jmethodID streamWriterFlush = nullptr;

  jfieldID intervalStart = nullptr;
  jfieldID intervalEnd = nullptr;
  jfieldID vnmDataValue = nullptr;
  jfieldID vnmDataType = nullptr;

  jmethodID throwableInitCause = nullptr;  // java.lang.Throwable.initCause
};

const JavaReferences& javaReferences() noexcept;

// The calling thread's environment. A thread unknown to the VM is attached
// as a daemon and detached when it ends; a Java thread just gets its own.
// Null when the VM refuses to attach the thread.
JNIEnv* threadEnvironment(JavaVM* vm) noexcept;

// Handles: the address of a native object carried in a Java long.
inline jlong toJavaHandle(const void* pointer) noexcept { return reinterpret_cast<jlong>(pointer); }
template <class T>
T* fromJavaHandle(jlong handle) noexcept {
  return reinterpret_cast<T*>(handle);
}

// A Java byte[] argument as a NUL-terminated C text, for the duration of one
// entry point (on its stack). The bytes are copied unchanged and a zero byte
// added; a null array gives a null text. Texts up to 63 bytes stay inline.
class JavaByteArrayString {
public:
  JavaByteArrayString(JNIEnv* env, jbyteArray array) noexcept;
  ~JavaByteArrayString();
  JavaByteArrayString(const JavaByteArrayString&) = delete;
  JavaByteArrayString& operator=(const JavaByteArrayString&) = delete;

  const char* text() const noexcept { return text_; }
  const char* c_str() const noexcept { return text_; }

private:
  static constexpr jsize kInlineSize = 64;

  JNIEnv* env_;
  jbyteArray array_;
  jsize length_ = 0;
  char* text_ = nullptr;  // inline_, a heap buffer, or null
  char inline_[kInlineSize];
};

// A new byte[] holding `length` bytes of `text` (no terminating zero), or
// the bytes of the NUL-terminated `text` (null: empty). Null, with the VM's
// exception pending, when the array cannot be made.
jbyteArray newJavaBytes(JNIEnv* env, const char* text, jsize length) noexcept;
jbyteArray newJavaBytes(JNIEnv* env, const char* text) noexcept;

// Leaves a new VnException(code, file, function, message, line) pending in
// the calling thread. Nothing is thrown when one of its texts cannot be made
// (the VM's own exception is then pending).
void throwVnException(JNIEnv* env, int code, const char* message, const char* file, const char* function,
                      int line) noexcept;

// Intervals: VnInterval's fields "start" and "end" in, and out a VnInterval
// built from (start, end), or with the no-argument constructor when the
// interval is empty (end < start).
VnInterval intervalFromJava(JNIEnv* env, jobject interval) noexcept;
jobject intervalToJava(JNIEnv* env, VnInterval value) noexcept;

// Base of every hook: the VM whose objects the hook calls.
class JavaHook {
public:
  explicit JavaHook(JNIEnv* env) noexcept;
  virtual ~JavaHook();
  JavaHook(const JavaHook&) = delete;
  JavaHook& operator=(const JavaHook&) = delete;

  JavaVM* vm() const noexcept { return vm_; }

private:
  JavaVM* vm_ = nullptr;
};

// The user data of the exception callback: raises each failure of the C
// interface as a Java exception in the calling thread.
class ExceptionHook final : public JavaHook {
public:
  using JavaHook::JavaHook;

  // With `data` (a global reference to a throwable captured in a hook): a
  // VnException built from the failure with that throwable as its cause,
  // the reference being deleted; without: a VnException built from the
  // failure alone.
  void raise(int code, const char* message, const char* file, const char* function, int line,
             void* data) noexcept;
};

// A hook calling a method of one Java object, held by a global reference
// (null for a null target) that the destructor deletes.
class JavaObjectTargetHook : public JavaHook {
public:
  JavaObjectTargetHook(JNIEnv* env, jobject target) noexcept;
  ~JavaObjectTargetHook() override;

  jobject target() const noexcept { return target_; }

private:
  jobject target_ = nullptr;
};

class CallbackHook final : public JavaObjectTargetHook {
public:
  using JavaObjectTargetHook::JavaObjectTargetHook;
};
class IntNativeFunctionHook final : public JavaObjectTargetHook {
public:
  using JavaObjectTargetHook::JavaObjectTargetHook;
};
class DoubleNativeFunctionHook final : public JavaObjectTargetHook {
public:
  using JavaObjectTargetHook::JavaObjectTargetHook;
};
class DoubleNativeFunctionWithGradientHook final : public JavaObjectTargetHook {
public:
  using JavaObjectTargetHook::JavaObjectTargetHook;
};
class ArrayNativeFunctionHook final : public JavaObjectTargetHook {
public:
  using JavaObjectTargetHook::JavaObjectTargetHook;
};
class LogWriterHook final : public JavaObjectTargetHook {
public:
  using JavaObjectTargetHook::JavaObjectTargetHook;
};
// The target of a modeler function written in Java
// (EntryPoint$NativeFunctionHook of the modeler).
class VnmFunctionHook final : public JavaObjectTargetHook {
public:
  using JavaObjectTargetHook::JavaObjectTargetHook;
};
// The target of a program's standard stream written to Java
// (EntryPoint$StreamWriterHook of the modeler).
class StreamWriterHook final : public JavaObjectTargetHook {
public:
  using JavaObjectTargetHook::JavaObjectTargetHook;
};

// The trampolines, of the C interface's host-function types; the user data
// is the hook of the matching class.
void exceptionCallbackTrampoline(int code, const char* message, const char* file, const char* function, int line,
                                 void* data, void* hook);
int64_t intExternalFunctionTrampoline(VnOptimizer* optimizer, VnArguments* arguments, void* hook);
double doubleExternalFunctionTrampoline(VnOptimizer* optimizer, VnArguments* arguments, void* hook);
double gradientValueTrampoline(VnOptimizer* optimizer, VnArguments* arguments, void* hook);
void gradientTrampoline(VnOptimizer* optimizer, VnArguments* arguments, VnArray* gradient, void* hook);
// Both array kinds (integer and double) share this one.
void arrayExternalFunctionTrampoline(VnOptimizer* optimizer, VnArguments* arguments, VnArray* result, void* hook);
void callbackTrampoline(VnOptimizer* optimizer, ::VnCallbackType type, void* hook);
void logWriterTrampoline(VnOptimizer* optimizer, const char* text, int length, void* hook);
// A modeler function: the argument records, lent to Java as a direct byte
// buffer for the call, and the record of the VnmData the target returns;
// nil when it returns null or throws (the throwable then interrupts the
// program, as the other trampolines do).
VnmData javaFunctionTrampoline(VnmModeler* modeler, VnmData* arguments, int count, void* hook);
// A program's standard stream: each hand-over of output as a new byte array
// of exactly its bytes, and each flush.
void javaStreamWriteTrampoline(VnmModeler* modeler, const char* bytes, int size, void* hook);
void javaStreamFlushTrampoline(VnmModeler* modeler, void* hook);

}  // namespace vorlan

// The library hooks run by the VM, exported for hosts that load the
// library themselves.
extern "C" {
JNIEXPORT jint JNICALL vorlan_OnLoad(JNIEnv* env);
JNIEXPORT void JNICALL vorlan_OnUnload(JNIEnv* env);
}
