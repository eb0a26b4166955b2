#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/MapTestSupport.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"

namespace vorlan {
namespace v_map_test {

using maptest::Values;

// Every holding of an object counts once, and conversions between kinds
// move references without adding or dropping one.
TEST(VMapTest, ConversionsMoveReferences) {
  VModeler modeler;
  Values values(modeler);
  const RefPtr<VString> s(VString::fromText(&modeler.stringClass(), "s"));
  const Value sv = Value::fromReference(s.get());
  VMap* m = values.map();
  const auto expect = [&](MapKind kind, std::uint32_t count) {
    EXPECT_EQ(m->kind(), kind);
    EXPECT_EQ(s->refCount(), count);
    EXPECT_TRUE(m->checkInvariants());
  };
  m->add(sv);
  m->add(sv);
  expect(MapKind::UniformRefZeroBased, 3);
  m->add(Value::fromInt(1));
  expect(MapKind::ValueVector, 3);
  m->set(sv, sv);  // the String as key and as value
  expect(MapKind::TreeMap, 5);
  {
    VMap* c = m->copy();
    const RefPtr<VMap> held(c);
    EXPECT_EQ(s->refCount(), 9u);
    EXPECT_EQ(maptest::iterationOrder(*c), maptest::iterationOrder(*m));
  }
  expect(MapKind::TreeMap, 5);
  m->set(sv, Value::fromInt(2));
  expect(MapKind::TreeMap, 4);
  m->remove(sv);
  expect(MapKind::TreeMap, 3);
  m->clear();
  expect(MapKind::Empty, 1);
  m->set(Value::fromInt(1), sv);
  expect(MapKind::UniformRefOneBased, 2);
  m->set(Value::fromInt(1), Value::fromDouble(0.5));  // converts, releasing the String
  expect(MapKind::ValueVector, 1);
}

struct DensityCase {
  const char* name;
  std::int64_t fill;  // add 0 .. fill-1 first
  std::int64_t key;   // then set key to 1.5
  MapKind kind;
  std::size_t slots;
};

// A vector kind grows to a key below 16, or below twice the count; any
// further key turns the map into a tree.
TEST(VMapTest, DensityRule) {
  const std::vector<DensityCase> cases = {
      {"empty, key 15", 0, 15, MapKind::ValueVector, 16},
      {"empty, key 16", 0, 16, MapKind::TreeMap, 0},
      {"3 ints, key 15", 3, 15, MapKind::ValueVector, 16},
      {"3 ints, key 16", 3, 16, MapKind::TreeMap, 0},
      {"40 ints, key 60", 40, 60, MapKind::ValueVector, 61},
      {"40 ints, key 79", 40, 79, MapKind::ValueVector, 80},
      {"40 ints, key 80", 40, 80, MapKind::TreeMap, 0},
      {"40 ints, key -1", 40, -1, MapKind::TreeMap, 0},
  };
  VModeler modeler;
  for (const DensityCase& c : cases) {
    Values values(modeler);
    VMap* m = values.map();
    for (std::int64_t i = 0; i < c.fill; ++i) m->add(Value::fromInt(i));
    m->set(Value::fromInt(c.key), Value::fromDouble(1.5));
    EXPECT_EQ(m->kind(), c.kind) << c.name;
    EXPECT_EQ(m->slotCount(), c.slots) << c.name;
    EXPECT_EQ(m->count(), c.fill + 1) << c.name;
    EXPECT_EQ(m->get(Value::fromInt(c.key)), Value::fromDouble(1.5)) << c.name;
    EXPECT_TRUE(m->checkInvariants()) << c.name;
  }
}

TEST(VMapTest, NextIntegerKeyOfATree) {
  VModeler modeler;
  Values values(modeler);
  struct Case {
    std::vector<const char*> keys;
    std::int64_t next;
  };
  const std::vector<Case> cases = {
      {{"a"}, 0},
      {{"a", "7"}, 8},
      {{"-5", "3", "2.5"}, 4},
      {{"true", "x"}, 2},
      {{"-1", "nan"}, 0},
      {{"9223372036854775807", "a"}, -9223372036854775807 - 1},
  };
  for (const Case& c : cases) {
    VMap* m = values.map();
    m->set(values.parse("zz"), Value::fromInt(0));  // start a tree
    for (const char* k : c.keys) m->set(values.parse(k), Value::fromInt(1));
    ASSERT_EQ(m->kind(), MapKind::TreeMap);
    EXPECT_EQ(m->nextIntegerKey(), c.next) << c.keys.size();
  }
}

TEST(VMapTest, IteratorObjectsByKind) {
  VModeler modeler;
  Values values(modeler);
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{}, "MapEmptyIterator"},
      {{"add true"}, "MapUniformBoolZeroBasedIterator"},
      {{"add 1"}, "MapUniformIntZeroBasedIterator"},
      {{"add 0.5"}, "MapUniformDoubleZeroBasedIterator"},
      {{"add s"}, "MapUniformRefZeroBasedIterator"},
      {{"one true"}, "MapUniformBoolOneBasedIterator"},
      {{"one 1"}, "MapUniformIntOneBasedIterator"},
      {{"one 0.5"}, "MapUniformDoubleOneBasedIterator"},
      {{"one s"}, "MapUniformRefOneBasedIterator"},
      {{"add 1", "add s"}, "MapValueVectorIterator"},
      {{"one -1"}, "MapTreeMapIterator"},
  };
  for (const auto& [ops, className] : cases) {
    VMap* m = values.map();
    for (const std::string op : ops) {
      const Value v = values.parse(op.substr(4));
      if (op.rfind("add", 0) == 0)
        m->add(v);
      else
        m->set(Value::fromInt(1), v);
    }
    if (std::string(className) == "MapTreeMapIterator")
      m->set(Value::fromInt(-1), Value::fromInt(0));
    Value it;
    ASSERT_TRUE(modeler.mapClass().ops().iterator(m, &it));
    const HeldValue held(it);
    EXPECT_EQ(it.typeName(), className);
    EXPECT_EQ(it.typeName(), mapIteratorClassName(m->kind()));
    EXPECT_EQ(m->refCount(), 2u) << "the iterator holds the map";
    std::string seen;
    Value key;
    Value value;
    while (it.referenceClass()->ops().nextWithKey(it.asReference(), &key, &value)) {
      seen += maptest::text(key) + ":" + maptest::text(value) + " ";
    }
    EXPECT_EQ(seen.empty() ? "" : seen.substr(0, seen.size() - 1), maptest::iterationOrder(*m));
  }
}

