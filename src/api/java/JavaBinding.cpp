// Loading the Java binding: the reference table, resolved in three stages
// (classes, methods, fields) so that a missing member fails the whole load
// before any global reference exists, and the conversions of texts and
// intervals. Texts cross as raw bytes: the native side never re-encodes
// them, the Java side encodes and decodes UTF-8.
#include "api/java/JavaBinding.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>

namespace vorlan {
namespace {

// Filled by vorlan_OnLoad and read elsewhere through javaReferences. It is replaced as a whole
// once loading has succeeded, so a failed load leaves it as it was.
JavaReferences gReferences;

using ClassSlot = jclass JavaReferences::*;
using MethodSlot = jmethodID JavaReferences::*;
using FieldSlot = jfieldID JavaReferences::*;

// slot is a pointer to member, so a single loop can store each class in its own named field of
// JavaReferences.
struct ClassEntry {
  const char* path;
  ClassSlot slot;
};

// owner is a position, so inserting or moving a class in kClasses shifts the indices after it.
// Owner 4, for example, is DoubleNativeFunctionWithGradientHook, which has both call and
// callGradient in kMethods.
struct MemberEntry {
  int owner;  // index into kClasses
  const char* name;
  const char* signature;
};

// FindClass wants slashes between packages and a dollar sign before a nested class.
constexpr ClassEntry kClasses[] = {
    {"com/vorlan/optimizer/VnException", &JavaReferences::vnException},
    {"com/vorlan/optimizer/EntryPoint$LogWriterHook", &JavaReferences::logWriterHook},
    {"com/vorlan/optimizer/EntryPoint$NativeCallbackHook", &JavaReferences::nativeCallbackHook},
    {"com/vorlan/optimizer/EntryPoint$DoubleNativeFunctionHook", &JavaReferences::doubleNativeFunctionHook},
    {"com/vorlan/optimizer/EntryPoint$DoubleNativeFunctionWithGradientHook",
     &JavaReferences::doubleNativeFunctionWithGradientHook},
    {"com/vorlan/optimizer/EntryPoint$IntNativeFunctionHook", &JavaReferences::intNativeFunctionHook},
    {"com/vorlan/optimizer/EntryPoint$ArrayNativeFunctionHook", &JavaReferences::arrayNativeFunctionHook},
    {"com/vorlan/optimizer/VnInterval", &JavaReferences::vnInterval},
    {"com/vorlan/modeler/VnmData", &JavaReferences::vnmData},
    {"com/vorlan/modeler/EntryPoint$NativeFunctionHook", &JavaReferences::modelerNativeFunctionHook},
    {"com/vorlan/modeler/EntryPoint$StreamWriterHook", &JavaReferences::streamWriterHook},
};
constexpr int kClassCount = static_cast<int>(std::size(kClasses));

struct MethodEntry {
  MemberEntry member;
  MethodSlot slot;
};

// A descriptor must match the Java declaration exactly, return type included, or GetMethodID
// fails. For example, (J)D takes one long and returns a double.
constexpr MethodEntry kMethods[] = {
    {{0, "<init>", "(I[B[B[BI)V"}, &JavaReferences::vnExceptionInit},
    {{1, "write", "([B)V"}, &JavaReferences::logWriterWrite},
    {{2, "call", "()V"}, &JavaReferences::callbackCall},
    {{3, "call", "(J)D"}, &JavaReferences::doubleFunctionCall},
    {{4, "call", "(J)D"}, &JavaReferences::gradientValueCall},
    {{4, "callGradient", "(JJ)V"}, &JavaReferences::gradientCall},
    {{5, "call", "(J)J"}, &JavaReferences::intFunctionCall},
    {{6, "call", "(JJ)V"}, &JavaReferences::arrayFunctionCall},
    {{7, "<init>", "(JJ)V"}, &JavaReferences::intervalInit},
    {{7, "<init>", "()V"}, &JavaReferences::intervalInitEmpty},
    {{8, "<init>", "(JJ)V"}, &JavaReferences::vnmDataInit},
    {{9, "call", "(Ljava/nio/ByteBuffer;I)Lcom/vorlan/modeler/VnmData;"}, &JavaReferences::modelerFunctionCall},
    {{10, "write", "([B)V"}, &JavaReferences::streamWriterWrite},
    {{10, "flush", "()V"}, &JavaReferences::streamWriterFlush},
};

struct FieldEntry {
  MemberEntry member;
  FieldSlot slot;
};

constexpr FieldEntry kFields[] = {
    {{7, "start", "J"}, &JavaReferences::intervalStart},
    {{7, "end", "J"}, &JavaReferences::intervalEnd},
    {{8, "value", "J"}, &JavaReferences::vnmDataValue},
    {{8, "type", "J"}, &JavaReferences::vnmDataType},
};

// Each lookup is checked as soon as it returns: a failed one leaves the VM's
// error (NoClassDefFoundError, NoSuchMethodError, NoSuchFieldError) pending,
// and no other JNI call may follow it.
bool findClasses(JNIEnv* env, jclass (&classes)[kClassCount]) {
  for (int i = 0; i < kClassCount; ++i) {
    classes[i] = env->FindClass(kClasses[i].path);
    if (classes[i] == nullptr) return false;
  }
  return true;
}

bool findMethods(JNIEnv* env, const jclass (&classes)[kClassCount], JavaReferences& references) {
  for (const MethodEntry& entry : kMethods) {
    const MemberEntry& m = entry.member;
    references.*entry.slot = env->GetMethodID(classes[m.owner], m.name, m.signature);
    if (references.*entry.slot == nullptr) return false;
  }
  // Throwable is not in kClasses because only its method id is kept. The id stays valid without a
  // global reference, since the VM does not unload this core class.
  jclass throwable = env->FindClass("java/lang/Throwable");
  if (throwable == nullptr) return false;
  references.throwableInitCause =
      env->GetMethodID(throwable, "initCause", "(Ljava/lang/Throwable;)Ljava/lang/Throwable;");
  env->DeleteLocalRef(throwable);
  return references.throwableInitCause != nullptr;
}

bool findFields(JNIEnv* env, const jclass (&classes)[kClassCount], JavaReferences& references) {
  for (const FieldEntry& entry : kFields) {
    const MemberEntry& m = entry.member;
    references.*entry.slot = env->GetFieldID(classes[m.owner], m.name, m.signature);
    if (references.*entry.slot == nullptr) return false;
  }
  return true;
}

// Also copes with a partly filled table: null slots are skipped. Each released slot becomes null,
// so a second call does not delete a reference twice.
void deleteClassReferences(JNIEnv* env, JavaReferences& references) {
  for (const ClassEntry& entry : kClasses) {
    if (references.*entry.slot != nullptr) env->DeleteGlobalRef(references.*entry.slot);
    references.*entry.slot = nullptr;
  }
}

}  // namespace

const JavaReferences& javaReferences() noexcept { return gReferences; }

// Copies the Java bytes into native memory and adds the closing zero that C functions need and
// Java arrays lack.
JavaByteArrayString::JavaByteArrayString(JNIEnv* env, jbyteArray array) noexcept : env_(env), array_(array) {
  if (array_ == nullptr) return;
  length_ = env_->GetArrayLength(array_);
  // Strictly less, because the terminator takes one byte. If kInlineSize were 64, a text of 63
  // bytes would fit inline, and one of 64 would get 65 bytes on the heap.
  if (length_ < kInlineSize) {
    text_ = inline_;
  } else {
    text_ = new (std::nothrow) char[static_cast<std::size_t>(length_) + 1];
    if (text_ == nullptr) return;  // no memory: the C function sees a null text
  }
  env_->GetByteArrayRegion(array_, 0, length_, reinterpret_cast<jbyte*>(text_));
  text_[length_] = '\0';
}

JavaByteArrayString::~JavaByteArrayString() {
  // inline_ is part of the object and must not be deleted. A null text_ needs no test, since
  // delete[] on null does nothing.
  if (text_ != inline_) delete[] text_;
}

// The length is explicit, so text may contain zero bytes and need not end in one. Returns null,
// with the VM's error pending, if the array cannot be created.
jbyteArray newJavaBytes(JNIEnv* env, const char* text, jsize length) noexcept {
  jbyteArray array = env->NewByteArray(length);
  if (array != nullptr && length > 0) {
    env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(text));
  }
  return array;
}

