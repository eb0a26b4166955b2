// Argument lists: what an external function receives, a sequence of typed
// values read by position through the argument functions of the C interface.
//
//   BArguments                 the read interface
//   BOperandsArguments         a view over operands of a calling expression,
//                              read from the value evaluator's stores
//   BDynamicArguments          an owned vector of tagged values, built by
//                              whoever calls the function
//   BEvaluationPointArguments  the arguments recorded with an evaluation
//                              point, and the test that a call's arguments
//                              are those
//
// Every operation taking an index requires 0 <= i < count(); the lists do not
// check it, nor that argument i has the type a getter reads: their callers
// (the C interface, the function data) check both first. Argument lists
// belong to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/BContainer.h"
#include "model/BInterval.h"
#include "model/ExprType.h"

namespace vorlan {

class BArray;
class BCollection;
class BSolutionPropagator;

class BArguments {
public:
  virtual ~BArguments() = default;

  virtual std::uint32_t count() const = 0;
  // The public type of argument i: Bool, Int, Double, Array, Collection,
  // Interval (Function or None only for operands that have no value type an
  // external function can read).
  virtual PublicType type(std::uint32_t i) const = 0;
  // For a Bool or Int argument.
  virtual std::int64_t getInt(std::uint32_t i) const = 0;
  // For a Double argument.
  virtual double getDouble(std::uint32_t i) const = 0;
  // For an Interval argument; a copy.
  virtual BInterval getInterval(std::uint32_t i) const = 0;
  // For a Collection argument; owned by the list (null: undefined).
  virtual const BCollection* getCollection(std::uint32_t i) const = 0;
  // For an Array argument; owned by the list (null: undefined).
  virtual const BArray* getArray(std::uint32_t i) const = 0;

  // Each bulk copy walks the arguments i = start .. min(count, start + n) - 1
  // and writes out[i - start] for every argument of its own type (Interval;
  // Double; Bool or Int), leaving the other positions of out untouched.
  virtual void copyIntervals(BInterval* out, std::uint32_t start, std::uint32_t n) const;
  virtual void copyDoubles(double* out, std::uint32_t start, std::uint32_t n) const;
  virtual void copyInts(std::int64_t* out, std::uint32_t start, std::uint32_t n) const;

protected:
  BArguments() = default;
  BArguments(const BArguments&) = default;
  BArguments& operator=(const BArguments&) = default;
};

// The operands first .. end - 1 of an expression as an argument list: the
// arguments of an external function called from the model, read from the
// evaluator's stores, so they must have been evaluated. Types are the
// evaluator's current ones: inside a lambda use, an operand that depends on
// the lambda's argument has the type of that use. Valid while the evaluator
// lives.
class BOperandsArguments final : public BArguments {
public:
  // Requires first <= end <= the expression's operand count.
  BOperandsArguments(BSolutionPropagator& evaluator, std::uint32_t expression, std::uint32_t first,
                     std::uint32_t end) noexcept
      : evaluator_(&evaluator), expression_(expression), first_(first), end_(end) {}

  std::uint32_t count() const override { return end_ - first_; }
  // The operand's value type as a public type: arrays and families give
  // Array, both collections Collection, an untyped operand None.
  PublicType type(std::uint32_t i) const override;
  std::int64_t getInt(std::uint32_t i) const override;
  double getDouble(std::uint32_t i) const override;
  // The interval with undefined bounds when the store holds none.
  BInterval getInterval(std::uint32_t i) const override;
  const BCollection* getCollection(std::uint32_t i) const override;
  const BArray* getArray(std::uint32_t i) const override;

private:
  std::uint32_t operand(std::uint32_t i) const;

  BSolutionPropagator* evaluator_;  // not owned
  std::uint32_t expression_;
  std::uint32_t first_;
  std::uint32_t end_;
};

// One argument of a dynamic list: a public type tag and an 8-byte payload
// (the integer, the double, or an owned array, collection or interval).
// Copying clones the owned object (an interval into a new pair), moving
// transfers it, destroying deletes it.
//
// Invariant: the payload member that is live is the one of type_: intValue
// for Bool and Int, doubleValue for Double, array for Array, collection for
// Collection, interval (never null) for Interval.
class BTaggedValue {
public:
  // Tagged Bool when v is 0 or 1, Int otherwise (negative values included).
  static BTaggedValue ofInt(std::int64_t v) noexcept;
  static BTaggedValue ofDouble(double x) noexcept;
  static BTaggedValue ofInterval(const BInterval& interval);
  // Takes ownership; null is an undefined collection.
  static BTaggedValue ofCollection(std::unique_ptr<BCollection> collection) noexcept;
  // Takes ownership; null is an undefined array.
  static BTaggedValue ofArray(std::unique_ptr<BArray> array) noexcept;

