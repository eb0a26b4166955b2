#include "modeler/runtime/MapOperations.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/ValueOrder.h"

namespace vorlan {

namespace {

// A map built by a native and not yet handed out (count 0): destroyed when
// the native fails before returning it.
class NewMap {
 public:
  explicit NewMap(VClass* mapClass) : map_(VMap::create(mapClass)) {}
  ~NewMap() {
    if (map_ != nullptr) VMap::destroyObject(map_);
  }
  NewMap(const NewMap&) = delete;
  NewMap& operator=(const NewMap&) = delete;

  VMap* operator->() const { return map_; }
  VMap* release() { return std::exchange(map_, nullptr); }

 private:
  VMap* map_;
};

// Takes over the reference a FunctionCaller result carries.
HeldValue adoptResult(const Value& result) {
  HeldValue held(result);
  releaseValue(result);
  return held;
}

std::vector<HeldValue> collectValues(const VMap& m) {
  std::vector<HeldValue> values;
  values.reserve(static_cast<std::size_t>(m.count()));
  VMap::Cursor cursor(m);
  Value key;
  Value value;
  while (cursor.next(key, value)) values.emplace_back(value);
  return values;
}

// Builds a list of m's class from `values` taken in `order`.
VMap* listOf(VClass* mapClass, const std::vector<HeldValue>& values,
             const std::vector<std::size_t>& order) {
  NewMap result(mapClass);
  for (std::size_t i : order) result->add(values[i].get());
  return result.release();
}

// Maps on this thread whose text is being written; an inner occurrence of
// one of them prints as "{...}".
thread_local std::unordered_set<const VMap*> mapsBeingPrinted;

}  // namespace

// ---------------------------------------------------------------------------
// Methods

VMap* mapFilter(VMap& m, Value predicate, FunctionCaller& caller) {
  const RefPtr<VMap> receiver(&m);
  const HeldValue function(predicate);
  NewMap result(m.vclass());
  VMap::Cursor cursor(m);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    // Counted copies: the predicate may remove this entry from m.
    const HeldValue heldKey(key);
    const HeldValue heldValue(value);
    const Value arguments[2] = {key, value};
    const HeldValue verdict = adoptResult(caller.call(function.get(), arguments, 2));
    const Value& v = verdict.get();
    if (!v.isIntegerKind() || v.payload > 1) {
      throw ModelerError("Predicate function must return a boolean but a value of type'" +
                         std::string(v.typeName()) + "' was returned.");
    }
    if (v.payload == 1) result->set(heldKey.get(), heldValue.get());
  }
  return result.release();
}

VMap* mapSort(VMap& m) {
  const std::vector<HeldValue> values = collectValues(m);
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&values](std::size_t a, std::size_t b) {
    return compareValues(values[a].get(), values[b].get()) < 0;
  });
  return listOf(m.vclass(), values, order);
}

// The values are sorted through an index vector: a comparator that throws
// midway leaves the counted values themselves untouched.
VMap* mapSortWith(VMap& m, Value comparator, FunctionCaller& caller) {
  const RefPtr<VMap> receiver(&m);
  const HeldValue function(comparator);
  const std::vector<HeldValue> values = collectValues(m);
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto less = [&](std::size_t a, std::size_t b) {
    const Value arguments[2] = {values[a].get(), values[b].get()};
    const HeldValue verdict = adoptResult(caller.call(function.get(), arguments, 2));
    const Value& v = verdict.get();
    if (v.isIntegerKind()) return v.asInt() < 0;
    if (v.isDouble()) return v.asDouble() < 0;
    throw ModelerError("Comparator must return a number, but '" + std::string(v.typeName()) +
                       "' was found.");
  };
  std::stable_sort(order.begin(), order.end(), less);
  return listOf(receiver->vclass(), values, order);
}

VMap* mapKeys(VMap& m) {
  NewMap result(m.vclass());
  VMap::Cursor cursor(m);
  Value key;
  Value value;
  while (cursor.next(key, value)) result->add(key);
  return result.release();
}

VMap* mapValues(VMap& m) {
  NewMap result(m.vclass());
  VMap::Cursor cursor(m);
  Value key;
  Value value;
  while (cursor.next(key, value)) result->add(value);
  return result.release();
}

Value mapGetByName(VModeler& modeler, const VMap& m, std::string_view name) {
  return m.get(Value::fromReference(modeler.intern(name)));
}

void mapAddName(VModeler& modeler, VMap& m, std::string_view name) {
  m.add(Value::fromReference(modeler.intern(name)));
}

// ---------------------------------------------------------------------------
// Text form
//
// One frame per map being written; an entry whose key must be printed leaves
// its value pending in the frame while the key (possibly a map) is written.

namespace {

struct PrintFrame {
  const VMap* map;
  VMap::Cursor cursor;
  std::uint64_t lastIntegerKey;  // previous integer key; starts at -1
  bool first = true;
  bool valuePending = false;
  Value pending;
};

class MapPrinter {
 public:
  explicit MapPrinter(std::string& out) : out_(out) {}

  ~MapPrinter() {
    for (const PrintFrame& f : frames_) mapsBeingPrinted.erase(f.map);
  }

  void run(const VMap& root) {
    open(root);
    while (!frames_.empty()) step();
  }