// A null text gives an empty array, so a null result still means only that the allocation failed.
jbyteArray newJavaBytes(JNIEnv* env, const char* text) noexcept {
  return newJavaBytes(env, text, text == nullptr ? 0 : static_cast<jsize>(std::strlen(text)));
}

namespace {

// A new VnException built from a failure, or null with the VM's exception
// pending.
jobject newVnException(JNIEnv* env, int code, const char* message, const char* file, const char* function,
                       int line) {
  const JavaReferences& r = gReferences;
  jobject exception = nullptr;
  // Each array is created only if the one before it succeeded, because a pending error forbids
  // further allocation calls. The constructor takes file, function, then message, unlike the
  // parameter order here.
  jbyteArray fileBytes = newJavaBytes(env, file);
  jbyteArray functionBytes = fileBytes == nullptr ? nullptr : newJavaBytes(env, function);
  jbyteArray messageBytes = functionBytes == nullptr ? nullptr : newJavaBytes(env, message);
  if (messageBytes != nullptr) {
    exception = env->NewObject(r.vnException, r.vnExceptionInit, static_cast<jint>(code), fileBytes, functionBytes,
                               messageBytes, static_cast<jint>(line));
  }
  // DeleteLocalRef is one of the few JNI calls allowed while an exception is pending, so this
  // cleanup also runs after a failure.
  for (jbyteArray bytes : {fileBytes, functionBytes, messageBytes}) {
    if (bytes != nullptr) env->DeleteLocalRef(bytes);
  }
  return exception;
}

}  // namespace

