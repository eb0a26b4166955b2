// The modeler's tagged value and the header of every heap object.
//
// A Value is two 64-bit words, payload first, tag second. The tag says what
// the payload holds:
//
//   tag 0            nil              payload 0
//   tag 1            int              signed 64-bit integer
//   tag 5            bool             0 (false) or 1 (true)
//   tag 2            double           the IEEE 754 bits
//   class | 3        reference        pointer to the object (a Reference)
//
// Classes are 8-aligned heap objects, so a reference tag is always above 7
// and never collides with the scalar tags. Arithmetic, comparison and the
// integer tests treat a bool as the integer 0 or 1 ((tag & 3) == 1 holds for
// both); only the type name and the text form tell them apart.
//
// Ownership is counted by hand. A new object starts with count 0; whoever
// stores a reference into a slot that keeps it (stack, local, global, field,
// container) takes a reference, and whoever overwrites or drops it releases
// it. At count zero the class's destroy operation frees the object. A Value
// returned through an out-parameter carries no reference of its own: the
// receiver counts it when it stores it. Counts are plain integers: values are
// not thread-safe.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vorlan {

class VClass;
class VModeler;
class VString;

// Header of every heap object: its class, then a 32-bit reference count.
// A native object with a virtual table (a module) keeps the header right
// after its virtual-table pointer; its class's destroy operation reaches the
// object by a static_cast from the header.
class Reference {
public:
  explicit Reference(VClass* vclass) noexcept : vclass_(vclass) {}
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  VClass* vclass() const noexcept { return vclass_; }
  std::uint32_t refCount() const noexcept { return refCount_; }

  void retain() noexcept { ++refCount_; }
  // Drops one reference; at zero the class's destroy operation frees the
  // object (the object must not be used afterwards).
  void release();
  // Drops one reference without freeing the object at zero: hands an object
  // whose last reference was a result back in the state of a new object,
  // which the receiver takes over.
  void disown() noexcept {
    assert(refCount_ > 0);
    --refCount_;
  }

protected:
  ~Reference() = default;

private:
  friend class VClass;  // the metaclass is installed after construction

  VClass* vclass_;              // never null once the object is built
  std::uint32_t refCount_ = 0;  // references held by slots that keep the object
};

struct Value {
  static constexpr std::uint64_t kTagNil = 0;
  static constexpr std::uint64_t kTagInt = 1;
  static constexpr std::uint64_t kTagDouble = 2;
  static constexpr std::uint64_t kTagBool = 5;
  static constexpr std::uint64_t kReferenceBits = 3;

  std::uint64_t payload = 0;
  std::uint64_t tag = kTagNil;

  static Value nil() noexcept { return {}; }
  static Value fromInt(std::int64_t v) noexcept {
    return {static_cast<std::uint64_t>(v), kTagInt};
  }
  static Value fromBool(bool b) noexcept { return {b ? 1u : 0u, kTagBool}; }
  static Value fromDouble(double d) noexcept {
    return {std::bit_cast<std::uint64_t>(d), kTagDouble};
  }
  // A reference to `object`, tagged with its class. Takes no reference.
  static Value fromReference(Reference* object) noexcept;

  bool isNil() const noexcept { return tag == kTagNil; }
  // Exactly an int (not a bool).
  bool isInt() const noexcept { return tag == kTagInt; }
  bool isBool() const noexcept { return (tag & 4) != 0; }  // reference tags have bit 2 clear
  // int or bool: what arithmetic and the integer tests accept.
  bool isIntegerKind() const noexcept { return (tag & 3) == 1; }
  bool isDouble() const noexcept { return tag == kTagDouble; }
  bool isReference() const noexcept { return tag > 7; }
  // The test of every branch and logical instruction: a bool or the
  // integers 0 and 1.
  bool isBooleanLike() const noexcept { return (tag & 1) != 0 && payload <= 1; }