 private:
  void open(const VMap& m) {
    out_ += '{';
    mapsBeingPrinted.insert(&m);
    frames_.push_back(
        PrintFrame{&m, VMap::Cursor(m), ~std::uint64_t{0}, true, false, Value::nil()});
  }

  void write(const Value& v) {
    if (!VMap::isMap(v)) {
      appendValueText(out_, v);
      return;
    }
    const VMap* inner = VMap::fromValue(v);
    if (mapsBeingPrinted.count(inner) != 0)
      out_ += "{...}";
    else
      open(*inner);
  }

  void step() {
    PrintFrame& f = frames_.back();
    if (f.valuePending) {
      f.valuePending = false;
      out_ += " : ";
      write(f.pending);  // may push a frame: f is not used after this
      return;
    }
    Value key;
    Value value;
    if (!f.cursor.next(key, value)) {
      out_ += '}';
      mapsBeingPrinted.erase(f.map);
      frames_.pop_back();
      return;
    }
    if (!f.first) out_ += ", ";
    f.first = false;
    if (key.isIntegerKind()) {
      const bool follows = key.payload == f.lastIntegerKey + 1;
      f.lastIntegerKey = key.payload;
      if (follows) {
        write(value);
        return;
      }
    }
    f.valuePending = true;
    f.pending = value;
    write(key);
  }

  std::string& out_;
  std::vector<PrintFrame> frames_;
};

}  // namespace

void appendMapText(std::string& out, const VMap& m) {
  if (mapsBeingPrinted.count(&m) != 0) {
    out += "{...}";
    return;
  }
  MapPrinter(out).run(m);
}

std::string mapText(const VMap& m) {
  std::string out;
  appendMapText(out, m);
  return out;
}

// ---------------------------------------------------------------------------
// Class operations

namespace {

Value nameKey(VString* name) { return Value::fromReference(name); }

bool getOrCreate(VMap* m, const Value& key, Value* out) {
  const Value found = m->get(key);
  if (!found.isNil()) {
    *out = found;
    return true;
  }
  NewMap fresh(&m->vclass()->modeler().mapClass());
  const Value created = Value::fromReference(fresh.operator->());
  m->set(key, created);  // the receiver now holds it
  fresh.release();
  *out = created;
  return true;
}

}  // namespace

bool mapIterate(Reference* self, Value* out) {
  VMap* m = static_cast<VMap*>(self);
  const auto iteratorClass = static_cast<CoreClass>(static_cast<int>(CoreClass::MapEmptyIterator) +
                                                    static_cast<int>(m->kind()));
  VClass& cls = m->vclass()->modeler().coreClass(iteratorClass);
  const bool uniform =
      m->kind() >= MapKind::UniformBoolZeroBased && m->kind() <= MapKind::UniformRefOneBased;
  *out = uniform ? Value::fromReference(VMapUniformIterator::create(&cls, *m))
                 : Value::fromReference(VMapIterator::create(&cls, *m));
  return true;
}

bool mapIndexGet(Reference* self, const Value* index, Value* out) {
  *out = static_cast<VMap*>(self)->get(*index);
  return true;
}

bool mapIndexGetDefault(Reference* self, const Value* index, Value* out) {
  return getOrCreate(static_cast<VMap*>(self), *index, out);
}

bool mapIndexSet(Reference* self, const Value* index, const Value* value) {
  static_cast<VMap*>(self)->set(*index, *value);
  return true;
}

bool mapMemberGet(Reference* self, VString* name, Value* out) {
  const Value found = static_cast<VMap*>(self)->get(nameKey(name));
  if (found.isNil()) return VClass::defaultMemberGet(self, name, out);
  *out = found;
  return true;
}

bool mapMemberGetDefault(Reference* self, VString* name, Value* out) {
  return getOrCreate(static_cast<VMap*>(self), nameKey(name), out);
}

bool mapMemberSet(Reference* self, VString* name, const Value* value) {
  static_cast<VMap*>(self)->set(nameKey(name), *value);
  return true;
}

VString* mapToString(Reference* self) {
  VMap* m = static_cast<VMap*>(self);
  return VString::fromText(&m->vclass()->modeler().stringClass(), mapText(*m));
}

bool mapIteratorNext(Reference* iterator, Value* value) {
  return static_cast<VMapIterator*>(iterator)->next(*value);
}

bool mapIteratorNextWithKey(Reference* iterator, Value* key, Value* value) {
  return static_cast<VMapIterator*>(iterator)->nextWithKey(*key, *value);
}

void installMapOperations(VClass& mapClass) {
  ClassOperations& ops = mapClass.ops();
  ops.destroy = &VMap::destroyObject;
  ops.iterator = &mapIterate;
  ops.indexGet = &mapIndexGet;
  ops.indexGetDefault = &mapIndexGetDefault;
  ops.indexSet = &mapIndexSet;
  ops.memberGet = &mapMemberGet;
  ops.memberGetDefault = &mapMemberGetDefault;
  ops.memberSet = &mapMemberSet;
  ops.toString = &mapToString;
}

void installMapIteratorOperations(VClass& iteratorClass) {
  ClassOperations& ops = iteratorClass.ops();
  ops.destroy = &VMapIterator::destroyObject;
  ops.next = &mapIteratorNext;
  ops.nextWithKey = &mapIteratorNextWithKey;
}

}  // namespace vorlan
