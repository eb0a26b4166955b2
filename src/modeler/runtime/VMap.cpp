/*
 * Keeps a modeler map empty, as a packed array of one element type with keys from 0 or 1, as a
 * vector of values with nil holes, or as an ordered tree. A map moves only towards the more
 * general form and returns to empty when its last entry leaves. Changes check the read-only flag
 * and advance stamp_; cursors and iterators compare that stamp at each step and throw if it moved.
 * References are counted by hand: a stored key or value is retained once, and a change of form
 * moves references without touching the counts.
 */
#include "modeler/runtime/VMap.h"

#include <cassert>
#include <limits>
#include <string>
#include <utility>

#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VRange.h"

namespace vorlan {

namespace {

// Element types of the uniform kinds, in kind order.
constexpr int kBool = 0;
constexpr int kInt = 1;
constexpr int kDouble = 2;
constexpr int kRef = 3;

// Keys below this start or grow a vector kind whatever the count.
constexpr std::int64_t kDenseKeyLimit = 16;

// Nil would fall through to kRef, so callers must deal with it first, as set and add do. Bools are
// tested ahead of integers so that they get their own packed storage.
int elementTypeOf(const Value& v) {
  if (v.isBool()) return kBool;
  if (v.isIntegerKind()) return kInt;
  if (v.isDouble()) return kDouble;
  return kRef;
}

// The arithmetic mirrors the numbering of MapKind: a one-based double map is 1 + 2 + 4 = 7,
// UniformDoubleOneBased. elementType undoes it with (7 - 1) % 4 = 2, so reordering the kinds
// breaks both.
MapKind uniformKind(int elementType, bool oneBased) {
  return static_cast<MapKind>(1 + elementType + (oneBased ? 4 : 0));
}

bool isUniform(MapKind kind) {
  return kind >= MapKind::UniformBoolZeroBased && kind <= MapKind::UniformRefOneBased;
}

// Maps whose destruction is pending while an outer destruction drains them;
// null when no destruction runs on this thread.
thread_local std::vector<VMap*>* pendingMaps = nullptr;

}  // namespace

// The table is indexed by the numeric value of the kind, so its order must follow the enum.
const char* mapKindName(MapKind kind) {
  static const char* const kNames[] = {
      "Empty",
      "UniformBoolZeroBased",
      "UniformIntZeroBased",
      "UniformDoubleZeroBased",
      "UniformRefZeroBased",
      "UniformBoolOneBased",
      "UniformIntOneBased",
      "UniformDoubleOneBased",
      "UniformRefOneBased",
      "ValueVector",
      "TreeMap",
  };
  return kNames[static_cast<int>(kind)];
}

std::string_view mapIteratorClassName(MapKind kind) {
  // The iterator classes follow the kinds' order in the core class table.
  return coreClassName(
      static_cast<CoreClass>(static_cast<int>(CoreClass::MapEmptyIterator) + static_cast<int>(kind)));
}

// ---------------------------------------------------------------------------
// Life cycle

VMap::VMap(VClass* mapClass) : Reference(mapClass) { mapClass->retain(); }

// reset does not look at readOnly_, so a read-only map can still be destroyed.
VMap::~VMap() {
  reset();
  vclass()->release();
}

VMap* VMap::create(VClass* mapClass) { return new VMap(mapClass); }

// Releasing a map's entries may bring nested maps to a count of zero; their
// destruction is queued on the work list of the outermost destruction instead
// of recursing, so the native stack stays flat however deep maps nest.
void VMap::destroyObject(Reference* object) {
  VMap* map = static_cast<VMap*>(object);
  if (pendingMaps != nullptr) {
    pendingMaps->push_back(map);
    return;
  }
  // `work` has to be declared before `drain`: locals die in reverse order, so pendingMaps is
  // cleared before the vector it points to goes away.
  std::vector<VMap*> work{map};
  struct Drain {
    explicit Drain(std::vector<VMap*>* list) { pendingMaps = list; }
    ~Drain() { pendingMaps = nullptr; }
  } drain(&work);
  while (!work.empty()) {
    VMap* next = work.back();
    work.pop_back();
    delete next;  // its releases push further maps onto `work`
  }
}

// The destroy operation serves as the type tag: a class counts as a map class exactly when its
// destroy entry is this function, whatever its name or super class.
bool VMap::isMap(const Value& value) {
  return value.isReference() && value.referenceClass()->ops().destroy == &VMap::destroyObject;
}

// Nothing but the assert checks the cast, so the caller must already know that isMap holds.
VMap* VMap::fromValue(const Value& value) {
  assert(isMap(value));
  return static_cast<VMap*>(value.asReference());
}

// ---------------------------------------------------------------------------
// Guards

void VMap::checkWritable() const {
  if (readOnly_) {
    throw ModelerError(
        "This map is read-only. This error usually appears when you try to modify a map used in "
        "the optimization model.");
  }
}

// Nil is the one value refused. Keeping it out of the tree is also what lets nextIntegerKey find
// the integers at the front of the key order.
void VMap::checkKey(const Value& key) {
  if (key.isNil()) {
    throw ModelerError("Values of type '" + std::string(key.typeName()) +
                       "' are not allowed as keys in maps.");
  }
}

// ---------------------------------------------------------------------------
// Uniform storage helpers

bool VMap::isOneBased() const {
  return kind_ >= MapKind::UniformBoolOneBased && kind_ <= MapKind::UniformRefOneBased;
}

int VMap::elementType() const {
  assert(isUniform(kind_));
  return (static_cast<int>(kind_) - 1) % 4;
}

// Turns a key into an array position. In a one-based map key 1 gives 0 and key 0 gives -1; a
// zero-based map passes negative keys through. The upper end is not checked, so callers test both
// ends.
std::int64_t VMap::elementIndex(std::int64_t key) const {
  if (!isOneBased()) return key;
  return key < 1 ? -1 : key - 1;  // no overflow at the smallest int
}

// Reads the size from the storage in use. Bools need bitCount_, because bits_.size() counts words
// of 64.
std::int64_t VMap::uniformSize() const {
  switch (elementType()) {
    case kBool:
      return static_cast<std::int64_t>(bitCount_);
    case kInt:
      return static_cast<std::int64_t>(ints_.size());
    case kDouble:
      return static_cast<std::int64_t>(doubles_.size());
    default:
      return static_cast<std::int64_t>(refs_.size());
  }
}

// The index must be in range. Bool i is bit i % 64 of word i / 64, so element 70 is bit 6 of word
// 1. A returned reference is borrowed from the map.
Value VMap::element(std::size_t i) const {
  switch (elementType()) {
    case kBool:
      return Value::fromBool(((bits_[i / 64] >> (i % 64)) & 1U) != 0);
    case kInt:
      return Value::fromInt(ints_[i]);
    case kDouble:
      return Value::fromDouble(doubles_[i]);
    default:
      return Value::fromReference(refs_[i]);
  }
}

// The value must already have the map's element type; neither this method nor overwriteElement
// checks it.
void VMap::pushElement(const Value& value) {
  switch (elementType()) {
    case kBool:
      // A new word starts at zero, so only a true value needs a write. That relies on popElement
      // clearing the bit it drops.
      if (bitCount_ % 64 == 0) bits_.push_back(0);
      if (value.asInt() != 0) bits_[bitCount_ / 64] |= std::uint64_t{1} << (bitCount_ % 64);
      ++bitCount_;
      break;
    case kInt:
      ints_.push_back(value.asInt());
      break;
    case kDouble:
      doubles_.push_back(value.asDouble());
      break;
    default:
      refs_.push_back(value.asReference());
      value.asReference()->retain();
      break;
  }
  ++count_;
}

void VMap::overwriteElement(std::size_t i, const Value& value) {
  switch (elementType()) {
    case kBool: {
      const std::uint64_t bit = std::uint64_t{1} << (i % 64);
      if (value.asInt() != 0)
        bits_[i / 64] |= bit;
      else
        bits_[i / 64] &= ~bit;
      break;
    }
    case kInt:
      ints_[i] = value.asInt();
      break;
    case kDouble:
      doubles_[i] = value.asDouble();
      break;
    default: {
      // Retaining first matters when the same object is stored again: if the map held its only
      // reference, releasing first would destroy it.
      Reference* old = refs_[i];
      value.asReference()->retain();
      refs_[i] = value.asReference();
      old->release();
      break;
    }
  }
}

void VMap::popElement() {
  switch (elementType()) {
    case kBool:
      --bitCount_;
      // Clears the dropped bit for the next pushElement. Popping the 65th bool leaves bitCount_ at
      // 64, and the second word goes as well.
      bits_[bitCount_ / 64] &= ~(std::uint64_t{1} << (bitCount_ % 64));
      if (bitCount_ % 64 == 0) bits_.pop_back();
      break;
    case kInt:
      ints_.pop_back();
      break;
    case kDouble:
      doubles_.pop_back();
      break;
    default: {
      Reference* old = refs_.back();
      refs_.pop_back();
      // The count is lowered before the release, which may run a destroy operation, so the map is
      // already consistent by then.
      --count_;
      old->release();
      return;
    }
  }
  --count_;
}

// ---------------------------------------------------------------------------
// Lookups

Value VMap::get(const Value& key) const {
  // A nil key throws, while an absent key gives nil. The result carries no reference of its own,
  // so a caller that keeps it beyond a change to the map must retain it.
  checkKey(key);
  if (kind_ == MapKind::TreeMap) {
    auto it = tree_->find(key);
    return it == tree_->end() ? Value() : it->second;
  }
  // The array and vector forms hold integer keys alone, so a key of another kind cannot be
  // present.
  if (kind_ == MapKind::Empty || !key.isIntegerKind()) return Value();
  const std::int64_t k = key.asInt();
  if (kind_ == MapKind::ValueVector) {
    return k >= 0 && k < static_cast<std::int64_t>(slots_.size()) ? slots_[k] : Value();
  }
  const std::int64_t i = elementIndex(k);
  return i >= 0 && i < uniformSize() ? element(static_cast<std::size_t>(i)) : Value();
}

// Nil can stand for "absent" because it is never stored as an entry: set turns it into a removal,
// and the nil slots of a vector are holes.
bool VMap::contains(const Value& key) const { return !get(key).isNil(); }

// ---------------------------------------------------------------------------
// Public changes

void VMap::set(const Value& key, const Value& value) {
  // Both checks come before the stamp moves, so a refused write leaves running iterations valid.
  checkWritable();
  checkKey(key);
  if (value.isNil()) {
    remove(key);
    return;
  }
  // Replacing the value of an existing key advances the stamp too, so that also ends running
  // iterations. The nil case above leaves this step to remove.
  ++stamp_;
  switch (kind_) {
    case MapKind::Empty: {
      const bool integer = key.isIntegerKind();
      const std::int64_t k = integer ? key.asInt() : -1;
      if (integer && k == 0) {
        startZeroBased(value);
      } else if (integer && k == 1) {
        startOneBased(value);
      } else if (integer && k >= 2 && k < kDenseKeyLimit) {
        // Key 5 makes six slots, five of them nil, with count_ at 1.
        slots_.assign(static_cast<std::size_t>(k) + 1, Value());
        slots_.back() = value;
        retainValue(value);
        kind_ = MapKind::ValueVector;
        count_ = 1;
      } else {
        // Reached by keys that are not integers, by negative ones and by integers from 16 up.
        auto tree = std::make_unique<Tree>();
        tree->emplace(key, value);  // may throw: the map is still empty
        retainValue(key);
        retainValue(value);
        tree_ = std::move(tree);
        kind_ = MapKind::TreeMap;
        count_ = 1;
      }
      break;
    }
    case MapKind::ValueVector:
      setValueVector(key, value);
      break;
    case MapKind::TreeMap:
      setTreeMap(key, value);
      break;
    default:
      setUniform(key, value);
      break;
  }
}

void VMap::add(const Value& value) {
  checkWritable();
  // Adding nil changes nothing, not even the stamp.
  if (value.isNil()) return;
  ++stamp_;
  if (kind_ == MapKind::Empty) {
    startZeroBased(value);
  } else if (kind_ == MapKind::ValueVector) {
    appendValueVector(value);
  } else if (kind_ == MapKind::TreeMap) {
    setTreeMap(Value::fromInt(nextIntegerKey()), value);
  } else if (elementTypeOf(value) == elementType()) {
    pushElement(value);
  } else {
    // A value of another type ends the uniform form: [1, 2] plus a string becomes the slots 1, 2,
    // string. For a one-based map slot 0 stays nil, so existing keys do not shift.
    toValueVector();
    appendValueVector(value);
  }
}

// Gives the key that add would use next. A vector's size serves because eraseValueVector trims
// trailing holes, so the last slot is in use.
std::int64_t VMap::nextFreeIndex() const {
  switch (kind_) {
    case MapKind::Empty:
      return 0;
    case MapKind::ValueVector:
      return static_cast<std::int64_t>(slots_.size());
    case MapKind::TreeMap:
      return nextIntegerKey();
    default:
      return isOneBased() ? count_ + 1 : count_;
  }
}

// The offset counts from the next free index. With keys 0 to 2, offset -1 overwrites key 2, and
// offset 1 writes key 4 and leaves 3 absent. A nil value is ignored at offset 0 but removes the
// computed key at any other offset.
void VMap::addAt(const Value& value, std::int64_t offset) {
  checkWritable();
  if (offset == 0) {
    add(value);
    return;
  }
  // The sum is formed unsigned so that it wraps; signed overflow would be undefined.
  const std::uint64_t key =
      static_cast<std::uint64_t>(nextFreeIndex()) + static_cast<std::uint64_t>(offset);
  set(Value::fromInt(static_cast<std::int64_t>(key)), value);
}

void VMap::remove(const Value& key) {
  checkWritable();
  checkKey(key);
  // The stamp moves before the key is looked up, so even a removal that finds nothing ends running
  // iterations.
  ++stamp_;
  if (kind_ == MapKind::Empty) return;
  if (kind_ == MapKind::TreeMap) {
    auto it = tree_->find(key);
    if (it == tree_->end()) return;
    // Copies are needed because erase destroys the node. They are released last, when the map is
    // consistent again and, if this was the final entry, back to Empty.
    const Value oldKey = it->first;
    const Value oldValue = it->second;
    tree_->erase(it);
    --count_;
    if (count_ == 0) reset();
    releaseValue(oldKey);
    releaseValue(oldValue);
    return;
  }
  if (!key.isIntegerKind()) return;
  if (kind_ != MapKind::ValueVector) {
    const std::int64_t i = elementIndex(key.asInt());
    const std::int64_t n = uniformSize();
    if (i < 0 || i >= n) return;
    // Taking the last element keeps the uniform form. Taking one from the middle leaves a hole,
    // which needs a ValueVector: a, b, c without key 1 becomes the slots a, nil, c.
    if (i == n - 1) {
      popElement();
      if (count_ == 0) reset();
      return;
    }
    toValueVector();
  }
  eraseValueVector(key);
  if (count_ == 0) reset();
}

void VMap::clear() {
  checkWritable();
  ++stamp_;
  reset();
}

// Leaves stamp_ alone, so a caller that changes a live map must advance it, as clear and remove
// do.
void VMap::reset() {
  // Detach the storage first, so that the map is consistent (Empty) whatever
  // the releases below do.
  std::vector<Reference*> refs = std::move(refs_);
  std::vector<Value> slots = std::move(slots_);
  std::unique_ptr<Tree> tree = std::move(tree_);
  refs_.clear();
  slots_.clear();
  bits_.clear();
  ints_.clear();
  doubles_.clear();
  bitCount_ = 0;
  count_ = 0;
  kind_ = MapKind::Empty;
  for (Reference* r : refs) r->release();
  for (const Value& v : slots) releaseValue(v);
  if (tree) {
    for (const auto& [k, v] : *tree) {
      releaseValue(k);
      releaseValue(v);
    }
  }
}

// The copy is shallow: both maps refer to the same objects, and each stored reference gains a
// count. Form and stamp are carried over, readOnly_ is not. The result has count 0.
VMap* VMap::copy() const {
  VMap* result = create(vclass());
  result->kind_ = kind_;
  result->stamp_ = stamp_;
  result->count_ = count_;
  result->bitCount_ = bitCount_;
  result->bits_ = bits_;
  result->ints_ = ints_;
  result->doubles_ = doubles_;
  result->refs_ = refs_;
  result->slots_ = slots_;
  if (tree_) result->tree_ = std::make_unique<Tree>(*tree_);
  for (Reference* r : refs_) r->retain();
  for (const Value& v : slots_) retainValue(v);
  if (tree_) {
    for (const auto& [k, v] : *tree_) {
      retainValue(k);
      retainValue(v);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Kind steps

void VMap::startZeroBased(const Value& value) {
  assert(kind_ == MapKind::Empty);
  kind_ = uniformKind(elementTypeOf(value), false);
  pushElement(value);
}

void VMap::startOneBased(const Value& value) {
  assert(kind_ == MapKind::Empty);
  kind_ = uniformKind(elementTypeOf(value), true);
  pushElement(value);
}

// Writes in place or appends while the key is at most one past the end and the type fits;
// otherwise the map changes form first and the matching setter finishes the job.
void VMap::setUniform(const Value& key, const Value& value) {
  assert(isUniform(kind_));
  const bool integer = key.isIntegerKind();
  const std::int64_t k = integer ? key.asInt() : -1;
  if (integer && k >= 0 && elementTypeOf(value) == elementType()) {
    const std::int64_t n = uniformSize();
    const std::int64_t i = elementIndex(k);
    if (i == n) {
      pushElement(value);
      return;
    }
    if (i >= 0 && i < n) {
      overwriteElement(static_cast<std::size_t>(i), value);
      return;
    }
  }
  // Limits the share of holes: with 100 elements key 199 still gives a vector (99 < 100), but key
  // 200 gives a tree. Key 0 of a one-based map also arrives here and takes the free slot 0.
  if (integer && k >= 0 && (k < kDenseKeyLimit || k / 2 < count_)) {
    toValueVector();
    setValueVector(key, value);
  } else {
    toTreeMap();
    setTreeMap(key, value);
  }
}

void VMap::setValueVector(const Value& key, const Value& value) {
  assert(kind_ == MapKind::ValueVector);
  const bool integer = key.isIntegerKind();
  const std::int64_t k = integer ? key.asInt() : -1;
  const std::int64_t s = static_cast<std::int64_t>(slots_.size());
  if (integer && k >= 0 && k < s) {
    // The old value is copied out so that its release can come after the slot holds the new one.
    // Filling a hole raises count_, replacing a value does not.
    const Value old = slots_[k];
    retainValue(value);
    slots_[k] = value;
    if (old.isNil())
      ++count_;
    else
      releaseValue(old);
    return;
  }
  // A key within the capacity is accepted however sparse the vector gets, because the resize then
  // needs no new memory. Slots between the old end and k become holes.
  if (integer && k >= s &&
      (k < kDenseKeyLimit || k < static_cast<std::int64_t>(slots_.capacity()) || k / 2 < count_)) {
    slots_.resize(static_cast<std::size_t>(k) + 1, Value());
    retainValue(value);
    slots_[k] = value;
    ++count_;
    return;
  }
  toTreeMap();
  setTreeMap(key, value);
}

void VMap::setTreeMap(const Value& key, const Value& value) {
  assert(kind_ == MapKind::TreeMap);
  // Runs before any retain, so a throw leaves the counts right. For a key already present the tree
  // keeps its stored key object, which is why only a new entry retains the key.
  auto [it, inserted] = tree_->try_emplace(key, value);
  retainValue(value);
  if (inserted) {
    retainValue(key);
    ++count_;
    return;
  }
  const Value old = it->second;
  it->second = value;
  releaseValue(old);
}

void VMap::appendValueVector(const Value& value) {
  assert(kind_ == MapKind::ValueVector);
  retainValue(value);
  slots_.push_back(value);
  ++count_;
}

// Trims trailing holes after the removal, so the last slot is never nil: a, nil, c without key 2
// shrinks to a alone. The vector may end up empty, and remove then resets the map.
void VMap::eraseValueVector(const Value& key) {
  assert(kind_ == MapKind::ValueVector);
  if (!key.isIntegerKind()) return;
  const std::int64_t k = key.asInt();
  if (k < 0 || k >= static_cast<std::int64_t>(slots_.size()) || slots_[k].isNil()) return;
  const Value old = slots_[k];
  slots_[k] = Value();
  --count_;
  while (!slots_.empty() && slots_.back().isNil()) slots_.pop_back();
  releaseValue(old);
}

std::int64_t VMap::nextIntegerKey() const {
  assert(kind_ == MapKind::TreeMap);
  // Integers come before doubles and objects and no key is nil, so the entry
  // before the first double is the greatest integer key, if any.
  auto it = tree_->lower_bound(Value::fromDouble(-std::numeric_limits<double>::infinity()));
  // Without integer keys the next one is 0. Keys 3, 40 and 50.5 give 41, and a lone integer key -5
  // gives -4.
  if (it == tree_->begin()) return 0;
  --it;
  assert(it->first.isIntegerKind());
  // Adding in unsigned form avoids signed overflow at the largest integer, where the result wraps
  // to the smallest.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(it->first.asInt()) + 1);
}

void VMap::toValueVector() {
  assert(isUniform(kind_));
  const std::size_t n = static_cast<std::size_t>(uniformSize());
  const std::size_t offset = isOneBased() ? 1 : 0;
  // The new vector is complete before the old storage is dropped, so a failed allocation leaves
  // the map as it was. One-based elements a, b become nil, a, b, which keeps their keys 1 and 2;
  // count_ does not change.
  std::vector<Value> slots(n + offset);
  for (std::size_t i = 0; i < n; ++i) slots[i + offset] = element(i);  // references move
  refs_.clear();
  refs_.shrink_to_fit();
  bits_.clear();
  bits_.shrink_to_fit();
  ints_.clear();
  ints_.shrink_to_fit();
  doubles_.clear();
  doubles_.shrink_to_fit();
  bitCount_ = 0;
  slots_ = std::move(slots);
  kind_ = MapKind::ValueVector;
}

void VMap::toTreeMap() {
  assert(isUniform(kind_) || kind_ == MapKind::ValueVector);
  // The tree is built aside and installed at the end, so a throw on the way leaves the old form
  // intact. Keys arrive in ascending order, which makes the end the right hint for each insertion.
  auto tree = std::make_unique<Tree>();
  if (kind_ == MapKind::ValueVector) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].isNil()) {
        tree->emplace_hint(tree->end(), Value::fromInt(static_cast<std::int64_t>(i)), slots_[i]);
      }
    }
  } else {
    const std::size_t n = static_cast<std::size_t>(uniformSize());
    const std::int64_t offset = isOneBased() ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
      tree->emplace_hint(tree->end(), Value::fromInt(static_cast<std::int64_t>(i) + offset),
                         element(i));
    }
  }
  // The references moved into the tree: drop the old storage without releasing.
  refs_ = {};
  slots_ = {};
  bits_ = {};
  ints_ = {};
  doubles_ = {};
  bitCount_ = 0;
  tree_ = std::move(tree);
  kind_ = MapKind::TreeMap;
}

