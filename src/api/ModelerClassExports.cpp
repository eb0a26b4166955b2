// The modeler C interface: classes, their members and the slots of
// instances.
//
// Each export is one line: its body below run under the exception guard
// (api/ErrorGuard.h). None of them holds its class or instance argument;
// vnm_class_new_instance holds the instance it creates while the
// constructor runs. Property access calls the class's native accessors
// without checking that the instance belongs to the class:
// vnm_check_class_instance is there for that.
#include "vorlan/vorlan.h"

#include <cstdint>
#include <string>

#include "api/ErrorGuard.h"
#include "api/ModelerHandles.h"
#include "core/Errors.h"
#include "model/BModel.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "solver/checked/ApiChecks.h"

namespace {

using namespace vorlan;

VnmData classValue(VClass* cls) { return cls != nullptr ? publicValue(Value::fromReference(cls)) : kNilData; }

// The class type check on an object already past its null check.
VClass& asClass(Reference& object) {
  checkClass(object, object.vclass()->modeler().metaclass());
  return static_cast<VClass&>(object);
}

VClass& checkedClass(VnmReference* ref) { return asClass(checkedReference(ref, "clazz")); }

// Whether `ancestor` is `cls` or one of its super classes.
bool descendsFrom(const VClass* cls, const VClass* ancestor) {
  for (; cls != nullptr; cls = cls->superClass()) {
    if (cls == ancestor) return true;
  }
  return false;
}

std::uint32_t tableSize(std::size_t size) { return static_cast<std::uint32_t>(size); }

const Member& checkedMember(const VClass& cls, std::int32_t index) {
  checkIndex("Member", index, tableSize(cls.memberCount()));
  return cls.member(static_cast<std::size_t>(index));
}

std::string memberName(const Member& member) { return std::string(member.name->view()); }

const Member& checkedKind(const VClass& cls, std::int32_t index, MemberKind kind, const char* what) {
  const Member& member = checkedMember(cls, index);
  if (member.kind != kind) throw ApiError("The member " + memberName(member) + " is not a " + what + ".");
  return member;
}

const Member& checkedProperty(const VClass& cls, std::int32_t index) {
  return checkedKind(cls, index, MemberKind::Property, "property");
}

// --- the class itself ---

VnmData getClass(VnmData data) {
  const Value value = valueOf(data);
  if (!value.isReference()) throw ApiError("The value is not an object.");
  return classValue(value.asReference()->vclass());
}

std::int32_t className(VnmReference* ref, char* buffer, std::int32_t size) {
  return copyTextOut(buffer, checkedClass(ref).name(), size);
}

bool classIsFinal(VnmReference* ref) { return checkedClass(ref).isFinal(); }

bool classHasSuperClass(VnmReference* ref) { return checkedClass(ref).superClass() != nullptr; }

VnmData classSuperClass(VnmReference* ref) {
  VClass& cls = checkedClass(ref);
  if (cls.superClass() == nullptr) {
    throw ApiError("The class '" + cls.name() + "' does not have a super class.");
  }
  return classValue(cls.superClass());
}

bool classIsSubclassOf(VnmReference* ref, VnmReference* parentRef) {
  Reference& object = checkedReference(ref, "clazz");
  Reference& parentObject = checkedReference(parentRef, "parent");
  VClass& cls = asClass(object);
  VClass& parent = asClass(parentObject);
  checkSameModeler(Value::fromReference(&parent), cls.modeler());
  return descendsFrom(cls.superClass(), &parent);
}

bool classIsInstanceOf(VnmReference* ref, VnmData data) {
  VClass& cls = checkedClass(ref);
  const Value value = valueOf(data);
  if (!value.isReference()) return false;
  checkSameModeler(value, cls.modeler());
  return descendsFrom(value.asReference()->vclass(), &cls);
}

void checkClassInstance(VnmReference* ref, VnmData data) {
  static constexpr const char* kNotInstance = "The given value is not an object or is not an instance of the given class.";
  VClass& cls = checkedClass(ref);
  const Value value = valueOf(data);
  if (!value.isReference()) throw ApiError(kNotInstance);
  checkSameModeler(value, cls.modeler());
  if (!descendsFrom(value.asReference()->vclass(), &cls)) throw ApiError(kNotInstance);
}

// The caller's first record holds the new instance while the constructor
// runs (the machine finds the receiver in the slot before the arguments)
// and is nil again afterwards, also when the call fails.
class ReceiverSlot {
public:
  ReceiverSlot(VnmData& slot, Reference* instance) : slot_(slot) {
    slot_ = publicValue(Value::fromReference(instance));
  }
  ~ReceiverSlot() { slot_ = kNilData; }
  ReceiverSlot(const ReceiverSlot&) = delete;
  ReceiverSlot& operator=(const ReceiverSlot&) = delete;

private:
  VnmData& slot_;
};

VnmData classNewInstance(VnmReference* ref, VnmData* args, std::int32_t nbArgs) {
  Reference& object = checkedReference(ref, "clazz");
  checkArgument(args, "args");
  checkStrictlyPositive(nbArgs, "nbArgs");
  VClass& cls = asClass(object);
  Reference* constructor = cls.constructorFunction();
  if (cls.constructorIndex() < 0 || constructor == nullptr) {
    throw ApiError("The type '" + cls.name() + "' has no constructor.");
  }
  VModeler& modeler = cls.modeler();
  // Held while the constructor runs; a failure destroys it with the hold.
  HeldValue instance(Value::fromReference(cls.newInstance()));
  {
    const ReceiverSlot receiver(args[0], instance.get().asReference());
    for (std::int32_t i = 0; i < nbArgs; ++i) checkSameModeler(valueOf(args[i]), modeler);
    const RefPtr<Reference> function(constructor);
    Value result;
    modeler.call(&result, Value::fromReference(function.get()), reinterpret_cast<const Value*>(args) + 1,
                 nbArgs - 1);
    // The machine's result carries a count: dropping it destroys a result
    // nobody else keeps.
    releaseValue(result);
  }
  return floatingValue(instance);
}

// --- members ---

std::int32_t classNbMembers(VnmReference* ref) {
  return static_cast<std::int32_t>(checkedClass(ref).memberCount());
}

std::int32_t classMemberType(VnmReference* ref, std::int32_t index) {
  return static_cast<std::int32_t>(checkedMember(checkedClass(ref), index).kind);
}

std::int32_t classMemberName(VnmReference* ref, std::int32_t index, char* buffer, std::int32_t size) {
  return copyBytesOut(checkedMember(checkedClass(ref), index).name->view(), buffer, size);
}

// The name as a new modeler string, held during the lookup and destroyed
// by its release.
RefPtr<VString> lookupName(const VClass& cls, const char* name) {
  return RefPtr<VString>(VString::fromText(&cls.modeler().stringClass(), name));
}

std::int32_t classFindMember(VnmReference* ref, const char* name) {
  const VClass& cls = checkedClass(ref);
  checkArgument(name, "memberName");
  std::size_t index = 0;
  return cls.findMember(lookupName(cls, name).get(), index) ? static_cast<std::int32_t>(index) : -1;
}

std::int32_t classMemberId(VnmReference* ref, const char* name) {
  const std::int32_t index = classFindMember(ref, name);
  if (index < 0) throw ApiError("The member '" + std::string(name) + "' does not exist on the given class.");
  return index;
}

VnmData classMemberMethod(VnmReference* ref, std::int32_t index) {
  const Member& member = checkedKind(checkedClass(ref), index, MemberKind::Method, "method");
  return member.function != nullptr ? publicValue(Value::fromReference(member.function)) : kNilData;
}

std::int32_t classMemberSlot(VnmReference* ref, std::int32_t index) {
  return static_cast<std::int32_t>(checkedKind(checkedClass(ref), index, MemberKind::Field, "field").fieldIndex);
}

void checkClassProperty(VnmReference* ref, std::int32_t index) { checkedProperty(checkedClass(ref), index); }

VnmData classGetProperty(VnmReference* ref, std::int32_t index, VnmReference* instanceRef) {
  VClass& cls = checkedClass(ref);
  // A null instance is refused: the getter would read through it.
  Reference& instance = checkedReference(instanceRef, "instance");
  checkSameModeler(Value::fromReference(&instance), cls.modeler());
  const Member& member = checkedProperty(cls, index);
  Value out;
  if (member.getter == nullptr || !member.getter(&out, &instance)) return kNilData;
  return publicValue(out);
}

void classSetProperty(VnmReference* ref, std::int32_t index, VnmReference* instanceRef, VnmData data) {
  VClass& cls = checkedClass(ref);
  const Value value = valueOf(data);
  checkSameModeler(value, cls.modeler());
  const Member& member = checkedProperty(cls, index);
  if (member.setter == nullptr) throw ApiError("The property " + memberName(member) + " is readonly.");
  // A null instance is refused: the setter would write through it.
  Reference& instance = checkedReference(instanceRef, "instance");
  const Value copy = value;
  member.setter(&instance, &copy);
}

bool classIsReadonlyProperty(VnmReference* ref, std::int32_t index) {
  return checkedProperty(checkedClass(ref), index).setter == nullptr;
}

// --- static members ---

std::int32_t classNbStaticMembers(VnmReference* ref) {
  return static_cast<std::int32_t>(checkedClass(ref).staticMemberCount());
}

const StaticMember& checkedStatic(const VClass& cls, std::int32_t index) {
  checkIndex("Static member", index, tableSize(cls.staticMemberCount()));
  return cls.staticMember(static_cast<std::size_t>(index));
}

std::int32_t classStaticMemberName(VnmReference* ref, std::int32_t index, char* buffer, std::int32_t size) {
  return copyBytesOut(checkedStatic(checkedClass(ref), index).name->view(), buffer, size);
}

std::int32_t classFindStaticMember(VnmReference* ref, const char* name) {
  const VClass& cls = checkedClass(ref);
  checkArgument(name, "staticMemberName");
  std::size_t index = 0;
  return cls.findStaticMember(lookupName(cls, name).get(), index) ? static_cast<std::int32_t>(index) : -1;
}

std::int32_t classStaticMemberId(VnmReference* ref, const char* name) {
  const std::int32_t index = classFindStaticMember(ref, name);
  if (index < 0) {
    throw ApiError("The static member '" + std::string(name) + "' does not exist on the given class.");
  }
  return index;
}

VnmData classGetStaticMember(VnmReference* ref, std::int32_t index) {
  return publicValue(checkedStatic(checkedClass(ref), index).value);
}

void classSetStaticMember(VnmReference* ref, std::int32_t index, VnmData data) {
  VClass& cls = checkedClass(ref);
  const Value value = valueOf(data);
  checkSameModeler(value, cls.modeler());
  checkedStatic(cls, index);
  cls.setStaticValue(static_cast<std::size_t>(index), value);
}

// --- slots of instances ---

Value& checkedSlot(Reference& object, std::int32_t index) {
  checkIndex("Field", index, static_cast<std::uint32_t>(object.vclass()->fieldCount()));
  return VClass::instanceFields(&object)[index];
}

VnmData refGetSlot(VnmReference* ref, std::int32_t index) {
  return publicValue(checkedSlot(checkedReference(ref, "ref"), index));
}

void refSetSlot(VnmReference* ref, std::int32_t index, VnmData data) {
  Reference& object = checkedReference(ref, "ref");
  Value& slot = checkedSlot(object, index);
  const Value value = valueOf(data);
  checkSameModeler(value, object.vclass()->modeler());
  storeValue(slot, value);
}

}  // namespace

