// The modeler's one container: list, array, dictionary and set at once.
//
// A map keeps its entries in one of eleven storage kinds and moves to a more
// general kind only when a key or a value demands it, so that dense integer
// keys of one value type cost one word (or one bit) per entry, dense keys of
// mixed values one Value per key, and only the general case pays for an
// ordered tree:
//
//   Empty                      no storage
//   Uniform{Bool,Int,Double,Ref}ZeroBased   n elements at keys 0 .. n-1
//   Uniform{Bool,Int,Double,Ref}OneBased    n elements at keys 1 .. n
//   ValueVector                Value slots at keys 0 .. s-1, nil = hole
//   TreeMap                    any non-nil keys ordered by compareValues
//
// Invariants: a uniform kind holds only values of its element type (bools,
// ints that are not bools, doubles, object references) and has no holes; a
// value vector's count is its number of non-nil slots and its last slot is
// never a hole; a tree never holds two keys that compareValues finds equal;
// every object held as an element, slot, key or value carries one reference
// of the map; a map never goes back to a uniform kind, nor from the tree to a
// vector kind, except through Empty when its last entry goes.
//
// The public operations check the read-only flag and nil keys, count
// modifications (iterators made before a change fail at their next step) and
// then run the kind steps. Destroying a map releases nested maps through a
// work list, so a map nested a hundred thousand deep does not exhaust the
// native stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "modeler/runtime/Value.h"
#include "modeler/runtime/ValueOrder.h"

namespace vorlan {

enum class MapKind : std::uint8_t {
  Empty = 0,
  UniformBoolZeroBased = 1,
  UniformIntZeroBased = 2,
  UniformDoubleZeroBased = 3,
  UniformRefZeroBased = 4,
  UniformBoolOneBased = 5,
  UniformIntOneBased = 6,
  UniformDoubleOneBased = 7,
  UniformRefOneBased = 8,
  ValueVector = 9,
  TreeMap = 10,
};

// The name of a kind as written in messages and tests ("TreeMap").
const char* mapKindName(MapKind kind);

// The name of the iterator class of a kind ("MapValueVectorIterator").
std::string_view mapIteratorClassName(MapKind kind);

class VMap : public Reference {
 public:
  using Tree = std::map<Value, Value, ValueLess>;

  // A new empty map of class `mapClass` (counted), reference count 0. The
  // class's destroy operation must be VMap::destroyObject.
  static VMap* create(VClass* mapClass);

  // The destroy operation of map classes: frees the map and everything it
  // alone holds; nested maps are released through a work list.
  static void destroyObject(Reference* object);

  // True when `value` refers to a map (an object whose class destroys it as
  // one).
  static bool isMap(const Value& value);
  static VMap* fromValue(const Value& value);

  MapKind kind() const { return kind_; }
  std::int64_t count() const { return count_; }
  std::uint64_t stamp() const { return stamp_; }
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

  // Lookups; nil when absent. A nil key fails with the key message.
  Value get(const Value& key) const;
  bool contains(const Value& key) const;

  // Changes. Each refuses a read-only map and a nil key, then counts a
  // modification. set with a nil value removes the key; add of nil does
  // nothing at all.
  void set(const Value& key, const Value& value);
  void add(const Value& value);
  void addAt(const Value& value, std::int64_t offset);
  void remove(const Value& key);
  void clear();

  // Releases every held reference and returns to Empty, without the guards
  // and without counting a modification.
  void reset();

  // A new writable map of the same class, kind, stamp and entries (the
  // references counted again); reference count 0.
  VMap* copy() const;

  // A walk over the entries in iteration order. Each step compares the stamp
  // recorded at the start with the map's and fails with "Cannot iterate on a
  // modified map" when they differ, even at the end. The map must outlive
  // the cursor (iterator objects hold a reference for that).
  class Cursor {
   public:
    explicit Cursor(const VMap& map);
    // The next entry, uncounted; false at the end.
    bool next(Value& key, Value& value);

   private:
    const VMap* map_;
    std::uint64_t stamp_;
    std::size_t position_ = 0;
    Tree::const_iterator treeAt_{};
  };

  // The number of storage slots: a value vector's slots, holes included, or
  // a uniform kind's elements; 0 otherwise.
  std::size_t slotCount() const;

  // Kind invariants (element types, holes, count, ordered unique keys);
  // an expensive self-check for tests.
  bool checkInvariants() const;