// ---------------------------------------------------------------------------
// Inspection

std::size_t VMap::slotCount() const {
  if (kind_ == MapKind::ValueVector) return slots_.size();
  if (isUniform(kind_)) return static_cast<std::size_t>(uniformSize());
  return 0;
}

// Tests that the storage agrees with kind_ and count_. Any kind but Empty fails with a count of 0,
// because a map that loses its last entry must be reset to Empty.
bool VMap::checkInvariants() const {
  switch (kind_) {
    case MapKind::Empty:
      return count_ == 0 && slots_.empty() && !tree_ && refs_.empty() && ints_.empty() &&
             doubles_.empty() && bitCount_ == 0;
    case MapKind::ValueVector: {
      if (!tree_ && !slots_.empty() && slots_.back().isNil()) return false;
      std::int64_t present = 0;
      for (const Value& v : slots_) present += v.isNil() ? 0 : 1;
      return present == count_ && count_ > 0 && !tree_;
    }
    case MapKind::TreeMap: {
      if (!tree_ || static_cast<std::int64_t>(tree_->size()) != count_ || count_ == 0) return false;
      const Value* previous = nullptr;
      for (const auto& [k, v] : *tree_) {
        if (k.isNil() || v.isNil()) return false;
        // Keys must rise strictly, so two equal neighbours fail as well.
        if (previous != nullptr && compareValues(*previous, k) >= 0) return false;
        previous = &k;
      }
      return slots_.empty();
    }
    default: {
      if (uniformSize() != count_ || count_ == 0 || tree_ || !slots_.empty()) return false;
      for (std::size_t i = 0; i < static_cast<std::size_t>(count_); ++i) {
        if (elementTypeOf(element(i)) != elementType()) return false;
      }
      return true;
    }
  }
}