// --- the class itself ---

extern "C" VN_API VnmData vnm_get_class(VnmData value) { return VN_GUARDED(kNilData, getClass(value)); }
extern "C" VN_API int vnm_class_name(VnmReference* clazz, char* buffer, int size) {
  return VN_GUARDED(-1, className(clazz, buffer, size));
}
extern "C" VN_API bool vnm_class_is_final(VnmReference* clazz) { return VN_GUARDED(false, classIsFinal(clazz)); }
extern "C" VN_API bool vnm_class_has_super_class(VnmReference* clazz) {
  return VN_GUARDED(false, classHasSuperClass(clazz));
}
extern "C" VN_API VnmData vnm_class_super_class(VnmReference* clazz) {
  return VN_GUARDED(kNilData, classSuperClass(clazz));
}
extern "C" VN_API bool vnm_class_is_subclass_of(VnmReference* clazz, VnmReference* parent) {
  return VN_GUARDED(false, classIsSubclassOf(clazz, parent));
}
extern "C" VN_API bool vnm_class_is_instance_of(VnmReference* clazz, VnmData value) {
  return VN_GUARDED(false, classIsInstanceOf(clazz, value));
}
extern "C" VN_API void vnm_check_class_instance(VnmReference* clazz, VnmData value) {
  VN_GUARDED_VOID(checkClassInstance(clazz, value));
}
extern "C" VN_API VnmData vnm_class_new_instance(VnmReference* clazz, VnmData* args, int nbArgs) {
  return VN_GUARDED(kNilData, classNewInstance(clazz, args, nbArgs));
}

