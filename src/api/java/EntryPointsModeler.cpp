// JNI entry points of the modeler: modelers, modules, runs, maps, strings,
// functions, iterators, optimizer objects, reference counts, standard
// streams, and classes with their members and slots. Each one
// converts its arguments, makes one call of the modeler C interface and
// converts the result; a failure of that call reaches Java through the
// exception hook, so a result is built only while no Java exception is
// pending.
//
// VnmData records cross as com.vorlan.modeler.VnmData objects (value word,
// then type word); arrays of records as direct byte buffers whose memory
// holds them back to back.
#include "com_vorlan_modeler_EntryPoint.h"

#include <cstdint>

#include "api/java/EntryPointSupport.h"

using vorlan::JavaByteArrayString;
using vorlan::javaReferences;
using vorlan::toJavaHandle;
using vorlan::jni::handle;
using vorlan::jni::textOut;
using vorlan::jni::toJava;

namespace {

static_assert(sizeof(VnmData) == 2 * sizeof(jlong), "a record is two Java longs");

constexpr VnmData kNil{0, 0};

VnmModeler* modelerOf(jlong value) { return handle<VnmModeler>(value); }
VnmReference* ref(jlong value) { return handle<VnmReference>(value); }

// The record of a VnmData object; a null object is nil (no field of it can
// be read).
VnmData dataIn(JNIEnv* env, jobject data) {
  if (data == nullptr) return kNil;
  const vorlan::JavaReferences& r = javaReferences();
  return VnmData{static_cast<std::uint64_t>(env->GetLongField(data, r.vnmDataValue)),
                 static_cast<std::uint64_t>(env->GetLongField(data, r.vnmDataType))};
}

void storeData(JNIEnv* env, jobject target, VnmData data) {
  if (target == nullptr) return;
  const vorlan::JavaReferences& r = javaReferences();
  env->SetLongField(target, r.vnmDataValue, static_cast<jlong>(data.value));
  env->SetLongField(target, r.vnmDataType, static_cast<jlong>(data.type));
}

// A new VnmData object, or null when the call that produced `data` failed.
jobject dataOut(JNIEnv* env, VnmData data) {
  if (env->ExceptionCheck()) return nullptr;
  const vorlan::JavaReferences& r = javaReferences();
  return env->NewObject(r.vnmData, r.vnmDataInit, static_cast<jlong>(data.value), static_cast<jlong>(data.type));
}

// The records of a direct buffer; null for a heap buffer (or none).
VnmData* records(JNIEnv* env, jobject buffer) {
  if (buffer == nullptr) return nullptr;
  return static_cast<VnmData*>(env->GetDirectBufferAddress(buffer));
}

}  // namespace