// ---------------------------------------------------------------------------
// Cursor

VMap::Cursor::Cursor(const VMap& map) : map_(&map), stamp_(map.stamp_) {
  // The cursor takes no reference on the map, so its owner must keep the map alive. The tree
  // position stays usable as long as the stamp is unchanged.
  if (map.kind_ == MapKind::TreeMap) treeAt_ = map.tree_->begin();
}

bool VMap::Cursor::next(Value& key, Value& value) {
  // Tested before the end of the map, so a loop that changes the map in its last pass throws
  // instead of finishing quietly.
  if (map_->stamp_ != stamp_) throw ModelerError("Cannot iterate on a modified map");
  const VMap& m = *map_;
  switch (m.kind_) {
    case MapKind::Empty:
      return false;
    case MapKind::TreeMap:
      if (treeAt_ == m.tree_->end()) return false;
      key = treeAt_->first;
      value = treeAt_->second;
      ++treeAt_;
      return true;
    case MapKind::ValueVector:
      while (position_ < m.slots_.size() && m.slots_[position_].isNil()) ++position_;
      // Holes have been skipped by now: the slots nil, a, nil, b yield keys 1 and 3.
      if (position_ >= m.slots_.size()) return false;
      key = Value::fromInt(static_cast<std::int64_t>(position_));
      value = m.slots_[position_++];
      return true;
    default:
      if (position_ >= static_cast<std::size_t>(m.uniformSize())) return false;
      key = Value::fromInt(static_cast<std::int64_t>(position_) + (m.isOneBased() ? 1 : 0));
      value = m.element(position_++);
      return true;
  }
}

