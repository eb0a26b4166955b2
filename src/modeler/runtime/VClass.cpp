#include "modeler/runtime/VClass.h"

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <cstdlib>
#include <functional>
#include <new>
#include <utility>
#include <vector>

namespace vorlan {

namespace {

// The header of a plain instance; the fields follow it.
struct PlainInstance final : Reference {
  explicit PlainInstance(VClass* cls) noexcept : Reference(cls) {}
};
static_assert(sizeof(PlainInstance) % alignof(Value) == 0);

// Declining defaults, one per signature.
bool declineUnary(Reference*, Value*) { return false; }
bool declineBinary(Reference*, const Value*, Value*) { return false; }
bool declineIndexGet(Reference*, const Value*, Value*) { return false; }
bool declineIndexSet(Reference*, const Value*, const Value*) { return false; }
bool declineSize(Reference*, std::int64_t*) { return false; }
bool declineTernary(Reference*, const Value*, const Value*, Value*) { return false; }
bool declineModify(Reference*, std::int32_t) { return false; }
bool declineCall(Reference*, Value*, std::int64_t, Value*) { return false; }
bool declineResource(Reference*) { return false; }
bool declineNext(Reference*, Value*) { return false; }
bool declineNextWithKey(Reference*, Value*, Value*) { return false; }

template <class T>
int threeWay(const T* a, const T* b) {
  if (a == b) return 0;
  return std::less<const T*>()(a, b) ? -1 : 1;
}

int defaultCompare(Reference* a, Reference* b) {
  if (const int c = threeWay(a->vclass(), b->vclass()); c != 0) return c;
  return threeWay(a, b);
}

bool isSameObject(Reference* self, const Value* other) {
  return other->isReference() && other->asReference() == self;
}
bool identityEq(Reference* self, const Value* other, Value* out) {
  *out = Value::fromBool(isSameObject(self, other));
  return true;
}
bool identityNe(Reference* self, const Value* other, Value* out) {
  *out = Value::fromBool(!isSameObject(self, other));
  return true;
}

bool assignItself(Reference* self, Value* out) {
  *out = Value::fromReference(self);
  return true;
}

VString* newString(VModeler& modeler, const std::string& text) {
  return VString::fromBytes(&modeler.stringClass(), text.data(), text.data() + text.size());
}

VString* defaultToString(Reference* self) {
  VClass& cls = *self->vclass();
  std::string text = "<" + cls.name() + " instance at " +
                     std::to_string(reinterpret_cast<std::intptr_t>(self)) + ">";
  return newString(cls.modeler(), text);
}

// Operations of the metaclass: the objects are classes.
void destroyClass(Reference* object) { delete static_cast<VClass*>(object); }

bool staticMemberGet(Reference* self, VString* name, Value* out) {
  auto* cls = static_cast<VClass*>(self);
  std::size_t index;
  if (!cls->findStaticMember(name, index)) return false;
  *out = cls->staticMember(index).value;
  return true;
}

bool staticMemberSet(Reference* self, VString* name, const Value* value) {
  auto* cls = static_cast<VClass*>(self);
  std::size_t index;
  if (!cls->findStaticMember(name, index)) return false;
  cls->setStaticValue(index, *value);
  return true;
}

VString* classToString(Reference* self) {
  auto* cls = static_cast<VClass*>(self);
  return newString(cls->modeler(), "<type " + cls->name() + ">");
}

}  // namespace

std::size_t VClass::NameHash::operator()(const VString* s) const noexcept {
  return static_cast<std::size_t>(s->hash());
}

bool VClass::NameEqual::operator()(const VString* a, const VString* b) const noexcept {
  return a == b || (a->hash() == b->hash() && a->view() == b->view());
}

VClass::VClass(VModeler& modeler)
    : Reference(nullptr), module_(nullptr), modeler_(&modeler), name_("type") {
  initDefaultSlots();
}

VClass::VClass(VModeler& modeler, VModule* module, std::string_view name)
    : Reference(&modeler.metaclass()), module_(module), modeler_(&modeler), name_(name) {
  vclass()->retain();
  initDefaultSlots();
}

VClass::VClass(VModeler& modeler, VModule* module, VClass& superClass, std::string_view name)
    : VClass(modeler, module, name) {
  superClass.retain();
  super_ = &superClass;
  members_ = superClass.members_;
  for (Member& m : members_) {
    m.inherited = true;
    m.name->retain();
    if (m.function) m.function->retain();
  }
  memberIndex_ = superClass.memberIndex_;
  methodCount_ = superClass.methodCount_;
  propertyCount_ = superClass.propertyCount_;
  fieldCount_ = superClass.fieldCount_;
  constructorIndex_ = superClass.constructorIndex_;
}

VClass::~VClass() {
  clearMembers();
  name_.clear();
  if (super_) super_->release();
  if (vclass() != this) vclass()->release();
}

VClass* VClass::createMetaclass(VModeler& modeler) {
  auto* meta = new VClass(modeler);
  meta->vclass_ = meta;  // its own class, without a reference on itself
  meta->ops_.destroy = &destroyClass;
  meta->ops_.memberGet = &staticMemberGet;
  meta->ops_.memberGetDefault = &staticMemberGet;
  meta->ops_.memberSet = &staticMemberSet;
  meta->ops_.toString = &classToString;
  return meta;
}

void VClass::initDefaultSlots() {
  ClassOperations& o = ops_;
  o.destroy = nullptr;
  o.compare = &defaultCompare;
  o.pos = o.neg = &declineUnary;
  o.add = o.addRight = o.sub = o.subRight = o.mul = o.mulRight = &declineBinary;
  o.div = o.divRight = o.mod = o.modRight = &declineBinary;
  o.logicalNot = &declineUnary;
  o.logicalAnd = o.logicalAndRight = o.logicalOr = o.logicalOrRight = &declineBinary;
  o.lt = o.ltRight = o.le = o.leRight = &declineBinary;
  o.gt = o.gtRight = o.ge = o.geRight = &declineBinary;
  o.eq = o.eqRight = &identityEq;
  o.ne = o.neRight = &identityNe;
  o.iterator = &declineUnary;
  o.rangeIncl = o.rangeInclRight = o.rangeExcl = o.rangeExclRight = &declineBinary;
  o.linkValue = &declineUnary;
  o.assignValue = &assignItself;
  o.indexGet = o.indexGetDefault = &declineIndexGet;
  o.indexSet = &declineIndexSet;
  o.memberGet = o.memberGetDefault = &defaultMemberGet;
  o.superMemberGet = &defaultSuperMemberGet;
  o.memberSet = &defaultMemberSet;
  o.size = &declineSize;
  o.ternary = &declineTernary;
  o.modify = &declineModify;
  o.call = &declineCall;
  o.enter = o.exit = &declineResource;
  o.next = &declineNext;
  o.nextWithKey = &declineNextWithKey;
  o.toString = &defaultToString;
}

std::size_t VClass::appendMember(MemberKind kind, VString* name) {
  const std::size_t index = members_.size();
  members_.push_back(Member{kind, name, false});
  name->retain();
  memberIndex_.insert_or_assign(name, index);
  return index;
}

std::size_t VClass::addConstructor() {
  const std::size_t index = appendMember(MemberKind::Constructor, modeler_->intern("<constructor>"));
  constructorIndex_ = static_cast<std::int64_t>(index);
  return index;
}

std::size_t VClass::addMethod(VString* name) {
  ++methodCount_;
  return appendMember(MemberKind::Method, name);
}

std::size_t VClass::addProperty(VString* name, PropertyGetter getter, PropertySetter setter) {
  const std::size_t index = appendMember(MemberKind::Property, name);
  members_[index].getter = getter;
  members_[index].setter = setter;
  ++propertyCount_;
  return index;
}

std::size_t VClass::addField(VString* name) {
  const std::size_t index = appendMember(MemberKind::Field, name);
  members_[index].fieldIndex = static_cast<std::uint64_t>(fieldCount_++);
  return index;
}

std::size_t VClass::addStaticMember(VString* name) {
  const std::size_t index = statics_.size();
  statics_.push_back(StaticMember{name, Value::nil()});
  name->retain();
  staticIndex_.insert_or_assign(name, index);
  return index;
}

void VClass::setMemberFunction(std::size_t index, Reference* function) {
  if (function) function->retain();
  Reference* old = std::exchange(members_[index].function, function);
  if (old) old->release();
}

void VClass::setPropertyAccessors(std::size_t index, PropertyGetter getter,
                                  PropertySetter setter) noexcept {
  members_[index].getter = getter;
  members_[index].setter = setter;
}

void VClass::clearMembers() noexcept {
  std::vector<StaticMember> statics = std::move(statics_);
  std::vector<Member> members = std::move(members_);
  statics_.clear();
  staticIndex_.clear();
  members_.clear();
  memberIndex_.clear();
  methodCount_ = propertyCount_ = fieldCount_ = 0;
  constructorIndex_ = -1;
  for (StaticMember& s : statics) {
    releaseValue(s.value);
    s.name->release();
  }
  for (Member& m : members) {
    if (m.function) m.function->release();
    m.name->release();
  }
}

Reference* VClass::constructorFunction() const noexcept {
  if (constructorIndex_ < 0) return nullptr;
  return members_[static_cast<std::size_t>(constructorIndex_)].function;
}

bool VClass::findMember(const VString* name, std::size_t& index) const {
  const auto it = memberIndex_.find(name);
  if (it == memberIndex_.end()) return false;
  index = it->second;
  return true;
}

bool VClass::findStaticMember(const VString* name, std::size_t& index) const {
  const auto it = staticIndex_.find(name);
  if (it == staticIndex_.end()) return false;
  index = it->second;
  return true;
}

Reference* VClass::newInstance() {
  const std::size_t bytes =
      sizeof(PlainInstance) + static_cast<std::size_t>(fieldCount_) * sizeof(Value);
  void* memory = std::calloc(1, bytes);  // all-zero fields are nil
  if (!memory) throw std::bad_alloc();
  auto* object = new (memory) PlainInstance(this);
  retain();  // an instance is never its own class
  return object;
}

void VClass::destroyInstance(Reference* object) {
  VClass* cls = object->vclass();
  Value* fields = instanceFields(object);
  for (std::int64_t i = cls->fieldCount_; i-- > 0;) releaseValue(fields[i]);
  cls->release();
  static_cast<PlainInstance*>(object)->~PlainInstance();
  std::free(object);
}

Value* VClass::instanceFields(Reference* object) noexcept {
  return reinterpret_cast<Value*>(reinterpret_cast<char*>(object) + sizeof(PlainInstance));
}

bool VClass::lookup(const VString* name, Value* out, Reference* object) const {
  std::size_t index;
  if (!findMember(name, index)) return false;
  const Member& m = members_[index];
  switch (m.kind) {
    case MemberKind::Constructor:
    case MemberKind::Method:
      *out = m.function ? Value::fromReference(m.function) : Value::nil();
      return true;
    case MemberKind::Property:
      return m.getter != nullptr && m.getter(out, object);
    case MemberKind::Field:
      *out = instanceFields(object)[m.fieldIndex];
      return true;
  }
  return false;
}

bool VClass::defaultMemberGet(Reference* self, VString* name, Value* out) {
  return self->vclass()->lookup(name, out, self);
}

bool VClass::defaultSuperMemberGet(Reference* self, VString* name, Value* out) {
  const VClass* super = self->vclass()->super_;
  return super != nullptr && super->lookup(name, out, self);
}

bool VClass::defaultMemberSet(Reference* self, VString* name, const Value* value) {
  VClass& cls = *self->vclass();
  std::size_t index;
  if (!cls.findMember(name, index)) return false;
  const Member& m = cls.members_[index];
  switch (m.kind) {
    case MemberKind::Constructor:
    case MemberKind::Method:
      throw ModelerError(methodMemberMessage(name->view()));
    case MemberKind::Property:
      if (m.setter == nullptr) {
        throw ModelerError(readOnlyMemberMessage(name->view()));
      }
      return m.setter(self, value);
    case MemberKind::Field:
      storeValue(instanceFields(self)[m.fieldIndex], *value);
      return true;
  }
  return false;
}

}  // namespace vorlan
