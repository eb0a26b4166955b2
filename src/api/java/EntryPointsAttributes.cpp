// JNI entry points of the attribute containers: parameters, statistics,
// phase parameters, the library's global attributes and the settings of
// external functions. Attribute names cross as byte arrays.
#include "com_vorlan_optimizer_EntryPoint.h"

#include "api/java/EntryPointSupport.h"

using vorlan::JavaByteArrayString;
using vorlan::toJavaHandle;
using vorlan::jni::handle;
using vorlan::jni::textOut;
using vorlan::jni::toJava;

extern "C" {

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_globals(JNIEnv*, jclass) {
  return toJavaHandle(vn_globals());
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsIsDefined(JNIEnv* env, jclass, jlong attrs,
                                                                               jbyteArray name) {
  const JavaByteArrayString attrName(env, name);
  return toJava(vn_attrs_is_defined(handle<VnAttributes>(attrs), attrName.text()));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsType(JNIEnv* env, jclass, jlong attrs,
                                                                      jbyteArray name) {
  const JavaByteArrayString attrName(env, name);
  return vn_attrs_type(handle<VnAttributes>(attrs), attrName.text());
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsGetBool(JNIEnv* env, jclass, jlong attrs,
                                                                             jbyteArray name) {
  const JavaByteArrayString attrName(env, name);
  return toJava(vn_attrs_get_bool(handle<VnAttributes>(attrs), attrName.text()));
}

JNIEXPORT jint JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsGetInt(JNIEnv* env, jclass, jlong attrs,
                                                                        jbyteArray name) {
  const JavaByteArrayString attrName(env, name);
  return vn_attrs_get_int(handle<VnAttributes>(attrs), attrName.text());
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsGetLong(JNIEnv* env, jclass, jlong attrs,
                                                                          jbyteArray name) {
  const JavaByteArrayString attrName(env, name);
  return vn_attrs_get_llong(handle<VnAttributes>(attrs), attrName.text());
}

JNIEXPORT jdouble JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsGetDouble(JNIEnv* env, jclass, jlong attrs,
                                                                              jbyteArray name) {
  const JavaByteArrayString attrName(env, name);
  return vn_attrs_get_double(handle<VnAttributes>(attrs), attrName.text());
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsGetString(JNIEnv* env, jclass, jlong attrs,
                                                                                 jbyteArray name) {
  const JavaByteArrayString attrName(env, name);
  return textOut(env, [&](char* buffer, int size) {
    return vn_attrs_get_string(handle<VnAttributes>(attrs), attrName.text(), buffer, size);
  });
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsSetBool(JNIEnv* env, jclass, jlong attrs,
                                                                         jbyteArray name, jboolean value) {
  const JavaByteArrayString attrName(env, name);
  vn_attrs_set_bool(handle<VnAttributes>(attrs), attrName.text(), value == JNI_TRUE);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsSetInt(JNIEnv* env, jclass, jlong attrs,
                                                                        jbyteArray name, jint value) {
  const JavaByteArrayString attrName(env, name);
  vn_attrs_set_int(handle<VnAttributes>(attrs), attrName.text(), value);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsSetLong(JNIEnv* env, jclass, jlong attrs,
                                                                         jbyteArray name, jlong value) {
  const JavaByteArrayString attrName(env, name);
  vn_attrs_set_llong(handle<VnAttributes>(attrs), attrName.text(), value);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsSetDouble(JNIEnv* env, jclass, jlong attrs,
                                                                           jbyteArray name, jdouble value) {
  const JavaByteArrayString attrName(env, name);
  vn_attrs_set_double(handle<VnAttributes>(attrs), attrName.text(), value);
}

JNIEXPORT void JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsSetString(JNIEnv* env, jclass, jlong attrs,
                                                                           jbyteArray name, jbyteArray value) {
  const JavaByteArrayString attrName(env, name);
  const JavaByteArrayString text(env, value);
  vn_attrs_set_string(handle<VnAttributes>(attrs), attrName.text(), text.text());
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_optimizer_EntryPoint_attrsToString(JNIEnv* env, jclass, jlong attrs) {
  return textOut(env,
                 [&](char* buffer, int size) { return vn_attrs_to_string(handle<VnAttributes>(attrs), buffer, size); });
}

JNIEXPORT jlong JNICALL Java_com_vorlan_optimizer_EntryPoint_exprAttrs(JNIEnv*, jclass, jlong optimizer, jint expr) {
  return toJavaHandle(vn_expr_attrs(handle<VnOptimizer>(optimizer), expr));
}

}  // extern "C"