// ---------------------------------------------------------------------------
// Iterator objects

VMapIterator::VMapIterator(VClass* iteratorClass, VMap& map)
    : Reference(iteratorClass), map_(&map), cursor_(map) {
  iteratorClass->retain();
  // This reference keeps the map alive for cursor_, which holds a bare pointer.
  map_->retain();
}

VMapIterator::~VMapIterator() {
  map_->release();
  vclass()->release();
}

VMapIterator* VMapIterator::create(VClass* iteratorClass, VMap& map) {
  return new VMapIterator(iteratorClass, map);
}

void VMapIterator::destroyObject(Reference* object) { delete static_cast<VMapIterator*>(object); }

bool VMapIterator::next(Value& value) {
  Value key;
  return cursor_.next(key, value);
}

bool VMapIterator::nextWithKey(Value& key, Value& value) { return cursor_.next(key, value); }

VMapUniformIterator::VMapUniformIterator(VClass* iteratorClass, VMap& map)
    : Reference(iteratorClass),
      map_(&map),
      stamp_(map.stamp_),
      end_(static_cast<std::size_t>(map.uniformSize())),
      firstKey_(map.isOneBased() ? 1 : 0) {
  // elements_ points straight into the map's storage. It stays valid because the map is retained
  // below and step compares the stamp before it reads, so storage moved by a change is never
  // touched.
  switch (map.elementType()) {
    case kBool:
      elements_ = map.bits_.data();
      break;
    case kInt:
      elements_ = map.ints_.data();
      break;
    case kDouble:
      elements_ = map.doubles_.data();
      break;
    default:
      elements_ = map.refs_.data();
      break;
  }
  iteratorClass->retain();
  map_->retain();
}