// A map nested a hundred thousand deep is printed and destroyed without
// recursion on the native stack; the text is the nested one.
TEST(VMapTest, DeeplyNestedMaps) {
  constexpr int kDepth = 100000;
  VModeler modeler;
  const RefPtr<VString> marker(VString::fromText(&modeler.stringClass(), "x"));
  RefPtr<VMap> root(VMap::create(&modeler.mapClass()));
  VMap* current = root.get();
  for (int i = 0; i < kDepth; ++i) {
    VMap* child = VMap::create(&modeler.mapClass());
    current->add(Value::fromReference(child));
    current = child;
  }
  current->add(Value::fromReference(marker.get()));
  EXPECT_EQ(marker->refCount(), 2u);
  const std::string text = mapText(*root);
  EXPECT_EQ(text, std::string(kDepth + 1, '{') + "x" + std::string(kDepth + 1, '}'));
  root.reset();
  EXPECT_EQ(marker->refCount(), 1u);
}

// The same with maps nested as keys and as values of trees.
TEST(VMapTest, DeeplyNestedTreeMaps) {
  constexpr int kDepth = 100000;
  VModeler modeler;
  const RefPtr<VString> marker(VString::fromText(&modeler.stringClass(), "x"));
  RefPtr<VMap> root(VMap::create(&modeler.mapClass()));
  VMap* current = root.get();
  for (int i = 0; i < kDepth; ++i) {
    VMap* child = VMap::create(&modeler.mapClass());
    current->set(Value::fromReference(marker.get()), Value::fromReference(child));
    current = child;
  }
  std::string expected;
  for (int i = 0; i < kDepth; ++i) expected += "{x : ";
  expected += "{}" + std::string(kDepth, '}');
  EXPECT_EQ(mapText(*root), expected);
  EXPECT_EQ(marker->refCount(), static_cast<std::uint32_t>(kDepth + 1));
  root.reset();
  EXPECT_EQ(marker->refCount(), 1u);
}

}  // namespace
}  // namespace vorlan