void throwVnException(JNIEnv* env, int code, const char* message, const char* file, const char* function,
                      int line) noexcept {
  jobject exception = newVnException(env, code, message, file, function, line);
  if (exception == nullptr) return;
  env->Throw(static_cast<jthrowable>(exception));
  env->DeleteLocalRef(exception);
}

// data is null or a global reference to a Java Throwable. Once the environment is there, this
// function owns that reference and deletes it whichever path it takes.
void ExceptionHook::raise(int code, const char* message, const char* file, const char* function, int line,
                          void* data) noexcept {
  JNIEnv* env = threadEnvironment(vm());
  if (env == nullptr) return;
  auto cause = static_cast<jthrowable>(data);
  if (env->ExceptionCheck()) {
    // The thread already carries a Java exception: it stays the one seen.
    if (cause != nullptr) env->DeleteGlobalRef(cause);
    return;
  }
  if (cause == nullptr) {
    throwVnException(env, code, message, file, function, line);
    return;
  }
  jobject exception = newVnException(env, code, message, file, function, line);
  if (exception != nullptr) {
    // initCause returns the exception itself as another local reference, hence the delete below.
    // If the call throws, what it threw stays pending and exception is dropped.
    jobject self = env->CallObjectMethod(exception, gReferences.throwableInitCause, cause);
    if (self != nullptr) env->DeleteLocalRef(self);
    if (!env->ExceptionCheck()) env->Throw(static_cast<jthrowable>(exception));
    env->DeleteLocalRef(exception);
  }
  env->DeleteGlobalRef(cause);
}

VnInterval intervalFromJava(JNIEnv* env, jobject interval) noexcept {
  if (interval == nullptr) {
    constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();
    return VnInterval{kUndefined, kUndefined};
  }
  return VnInterval{env->GetLongField(interval, gReferences.intervalStart),
                    env->GetLongField(interval, gReferences.intervalEnd)};
}

// An end below the start means empty: {5, 4} uses the no-argument constructor, while {4, 4} passes
// both bounds.
jobject intervalToJava(JNIEnv* env, VnInterval value) noexcept {
  const JavaReferences& r = gReferences;
  if (value.end < value.start) return env->NewObject(r.vnInterval, r.intervalInitEmpty);
  return env->NewObject(r.vnInterval, r.intervalInit, static_cast<jlong>(value.start),
                        static_cast<jlong>(value.end));
}

}  // namespace vorlan

using vorlan::JavaReferences;

extern "C" JNIEXPORT jint JNICALL vorlan_OnLoad(JNIEnv* env) {
  jclass classes[vorlan::kClassCount] = {};
  JavaReferences loaded;
  if (!vorlan::findClasses(env, classes) || !vorlan::findMethods(env, classes, loaded) ||
      !vorlan::findFields(env, classes, loaded)) {
    return -1;
  }
  // Local references end when the native call returns to Java, so each class needs a global one.
  // It also keeps the class loaded, and with it the method and field ids found above.
  for (int i = 0; i < vorlan::kClassCount; ++i) {
    auto global = static_cast<jclass>(env->NewGlobalRef(classes[i]));
    env->DeleteLocalRef(classes[i]);
    // The global references made so far sit in loaded, and gReferences has not been touched yet,
    // so releasing loaded undoes the whole load.
    if (global == nullptr) {
      vorlan::deleteClassReferences(env, loaded);
      return -1;
    }
    loaded.*vorlan::kClasses[i].slot = global;
  }
  vorlan::gReferences = loaded;
  return 0;
}

extern "C" JNIEXPORT void JNICALL vorlan_OnUnload(JNIEnv* env) { vorlan::deleteClassReferences(env, vorlan::gReferences); }

// The VM accepts the library only if it gets back a JNI version it knows, so returning -1 makes
// the load fail.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), vorlan::kJniVersion) != JNI_OK) return -1;
  return vorlan_OnLoad(env) == 0 ? vorlan::kJniVersion : -1;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), vorlan::kJniVersion) == JNI_OK) vorlan_OnUnload(env);
}