VMapUniformIterator::~VMapUniformIterator() {
  map_->release();
  vclass()->release();
}

VMapUniformIterator* VMapUniformIterator::create(VClass* iteratorClass, VMap& map) {
  assert(isUniform(map.kind()));
  return new VMapUniformIterator(iteratorClass, map);
}

void VMapUniformIterator::destroyObject(Reference* object) {
  delete static_cast<VMapUniformIterator*>(object);
}

// Element must match the map's element type, and nothing here tests it: the casts rely on each
// iterator class being installed with its own instantiation.
template <int Element>
bool VMapUniformIterator::step(Value& value) {
  if (map_->stamp_ != stamp_) throw ModelerError("Cannot iterate on a modified map");
  if (current_ == end_) return false;
  const std::size_t i = current_++;
  if constexpr (Element == kBool) {
    const auto* words = static_cast<const std::uint64_t*>(elements_);
    value = Value::fromBool(((words[i / 64] >> (i % 64)) & 1U) != 0);
  } else if constexpr (Element == kInt) {
    value = Value::fromInt(static_cast<const std::int64_t*>(elements_)[i]);
  } else if constexpr (Element == kDouble) {
    value = Value::fromDouble(static_cast<const double*>(elements_)[i]);
  } else {
    value = Value::fromReference(static_cast<Reference* const*>(elements_)[i]);
  }
  return true;
}

