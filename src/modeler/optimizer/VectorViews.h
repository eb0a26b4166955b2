// Vector views: list-like members of the optimizer's objects (a model's
// decisions, an expression's operands, ...) shown to programs as objects
// of class vorlan.VnVector, which count, index, compare and iterate through
// the owner's own accessors. One new view per member read; two views are
// equal when they read the same owner through the same accessors.
//
// A view keeps the virtual-table pointer first and the Reference header
// right after it (NativeBinding.h); the class operations reach the view by
// a static_cast from the header.
#pragma once

#include <cstdint>

#include "modeler/runtime/Value.h"

namespace vorlan {

class VClass;

class VVector : public Reference {
public:
  explicit VVector(VClass& cls) noexcept;
  virtual ~VVector();

  // The owner's current element count.
  virtual std::int32_t count() = 0;
  // Element `index`: a value carrying no reference of its own (an object
  // made for it has count 0). The owner refuses an index out of range.
  virtual Value get(std::int32_t index) = 0;
  // Stores `value` at `index`; nothing for a read-only view.
  virtual void set(std::int32_t index, const Value& value) = 0;
  virtual bool isReadOnly() const noexcept = 0;
  // Same owner and same accessors.
  virtual bool equals(const VVector& other) const noexcept = 0;

  // Class operations of vorlan.VnVector.
  static void destroy(Reference* object);
  static bool size(Reference* self, std::int64_t* out);
  static bool iterate(Reference* self, Value* out);
  static bool indexGet(Reference* self, const Value* index, Value* out);
  static bool indexSet(Reference* self, const Value* index, const Value* value);
  static bool equalOperator(Reference* self, const Value* other, Value* out);
  static bool notEqualOperator(Reference* self, const Value* other, Value* out);
};

// A read-only view over `Owner` (a Reference-derived object, counted).
template <class Owner>
class VReadOnlyVector : public VVector {
public:
  using CountFn = std::int32_t (Owner::*)();
  using GetFn = Value (Owner::*)(std::int32_t);

  // Count 0.
  static VReadOnlyVector* create(VClass& vectorClass, Owner& owner, CountFn countFn, GetFn getFn) {
    return new VReadOnlyVector(vectorClass, owner, countFn, getFn);
  }

  std::int32_t count() override { return (owner_->*countFn_)(); }
  Value get(std::int32_t index) override { return (owner_->*getFn_)(index); }
  void set(std::int32_t, const Value&) override {}
  bool isReadOnly() const noexcept override { return true; }
  bool equals(const VVector& other) const noexcept override {
    const auto* o = dynamic_cast<const VReadOnlyVector*>(&other);
    return o != nullptr && o->isReadOnly() && o->owner_ == owner_ && o->countFn_ == countFn_ &&
           o->getFn_ == getFn_;
  }

protected:
  VReadOnlyVector(VClass& vectorClass, Owner& owner, CountFn countFn, GetFn getFn) noexcept
      : VVector(vectorClass), owner_(&owner), countFn_(countFn), getFn_(getFn) {
    owner_->retain();
  }
  ~VReadOnlyVector() override { owner_->release(); }

  Owner* owner_;  // counted
  CountFn countFn_;
  GetFn getFn_;
};

// A view whose elements the owner's setter can change.
template <class Owner>
class VReadWriteVector final : public VReadOnlyVector<Owner> {
public:
  using Base = VReadOnlyVector<Owner>;
  using SetFn = void (Owner::*)(std::int32_t, const Value&);

  static VReadWriteVector* create(VClass& vectorClass, Owner& owner, typename Base::CountFn countFn,
                                  typename Base::GetFn getFn, SetFn setFn) {
    return new VReadWriteVector(vectorClass, owner, countFn, getFn, setFn);
  }

  void set(std::int32_t index, const Value& value) override { (this->owner_->*setFn_)(index, value); }
  bool isReadOnly() const noexcept override { return false; }
  bool equals(const VVector& other) const noexcept override {
    const auto* o = dynamic_cast<const VReadWriteVector*>(&other);
    return o != nullptr && o->owner_ == this->owner_ && o->countFn_ == this->countFn_ &&
           o->getFn_ == this->getFn_ && o->setFn_ == setFn_;
  }

private:
  VReadWriteVector(VClass& vectorClass, Owner& owner, typename Base::CountFn countFn,
                   typename Base::GetFn getFn, SetFn setFn) noexcept
      : Base(vectorClass, owner, countFn, getFn), setFn_(setFn) {}

  SetFn setFn_;
};

// The iterator of a for loop over a view: vorlan.VnVectorIterator.
class VVectorIterator final : public Reference {
public:
  // Count 0; counts its class and the view.
  static VVectorIterator* create(VClass& iteratorClass, VVector& view);
  static void destroy(Reference* object);
  static bool nextValue(Reference* self, Value* value);
  static bool nextKeyValue(Reference* self, Value* key, Value* value);

private:
  VVectorIterator(VClass& cls, VVector& view) noexcept;
  ~VVectorIterator();

  VVector* view_;  // counted
  std::int32_t position_ = 0;
};

}  // namespace vorlan
