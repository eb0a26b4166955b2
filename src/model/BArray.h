// Array values: what an array-typed expression evaluates to, what an
// external function receives or returns and what the host reads through the
// array functions of the C interface.
//
// All arrays share the read interface `BArray`: element count, undefined
// test, typed views, clone and text. One template layer, `BTypedArray<T,
// Base>`, adds typed access (get, copy, print) for the five element classes:
//
//   BIntArray        int64 elements         (also every bool array)
//   BDoubleArray     double elements
//   BIntervalArray   BInterval elements
//   BCollectionArray const BCollection* elements, owned by the array
//   BArrayArray      const BArray* elements, owned by the array
//
// so a multi-dimensional value is a tree of array objects. The
// implementations differ only in where the elements live: views over a
// model's constants and step arrays (BConstantArray.h), growable and lazily
// filled vectors (BDynamicArray.h), getters over some other store
// (BGetterArray.h).
//
// Every operation taking an index requires 0 <= i < count(); the arrays do
// not check it, their callers (the C interface, the evaluator) do. Arrays are
// not thread-safe: an array belongs to the thread that made or received it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "model/BCollection.h"
#include "model/BContainer.h"
#include "model/BInterval.h"

namespace vorlan {

class BIntArray;
class BDoubleArray;
class BIntervalArray;
class BCollectionArray;
class BArrayArray;
template <typename T>
class BStepArray;

class BArray : public BContainer {
public:
  // True only for a dynamic array that is not read-only: the one kind the
  // host may change.
  virtual bool isModifiable() const { return false; }
  // Whether element i has no valid value (the undefined integer, NaN, an
  // interval with an undefined bound, an absent sub-value).
  virtual bool isUndefined(std::uint32_t i) const = 0;

  // Typed views: the array itself when its elements are of that class,
  // null otherwise.
  virtual const BIntArray* asIntArray() const { return nullptr; }
  virtual BIntArray* asIntArray() { return nullptr; }
  virtual const BDoubleArray* asDoubleArray() const { return nullptr; }
  virtual BDoubleArray* asDoubleArray() { return nullptr; }
  virtual const BIntervalArray* asIntervalArray() const { return nullptr; }
  virtual BIntervalArray* asIntervalArray() { return nullptr; }
  virtual const BCollectionArray* asCollectionArray() const { return nullptr; }
  virtual BCollectionArray* asCollectionArray() { return nullptr; }
  virtual const BArrayArray* asArrayArray() const { return nullptr; }
  virtual BArrayArray* asArrayArray() { return nullptr; }
  // The array itself for a step array of that value type, null otherwise;
  // gives readers the step function's breakpoints.
  virtual const BStepArray<std::int64_t>* asIntStepArray() const { return nullptr; }
  virtual const BStepArray<double>* asDoubleStepArray() const { return nullptr; }

  // A new array owned by the caller. Views clone into views of the same
  // data; owning arrays into deep copies.
  virtual std::unique_ptr<BArray> clone() const = 0;
  virtual bool isStepArray() const { return false; }
};

// Arrays of numbers, readable as either number type.
class BNumberArray : public BArray {
public:
  // Element i as an integer; a double element converts as toInt64Saturated
  // (NaN to the undefined integer, out of range to the infinities, else
  // truncation toward zero).
  virtual std::int64_t getInt(std::uint32_t i) const = 0;
  // Element i as a double; an integer element converts as the plain number
  // it is (the undefined integer gives -2^63, not NaN).
  virtual double getDouble(std::uint32_t i) const = 0;
};

// Typed access over elements of type T. For collection and array elements T
// is a const pointer: the sub-value, or null when the element is undefined;
// the sub-values stay owned by the array.
template <typename T, typename Base>
class BTypedArray : public Base {
public:
  using Value = T;

  virtual T get(std::uint32_t i) const = 0;
  // Writes elements start .. min(count, start + n) - 1 to out[0], out[1],
  // ...; touches nothing else of out. Requires start <= count (a larger
  // start writes nothing).
  virtual void copy(T* out, std::uint32_t start, std::uint32_t n) const;
  // Writes element i in its text form: integers in decimal, doubles in the
  // stream's general format ("nan", "inf", "-inf" for the special values),
  // intervals as BInterval::toString, sub-values as their toString or
  // "(undefined collection)" / "(undefined array)" when absent.
  virtual void printElement(std::ostream& out, std::uint32_t i) const;

  bool isUndefined(std::uint32_t i) const override;
  std::string toString() const override;
};

extern template class BTypedArray<std::int64_t, BNumberArray>;
extern template class BTypedArray<double, BNumberArray>;
extern template class BTypedArray<BInterval, BArray>;
extern template class BTypedArray<const BCollection*, BArray>;
extern template class BTypedArray<const BArray*, BArray>;

class BIntArray : public BTypedArray<std::int64_t, BNumberArray> {
public:
  PublicType elementType() const override { return PublicType::Int; }
  const BIntArray* asIntArray() const override { return this; }
  BIntArray* asIntArray() override { return this; }
  std::int64_t getInt(std::uint32_t i) const override { return get(i); }
  double getDouble(std::uint32_t i) const override { return static_cast<double>(get(i)); }
};

class BDoubleArray : public BTypedArray<double, BNumberArray> {
public:
  PublicType elementType() const override { return PublicType::Double; }
  const BDoubleArray* asDoubleArray() const override { return this; }
  BDoubleArray* asDoubleArray() override { return this; }
  std::int64_t getInt(std::uint32_t i) const override;
  double getDouble(std::uint32_t i) const override { return get(i); }
};

class BIntervalArray : public BTypedArray<BInterval, BArray> {
public:
  PublicType elementType() const override { return PublicType::Interval; }
  const BIntervalArray* asIntervalArray() const override { return this; }
  BIntervalArray* asIntervalArray() override { return this; }
};

class BCollectionArray : public BTypedArray<const BCollection*, BArray> {
public:
  PublicType elementType() const override { return PublicType::Collection; }
  const BCollectionArray* asCollectionArray() const override { return this; }
  BCollectionArray* asCollectionArray() override { return this; }
};

class BArrayArray : public BTypedArray<const BArray*, BArray> {
public:
  PublicType elementType() const override { return PublicType::Array; }
  const BArrayArray* asArrayArray() const override { return this; }
  BArrayArray* asArrayArray() override { return this; }
};

namespace array_detail {
template <typename T>
struct ArrayClass;
template <>
struct ArrayClass<std::int64_t> {
  using type = BIntArray;
};
template <>
struct ArrayClass<double> {
  using type = BDoubleArray;
};
template <>
struct ArrayClass<BInterval> {
  using type = BIntervalArray;
};
template <>
struct ArrayClass<const BCollection*> {
  using type = BCollectionArray;
};
template <>
struct ArrayClass<const BArray*> {
  using type = BArrayArray;
};
}  // namespace array_detail

// The element class of arrays whose elements are of type T; the base of
// every implementation template over T.
template <typename T>
using ArrayClassOf = typename array_detail::ArrayClass<T>::type;

// Element i of an int or double array read as an integer (a double
// truncated as readInteger does), or as a double (the undefined integer as
// NaN); the undefined integer or NaN for arrays of other elements. Requires
// i < count().
std::int64_t arrayElementAsInt(const BArray& array, std::uint32_t i);
double arrayElementAsDouble(const BArray& array, std::uint32_t i);

}  // namespace vorlan