  std::int64_t asInt() const noexcept { return static_cast<std::int64_t>(payload); }
  bool asBool() const noexcept { return payload != 0; }
  double asDouble() const noexcept { return std::bit_cast<double>(payload); }
  Reference* asReference() const noexcept {
    assert(isReference());
    return reinterpret_cast<Reference*>(static_cast<std::uintptr_t>(payload));
  }
  // The class of a reference value (the tag with its two low bits cleared).
  VClass* referenceClass() const noexcept {
    assert(isReference());
    return reinterpret_cast<VClass*>(static_cast<std::uintptr_t>(tag & ~kReferenceBits));
  }
  // True when the value references an object whose class is exactly `cls`.
  bool isInstanceOf(const VClass* cls) const noexcept {
    return isReference() && referenceClass() == cls;
  }

  // "nil", "bool", "int", "double", or the referenced object's class name.
  // The view lives as long as the class.
  std::string_view typeName() const noexcept;

  // Returns when the value references an object of exactly class `cls`;
  // otherwise throws ModelerError "Cannot cast '<type>' to '<class>'.".
  void checkClass(const VClass& cls) const;

  // Same two words: identity for references, bitwise for scalars.
  friend bool operator==(const Value&, const Value&) = default;
};

static_assert(sizeof(Value) == 16);

// Counting on values: no-ops for scalars.
inline void retainValue(const Value& v) noexcept {
  if (v.isReference()) v.asReference()->retain();
}
inline void releaseValue(const Value& v) {
  if (v.isReference()) v.asReference()->release();
}
// Stores `v` into a slot that keeps it: counts the new value, then releases
// the old one (so storing a value over itself is safe).
inline void storeValue(Value& slot, const Value& v) {
  retainValue(v);
  Value old = slot;
  slot = v;
  releaseValue(old);
}
// Drops the slot's value and leaves nil behind.
inline void clearValue(Value& slot) {
  Value old = slot;
  slot = Value::nil();
  releaseValue(old);
}

// A counted pointer held by native code. Taking a pointer takes a reference;
// the destructor and reset() drop it. T is Reference or a class derived from
// it (VClass, VString, VMap ...).
template <class T>
class RefPtr {
public:
  RefPtr() noexcept = default;
  explicit RefPtr(T* p) noexcept : p_(p) {
    if (p_) p_->retain();
  }
  RefPtr(const RefPtr& o) noexcept : RefPtr(o.p_) {}
  RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  RefPtr& operator=(RefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~RefPtr() { reset(); }

  // Drops the held reference and nulls the pointer.
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->release();
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

private:
  T* p_ = nullptr;
};

// A Value owned by native code: counted while held, released at the end of
// its scope (natives that call back into modeler code keep their arguments
// alive this way).
class HeldValue {
public:
  HeldValue() noexcept = default;
  explicit HeldValue(const Value& v) noexcept : v_(v) { retainValue(v_); }
  HeldValue(const HeldValue& o) noexcept : HeldValue(o.v_) {}
  HeldValue& operator=(const HeldValue& o) {
    storeValue(v_, o.v_);
    return *this;
  }
  ~HeldValue() { releaseValue(v_); }

  const Value& get() const noexcept { return v_; }
  void set(const Value& v) { storeValue(v_, v); }

private:
  Value v_;
};

// The text form of a value as a String: nil "nil", true "true", false
// "false" (these three are the modeler's interned strings); any other
// integer-kind value its signed decimal form; a double "nan" or "-nan" (by
// sign bit), "inf", "-inf", or its "%.15g" form; a reference whatever its
// class's toString operation returns. The result carries no reference of its
// own (a new String has count 0): hold it in a RefPtr.
VString* valueToString(const Value& v, VModeler& modeler);

// The text form of a double: "nan" or "-nan" (by sign bit), "inf", "-inf",
// or its "%.15g" form, written into `buffer` when it needs one.
std::string_view doubleText(double d, char (&buffer)[32]);

// Appends the bytes of the same text form to `out` (no String is built
// for scalars). References go through their class's toString operation.
void appendValueText(std::string& out, const Value& v);

// The text of a scalar as std::string (used in messages and tests).
std::string valueText(const Value& v);

}  // namespace vorlan
