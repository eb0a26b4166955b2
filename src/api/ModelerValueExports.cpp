// The modeler C interface: values, references, maps, strings and iterators.
//
// Each export is one line: its body below run under the exception guard
// (api/ErrorGuard.h). A body checks its arguments in the documented order
// (null handles, then the class of the object, then the modeler of every
// value handed in) before it touches anything. The exports that hold their
// map or string take the count through a RefPtr, so the release at the end
// happens on every path and destroys a floating argument.
#include "vorlan/vorlan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "api/ErrorGuard.h"
#include "api/ModelerHandles.h"
#include "core/Errors.h"
#include "modeler/optimizer/VorlanCustomization.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VirtualMachine.h"
#include "solver/checked/ApiChecks.h"

namespace vorlan {

// --- shared with the module exports (ModelerHandles.h) ---

VModeler& checkedModeler(VnmModeler* modeler) {
  checkArgument(modeler, "modeler");
  return *modelerOf(modeler);
}

Reference& checkedReference(VnmReference* ref, const char* name) {
  checkArgument(ref, name);
  return *referenceOf(ref);
}

void checkClass(const Reference& object, const VClass& expected) {
  if (object.vclass() != &expected) {
    throw ApiError("Incorrect value type. Expected type: " + expected.name() +
                   ". Type found: " + object.vclass()->name() + ".");
  }
}

void checkSameModeler(const Value& value, const VModeler& modeler) {
  if (value.isReference() && &value.referenceClass()->modeler() != &modeler) {
    throw ApiError("Cannot mix values that belong to different modeler instances.");
  }
}

void checkIdentifier(std::string_view name) {
  const auto isStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  const auto isPart = [&](char c) { return isStart(c) || (c >= '0' && c <= '9'); };
  if (name.empty() || !isStart(name.front()) || !std::all_of(name.begin() + 1, name.end(), isPart)) {
    throw ApiError("The identifier '" + std::string(name) + "' is invalid. " +
                   "Variables, modules or function names must follow the pattern [a-zA-Z_][a-zA-Z0-9_]*");
  }
}

VorlanModule* optimizerModuleOf(const VModeler& modeler) noexcept {
  if (!modeler.hasMachine()) return nullptr;
  VmCustomization* customization = modeler.machine().customization();
  if (customization == nullptr || customization->identityCode() != VorlanCustomization::kIdentityCode) {
    return nullptr;
  }
  return &static_cast<VorlanCustomization*>(customization)->module();
}

VorlanModule& checkedOptimizerModule(const VModeler& modeler) {
  VorlanModule* module = optimizerModuleOf(modeler);
  if (module == nullptr) {
    throw ApiError("Vorlan Optimizer is not available. The module has been explicitly disabled.");
  }
  return *module;
}

VnmData floatingValue(HeldValue& held) {
  const Value value = held.get();
  retainValue(value);
  held.set(Value::nil());
  if (value.isReference()) value.asReference()->disown();
  return publicValue(value);
}

std::int32_t copyBytesOut(std::string_view bytes, char* buffer, std::int32_t size) {
  if (size > 0 && buffer != nullptr) {
    const auto capacity = static_cast<std::size_t>(size);
    const std::size_t copied = std::min(capacity, bytes.size());
    std::memcpy(buffer, bytes.data(), copied);
    std::memset(buffer + copied, 0, capacity - copied);
  }
  return static_cast<std::int32_t>(bytes.size());
}

}  // namespace vorlan