  BTaggedValue(const BTaggedValue& other);
  BTaggedValue(BTaggedValue&& other) noexcept;
  BTaggedValue& operator=(const BTaggedValue& other);
  BTaggedValue& operator=(BTaggedValue&& other) noexcept;
  ~BTaggedValue();

  PublicType type() const noexcept { return type_; }
  // Each reader gives the undefined value of its kind (the undefined
  // integer, NaN, the interval with undefined bounds, null) when the tag is
  // not one it reads, since the payload then holds something else.
  std::int64_t intValue() const noexcept;
  double doubleValue() const noexcept;
  BInterval intervalValue() const noexcept;
  const BCollection* collection() const noexcept;
  const BArray* array() const noexcept;

private:
  union Payload {
    std::int64_t intValue;
    double doubleValue;
    BArray* array;
    BCollection* collection;
    BInterval* interval;
  };

  BTaggedValue(PublicType type, Payload payload) noexcept : type_(type), payload_(payload) {}
  // Deletes the owned object, if any; leaves the value an integer 0.
  void release() noexcept;
  // The payload of a deep copy of this value.
  Payload clonePayload() const;

  PublicType type_;
  Payload payload_;
};

static_assert(sizeof(BTaggedValue) == 16);

// An argument list owning its values. Copying copies every value deeply.
class BDynamicArguments final : public BArguments {
public:
  BDynamicArguments() = default;

  std::uint32_t count() const override { return static_cast<std::uint32_t>(values_.size()); }
  PublicType type(std::uint32_t i) const override { return values_[i].type(); }
  std::int64_t getInt(std::uint32_t i) const override { return values_[i].intValue(); }
  double getDouble(std::uint32_t i) const override { return values_[i].doubleValue(); }
  BInterval getInterval(std::uint32_t i) const override { return values_[i].intervalValue(); }
  const BCollection* getCollection(std::uint32_t i) const override { return values_[i].collection(); }
  const BArray* getArray(std::uint32_t i) const override { return values_[i].array(); }

  // Tagged Bool when v is 0 or 1, Int otherwise.
  void addInt(std::int64_t v) { values_.push_back(BTaggedValue::ofInt(v)); }
  void addDouble(double x) { values_.push_back(BTaggedValue::ofDouble(x)); }
  void addInterval(const BInterval& interval) { values_.push_back(BTaggedValue::ofInterval(interval)); }
  // Takes ownership; null appends an undefined collection.
  void addCollection(std::unique_ptr<BCollection> collection);
  // Takes ownership; null appends an undefined array.
  void addArray(std::unique_ptr<BArray> array);
  void reserve(std::uint32_t n) { values_.reserve(n); }

  const std::vector<BTaggedValue>& values() const noexcept { return values_; }

private:
  std::vector<BTaggedValue> values_;
};

// The arguments of an external function's evaluation point: per argument a
// value type (Bool, Int or Double) and an 8-byte value, an integer or, for
// Double, the bits of a double.
//
// Invariant: argumentTypes_ and argumentValues_ have the same length.
class BEvaluationPointArguments {
public:
  // Appends Bool when v is 0 or 1, Int otherwise (negative values included).
  void addIntArgument(std::int64_t v);
  // Appends Double.
  void addDoubleArgument(double x);
  // Replace argument k (k < nbArguments()), its type included: Bool or Int
  // by the rule of addIntArgument, Double.
  void setIntArgument(std::uint32_t k, std::int64_t v);
  void setDoubleArgument(std::uint32_t k, double x);

  std::uint32_t nbArguments() const noexcept { return static_cast<std::uint32_t>(argumentTypes_.size()); }
  ExprType argumentType(std::uint32_t k) const { return argumentTypes_[k]; }
  // For a Bool or Int argument.
  std::int64_t intArgument(std::uint32_t k) const { return argumentValues_[k]; }
  // For a Double argument.
  double doubleArgument(std::uint32_t k) const;
  const std::vector<ExprType>& argumentTypes() const noexcept { return argumentTypes_; }

  // Whether a call's arguments are these: the same count and, position by
  // position, a Bool or Int argument against a Bool or Int call argument of
  // the same integer, or a Double argument against a Double call argument of
  // the same value and sign (0.0 and -0.0 differ, NaN matches nothing). Any
  // other pairing of types does not match.
  bool matches(const BArguments& arguments) const;

private:
  std::vector<ExprType> argumentTypes_;
  std::vector<std::int64_t> argumentValues_;
};

}  // namespace vorlan
