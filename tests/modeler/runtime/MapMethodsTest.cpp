#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "MethodTestSupport.h"
#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/MapTestSupport.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VMap.h"

namespace vorlan {
namespace map_methods_test {

constexpr const char* kModified = "Cannot iterate on a modified map";
constexpr const char* kReadOnly =
    "This map is read-only. This error usually appears when you try to modify a map used in the "
    "optimization model.";

class MapMethodsTest : public method_test::MethodFixture {
protected:
  VClass& mapClass() { return modeler.mapClass(); }

  // A map built by "add V" and "set K V" steps (maptest::Values notation).
  Value build(const std::vector<std::string>& steps) {
    VMap* m = values.map();
    for (const std::string& step : steps) {
      std::istringstream in(step);
      std::string op, a, b;
      in >> op >> a >> b;
      if (op == "add") {
        m->add(values.parse(a));
      } else {
        m->set(values.parse(a), values.parse(b));
      }
    }
    return Value::fromReference(m);
  }
  static VMap& asMap(const Value& v) { return *VMap::fromValue(v); }
  static std::string textOf(const Value& v) { return mapText(asMap(v)); }

  // A function of module "m" over assembled code, held by the fixture.
  Value userFunction(const char* name, const std::string& code) {
    const RefPtr<UserFunction> f = function(name, bytecode_test::assemble(code));
    held.emplace_back(Value::fromReference(f.get()));
    return held.back().get();
  }

  // A new iterator object over `m`, held by the fixture.
  Value iterator(const Value& m) {
    Value it;
    EXPECT_TRUE(mapClass().ops().iterator(m.asReference(), &it));
    held.emplace_back(it);
    return it;
  }
  // "key:value" items of the iterator's remaining steps, or the error text
  // after the items stepped so far.
  static std::string walk(const Value& it, bool withKeys) {
    const ClassOperations& ops = it.referenceClass()->ops();
    std::string out;
    try {
      Value key;
      Value value;
      while (withKeys ? ops.nextWithKey(it.asReference(), &key, &value)
                      : ops.next(it.asReference(), &value)) {
        if (!out.empty()) out += ' ';
        if (withKeys) out += maptest::text(key) + ":";
        out += maptest::text(value);
      }
    } catch (const std::exception& e) {
      out += (out.empty() ? "" : " ") + std::string(e.what());
    }
    return out;
  }