namespace {

using namespace vorlan;

constexpr int kTypeNil = VNM_TYPE_NIL;
constexpr int kTypeOther = VNM_TYPE_OTHER;

// --- types and counts ---

int typeOf(std::uint64_t type) {
  const std::uint64_t low = type & Value::kReferenceBits;
  if (low != Value::kReferenceBits) return static_cast<int>(low);
  const auto* cls =
      reinterpret_cast<const VClass*>(static_cast<std::uintptr_t>(type & ~Value::kReferenceBits));
  const VModeler& modeler = cls->modeler();
  if (cls == &modeler.metaclass()) return VNM_TYPE_CLASS;
  if (cls == &modeler.stringClass()) return VNM_TYPE_STRING;
  if (cls == &modeler.mapClass()) return VNM_TYPE_MAP;
  for (const CoreClass function :
       {CoreClass::UserFunction, CoreClass::BuiltinFunction, CoreClass::ExternalFunction}) {
    if (cls == &modeler.coreClass(function)) return VNM_TYPE_FUNCTION;
  }
  if (cls == &modeler.coreClass(CoreClass::Module)) return VNM_TYPE_MODULE;
  if (const VorlanModule* vorlan = optimizerModuleOf(modeler)) {
    if (cls == &vorlan->vnClass(VnClass::Expression)) return VNM_TYPE_EXPRESSION;
  }
  return kTypeOther;
}

const char* typeName(int type) {
  static constexpr const char* kNames[] = {"nil",      "int", "double", "string", "vnexpression",
                                           "function", "map", "module", "class",  "other"};
  return type >= kTypeNil && type <= kTypeOther ? kNames[type] : "unknown";
}

bool checkType(std::uint64_t type, int expected) {
  // The message names only the expected kind and ends with a blank.
  if (typeOf(type) != expected) {
    throw ApiError(std::string("Incorrect value type. Expected type: ") + typeName(expected) + ". ");
  }
  return true;
}

VnmModeler* refModeler(VnmReference* ref) {
  return modelerHandle(&checkedReference(ref, "ref").vclass()->modeler());
}

// --- maps ---

// The map after the argument-null check and the type check, held by the
// caller's RefPtr.
RefPtr<VMap> heldMap(VnmReference* ref) {
  Reference& object = checkedReference(ref, "map");
  checkClass(object, object.vclass()->modeler().mapClass());
  return RefPtr<VMap>(static_cast<VMap*>(&object));
}

const VModeler& mapModeler(const VMap& map) { return map.vclass()->modeler(); }

VnmData createMap(VnmModeler* modeler) {
  return publicValue(Value::fromReference(checkedModeler(modeler).coreModule().newMap()));
}

bool mapIsDefined(VnmReference* ref, VnmData key) {
  const RefPtr<VMap> map = heldMap(ref);
  checkSameModeler(valueOf(key), mapModeler(*map));
  return map->contains(valueOf(key));
}

VnmData mapGet(VnmReference* ref, VnmData key) {
  const RefPtr<VMap> map = heldMap(ref);
  checkSameModeler(valueOf(key), mapModeler(*map));
  return publicValue(map->get(valueOf(key)));
}

void mapSet(VnmReference* ref, VnmData key, VnmData value) {
  const RefPtr<VMap> map = heldMap(ref);
  checkSameModeler(valueOf(key), mapModeler(*map));
  checkSameModeler(valueOf(value), mapModeler(*map));
  map->set(valueOf(key), valueOf(value));
}

void mapAdd(VnmReference* ref, VnmData value) {
  const RefPtr<VMap> map = heldMap(ref);
  checkSameModeler(valueOf(value), mapModeler(*map));
  map->add(valueOf(value));
}

void mapClear(VnmReference* ref) { heldMap(ref)->clear(); }

std::int64_t mapCount(VnmReference* ref) { return heldMap(ref)->count(); }

// --- strings ---

VnmData newString(const VModeler& modeler, const char* first, const char* last) {
  return publicValue(Value::fromReference(VString::fromBytes(&modeler.stringClass(), first, last)));
}

VnmData createString(VnmModeler* modeler, const char* str, std::int64_t size) {
  const VModeler& m = checkedModeler(modeler);
  checkArgument(str, "str");
  checkPositive(size, "strSize");
  return newString(m, str, str + size);
}

VnmData createTextString(VnmModeler* modeler, const char* str) {
  const VModeler& m = checkedModeler(modeler);
  checkArgument(str, "str");
  return newString(m, str, str + std::strlen(str));
}

VString& checkedString(VnmReference* ref) {
  Reference& object = checkedReference(ref, "str");
  checkClass(object, object.vclass()->modeler().stringClass());
  return static_cast<VString&>(object);
}

std::int32_t stringBytes(VnmReference* ref, char* buffer, std::int32_t size) {
  const RefPtr<VString> str(&checkedString(ref));
  return copyBytesOut(str->view(), buffer, size);
}

const char* stringData(VnmReference* ref) {
  // The hold never destroys: a floating string must outlive the call for
  // its bytes to be of any use, so it is handed back floating.
  VString& str = checkedString(ref);
  str.retain();
  const char* data = str.data();
  str.disown();
  return data;
}

// --- iterators ---

VnmData createIterator(VnmReference* ref) {
  Reference& iterable = checkedReference(ref, "iterable");
  Value iterator;
  if (!iterable.vclass()->ops().iterator(&iterable, &iterator) || !iterator.isReference()) {
    throw ApiError("The given object is not iterable");
  }
  return publicValue(iterator);
}

bool iteratorNext(VnmReference* ref, VnmData* key, VnmData* value) {
  Reference& iterator = checkedReference(ref, "iterator");
  checkArgument(key, "key");
  checkArgument(value, "value");
  Value k;
  Value v;
  if (!iterator.vclass()->ops().nextWithKey(&iterator, &k, &v)) return false;
  *key = publicValue(k);
  *value = publicValue(v);
  return true;
}

}  // namespace

