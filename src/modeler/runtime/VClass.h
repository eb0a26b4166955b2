// Classes of the modeler's heap objects.
//
// A class is itself a heap object whose class is the metaclass "type" (its
// own class, holding no reference on itself). Its table of 54 operations
// tells the machine how objects of the class answer to operators, indexing,
// member access, calls, iteration, the link operator, the model statements
// and conversion to text. Every entry is a plain function pointer that is
// never null except `destroy` (installed by whoever creates the class): the
// defaults decline (return false) unless said otherwise, and a declined
// request makes the caller try the other operand or raise a type error.
//
// Forward binary entries (add ...) are called on the left operand's class
// with the left object, a pointer to the right value and an out value; the
// right entries (addRight ...) on the right operand's class with the right
// object, a pointer to the left value and an out value. Out values carry no
// reference of their own.
//
// Members (constructor, methods, properties, fields) live in a vector in
// declaration order, inherited ones first, and a hash map from the interned
// name (matched by its cached hash, then its bytes) to the member index.
#pragma once

#include "modeler/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlan {

class VModule;

using DestroyOp = void (*)(Reference* object);
// -1, 0 or 1.
using CompareOp = int (*)(Reference* a, Reference* b);
using UnaryOp = bool (*)(Reference* self, Value* out);
using BinaryOp = bool (*)(Reference* self, const Value* other, Value* out);
using IndexGetOp = bool (*)(Reference* self, const Value* index, Value* out);
using IndexSetOp = bool (*)(Reference* self, const Value* index, const Value* value);
using MemberGetOp = bool (*)(Reference* self, VString* name, Value* out);
using MemberSetOp = bool (*)(Reference* self, VString* name, const Value* value);
// Element count as a raw integer (not invoked by the machine itself).
using SizeOp = bool (*)(Reference* self, std::int64_t* out);
using TernaryOp = bool (*)(Reference* condition, const Value* ifTrue, const Value* ifFalse,
                           Value* out);
// Statement codes of "minimize", "maximize", "constraint".
using ModifyOp = bool (*)(Reference* self, std::int32_t statement);
using CallOp = bool (*)(Reference* callee, Value* arguments, std::int64_t count, Value* out);
using ResourceOp = bool (*)(Reference* self);
using NextOp = bool (*)(Reference* iterator, Value* value);
using NextWithKeyOp = bool (*)(Reference* iterator, Value* key, Value* value);
// A new String (count 0).
using ToStringOp = VString* (*)(Reference* self);

// The 54 operations, in table order.
struct ClassOperations {
  DestroyOp destroy;             // 1  count reached zero; no default
  CompareOp compare;             // 2  default: class address, then object address
  UnaryOp pos;                   // 3  unary "+"
  UnaryOp neg;                   // 4  unary "-"
  BinaryOp add, addRight;        // 5, 6
  BinaryOp sub, subRight;        // 7, 8
  BinaryOp mul, mulRight;        // 9, 10
  BinaryOp div, divRight;        // 11, 12
  BinaryOp mod, modRight;        // 13, 14
  UnaryOp logicalNot;            // 15 "!"
  BinaryOp logicalAnd, logicalAndRight;  // 16, 17
  BinaryOp logicalOr, logicalOrRight;    // 18, 19
  BinaryOp lt, ltRight;          // 20, 21
  BinaryOp le, leRight;          // 22, 23
  BinaryOp gt, gtRight;          // 24, 25
  BinaryOp ge, geRight;          // 26, 27
  BinaryOp eq, eqRight;          // 28, 29 default: identity, always handled
  BinaryOp ne, neRight;          // 30, 31 default: non-identity, always handled
  UnaryOp iterator;              // 32 start of a for loop: out is the new iterator
  BinaryOp rangeIncl, rangeInclRight;  // 33, 34 ".."
  BinaryOp rangeExcl, rangeExclRight;  // 35, 36 "..."
  UnaryOp linkValue;             // 37 right side of "<-"
  UnaryOp assignValue;           // 38 right side of "="; default: the object itself
  IndexGetOp indexGet;           // 39
  IndexGetOp indexGetDefault;    // 40
  IndexSetOp indexSet;           // 41
  MemberGetOp memberGet;         // 42 default: class member lookup
  MemberGetOp superMemberGet;    // 43 default: lookup in the super class
  MemberGetOp memberGetDefault;  // 44 default: as memberGet
  MemberSetOp memberSet;         // 45 default: field store or property setter
  SizeOp size;                   // 46 kept in place; the machine never calls it
  TernaryOp ternary;             // 47 "?:" with a non-boolean condition
  ModifyOp modify;               // 48
  CallOp call;                   // 49 calling a value that is not a function
  ResourceOp enter;              // 50 start of try-with-resources
  ResourceOp exit;               // 51 end of try-with-resources
  NextOp next;                   // 52 false when exhausted
  NextWithKeyOp nextWithKey;     // 53 false when exhausted
  ToStringOp toString;           // 54 default: "<Name instance at 12345>"
};
static_assert(sizeof(ClassOperations) == 54 * sizeof(void*));

enum class MemberKind : std::uint32_t { Constructor = 0, Method = 1, Property = 2, Field = 3 };

// Property accessors: the getter fills `out` for `object`; the setter stores
// `value`. Both return true when they handled the request.
using PropertyGetter = bool (*)(Value* out, Reference* object);
using PropertySetter = bool (*)(Reference* object, const Value* value);