  // The kind steps of the storage; none checks the read-only flag or counts a
  // modification. Public for the tests of the individual steps.
  void startZeroBased(const Value& value);
  void startOneBased(const Value& value);
  void setUniform(const Value& key, const Value& value);
  void setValueVector(const Value& key, const Value& value);
  void setTreeMap(const Value& key, const Value& value);
  void appendValueVector(const Value& value);
  void eraseValueVector(const Value& key);
  std::int64_t nextIntegerKey() const;
  void toValueVector();
  void toTreeMap();

 private:
  explicit VMap(VClass* mapClass);
  ~VMap();
  VMap(const VMap&) = delete;
  VMap& operator=(const VMap&) = delete;

  void checkWritable() const;
  static void checkKey(const Value& key);
  bool isOneBased() const;
  int elementType() const;  // 0 bool, 1 int, 2 double, 3 ref; uniform only
  std::int64_t uniformSize() const;
  // The element index of an integer key in a uniform kind; negative below
  // the first key.
  std::int64_t elementIndex(std::int64_t key) const;
  Value element(std::size_t i) const;  // uniform element i as a Value (uncounted)
  void pushElement(const Value& value);
  void overwriteElement(std::size_t i, const Value& value);
  void popElement();
  std::int64_t nextFreeIndex() const;

  MapKind kind_ = MapKind::Empty;
  bool readOnly_ = false;
  std::uint64_t stamp_ = 0;
  std::int64_t count_ = 0;
  std::uint64_t bitCount_ = 0;       // bool kinds
  std::vector<std::uint64_t> bits_;  // bool kinds, 64 per word
  std::vector<std::int64_t> ints_;   // int kinds
  std::vector<double> doubles_;      // double kinds
  std::vector<Reference*> refs_;     // ref kinds, one reference each
  std::vector<Value> slots_;         // value vector
  std::unique_ptr<Tree> tree_;       // tree map

  friend class Cursor;
  friend class VMapUniformIterator;
};

// An iterator object over a map: holds one reference on the map, the stamp
// at its creation and a cursor. Its class is the iterator class of the map's
// kind (mapIteratorClassName), supplied by whoever owns those classes; maps
// of the uniform kinds get a VMapUniformIterator instead.
class VMapIterator : public Reference {
 public:
  // A new iterator over `map` of class `iteratorClass`, reference count 0.
  static VMapIterator* create(VClass* iteratorClass, VMap& map);
  // The destroy operation of the map iterator classes.
  static void destroyObject(Reference* object);

  // One step: false at the end; fails on a modified map. The yielded values
  // are uncounted.
  bool next(Value& value);
  bool nextWithKey(Value& key, Value& value);

  VMap& map() const { return *map_; }

 private:
  VMapIterator(VClass* iteratorClass, VMap& map);
  ~VMapIterator();

  VMap* map_;
  VMap::Cursor cursor_;
};

// An iterator object over a map of one of the eight uniform kinds: a cursor
// straight into the map's element vector (a word per element, a bit per
// element for the bool kinds), the map's stamp at creation and the first key
// (0 or 1). Each step compares the stamps before it reads the storage, so
// the cursor is never read after a change that could have moved it, and
// fails with "Cannot iterate on a modified map" then, even at the end. The
// steps depend only on the element type: the zero- and one-based classes of
// one element type share them.
class VMapUniformIterator : public Reference {
 public:
  // A new iterator over `map`, which is of a uniform kind, of class
  // `iteratorClass`, reference count 0.
  static VMapUniformIterator* create(VClass* iteratorClass, VMap& map);
  static void destroyObject(Reference* object);

  // The class operations next and nextWithKey for the element type
  // `Element` (0 bool, 1 int, 2 double, 3 reference). The yielded values
  // are uncounted.
  template <int Element>
  static bool next(Reference* iterator, Value* value);
  template <int Element>
  static bool nextWithKey(Reference* iterator, Value* key, Value* value);

 private:
  VMapUniformIterator(VClass* iteratorClass, VMap& map);
  ~VMapUniformIterator();
  // The element at the cursor, then one step on; false at the end. Fails on
  // a modified map.
  template <int Element>
  bool step(Value& value);

  VMap* map_;                   // counted
  std::uint64_t stamp_;         // the map's stamp at creation
  const void* elements_;        // the map's element vector (words of bits for bools)
  std::size_t current_ = 0;     // element index of the cursor
  std::size_t end_;             // the element count at creation
  std::int64_t firstKey_;       // key of element 0
};

}  // namespace vorlan