template <int Element>
bool VMapUniformIterator::next(Reference* iterator, Value* value) {
  return static_cast<VMapUniformIterator*>(iterator)->step<Element>(*value);
}

template <int Element>
bool VMapUniformIterator::nextWithKey(Reference* iterator, Value* key, Value* value) {
  auto& it = *static_cast<VMapUniformIterator*>(iterator);
  // step has already moved current_ on, so the key comes from current_ - 1: the first element of a
  // one-based map gives 1 - 1 + 1 = 1. When the map is exhausted, key and value are left
  // untouched.
  if (!it.step<Element>(*value)) return false;
  *key = Value::fromInt(static_cast<std::int64_t>(it.current_ - 1) + it.firstKey_);
  return true;
}

// ---------------------------------------------------------------------------
// Installation in the modeler's core classes

namespace {

template <int Element>
void installUniformIteratorOperations(VModeler& modeler, MapKind zeroBased, MapKind oneBased) {
  for (MapKind kind : {zeroBased, oneBased}) {
    // Iterator classes are laid out in kind order, so kind 6, UniformIntOneBased, is the sixth
    // class after MapEmptyIterator.
    const auto c = static_cast<CoreClass>(static_cast<int>(CoreClass::MapEmptyIterator) +
                                          static_cast<int>(kind));
    ClassOperations& ops = modeler.coreClass(c).ops();
    // destroy must be set along with the next operations: these objects are VMapUniformIterator,
    // and deleting them as another type would be undefined.
    ops.destroy = &VMapUniformIterator::destroyObject;
    ops.next = &VMapUniformIterator::next<Element>;
    ops.nextWithKey = &VMapUniformIterator::nextWithKey<Element>;
  }
}

}  // namespace