// One member record. `name` and `function` are counted references.
struct Member {
  MemberKind kind;
  VString* name;
  bool inherited;                      // copied from the super class
  Reference* function = nullptr;       // Constructor, Method: the code to call, or none yet
  PropertyGetter getter = nullptr;     // Property
  PropertySetter setter = nullptr;     // Property; none means read-only
  std::uint64_t fieldIndex = 0;        // Field: index of the slot in the instance
};

struct StaticMember {
  VString* name;  // counted
  Value value;    // counted
};

class alignas(8) VClass : public Reference {
public:
  // A class of `module` (may be null) named `name`: the metaclass as its
  // class (counted), no super class, final flag clear, empty member tables,
  // the default operations. Count 0; the creator installs `destroy`
  // (destroyInstance for classes whose objects are plain instances).
  VClass(VModeler& modeler, VModule* module, std::string_view name);
  // A subclass: the super class is counted and kept, its members copied
  // (marked inherited) with its counts and constructor index; static
  // members start empty; the operations are the defaults.
  VClass(VModeler& modeler, VModule* module, VClass& superClass, std::string_view name);
  ~VClass();

  // The metaclass "type": its own class (holding no reference on itself),
  // destroys classes, looks up and stores static members, prints
  // "<type Name>".
  static VClass* createMetaclass(VModeler& modeler);

  // Resets every operation to its default (destroy to none).
  void initDefaultSlots();

  ClassOperations& ops() noexcept { return ops_; }
  const ClassOperations& ops() const noexcept { return ops_; }

  VModeler& modeler() const noexcept { return *modeler_; }
  VModule* module() const noexcept { return module_; }
  VClass* superClass() const noexcept { return super_; }
  const std::string& name() const noexcept { return name_; }
  bool isFinal() const noexcept { return final_; }
  void setFinal(bool f) noexcept { final_ = f; }

  // Member declaration; each returns the new member index. A name already in
  // the table is re-pointed to the new record (the old record stays).
  std::size_t addConstructor();
  std::size_t addMethod(VString* name);
  std::size_t addProperty(VString* name, PropertyGetter getter = nullptr,
                          PropertySetter setter = nullptr);
  std::size_t addField(VString* name);  // index = fields so far
  std::size_t addStaticMember(VString* name);

  // Stores a counted function reference, releasing the previous one.
  void setMemberFunction(std::size_t index, Reference* function);
  // Stores the accessors of a property member (a null setter makes it
  // read-only).
  void setPropertyAccessors(std::size_t index, PropertyGetter getter,
                            PropertySetter setter) noexcept;
  // Empties the member and static-member tables (counts back to zero, no
  // constructor), releasing their names, functions and values. The tables
  // are detached first, so a release that reaches this class finds them
  // empty. Plain instances of the class must be gone (their field count
  // is reset).
  void clearMembers() noexcept;
  // Overriding an inherited method makes it the class's own.
  void setMemberInherited(std::size_t index, bool inherited) { members_[index].inherited = inherited; }
  Reference* constructorFunction() const noexcept;

  bool findMember(const VString* name, std::size_t& index) const;
  bool findStaticMember(const VString* name, std::size_t& index) const;

  const Member& member(std::size_t index) const { return members_[index]; }
  std::size_t memberCount() const noexcept { return members_.size(); }
  VString* memberName(std::size_t index) const { return members_[index].name; }
  Reference* memberFunction(std::size_t index) const { return members_[index].function; }
  std::int64_t methodCount() const noexcept { return methodCount_; }
  std::int64_t propertyCount() const noexcept { return propertyCount_; }
  std::int64_t fieldCount() const noexcept { return fieldCount_; }
  std::int64_t constructorIndex() const noexcept { return constructorIndex_; }

  const StaticMember& staticMember(std::size_t index) const { return statics_[index]; }
  std::size_t staticMemberCount() const noexcept { return statics_.size(); }
  void setStaticValue(std::size_t index, const Value& v) { storeValue(statics_[index].value, v); }

  // A plain instance: the header then fieldCount() nil fields. Count 0; the
  // instance counts its class (unless it is the class itself).
  Reference* newInstance();
  // The destroy operation of plain-instance classes: releases the fields from
  // the last to the first, then the class, then frees the memory.
  static void destroyInstance(Reference* object);
  // The fields of a plain instance.
  static Value* instanceFields(Reference* object) noexcept;

  // The default member lookup and store (operations 42 to 45), reusable by
  // classes that extend them.
  static bool defaultMemberGet(Reference* self, VString* name, Value* out);
  static bool defaultSuperMemberGet(Reference* self, VString* name, Value* out);
  static bool defaultMemberSet(Reference* self, VString* name, const Value* value);

private:
  struct NameHash {
    std::size_t operator()(const VString* s) const noexcept;
  };
  struct NameEqual {
    bool operator()(const VString* a, const VString* b) const noexcept;
  };
  using NameMap = std::unordered_map<const VString*, std::size_t, NameHash, NameEqual>;

  explicit VClass(VModeler& modeler);  // the metaclass
  std::size_t appendMember(MemberKind kind, VString* name);
  bool lookup(const VString* name, Value* out, Reference* object) const;

  ClassOperations ops_;
  VModule* module_;
  VModeler* modeler_;
  VClass* super_ = nullptr;  // counted
  bool final_ = false;
  std::string name_;
  NameMap memberIndex_;
  std::vector<Member> members_;
  std::int64_t methodCount_ = 0;
  std::int64_t propertyCount_ = 0;
  std::int64_t fieldCount_ = 0;
  std::int64_t constructorIndex_ = -1;
  NameMap staticIndex_;
  std::vector<StaticMember> statics_;
};

}  // namespace vorlan
