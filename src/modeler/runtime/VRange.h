// Range values: a run of consecutive integers, start included, end excluded.
//
// A range whose end is below its start is undefined (it holds nothing and
// prints "undefined range"); one whose end equals its start is empty but
// defined. Ranges compare equal when both are undefined, whatever their
// bounds, or when both bounds are equal. Iterating a range yields its
// integers, with their 0-based positions as keys. Ranges are ordered (map
// keys, sorting): defined ranges by start, then end; undefined ranges after
// them all.
#pragma once

#include <cstdint>
#include <string>

#include "modeler/runtime/Value.h"

namespace vorlan {

class VClass;

class VRange : public Reference {
 public:
  // A new range of class `rangeClass` (counted), reference count 0.
  static VRange* create(VClass* rangeClass, std::int64_t start, std::int64_t end);
  // The destroy operation of range classes.
  static void destroyObject(Reference* object);

  std::int64_t start() const { return start_; }
  std::int64_t end() const { return end_; }
  bool isUndefined() const { return end_ < start_; }
  bool isDegenerate() const { return end_ == start_; }
  // start <= x < end (never for an undefined range).
  bool contains(std::int64_t x) const { return start_ <= x && x < end_; }
  // end - start, 0 for an undefined range.
  std::uint64_t size() const;

  // Order code against another range: 0 equal, 1 this after, -1 this before;
  // an undefined range comes after every defined one and equals every other
  // undefined one.
  int compareTo(const VRange& other) const;

  // "undefined range", or the decimal start, "..." and the decimal end.
  std::string text() const;

 private:
  VRange(VClass* rangeClass, std::int64_t start, std::int64_t end);
  ~VRange();

  std::int64_t start_;
  std::int64_t end_;
};

class VRangeIterator : public Reference {
 public:
  // A new iterator of class `iteratorClass` over [start, end), count 0.
  static VRangeIterator* create(VClass* iteratorClass, const VRange& range);
  static void destroyObject(Reference* object);

  // The next integer; false once current reaches the end.
  bool next(Value& value);
  // The same with the key current - start.
  bool nextWithKey(Value& key, Value& value);

 private:
  VRangeIterator(VClass* iteratorClass, const VRange& range);
  ~VRangeIterator();

  std::int64_t start_;
  std::int64_t current_;
  std::int64_t end_;
};

// Class operations of "Range" (equality is decided for any other value: a
// value that is not a range of the same class is unequal) and of
// "RangeIterator". The iterator and text operations find the RangeIterator
// and String classes through the receiver's modeler.
// rangeCompare orders objects of different classes by the address of their
// class (as every class does) and two ranges by compareTo; rangeSize gives
// the count.
int rangeCompare(Reference* a, Reference* b);
bool rangeSize(Reference* self, std::int64_t* out);
bool rangeEq(Reference* self, const Value* other, Value* out);
bool rangeNe(Reference* self, const Value* other, Value* out);
bool rangeIterate(Reference* self, Value* out);
VString* rangeToString(Reference* self);
bool rangeIteratorNext(Reference* iterator, Value* value);
bool rangeIteratorNextWithKey(Reference* iterator, Value* key, Value* value);

// Installs destroy, compare, eq, eqRight, ne, neRight, iterator, size and
// toString on a Range class, and
// destroy, next and nextWithKey on a RangeIterator class.
void installRangeOperations(VClass& rangeClass);
void installRangeIteratorOperations(VClass& iteratorClass);

}  // namespace vorlan