// The general iterator operations go to the classes of all kinds first. The uniform installs must
// follow, so that their destroy, next and nextWithKey are the entries that remain for the eight
// uniform kinds.
void installMapClasses(VModeler& modeler) {
  installMapOperations(modeler.mapClass());
  for (int k = static_cast<int>(CoreClass::MapEmptyIterator);
       k <= static_cast<int>(CoreClass::MapTreeMapIterator); ++k) {
    installMapIteratorOperations(modeler.coreClass(static_cast<CoreClass>(k)));
  }
  installUniformIteratorOperations<kBool>(modeler, MapKind::UniformBoolZeroBased,
                                          MapKind::UniformBoolOneBased);
  installUniformIteratorOperations<kInt>(modeler, MapKind::UniformIntZeroBased,
                                         MapKind::UniformIntOneBased);
  installUniformIteratorOperations<kDouble>(modeler, MapKind::UniformDoubleZeroBased,
                                            MapKind::UniformDoubleOneBased);
  installUniformIteratorOperations<kRef>(modeler, MapKind::UniformRefZeroBased,
                                         MapKind::UniformRefOneBased);
  installRangeOperations(modeler.coreClass(CoreClass::Range));
  installRangeIteratorOperations(modeler.coreClass(CoreClass::RangeIterator));
}

}  // namespace vorlan