  maptest::Values values{modeler};
};

TEST_F(MapMethodsTest, CountKeysAndValuesByStorageKind) {
  const struct {
    std::vector<std::string> steps;
    const char* kind;
    const char* count;
    const char* keys;
    const char* values;
  } cases[] = {
      {{}, "Empty", "0", "{}", "{}"},
      {{"add true", "add false", "add true"}, "UniformBoolZeroBased", "3", "{0, 1, 2}",
       "{true, false, true}"},
      {{"set 1 true", "set 2 false"}, "UniformBoolOneBased", "2", "{1, 2}", "{true, false}"},
      {{"add 3", "add 1"}, "UniformIntZeroBased", "2", "{0, 1}", "{3, 1}"},
      {{"set 1 7", "set 2 8", "set 3 9"}, "UniformIntOneBased", "3", "{1, 2, 3}", "{7, 8, 9}"},
      {{"add 0.5", "add 1.5"}, "UniformDoubleZeroBased", "2", "{0, 1}", "{0.5, 1.5}"},
      {{"set 1 0.25"}, "UniformDoubleOneBased", "1", "{1}", "{0.25}"},
      {{"add a", "add b"}, "UniformRefZeroBased", "2", "{0, 1}", "{a, b}"},
      {{"set 1 a"}, "UniformRefOneBased", "1", "{1}", "{a}"},
      {{"add 1", "add x", "set 5 2.5"}, "ValueVector", "3", "{0, 1, 5}", "{1, x, 2.5}"},
      {{"set b 2", "set a 1", "set -1 0", "set 0.5 3"}, "TreeMap", "4", "{-1, 0.5, a, b}",
       "{0, 3, 1, 2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Value m = build(c.steps);
    ASSERT_STREQ(mapKindName(asMap(m).kind()), c.kind);
    const std::string before = maptest::iterationOrder(asMap(m));
    EXPECT_EQ(valueText(invoke(m, "count").get()), c.count);
    const HeldValue keys = invoke(m, "keys");
    const HeldValue valuesOf = invoke(m, "values");
    EXPECT_EQ(textOf(keys.get()), c.keys);
    EXPECT_EQ(textOf(valuesOf.get()), c.values);
    for (const HeldValue* list : {&keys, &valuesOf}) {
      EXPECT_TRUE(list->get().isInstanceOf(&mapClass()));
      EXPECT_NE(list->get().asReference(), m.asReference());
      EXPECT_FALSE(asMap(list->get()).readOnly());
    }
    EXPECT_EQ(maptest::iterationOrder(asMap(m)), before);
    expectAtRest();
  }
}

TEST_F(MapMethodsTest, SortInNaturalOrder) {
  const struct {
    std::vector<std::string> steps;
    const char* sorted;
  } cases[] = {
      {{"set 10 3", "set 20 1", "set 30 2"}, "{1, 2, 3}"},
      {{"add 2.5", "add 1", "add b", "add a", "add true", "add 0"}, "{0, 1, true, 2.5, a, b}"},
      {{"set z 1", "set y -1", "set 4 -inf", "set 3 nan"}, "{-1, 1, -inf, nan}"},
      {{"add false", "add true", "add false"}, "{false, false, true}"},
      {{}, "{}"},
  };
  for (const auto& c : cases) {
    const Value m = build(c.steps);
    const std::string before = maptest::iterationOrder(asMap(m));
    const HeldValue sorted = invoke(m, "sort");
    EXPECT_EQ(textOf(sorted.get()), c.sorted);
    EXPECT_EQ(maptest::iterationOrder(asMap(m)), before) << "the receiver is unchanged";
  }
  const Value m = build({"set 10 3", "set 20 1", "set 30 2"});
  const HeldValue sorted = invoke(m, "sort");
  EXPECT_EQ(maptest::iterationOrder(asMap(sorted.get())), "0:1 1:2 2:3");
  EXPECT_EQ(maptest::iterationOrder(asMap(m)), "10:3 20:1 30:2");
}

TEST_F(MapMethodsTest, SortWithAComparator) {
  const Value descending =
      userFunction("descending", "LOCAL_PUSH 2; LOCAL_PUSH 1; SUB; RETURN; COUNTS 3, 2, 0");
  const Value byHalf = userFunction(
      "byHalf", "LOCAL_PUSH 1; LOCAL_PUSH 2; SUB; PUSH_DOUBLE 0.5; MUL; RETURN; COUNTS 3, 2, 0");
  const Value equal = userFunction("equal", "PUSH_SMALL_INT 0; RETURN; COUNTS 3, 2, 0");
  const Value positive = userFunction("positive", "PUSH_SMALL_INT 1; RETURN; COUNTS 3, 2, 0");
  const Value named = userFunction("named", "LOCAL_PUSH 1; RETURN; COUNTS 3, 2, 0");
  const Value unary = userFunction("unary", "PUSH_SMALL_INT 0; RETURN; COUNTS 2, 1, 0");
  const struct {
    std::vector<std::string> steps;
    Value comparator;
    const char* result;
  } cases[] = {
      {{"set 10 3", "set 20 1", "set 30 2"}, descending, "{3, 2, 1}"},
      {{"add 2", "add -1", "add 7", "add 0"}, byHalf, "{-1, 0, 2, 7}"},
      {{"add 3", "add 1", "add 2"}, equal, "{3, 1, 2}"},
      {{"add 3", "add 1", "add 2"}, positive, "{3, 1, 2}"},
      {{"add a", "add b"}, named, "Comparator must return a number, but 'String' was found."},
      {{"add 1", "add 2"}, unary, "Function 'unary' takes 1 argument(s) but 2 were provided."},
      {{"add 1", "add 2"}, Value::fromInt(5),
       "Value of type 'int' is not a function and is not callable."},
      {{"add 1"}, Value::fromInt(5), "{1}"},
      {{}, Value::nil(), "{}"},
  };
  for (const auto& c : cases) {
    const Value m = build(c.steps);
    const std::string before = maptest::iterationOrder(asMap(m));
    std::string got;
    try {
      got = textOf(invoke(m, "sort", {c.comparator}).get());
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << before;
    EXPECT_EQ(maptest::iterationOrder(asMap(m)), before);
    expectAtRest();
  }
}

TEST_F(MapMethodsTest, Filter) {
  // (k, v) -> v > 1; (k, v) -> v - 1 (an int); a double; one parameter only.
  const Value above =
      userFunction("above", "LOCAL_PUSH 2; PUSH_SMALL_INT 1; GT; RETURN; COUNTS 3, 2, 0");
  const Value minusOne =
      userFunction("minusOne", "LOCAL_PUSH 2; PUSH_SMALL_INT 1; SUB; RETURN; COUNTS 3, 2, 0");
  const Value oddKey =
      userFunction("oddKey", "LOCAL_PUSH 1; PUSH_SMALL_INT 2; MOD; RETURN; COUNTS 3, 2, 0");
  const Value number = userFunction("number", "PUSH_DOUBLE 1.0; RETURN; COUNTS 3, 2, 0");
  const Value unary = userFunction("unary", "PUSH_BOOL true; RETURN; COUNTS 2, 1, 0");
  const struct {
    std::vector<std::string> steps;
    Value predicate;
    const char* result;
  } cases[] = {
      {{"set 10 3", "set 20 1", "set 30 2"}, above, "{10 : 3, 30 : 2}"},
      {{"add 1", "add 2", "add 1"}, minusOne, "{1 : 2}"},
      {{"set 1 a", "set 2 b", "set 3 c"}, oddKey, "{1 : a, 3 : c}"},
      {{"add true", "add false", "add true", "add true"}, oddKey, "{1 : false, 3 : true}"},
      {{"add 1", "add 3"}, minusOne,
       "Predicate function must return a boolean but a value of type'int' was returned."},
      {{"add 5"}, number,
       "Predicate function must return a boolean but a value of type'double' was returned."},
      {{"add 5"}, unary, "Function 'unary' takes 1 argument(s) but 2 were provided."},
      {{"add 5"}, Value::fromInt(3), "Value of type 'int' is not a function and is not callable."},
      {{}, Value::fromInt(3), "{}"},
      {{}, number, "{}"},
  };
  for (const auto& c : cases) {
    const Value m = build(c.steps);
    const std::string before = maptest::iterationOrder(asMap(m));
    std::string got;
    try {
      const HeldValue result = invoke(m, "filter", {c.predicate});
      EXPECT_NE(result.get().asReference(), m.asReference());
      got = textOf(result.get());
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << before;
    EXPECT_EQ(maptest::iterationOrder(asMap(m)), before);
    expectAtRest();
  }
}

// add, set and unset change the map as its storage does, and any change
// stops an iterator made before it; adding nil changes nothing at all.
TEST_F(MapMethodsTest, ChangesAndIterators) {
  const struct {
    const char* method;
    std::vector<const char*> arguments;
    bool readOnly;
    const char* after;  // entries, or the error
    const char* walk;   // the iterator's steps after the change
  } cases[] = {
      {"add", {"nil"}, false, "0:4 1:5", "0:4 1:5"},
      {"add", {"6"}, false, "0:4 1:5 2:6", kModified},
      {"add", {"x"}, false, "0:4 1:5 2:x", kModified},
      {"set", {"1", "5"}, false, "0:4 1:5", kModified},
      {"set", {"0", "nil"}, false, "1:5", kModified},
      {"set", {"k", "1"}, false, "0:4 1:5 k:1", kModified},
      {"unset", {"1"}, false, "0:4", kModified},
      {"set", {"nil", "1"}, false, "Values of type 'nil' are not allowed as keys in maps.",
       "0:4 1:5"},
      {"unset", {"nil"}, false, "Values of type 'nil' are not allowed as keys in maps.",
       "0:4 1:5"},
      {"add", {"nil"}, true, kReadOnly, "0:4 1:5"},
      {"add", {"6"}, true, kReadOnly, "0:4 1:5"},
      {"set", {"0", "1"}, true, kReadOnly, "0:4 1:5"},
      {"unset", {"0"}, true, kReadOnly, "0:4 1:5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.readOnly ? " on a read-only map" : ""));
    const Value m = build({"add 4", "add 5"});
    asMap(m).setReadOnly(c.readOnly);
    const std::uint64_t stamp = asMap(m).stamp();
    const Value it = iterator(m);
    std::vector<Value> arguments;
    for (const char* a : c.arguments) arguments.push_back(values.parse(a));
    std::string after;
    try {
      const HeldValue result = invoke(m, c.method, arguments);
      EXPECT_TRUE(result.get().isNil());
      after = maptest::iterationOrder(asMap(m));
    } catch (const std::exception& e) {
      after = e.what();
      EXPECT_EQ(maptest::iterationOrder(asMap(m)), "0:4 1:5") << "a refused change changes nothing";
    }
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(walk(it, true), c.walk);
    if (std::string(c.walk) != kModified) {
      EXPECT_EQ(asMap(m).stamp(), stamp);
    }
  }
}

TEST_F(MapMethodsTest, ChecksCountThenArgumentsThenReceiver) {
  const Value m = build({"add 1", "add 2"});
  const Value s = text("abc");
  const struct {
    const char* method;
    Value self;
    std::vector<Value> arguments;
    const char* message;
  } cases[] = {
      {"count", m, {Value::fromInt(1)}, "0 argument(s) were expected but 1 were provided."},
      {"keys", s, {Value::fromInt(1)}, "0 argument(s) were expected but 1 were provided."},
      {"values", m, {Value::nil(), Value::nil()},
       "0 argument(s) were expected but 2 were provided."},
      {"add", m, {}, "1 argument(s) were expected but 0 were provided."},
      {"set", m, {Value::fromInt(1)}, "2 argument(s) were expected but 1 were provided."},
      {"unset", m, {}, "1 argument(s) were expected but 0 were provided."},
      {"filter", m, {}, "1 argument(s) were expected but 0 were provided."},
      {"sort", m, {Value::fromInt(1), s},
       "Cannot find an overloaded function for 'core.sort' with 2 arguments of types: int, "
       "String"},
      {"sort", s, {Value::nil(), Value::nil(), Value::nil()},
       "Cannot find an overloaded function for 'core.sort' with 3 arguments of types: nil, nil, "
       "nil"},
      {"keys", Value::fromInt(3), {},
       "Function 'core.keys' cannot be applied on type 'int'. Type 'Map' is expected."},
      {"count", s, {}, "Function 'core.count' cannot be applied on type 'String'. Type 'Map' is "
                       "expected."},
      {"add", Value::nil(), {Value::fromInt(1)},
       "Function 'core.add' cannot be applied on type 'nil'. Type 'Map' is expected."},
      {"sort", s, {},
       "Function 'core.sort' cannot be applied on type 'String'. Type 'Map' is expected."},
      {"sort", Value::fromDouble(1.0), {Value::fromInt(5)},
       "Function 'core.sort' cannot be applied on type 'double'. Type 'Map' is expected."},
      {"filter", Value::fromBool(true), {Value::fromInt(5)},
       "Function 'core.filter' cannot be applied on type 'bool'. Type 'Map' is expected."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(callError(mapClass(), c.self, c.method, c.arguments), c.message) << c.method;
  }
  EXPECT_EQ(maptest::iterationOrder(asMap(m)), "0:1 1:2");
}

// The iterator of each uniform kind yields the elements with keys from 0 or
// 1, across storage words for bools, and fails at its next step once the
// map changed, even after its end.
TEST_F(MapMethodsTest, UniformIteratorsWalkEachKind) {
  const struct {
    const char* kind;
    const char* iteratorClass;
    int elementType;  // 0 bool, 1 int, 2 double, 3 String
    bool oneBased;
    int size;
  } cases[] = {
      {"UniformBoolZeroBased", "MapUniformBoolZeroBasedIterator", 0, false, 70},
      {"UniformBoolOneBased", "MapUniformBoolOneBasedIterator", 0, true, 130},
      {"UniformIntZeroBased", "MapUniformIntZeroBasedIterator", 1, false, 5},
      {"UniformIntOneBased", "MapUniformIntOneBasedIterator", 1, true, 5},
      {"UniformDoubleZeroBased", "MapUniformDoubleZeroBasedIterator", 2, false, 4},
      {"UniformDoubleOneBased", "MapUniformDoubleOneBasedIterator", 2, true, 4},
      {"UniformRefZeroBased", "MapUniformRefZeroBasedIterator", 3, false, 3},
      {"UniformRefOneBased", "MapUniformRefOneBasedIterator", 3, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    VMap* map = values.map();
    const Value m = Value::fromReference(map);
    std::string keyed;
    std::string plain;
    for (int i = 0; i < c.size; ++i) {
      Value v;
      switch (c.elementType) {
        case 0: v = Value::fromBool(i % 3 == 0); break;
        case 1: v = Value::fromInt(i * i - 7); break;
        case 2: v = Value::fromDouble(i + 0.25); break;
        default: v = text(std::string(1, static_cast<char>('p' + i))); break;
      }
      if (i == 0 && c.oneBased)
        map->set(Value::fromInt(1), v);
      else
        map->add(v);
      const std::string item = maptest::text(v);
      keyed += (i == 0 ? "" : " ") + std::to_string(i + (c.oneBased ? 1 : 0)) + ":" + item;
      plain += (i == 0 ? "" : " ") + item;
    }
    ASSERT_STREQ(mapKindName(map->kind()), c.kind);
    const Value withKeys = iterator(m);
    const Value valuesOnly = iterator(m);
    EXPECT_EQ(withKeys.typeName(), c.iteratorClass);
    EXPECT_EQ(walk(withKeys, true), keyed);
    EXPECT_EQ(walk(valuesOnly, false), plain);
    EXPECT_EQ(walk(withKeys, true), "") << "an ended iterator stays ended";

    // A change stops every iterator, whether it ended, started or not.
    const Value fresh = iterator(m);
    const Value started = iterator(m);
    Value value;
    ASSERT_TRUE(started.referenceClass()->ops().next(started.asReference(), &value));
    map->set(Value::fromInt(c.oneBased ? 1 : 0), map->get(Value::fromInt(c.oneBased ? 1 : 0)));
    EXPECT_EQ(walk(withKeys, true), kModified);
    EXPECT_EQ(walk(fresh, false), kModified);
    EXPECT_EQ(walk(started, true), kModified);
    EXPECT_STREQ(mapKindName(map->kind()), c.kind);
  }
}

// --- Oracle: the methods against an ordered model --------------------------

// A key or value of the model: bool, int, double or string, and its text.
struct Item {
  int type;  // 0 bool, 1 int, 2 double, 3 string
  std::int64_t i = 0;
  double d = 0;
  std::string s;

  static Item integer(std::int64_t i) { return Item{1, i, 0, {}}; }
  static Item real(double d) { return Item{2, 0, d, {}}; }
  static Item string(std::string s) { return Item{3, 0, 0, std::move(s)}; }

  std::string text() const {
    if (type == 0) return i != 0 ? "true" : "false";
    if (type == 1) return std::to_string(i);
    if (type == 2) return valueText(Value::fromDouble(d));
    return s;
  }
  // The order of map keys and of sort: integers (bools as 0 and 1), then
  // doubles, then strings by their bytes.
  int rank() const { return type == 0 ? 1 : type; }
  static int compare(const Item& a, const Item& b) {
    if (a.rank() != b.rank()) return a.rank() < b.rank() ? -1 : 1;
    if (a.rank() == 1) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    if (a.rank() == 2) return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
    return a.s < b.s ? -1 : (a.s > b.s ? 1 : 0);
  }
  bool operator<(const Item& o) const { return compare(*this, o) < 0; }
};

// The test predicate of filter: even integer keys, double keys, and string
// keys starting with a, c or e.
bool keeps(const Item& key) {
  if (key.rank() == 1) return key.i % 2 == 0;
  if (key.type == 2) return true;
  return key.s[0] == 'a' || key.s[0] == 'c' || key.s[0] == 'e';
}

void keepEntry(Value* out, Reference*, Value* arguments, std::int64_t count) {
  EXPECT_EQ(count, 2);
  const Value& k = arguments[0];
  bool keep = true;
  if (k.isIntegerKind()) {
    keep = k.asInt() % 2 == 0;
  } else if (k.isReference()) {
    const char first = static_cast<VString*>(k.asReference())->view()[0];
    keep = first == 'a' || first == 'c' || first == 'e';
  }
  *out = Value::fromBool(keep);
}

class MapMethodsOracle : public MapMethodsTest {
protected:
  Value toValue(const Item& item) {
    switch (item.type) {
      case 0: return Value::fromBool(item.i != 0);
      case 1: return Value::fromInt(item.i);
      case 2: return Value::fromDouble(item.d);
      default: return text(item.s);
    }
  }

  static std::string entries(const std::map<Item, Item>& model) {
    std::string out;
    for (const auto& [k, v] : model) out += (out.empty() ? "" : " ") + k.text() + ":" + v.text();
    return out;
  }
  static std::string list(const std::vector<Item>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
      out += (i == 0 ? "" : " ") + std::to_string(i) + ":" + items[i].text();
    return out;
  }
};

TEST_F(MapMethodsOracle, RandomMapsAgreeWithAnOrderedModel) {
  const RefPtr<BuiltinFunction> keepFunction(
      BuiltinFunction::create(*module, modeler.intern("m.keep"), &keepEntry));
  const Value predicate = Value::fromReference(keepFunction.get());
  std::mt19937_64 rng(20261217);
  std::set<std::string> kindsSeen;
  for (int instance = 0; instance < 300; ++instance) {
    const int profile = static_cast<int>(rng() % 5);  // value types: one of four, or mixed
    const bool dense = rng() % 10 < 7;
    const bool oneBased = rng() % 2 == 0;
    auto randomValue = [&]() {
      const int type = profile < 4 ? profile : static_cast<int>(rng() % 4);
      Item v{type, 0, 0, {}};
      if (type == 0) v.i = static_cast<std::int64_t>(rng() % 2);
      if (type == 1) v.i = static_cast<std::int64_t>(rng() % 21) - 10;
      if (type == 2) v.d = static_cast<double>(rng() % 21) - 10.5;
      if (type == 3) v.s = std::string(1, static_cast<char>('a' + rng() % 6)) + "v";
      return v;
    };
    std::map<Item, Item> model;
    auto nextKey = [&]() {
      std::int64_t next = 0;
      for (const auto& [k, v] : model)
        if (k.rank() == 1) next = k.i + 1;
      return next;
    };
    auto randomKey = [&]() {
      if (dense) return Item::integer(static_cast<std::int64_t>(rng() % (nextKey() + 1)));
      switch (rng() % 3) {
        case 0: return Item::integer(static_cast<std::int64_t>(rng() % 44) - 3);
        case 1: return Item::real(static_cast<double>(rng() % 4) + 0.5);
        default: return Item::string(std::string(1, static_cast<char>('a' + rng() % 5)));
      }
    };

    const Value m = Value::fromReference(values.map());
    std::string log;
    const int steps = 5 + static_cast<int>(rng() % 60);
    for (int step = 0; step < steps; ++step) {
      const unsigned choice = static_cast<unsigned>(rng() % 20);
      if (step == 0 && oneBased) {
        const Item v = randomValue();
        log += " set(1," + v.text() + ")";
        invoke(m, "set", {Value::fromInt(1), toValue(v)});
        model[Item::integer(1)] = v;
      } else if (choice < 9) {
        const Item v = randomValue();
        log += " add(" + v.text() + ")";
        const Item key = Item::integer(nextKey());
        invoke(m, "add", {toValue(v)});
        model[key] = v;
      } else if (choice < 14) {
        const Item k = randomKey();
        const Item v = randomValue();
        log += " set(" + k.text() + "," + v.text() + ")";
        invoke(m, "set", {toValue(k), toValue(v)});
        model[k] = v;
      } else if (choice < 16) {
        const Item k = randomKey();
        log += " set(" + k.text() + ",nil)";
        invoke(m, "set", {toValue(k), Value::nil()});
        model.erase(k);
      } else if (choice < 19) {
        const Item k = randomKey();
        log += " unset(" + k.text() + ")";
        invoke(m, "unset", {toValue(k)});
        model.erase(k);
      } else {
        log += " add(nil)";
        invoke(m, "add", {Value::nil()});
      }
      kindsSeen.insert(mapKindName(asMap(m).kind()));

      std::vector<Item> keys;
      std::vector<Item> items;
      for (const auto& [k, v] : model) {
        keys.push_back(k);
        items.push_back(v);
      }
      const std::string context = "instance " + std::to_string(instance) + ":" + log;
      ASSERT_EQ(invoke(m, "count").get(), Value::fromInt(static_cast<std::int64_t>(model.size())))
          << context;
      ASSERT_EQ(walk(iterator(m), true), entries(model)) << context;
      ASSERT_EQ(maptest::iterationOrder(asMap(invoke(m, "keys").get())), list(keys)) << context;
      ASSERT_EQ(maptest::iterationOrder(asMap(invoke(m, "values").get())), list(items))
          << context;

      std::stable_sort(items.begin(), items.end());
      ASSERT_EQ(maptest::iterationOrder(asMap(invoke(m, "sort").get())), list(items)) << context;
      std::map<Item, Item> kept;
      for (const auto& [k, v] : model)
        if (keeps(k)) kept[k] = v;
      ASSERT_EQ(maptest::iterationOrder(asMap(invoke(m, "filter", {predicate}).get())),
                entries(kept))
          << context;
      ASSERT_TRUE(asMap(m).checkInvariants()) << context;
    }
    held.clear();
  }
  const std::set<std::string> allKinds = {
      "Empty", "UniformBoolZeroBased", "UniformIntZeroBased", "UniformDoubleZeroBased",
      "UniformRefZeroBased", "UniformBoolOneBased", "UniformIntOneBased",
      "UniformDoubleOneBased", "UniformRefOneBased", "ValueVector", "TreeMap"};
  EXPECT_EQ(kindsSeen, allKinds);
}

}  // namespace
}  // namespace vorlan