// --- members ---

extern "C" VN_API int vnm_class_nb_members(VnmReference* clazz) { return VN_GUARDED(-1, classNbMembers(clazz)); }
extern "C" VN_API int vnm_class_member_type(VnmReference* clazz, int memberIndex) {
  return VN_GUARDED(0, classMemberType(clazz, memberIndex));
}
extern "C" VN_API int vnm_class_member_name(VnmReference* clazz, int memberIndex, char* buffer, int size) {
  return VN_GUARDED(-1, classMemberName(clazz, memberIndex, buffer, size));
}
extern "C" VN_API int vnm_class_find_member(VnmReference* clazz, const char* memberName) {
  return VN_GUARDED(-1, classFindMember(clazz, memberName));
}
extern "C" VN_API int vnm_class_member_id(VnmReference* clazz, const char* memberName) {
  return VN_GUARDED(-1, classMemberId(clazz, memberName));
}
extern "C" VN_API VnmData vnm_class_member_method(VnmReference* clazz, int memberIndex) {
  return VN_GUARDED(kNilData, classMemberMethod(clazz, memberIndex));
}
extern "C" VN_API int vnm_class_member_slot(VnmReference* clazz, int memberIndex) {
  return VN_GUARDED(-1, classMemberSlot(clazz, memberIndex));
}
extern "C" VN_API void vnm_check_class_property(VnmReference* clazz, int memberIndex) {
  VN_GUARDED_VOID(checkClassProperty(clazz, memberIndex));
}
extern "C" VN_API VnmData vnm_class_member_get_property(VnmReference* clazz, int memberIndex,
                                                        VnmReference* instance) {
  return VN_GUARDED(kNilData, classGetProperty(clazz, memberIndex, instance));
}
extern "C" VN_API void vnm_class_member_set_property(VnmReference* clazz, int memberIndex, VnmReference* instance,
                                                     VnmData value) {
  VN_GUARDED_VOID(classSetProperty(clazz, memberIndex, instance, value));
}
extern "C" VN_API bool vnm_class_member_is_readonly_property(VnmReference* clazz, int memberIndex) {
  return VN_GUARDED(false, classIsReadonlyProperty(clazz, memberIndex));
}