extern "C" {

// --- modelers and modules ---

JNIEXPORT jlong JNICALL Java_com_vorlan_modeler_EntryPoint_createModeler(JNIEnv*, jclass) {
  return toJavaHandle(vnm_create_modeler());
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_deleteModeler(JNIEnv*, jclass, jlong modeler) {
  vnm_delete_modeler(modelerOf(modeler));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_modeler_EntryPoint_optimizer(JNIEnv*, jclass, jlong modeler) {
  return toJavaHandle(vnm_optimizer(modelerOf(modeler)));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_createModule(JNIEnv* env, jclass, jlong modeler,
                                                                          jbyteArray name) {
  const JavaByteArrayString n(env, name);
  return dataOut(env, vnm_create_module(modelerOf(modeler), n.text()));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_loadModuleFromFile(JNIEnv* env, jclass, jlong modeler,
                                                                                jbyteArray name, jbyteArray path) {
  const JavaByteArrayString n(env, name);
  const JavaByteArrayString p(env, path);
  return dataOut(env, vnm_load_module_from_file(modelerOf(modeler), n.text(), p.text()));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_getModule(JNIEnv* env, jclass, jlong modeler,
                                                                       jbyteArray name) {
  const JavaByteArrayString n(env, name);
  return dataOut(env, vnm_get_module(modelerOf(modeler), n.text()));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_addModuleLookupPath(JNIEnv* env, jclass, jlong modeler,
                                                                              jbyteArray path) {
  const JavaByteArrayString p(env, path);
  vnm_add_module_lookup_path(modelerOf(modeler), p.text());
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_clearModuleLookupPaths(JNIEnv*, jclass, jlong modeler) {
  vnm_clear_module_lookup_paths(modelerOf(modeler));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_moduleGet(JNIEnv* env, jclass, jlong module,
                                                                       jbyteArray name) {
  const JavaByteArrayString n(env, name);
  return dataOut(env, vnm_module_get(ref(module), n.text()));
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_modeler_EntryPoint_moduleName(JNIEnv* env, jclass, jlong module) {
  return textOut(env, [&](char* buffer, int size) { return vnm_module_name(ref(module), buffer, size); });
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_moduleSet(JNIEnv* env, jclass, jlong module,
                                                                    jbyteArray name, jobject value) {
  const JavaByteArrayString n(env, name);
  vnm_module_set(ref(module), n.text(), dataIn(env, value));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_moduleRun(JNIEnv* env, jclass, jlong module,
                                                                    jlong optimizer, jbyteArray arguments,
                                                                    jint size) {
  const JavaByteArrayString a(env, arguments);
  vnm_module_run(ref(module), ref(optimizer), a.text(), size);
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_moduleRunMain(JNIEnv* env, jclass, jlong module,
                                                                        jbyteArray arguments, jint size) {
  const JavaByteArrayString a(env, arguments);
  vnm_module_run_main(ref(module), a.text(), size);
}

// --- maps ---

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_createMap(JNIEnv* env, jclass, jlong modeler) {
  return dataOut(env, vnm_create_map(modelerOf(modeler)));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_modeler_EntryPoint_mapIsDefined(JNIEnv* env, jclass, jlong map,
                                                                           jobject key) {
  return toJava(vnm_map_is_defined(ref(map), dataIn(env, key)));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_mapGet(JNIEnv* env, jclass, jlong map, jobject key) {
  return dataOut(env, vnm_map_get(ref(map), dataIn(env, key)));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_mapSet(JNIEnv* env, jclass, jlong map, jobject key,
                                                                 jobject value) {
  vnm_map_set(ref(map), dataIn(env, key), dataIn(env, value));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_mapAdd(JNIEnv* env, jclass, jlong map, jobject value) {
  vnm_map_add(ref(map), dataIn(env, value));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_mapClear(JNIEnv*, jclass, jlong map) {
  vnm_map_clear(ref(map));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_modeler_EntryPoint_mapCount(JNIEnv*, jclass, jlong map) {
  return vnm_map_count(ref(map));
}

// --- optimizer objects ---

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_createOptimizer(JNIEnv* env, jclass, jlong modeler) {
  return dataOut(env, vnm_create_optimizer(modelerOf(modeler)));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_optimizerHandle(JNIEnv* env, jclass, jlong optimizer) {
  return dataOut(env, vnm_optimizer_handle(ref(optimizer)));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_optimizerReset(JNIEnv*, jclass, jlong optimizer) {
  vnm_optimizer_reset(ref(optimizer));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_createExpr(JNIEnv* env, jclass, jlong handleRef,
                                                                        jint index) {
  return dataOut(env, vnm_create_expr(ref(handleRef), index));
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_exprIndex(JNIEnv*, jclass, jlong expression) {
  return vnm_expr_index(ref(expression));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_exprHandle(JNIEnv* env, jclass, jlong expression) {
  return dataOut(env, vnm_expr_handle(ref(expression)));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_modeler_EntryPoint_handleOptimizer(JNIEnv*, jclass, jlong handleRef) {
  return toJavaHandle(vnm_handle_optimizer(ref(handleRef)));
}

// --- strings, functions and iterators ---

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_createString(JNIEnv* env, jclass, jlong modeler,
                                                                          jbyteArray text) {
  const JavaByteArrayString t(env, text);
  return dataOut(env, vnm_create_string(modelerOf(modeler), t.text()));
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_modeler_EntryPoint_getString(JNIEnv* env, jclass, jlong string) {
  return textOut(env, [&](char* buffer, int size) { return vnm_string(ref(string), buffer, size); });
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_createFunction(JNIEnv* env, jclass, jlong modeler,
                                                                            jbyteArray name, jlong hook) {
  const JavaByteArrayString n(env, name);
  const VnmNativeFunction functor = hook == 0 ? nullptr : vorlan::javaFunctionTrampoline;
  return dataOut(env, vnm_create_function(modelerOf(modeler), n.text(), functor, handle<void>(hook)));
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_modeler_EntryPoint_functionName(JNIEnv* env, jclass, jlong function) {
  return textOut(env, [&](char* buffer, int size) { return vnm_function_name(ref(function), buffer, size); });
}

// A heap buffer has no address the library could read: nothing is called.
JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_functionCall(JNIEnv* env, jclass, jlong function,
                                                                          jobject arguments, jint count) {
  const VnmData* args = records(env, arguments);
  if (args == nullptr) return nullptr;
  return dataOut(env, vnm_function_call(ref(function), args, count));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_createIterator(JNIEnv* env, jclass, jlong iterable) {
  return dataOut(env, vnm_create_iterator(ref(iterable)));
}

// The data objects change only when a step was made.
JNIEXPORT jboolean JNICALL Java_com_vorlan_modeler_EntryPoint_iteratorNext(JNIEnv* env, jclass, jlong iterator,
                                                                           jobject key, jobject value) {
  VnmData k = kNil;
  VnmData v = kNil;
  if (!vnm_iterator_next(ref(iterator), &k, &v)) return JNI_FALSE;
  storeData(env, key, k);
  storeData(env, value, v);
  return JNI_TRUE;
}

// --- types and reference counts ---

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_incRef(JNIEnv*, jclass, jlong reference) {
  vnm_inc_ref(ref(reference));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_decRef(JNIEnv*, jclass, jlong reference) {
  vnm_dec_ref(ref(reference));
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_type(JNIEnv*, jclass, jlong type) {
  return vnm_type(static_cast<std::uint64_t>(type));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_modeler_EntryPoint_checkType(JNIEnv*, jclass, jlong type, jint code) {
  return toJava(vnm_check_type(static_cast<std::uint64_t>(type), code));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_modeler_EntryPoint_refModeler(JNIEnv*, jclass, jlong reference) {
  return toJavaHandle(vnm_ref_modeler(ref(reference)));
}

// --- standard streams ---

// Without a hook neither callback is given: the export refuses the writer.
JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_setStdStream(JNIEnv*, jclass, jlong modeler, jint code,
                                                                       jlong hook) {
  const VnmWriteCallback writer = hook == 0 ? nullptr : vorlan::javaStreamWriteTrampoline;
  const VnmFlushCallback flusher = hook == 0 ? nullptr : vorlan::javaStreamFlushTrampoline;
  vnm_set_std_stream(modelerOf(modeler), code, writer, flusher, handle<void>(hook));
}

JNIEXPORT jlong JNICALL Java_com_vorlan_modeler_EntryPoint_createNativeStreamWriterHook(JNIEnv* env, jclass,
                                                                                        jobject target) {
  return toJavaHandle(static_cast<vorlan::JavaHook*>(new vorlan::StreamWriterHook(env, target)));
}

// --- classes, members and slots ---

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_getClass(JNIEnv* env, jclass, jobject value) {
  return dataOut(env, vnm_get_class(dataIn(env, value)));
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_modeler_EntryPoint_className(JNIEnv* env, jclass, jlong clazz) {
  return textOut(env, [&](char* buffer, int size) { return vnm_class_name(ref(clazz), buffer, size); });
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_modeler_EntryPoint_isFinal(JNIEnv*, jclass, jlong clazz) {
  return toJava(vnm_class_is_final(ref(clazz)));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_modeler_EntryPoint_hasSuperClass(JNIEnv*, jclass, jlong clazz) {
  return toJava(vnm_class_has_super_class(ref(clazz)));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_superClass(JNIEnv* env, jclass, jlong clazz) {
  return dataOut(env, vnm_class_super_class(ref(clazz)));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_modeler_EntryPoint_isSubclassOf(JNIEnv*, jclass, jlong clazz,
                                                                           jlong parent) {
  return toJava(vnm_class_is_subclass_of(ref(clazz), ref(parent)));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_modeler_EntryPoint_isInstanceOf(JNIEnv* env, jclass, jlong clazz,
                                                                           jobject value) {
  return toJava(vnm_class_is_instance_of(ref(clazz), dataIn(env, value)));
}

// As for functionCall, a heap buffer calls nothing. The export writes into
// the buffer's first record.
JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_newInstance(JNIEnv* env, jclass, jlong clazz,
                                                                         jobject arguments, jint count) {
  VnmData* args = records(env, arguments);
  if (args == nullptr) return nullptr;
  return dataOut(env, vnm_class_new_instance(ref(clazz), args, count));
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_nbMembers(JNIEnv*, jclass, jlong clazz) {
  return vnm_class_nb_members(ref(clazz));
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_memberType(JNIEnv*, jclass, jlong clazz, jint index) {
  return vnm_class_member_type(ref(clazz), index);
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_modeler_EntryPoint_memberName(JNIEnv* env, jclass, jlong clazz,
                                                                           jint index) {
  return textOut(env,
                 [&](char* buffer, int size) { return vnm_class_member_name(ref(clazz), index, buffer, size); });
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_findMember(JNIEnv* env, jclass, jlong clazz,
                                                                     jbyteArray name) {
  const JavaByteArrayString n(env, name);
  return vnm_class_find_member(ref(clazz), n.text());
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_memberId(JNIEnv* env, jclass, jlong clazz,
                                                                   jbyteArray name) {
  const JavaByteArrayString n(env, name);
  return vnm_class_member_id(ref(clazz), n.text());
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_memberMethod(JNIEnv* env, jclass, jlong clazz,
                                                                          jint index) {
  return dataOut(env, vnm_class_member_method(ref(clazz), index));
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_memberSlot(JNIEnv*, jclass, jlong clazz, jint index) {
  return vnm_class_member_slot(ref(clazz), index);
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_memberGetProperty(JNIEnv* env, jclass, jlong clazz,
                                                                               jint index, jlong instance) {
  return dataOut(env, vnm_class_member_get_property(ref(clazz), index, ref(instance)));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_memberSetProperty(JNIEnv* env, jclass, jlong clazz,
                                                                            jint index, jlong instance,
                                                                            jobject value) {
  vnm_class_member_set_property(ref(clazz), index, ref(instance), dataIn(env, value));
}

JNIEXPORT jboolean JNICALL Java_com_vorlan_modeler_EntryPoint_memberIsReadOnlyProperty(JNIEnv*, jclass, jlong clazz,
                                                                                       jint index) {
  return toJava(vnm_class_member_is_readonly_property(ref(clazz), index));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_checkProperty(JNIEnv*, jclass, jlong clazz, jint index) {
  vnm_check_class_property(ref(clazz), index);
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_nbStaticMembers(JNIEnv*, jclass, jlong clazz) {
  return vnm_class_nb_static_members(ref(clazz));
}

JNIEXPORT jbyteArray JNICALL Java_com_vorlan_modeler_EntryPoint_staticMemberName(JNIEnv* env, jclass, jlong clazz,
                                                                                 jint index) {
  return textOut(env, [&](char* buffer, int size) {
    return vnm_class_static_member_name(ref(clazz), index, buffer, size);
  });
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_findStaticMember(JNIEnv* env, jclass, jlong clazz,
                                                                           jbyteArray name) {
  const JavaByteArrayString n(env, name);
  return vnm_class_find_static_member(ref(clazz), n.text());
}

JNIEXPORT jint JNICALL Java_com_vorlan_modeler_EntryPoint_staticMemberId(JNIEnv* env, jclass, jlong clazz,
                                                                         jbyteArray name) {
  const JavaByteArrayString n(env, name);
  return vnm_class_static_member_id(ref(clazz), n.text());
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_getStaticMember(JNIEnv* env, jclass, jlong clazz,
                                                                             jint index) {
  return dataOut(env, vnm_class_get_static_member(ref(clazz), index));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_setStaticMember(JNIEnv* env, jclass, jlong clazz,
                                                                          jint index, jobject value) {
  vnm_class_set_static_member(ref(clazz), index, dataIn(env, value));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_checkClassInstance(JNIEnv* env, jclass, jlong clazz,
                                                                             jobject value) {
  vnm_check_class_instance(ref(clazz), dataIn(env, value));
}

JNIEXPORT jobject JNICALL Java_com_vorlan_modeler_EntryPoint_refGetSlot(JNIEnv* env, jclass, jlong reference,
                                                                        jint index) {
  return dataOut(env, vnm_ref_get_slot(ref(reference), index));
}

JNIEXPORT void JNICALL Java_com_vorlan_modeler_EntryPoint_refSetSlot(JNIEnv* env, jclass, jlong reference,
                                                                     jint index, jobject value) {
  vnm_ref_set_slot(ref(reference), index, dataIn(env, value));
}

// --- hooks ---

JNIEXPORT jlong JNICALL Java_com_vorlan_modeler_EntryPoint_createFunctionHook(JNIEnv* env, jclass, jobject target) {
  return toJavaHandle(static_cast<vorlan::JavaHook*>(new vorlan::VnmFunctionHook(env, target)));
}

}  // extern "C"