extern "C" VN_API int vnm_type(uint64_t type) { return VN_GUARDED(kTypeOther, typeOf(type)); }
extern "C" VN_API bool vnm_check_type(uint64_t type, int expected) {
  return VN_GUARDED(false, checkType(type, expected));
}
extern "C" VN_API void vnm_inc_ref(VnmReference* ref) {
  VN_GUARDED_VOID(checkedReference(ref, "ref").retain());
}
extern "C" VN_API void vnm_dec_ref(VnmReference* ref) {
  VN_GUARDED_VOID(checkedReference(ref, "ref").release());
}
extern "C" VN_API VnmModeler* vnm_ref_modeler(VnmReference* ref) {
  return VN_GUARDED(nullptr, refModeler(ref));
}

// --- maps ---

extern "C" VN_API VnmData vnm_create_map(VnmModeler* modeler) {
  return VN_GUARDED(kNilData, createMap(modeler));
}
extern "C" VN_API bool vnm_map_is_defined(VnmReference* map, VnmData key) {
  return VN_GUARDED(false, mapIsDefined(map, key));
}
extern "C" VN_API VnmData vnm_map_get(VnmReference* map, VnmData key) {
  return VN_GUARDED(kNilData, mapGet(map, key));
}
extern "C" VN_API void vnm_map_set(VnmReference* map, VnmData key, VnmData value) {
  VN_GUARDED_VOID(mapSet(map, key, value));
}
extern "C" VN_API void vnm_map_add(VnmReference* map, VnmData value) { VN_GUARDED_VOID(mapAdd(map, value)); }
extern "C" VN_API void vnm_map_clear(VnmReference* map) { VN_GUARDED_VOID(mapClear(map)); }
extern "C" VN_API int64_t vnm_map_count(VnmReference* map) { return VN_GUARDED(int64_t{-1}, mapCount(map)); }

// --- strings ---

extern "C" VN_API VnmData vnm_create_string(VnmModeler* modeler, const char* str) {
  return VN_GUARDED(kNilData, createTextString(modeler, str));
}
extern "C" VN_API VnmData vnm_create_string_2(VnmModeler* modeler, const char* str, int strSize) {
  return VN_GUARDED(kNilData, createString(modeler, str, strSize));
}
extern "C" VN_API int vnm_string(VnmReference* str, char* buffer, int size) {
  return VN_GUARDED(-1, stringBytes(str, buffer, size));
}
extern "C" VN_API const char* vnm_string_c_str(VnmReference* str) {
  return VN_GUARDED(static_cast<const char*>(nullptr), stringData(str));
}

// --- iterators ---

extern "C" VN_API VnmData vnm_create_iterator(VnmReference* iterable) {
  return VN_GUARDED(kNilData, createIterator(iterable));
}
extern "C" VN_API bool vnm_iterator_next(VnmReference* iterator, VnmData* key, VnmData* value) {
  return VN_GUARDED(false, iteratorNext(iterator, key, value));
}