// --- static members ---

extern "C" VN_API int vnm_class_nb_static_members(VnmReference* clazz) {
  return VN_GUARDED(-1, classNbStaticMembers(clazz));
}
extern "C" VN_API int vnm_class_static_member_name(VnmReference* clazz, int staticMemberIndex, char* buffer,
                                                   int size) {
  return VN_GUARDED(-1, classStaticMemberName(clazz, staticMemberIndex, buffer, size));
}
extern "C" VN_API int vnm_class_find_static_member(VnmReference* clazz, const char* staticMemberName) {
  return VN_GUARDED(-1, classFindStaticMember(clazz, staticMemberName));
}
extern "C" VN_API int vnm_class_static_member_id(VnmReference* clazz, const char* staticMemberName) {
  return VN_GUARDED(-1, classStaticMemberId(clazz, staticMemberName));
}
extern "C" VN_API VnmData vnm_class_get_static_member(VnmReference* clazz, int staticMemberIndex) {
  return VN_GUARDED(kNilData, classGetStaticMember(clazz, staticMemberIndex));
}
extern "C" VN_API void vnm_class_set_static_member(VnmReference* clazz, int staticMemberIndex, VnmData value) {
  VN_GUARDED_VOID(classSetStaticMember(clazz, staticMemberIndex, value));
}

// --- slots of instances ---

extern "C" VN_API VnmData vnm_ref_get_slot(VnmReference* ref, int slotIndex) {
  return VN_GUARDED(kNilData, refGetSlot(ref, slotIndex));
}
extern "C" VN_API void vnm_ref_set_slot(VnmReference* ref, int slotIndex, VnmData value) {
  VN_GUARDED_VOID(refSetSlot(ref, slotIndex, value));
}
