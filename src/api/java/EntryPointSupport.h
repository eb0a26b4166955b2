// Conversions shared by the optimizer's JNI entry points: texts handed out
// as byte arrays, Java primitive arrays lent to one C call, and the handle
// casts.
//
// Every helper makes exactly the JNI calls the conversion needs around the
// single C call it wraps, and never reads the last-error record: a failure
// inside the C call reaches Java through the exception hook, which leaves
// the Java exception pending when the entry point returns.
#ifndef VORLAN_API_JAVA_ENTRYPOINTSUPPORT_H
#define VORLAN_API_JAVA_ENTRYPOINTSUPPORT_H

#include <jni.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "api/java/JavaBinding.h"
#include "vorlan/vorlan.h"

namespace vorlan::jni {

static_assert(sizeof(jlong) == sizeof(int64_t) && sizeof(jint) == sizeof(int) && sizeof(jdouble) == sizeof(double),
              "Java primitives must have the sizes of the C interface's types");

template <class T>
inline T* handle(jlong value) noexcept {
  return fromJavaHandle<T>(value);
}

inline jboolean toJava(bool value) noexcept { return value ? JNI_TRUE : JNI_FALSE; }

// A text handed out by `fill(buffer, size)`, a C function following the
// caller-buffer rule: asked once for the length, then once more to fill a
// new byte array of exactly that length (no terminating zero). Null when the
// first call fails, or when the VM cannot lend the new array's elements.
template <class Fill>
jbyteArray textOut(JNIEnv* env, Fill&& fill) {
  const int length = fill(nullptr, 0);
  if (length < 0) return nullptr;
  jbyteArray array = env->NewByteArray(length);
  if (array == nullptr) return nullptr;
  jbyte* bytes = env->GetByteArrayElements(array, nullptr);
  if (bytes == nullptr) return nullptr;
  fill(reinterpret_cast<char*>(bytes), length);
  env->ReleaseByteArrayElements(array, bytes, 0);
  return array;
}

// Release modes of a lent array: the C side only read it, or filled it.
inline constexpr jint kReadOnly = JNI_ABORT;
inline constexpr jint kCopyBack = 0;

// Whether a non-null `array` holds at least `used` elements; throws the
// Java exception and answers false otherwise.
inline bool holds(JNIEnv* env, jarray array, jint used) {
  const jsize length = env->GetArrayLength(array);
  if (used <= length) return true;
  jclass type = env->FindClass("java/lang/IndexOutOfBoundsException");
  if (type == nullptr) return false;  // the VM's own error is pending
  const std::string message = "The array holds " + std::to_string(length) + " elements, fewer than the " +
                              std::to_string(used) + " asked for.";
  env->ThrowNew(type, message.c_str());
  env->DeleteLocalRef(type);
  return false;
}

// A Java primitive array lent to the single call of `call` (null for a null
// array) and released with `releaseMode`. The elements are not held as a
// critical region: a failure inside the call runs the exception hook, which
// makes JNI calls of its own, and those are not allowed inside one.
//
// The C side reads or fills `used` elements: an array shorter than that is
// refused with an IndexOutOfBoundsException before the call, so that a count
// the caller got wrong never reaches past the Java array.
template <class C, class Call>
void withElements(JNIEnv* env, jintArray array, jint used, jint releaseMode, Call&& call) {
  if (array == nullptr) return call(static_cast<C*>(nullptr));
  if (!holds(env, array, used)) return;
  jint* elements = env->GetIntArrayElements(array, nullptr);
  if (elements == nullptr) return;
  call(reinterpret_cast<C*>(elements));
  env->ReleaseIntArrayElements(array, elements, releaseMode);
}

template <class C, class Call>
void withElements(JNIEnv* env, jlongArray array, jint used, jint releaseMode, Call&& call) {
  if (array == nullptr) return call(static_cast<C*>(nullptr));
  if (!holds(env, array, used)) return;
  jlong* elements = env->GetLongArrayElements(array, nullptr);
  if (elements == nullptr) return;
  call(reinterpret_cast<C*>(elements));
  env->ReleaseLongArrayElements(array, elements, releaseMode);
}

template <class C, class Call>
void withElements(JNIEnv* env, jdoubleArray array, jint used, jint releaseMode, Call&& call) {
  if (array == nullptr) return call(static_cast<C*>(nullptr));
  if (!holds(env, array, used)) return;
  jdouble* elements = env->GetDoubleArrayElements(array, nullptr);
  if (elements == nullptr) return;
  call(reinterpret_cast<C*>(elements));
  env->ReleaseDoubleArrayElements(array, elements, releaseMode);
}

}  // namespace vorlan::jni

#endif  // VORLAN_API_JAVA_ENTRYPOINTSUPPORT_H
