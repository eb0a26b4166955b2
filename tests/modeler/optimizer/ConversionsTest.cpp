// Conversions of maps, ranges and functions into expressions of the active
// optimizer's model: the expressions they build, their messages, the cache
// that gives a map one expression, the refusal of maps that contain
// themselves and what a failed conversion leaves behind. A random oracle
// compares nested maps with the arrays they become.
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/BExpressionData.h"
#include "model/ExprType.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VRange.h"

namespace vorlan::optimizer_test {
namespace conversions_test {

// The tests compare whole messages, so a prefix plus the text of the broken rule must match to the
// last character. Two errors come through without a prefix even when a map's value causes them:
// the refusal of NaN as a constant and kForeign.
constexpr const char* kArrayPrefix = "Cannot convert the map to an optimizer expression: ";
constexpr const char* kConstPrefix = "Cannot convert the map to a constant array solver expression: ";
constexpr const char* kContainsItself =
    "Cannot convert the map to an optimizer expression: The map contains itself.";
constexpr const char* kInvalid = "Cannot call this method on an object that is no longer valid.";
constexpr const char* kForeign = "The given element does not belong to the same Vorlan Optimizer instance.";
constexpr const char* kReadOnly =
    "This map is read-only. This error usually appears when you try to modify a map used in the optimization "
    "model.";

// A double as text that always shows it is one: 1.0, 2.5.
std::string doubleShape(double d) {
  // The std::string copies the text, so nothing refers to the buffer after the return. A text such
  // as "1" holds none of the four characters and becomes "1.0"; "2.5", "1e+20", "inf" and "nan"
  // each hold one and stay as they are. Without the suffix, an integer 1 and a double 1.0 would
  // have the same shape and a wrong constant type would go unnoticed.
  char buffer[32];
  std::string text(doubleText(d, buffer));
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

// The message of the error `action` raises, or "(no error)".
std::string failure(const std::function<void()>& action) {
  // Turning the outcome into text lets one EXPECT_EQ check both that an error is raised and what
  // it says. Only types derived from std::exception are caught; anything else leaves through this
  // function and fails the test.
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// A map written as its first key and its values in key order. Value tokens:
// an integer, "true"/"false", a double (with '.'), "nan", "x" (a String),
// "r<start>:<end>" (a Range), "m<k>" (map k of the same list), "e<k>"
// (expression k of the test's pool), "foreign" (an expression of another
// optimizer).
struct MapLayout {
  // Value j gets the key firstKey + j. A layout can therefore have a wrong first key, but neither
  // a gap nor a key of another type; the tests that need those write the map as source text.
  std::int64_t firstKey = 0;
  std::vector<std::string> values;
};

// Gives the random test its trace text, so that a failing instance can be rebuilt by hand from the
// printed layouts.
std::string describe(const std::vector<MapLayout>& layouts) {
  std::ostringstream out;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    out << "m" << i << " (first key " << layouts[i].firstKey << "): [";
    for (std::size_t j = 0; j < layouts[i].values.size(); ++j) {
      out << (j > 0 ? ", " : "") << layouts[i].values[j];
    }
    out << "]\n";
  }
  return out.str();
}

// Public members: the oracle below reads the model through the fixture.
class ConversionsTest : public OptimizerFixture {
public:
  using OptimizerFixture::model;

  // Map literals take integer, string and name keys only: withKey makes
  // others.
  ConversionsTest()
      : program(load("p",
                     "function withKey(k) { local m = {0: 1}; m.set(k, 2); return m; }\n"
                     "function put(m) { m[1] = 3; }")) {}
  // The body runs before the members are destroyed, so `maps` still holds each map while the
  // others are being emptied. A map that holds itself would otherwise keep its own reference count
  // above zero.
  ~ConversionsTest() override {
    // Maps may hold each other in cycles: empty them so that they go.
    for (const RefPtr<VMap>& m : maps) m->reset();
  }

  VModel& vm() { return vorlan->activeModel(); }

  // The expression index a conversion returns (its VNode is dropped).
  static std::int32_t resultIndex(VNode* node) {
    // Holding the node for the length of the call keeps it alive while its index is read. Tests
    // that compare the node objects themselves, or need them later, call the model directly
    // instead.
    const RefPtr<VNode> held(node);
    return held->index();
  }
  std::int32_t toArray(VMap& m) { return resultIndex(vm().toArrayExpression(m)); }
  std::int32_t toConstArray(VMap& m) { return resultIndex(vm().toConstArrayExpression(m)); }

  // The map a source expression evaluates to.
  VMap& mapOf(std::string_view source) {
    // `v` lets go of the value on return, so `maps` takes a reference that lasts until the end of
    // the test. The C++ reference handed out stays good when the vector grows, because only the
    // RefPtrs move, not the maps.
    const HeldValue v = value(program, source);
    if (!VMap::isMap(v.get())) throw std::runtime_error("not a map: " + std::string(source));
    maps.emplace_back(VMap::fromValue(v.get()));
    return *maps.back();
  }

  // The map of `source`, also the global `name` of the program.
  VMap& globalMap(const char* name, std::string_view source) {
    // The global and the returned reference are the same object. Source text such as "{m, m}" or
    // "a.add(3)" thus acts on the very map that the test converts from C++.
    VMap& m = mapOf(source);
    program.addGlobal(modeler.intern(name), kGlobalAssigned, Value::fromReference(&m));
    return m;
  }

  // New maps built from `layouts` (kept by the test).
  std::vector<VMap*> build(const std::vector<MapLayout>& layouts) {
    // Two passes are needed: all maps exist before the first one is filled, so "m<k>" may name a
    // later map, an earlier one or the map itself. With {0, {"m1"}} and {0, {"2", "m0"}}, filling
    // m0 already needs m1.
    std::vector<VMap*> built;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      maps.emplace_back(modeler.coreModule().newMap());
      built.push_back(maps.back().get());
    }
    for (std::size_t i = 0; i < layouts.size(); ++i) fill(*built[i], layouts[i], built);
    return built;
  }
  // Replaces the entries of `m` by those of `layout`.
  void fill(VMap& m, const MapLayout& layout, const std::vector<VMap*>& built) {
    // The map object stays the same while its entries change, so other maps that hold it see the
    // new content. The tests use this to repair a faulty map in place after a failed conversion.
    // With firstKey 1 and two values, the keys set are 1 and 2.
    m.clear();
    for (std::size_t j = 0; j < layout.values.size(); ++j) {
      m.set(Value::fromInt(layout.firstKey + static_cast<std::int64_t>(j)), token(layout.values[j], built));
    }
  }
  // Whole words are compared first, then the leading letter, then the decimal point; what is left
  // is read as an integer. A misspelt token without leading digits makes std::stoll throw, and a
  // map or pool number out of range makes at() throw, so a bad layout does not pass silently.
  Value token(const std::string& t, const std::vector<VMap*>& built) {
    if (t == "true" || t == "false") return Value::fromBool(t == "true");
    if (t == "nan") return Value::fromDouble(std::numeric_limits<double>::quiet_NaN());
    if (t == "x") return Value::fromReference(modeler.coreModule().newString("x"));
    if (t == "foreign") return Value::fromReference(foreignNode());
    if (t[0] == 'm') return Value::fromReference(built.at(std::stoul(t.substr(1))));
    if (t[0] == 'e') return Value::fromReference(pool.at(std::stoul(t.substr(1))).get());
    if (t[0] == 'r') {
      // For "r-3:2" the colon is at position 3: substr(1, 2) gives "-3" and substr(4) gives "2".
      // The bounds are passed on unordered, so a start above the end is possible and is used by
      // the random maps.
      const std::size_t colon = t.find(':');
      return Value::fromReference(
          modeler.coreModule().newRange(std::stoll(t.substr(1, colon - 1)), std::stoll(t.substr(colon + 1))));
    }
    if (t.find('.') != std::string::npos) return Value::fromDouble(std::stod(t));
    return Value::fromInt(std::stoll(t));
  }

  // An expression of a second optimizer (one per test).
  VNode* foreignNode() {
    // Made on first use, so tests without foreign expressions create no second optimizer. `other`
    // keeps that optimizer for the rest of the test, and as `foreign` is declared after it, the
    // node is released first.
    if (!foreign) {
      other = RefPtr<VVorlanOptimizer>(vorlan->createOptimizer());
      foreign = RefPtr<VNode>(other->model().createEmptyExpression(op::kBool));
    }
    return foreign.get();
  }
  // `count` bool decisions of the active model, referred to as e0, e1, ...
  void makePool(int count) {
    // Must run before a layout with an "e<k>" token is built, since token() looks the node up at
    // once. The number k is the position in `pool`, not the index of the expression in the model.
    for (int i = 0; i < count; ++i) pool.emplace_back(vm().createEmptyExpression(op::kBool));
  }

  // The structure of expression `e`: constants as numbers (doubles with a
  // point), arrays as [...], constant arrays as const[...], lambdas as
  // lambda($0, $1 -> body) with their arguments named by position, other
  // expressions as name(operands).
  std::string shape(std::uint32_t e) {
    const BModel& m = model();
    // This lookup comes before the operator is read, because a lambda's argument is an expression
    // like any other and would print as its operator. The names are entered by the lambda branch
    // below, just before it descends into the body.
    if (const auto named = argumentNames.find(e); named != argumentNames.end()) return named->second;
    const std::uint8_t code = m.op(e);
    if (code == op::kConst) {
      // Booleans take the integer branch, so true prints as 1 and false as 0. The type decides the
      // format, which keeps a double 1.0 apart from an integer 1.
      return m.type(e) == ExprType::Double ? doubleShape(m.doubleValue(e)) : std::to_string(m.intValue(e));
    }
    if (code == op::kConstArray) return constArrayShape(e);
    std::vector<std::string> parts;
    const std::uint32_t n = m.operandCount(e);
    if (code == op::kLambdaFunction) {
      // The last operand is the body and those before it are the arguments. For a function (a, b)
      // there are three operands: 0 and 1 are named $0 and $1, and operand 2 is printed after the
      // arrow. The naming has to be finished before shape() reaches the body.
      for (std::uint32_t i = 0; i + 1 < n; ++i) argumentNames[m.operandAt(e, i)] = "$" + std::to_string(i);
      std::string text = "lambda(";
      // A space follows each argument, with no comma, which gives "lambda($0 $1 -> 3)". Without
      // arguments the loop does nothing and the text is "lambda(-> 2.5)".
      for (std::uint32_t i = 0; i + 1 < n; ++i) text += "$" + std::to_string(i) + " ";
      return text + "-> " + shape(m.operandAt(e, n - 1)) + ")";
    }
    std::string text = code == op::kArray ? "[" : operatorName(code) + "(";
    // The recursion goes as deep as the expression is nested, so very deep arrays have to be
    // walked by a loop instead. A shared operand is printed in full at each place it occurs; tests
    // of sharing compare indices for that reason.
    for (std::uint32_t i = 0; i < n; ++i) text += (i > 0 ? ", " : "") + shape(m.operandAt(e, i));
    return text + (code == op::kArray ? "]" : ")");
  }
  std::string constArrayShape(std::uint32_t e) {
    std::string text = "const[";
    const BExpressionData* data = model().data(e);
    // The class of the data tells whether the array stores integers or doubles. The pointer cast
    // gives null when it is not the integer class; the reference cast below then throws
    // std::bad_cast if it is not the double class either.
    if (const auto* ints = dynamic_cast<const BIntConstArrayData*>(data)) {
      for (std::uint32_t i = 0; i < ints->size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string((*ints)[i]);
      }
    } else {
      const auto& doubles = dynamic_cast<const BDoubleConstArrayData&>(*data);
      for (std::uint32_t i = 0; i < doubles.size(); ++i) {
        text += (i > 0 ? ", " : "") + doubleShape(doubles[i]);
      }
    }
    return text + "]";
  }

  // The user function a source expression evaluates to.
  UserFunction& functionOf(std::string_view source) {
    const HeldValue v = value(program, source);
    // The class is checked before the static_cast, which does no checking itself. A source text
    // that yields something other than a user function stops the test here instead of giving a
    // wrongly typed pointer.
    v.get().checkClass(modeler.coreClass(CoreClass::UserFunction));
    functions.emplace_back(static_cast<UserFunction*>(v.get().asReference()));
    return *functions.back();
  }

  VModule& program;
  std::vector<RefPtr<VMap>> maps;
  std::vector<RefPtr<UserFunction>> functions;
  std::vector<RefPtr<VNode>> pool;
  RefPtr<VVorlanOptimizer> other;
  RefPtr<VNode> foreign;
  // Filled by shape() and kept for the whole test, keyed by expression index. Each lambda numbers
  // its arguments from $0, so nested lambdas would show equal names for different arguments.
  std::unordered_map<std::uint32_t, std::string> argumentNames;
};

TEST_F(ConversionsTest, MapsBecomeArraysOfTheirValuesInKeyOrder) {
  struct Case {
    const char* map;
    const char* shape;
  };
  // Keys decide the order, not the way the map is written: {1: 7, 0: 5} gives [5, 7]. In the
  // ranges, 2...5 keeps its end while -3..-1 ends at 0, one past the number written. A start above
  // the end becomes range(1, 0), but equal bounds are kept, as in range(0, 0).
  const Case cases[] = {
      {"{}", "[]"},
      {"{0: 1, 1: 2.5}", "[1, 2.5]"},
      {"{0: 1, 1: 1.0, 2: true, 3: false}", "[1, 1.0, 1, 0]"},
      {"{1: 7, 0: 5}", "[5, 7]"},
      {"{0: {1, 2}, 1: {}, 2: {{3}}}", "[[1, 2], [], [[3]]]"},
      {"{2...5, 5...2, 0...0, -3..-1}", "[range(2, 5), range(1, 0), range(0, 0), range(-3, 0)]"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(toArray(mapOf(c.map))), c.shape) << c.map;
}

TEST_F(ConversionsTest, ExpressionsInAMapAreOperandsOfItsArray) {
  makePool(2);
  VMap& m = *build({{0, {"e1", "3", "e0", "e1"}}})[0];
  const BModel& mdl = model();
  const std::uint32_t array = toArray(m);
  ASSERT_EQ(mdl.operandCount(array), 4u);
  // The operands are compared by index because the pool's expressions are all of the same kind and
  // print alike: a shape could not tell e0 from e1. The repeated e1 must appear at both places as
  // the same expression, not as a copy. Operand 1, the number 3, has no index known beforehand and
  // is left out.
  EXPECT_EQ(mdl.operandAt(array, 0), static_cast<std::uint32_t>(pool[1]->index()));
  EXPECT_EQ(mdl.operandAt(array, 2), static_cast<std::uint32_t>(pool[0]->index()));
  EXPECT_EQ(mdl.operandAt(array, 3), static_cast<std::uint32_t>(pool[1]->index()));
}

TEST_F(ConversionsTest, MapsOfNumbersBecomeConstantArrays) {
  struct Case {
    const char* map;
    const char* shape;
  };
  // A map without doubles keeps integer storage, with true stored as 1. One double is enough to
  // change the whole array, and the printed ".0" shows it. An empty map prints as "const[]"
  // whichever of the two storage classes it has.
  const Case cases[] = {
      {"{}", "const[]"},
      {"{0: 1, 1: 2.5}", "const[1.0, 2.5]"},
      {"{1, true, 3}", "const[1, 1, 3]"},
      // Integers before and after the first double all become doubles.
      {"{1, 2, 3.5, 4, false}", "const[1.0, 2.0, 3.5, 4.0, 0.0]"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(toConstArray(mapOf(c.map))), c.shape) << c.map;
}

TEST_F(ConversionsTest, MapsBreakingTheRulesAreRefusedAndStayWritable) {
  struct Case {
    const char* map;
    const char* arrayError;  // null: the array conversion succeeds
    const char* constError;
  };
  // Keys are looked at in sorted order, so {-1: 5, 0: 6} reports -1 although the key 0 exists.
  // withKey(0.5) holds a valid key 0 before the faulty one, so the type check has to go beyond the
  // first key. The last two cases have no array error: inner maps and ranges are valid values of
  // an array, but not of a constant array.
  const Case cases[] = {
      {"{1: 5}", "The first key must be 0. Key found: '1'", "The first key must be 0. Key found: '1'"},
      {"{-1: 5, 0: 6}", "The first key must be 0. Key found: '-1'",
       "The first key must be 0. Key found: '-1'"},
      {"{0: 1, 2: 3}", "Keys are not in a continuous range. Next key expected '1', key found: '2'",
       "Keys are not in a continuous range. Next key expected '1', key found: '2'"},
      {"{\"a\": 1}", "All keys must be integers. Type found: 'String'",
       "All keys must be integers. Type found: 'String'"},
      {"withKey(0.5)", "All keys must be integers. Type found: 'double'",
       "All keys must be integers. Type found: 'double'"},
      {"{0: 1, 1: \"s\"}",
       "Values must be doubles, integers, booleans, maps or expressions. Type found: 'String'",
       "Values must be constant doubles, integers or booleans. Type found: 'String'"},
      {"{0: function () { return 1; }}",
       "Values must be doubles, integers, booleans, maps or expressions. Type found: 'UserFunction'",
       "Values must be constant doubles, integers or booleans. Type found: 'UserFunction'"},
      {"{0: 1, 1: {2}}", nullptr, "Values must be constant doubles, integers or booleans. Type found: 'Map'"},
      {"{0: 0...3}", nullptr, "Values must be constant doubles, integers or booleans. Type found: 'Range'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    const std::string constError = std::string(kConstPrefix) + c.constError;
    VMap& forConst = mapOf(c.map);
    EXPECT_EQ(failure([&] { toConstArray(forConst); }), constError);
    // The second call shows that the failure left nothing in the cache: a stale entry would be
    // returned here instead of the error.
    EXPECT_EQ(failure([&] { toConstArray(forConst); }), constError);
    EXPECT_FALSE(forConst.readOnly());
    if (c.arrayError == nullptr) continue;
    const std::string arrayError = std::string(kArrayPrefix) + c.arrayError;
    // The source is evaluated again, so the array conversion starts from a fresh map and owes
    // nothing to the constant conversion tried before it.
    VMap& forArray = mapOf(c.map);
    EXPECT_EQ(failure([&] { toArray(forArray); }), arrayError);
    EXPECT_EQ(failure([&] { toArray(forArray); }), arrayError);
    EXPECT_FALSE(forArray.readOnly());
  }
}

TEST_F(ConversionsTest, AConvertedMapHasOneExpressionAndBecomesReadOnly) {
  VMap& a = globalMap("a", "{1, 2.5}");
  const RefPtr<VNode> first(vm().toArrayExpression(a));
  const RefPtr<VNode> second(vm().toArrayExpression(a));
  // Each call hands out a node of its own; what the cache shares is the expression behind it.
  // Comparing nodes by address would therefore say nothing about whether two conversions agree.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->index(), second->index());
  // One cache serves both conversions, whichever came first.
  EXPECT_EQ(toConstArray(a), first->index());
  VMap& c = globalMap("c", "{1, 2}");
  // Here the constant conversion comes first, and toArray() then returns the constant array. The
  // operator of a converted map thus depends on which conversion met it first, and callers of
  // either one must cope with both.
  const std::int32_t constant = toConstArray(c);
  EXPECT_EQ(model().op(constant), op::kConstArray);
  EXPECT_EQ(toArray(c), constant);
  EXPECT_EQ(toConstArray(c), constant);

  // The changes go through program code: method calls that add, replace and remove entries, and an
  // index assignment inside the function put(). The shapes checked afterwards show that the
  // refused changes did not reach the expressions.
  for (const char* change : {"a.add(3)", "a.set(0, 3)", "put(a)", "c.add(3)", "c.unset(0)"}) {
    EXPECT_EQ(evaluate(program, change), std::string("error: ") + kReadOnly) << change;
  }
  EXPECT_EQ(shape(first->index()), "[1, 2.5]");
  EXPECT_EQ(shape(constant), "const[1, 2]");
}

TEST_F(ConversionsTest, AMapMetTwiceIsConvertedOnce) {
  VMap& shared = globalMap("m", "{7}");
  const BModel& mdl = model();
  const std::uint32_t pair = toArray(mapOf("{m, m}"));
  EXPECT_EQ(mdl.operandAt(pair, 0), mdl.operandAt(pair, 1));
  EXPECT_EQ(static_cast<std::int32_t>(mdl.operandAt(pair, 0)), toArray(shared));
  // Met again below another map: still the same array, and no cycle.
  const std::uint32_t diamond = toArray(mapOf("{m, {m}, {{m}}}"));
  EXPECT_EQ(shape(diamond), "[[7], [[7]], [[[7]]]]");
  EXPECT_EQ(mdl.operandAt(mdl.operandAt(diamond, 1), 0), mdl.operandAt(pair, 0));
  // The six arrays are {7}, the pair, the root of the diamond, its {m}, its {{m}} and the {m}
  // inside that. If {7} were converted at each of its six meetings, the count would be higher,
  // although the shapes would look the same.
  EXPECT_EQ(mdl.operatorCount(op::kArray), 6u);
}

TEST_F(ConversionsTest, AMapContainingItselfIsRefusedAndLeftUntouched) {
  struct Case {
    const char* name;
    std::vector<MapLayout> maps;
  };
  // In "below the root" the cycle runs m2, m3, m4, m2, so the search must not look only for a way
  // back to m0. In "after a shared map" m3 is reached through both m1 and m2, which is no cycle;
  // the refusal must come from m2 holding itself.
  const std::vector<Case> cases = {
      {"directly", {{0, {"1", "m0"}}}},
      {"through another map", {{0, {"m1"}}, {0, {"2", "m0"}}}},
      {"below the root", {{0, {"m1", "m2"}}, {0, {"5"}}, {0, {"m3"}}, {0, {"m4"}}, {0, {"m2"}}}},
      {"after a shared map", {{0, {"m1", "m2"}}, {0, {"m3"}}, {0, {"m3", "m2"}}, {0, {"1"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<VMap*> built = build(c.maps);
    // Taken after the maps are built, so that a difference can come only from the conversion. The
    // count staying equal means that not even harmless maps met on the way, such as m1 with the
    // value 5, were given an expression.
    const std::uint32_t before = model().expressionCount();
    EXPECT_EQ(failure([&] { toArray(*built[0]); }), kContainsItself);
    EXPECT_EQ(failure([&] { toArray(*built[0]); }), kContainsItself);
    EXPECT_EQ(model().expressionCount(), before);
    // No map kept anything: once the values are numbers, each converts afresh.
    for (VMap* m : built) {
      EXPECT_FALSE(m->readOnly());
      // Refilling also breaks the cycles. The conversions wait for a second loop, so that each map
      // has been checked for being writable before a new conversion can make one read-only.
      fill(*m, {0, {"4"}}, built);
    }
    for (VMap* m : built) EXPECT_EQ(shape(toArray(*m)), "[4]");
  }
}

// Unlike a refused cycle, a fault in a key or value may be found when some arrays already exist,
// so this test makes no demand on the expression count. What it demands is that no map stays tied
// to such an array.
TEST_F(ConversionsTest, AFailedConversionLeavesNoPartlyFilledArrayBehind) {
  struct Case {
    const char* name;
    std::vector<MapLayout> maps;
    // An index into both `maps` and `repaired`. This map is also converted on its own, because a
    // partly filled array left in the cache would show up there as a success.
    std::size_t faulty;  // the map that holds the fault
    const char* error;
    std::vector<MapLayout> repaired;
    const char* shape;
  };
  // The cases keep plain pointers into these two strings, so the strings must be declared before
  // the cases and must outlive them.
  const std::string firstKey = std::string(kArrayPrefix) + "The first key must be 0. Key found: '1'";
  const std::string string =
      std::string(kArrayPrefix) +
      "Values must be doubles, integers, booleans, maps or expressions. Type found: 'String'";
  const std::vector<Case> cases = {
      {"a value after some operands",
       {{0, {"1", "2", "x"}}},
       0,
       string.c_str(),
       {{0, {"1", "2", "3"}}},
       "[1, 2, 3]"},
      {"an inner map filled after a complete one",
       {{0, {"m1", "m2"}}, {0, {"1"}}, {1, {"2"}}},
       2,
       firstKey.c_str(),
       {{0, {"m1", "m2"}}, {0, {"1"}}, {0, {"2"}}},
       "[[1], [2]]"},
      {"an inner map filled before a sibling",
       {{0, {"m1", "m2"}}, {0, {"x"}}, {0, {"1", "2"}}},
       1,
       string.c_str(),
       {{0, {"m1", "m2"}}, {0, {"3"}}, {0, {"1", "2"}}},
       "[[3], [1, 2]]"},
      {"a refused constant",
       {{0, {"m1"}}, {0, {"1", "nan"}}},
       1,
       "Cannot use NaN (Not a Number) as a double constant.",
       {{0, {"m1"}}, {0, {"1", "0.5"}}},
       "[[1, 0.5]]"},
      {"an expression of another optimizer",
       {{0, {"m1", "2"}}, {0, {"m2"}}, {0, {"foreign"}}},
       2,
       kForeign,
       {{0, {"m1", "2"}}, {0, {"m2"}}, {0, {"true"}}},
       "[[[1]], 2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<VMap*> built = build(c.maps);
    EXPECT_EQ(failure([&] { toArray(*built[0]); }), c.error);
    // Every map involved left the cache: the same error again, from each
    // map that holds the fault.
    EXPECT_EQ(failure([&] { toArray(*built[0]); }), c.error);
    EXPECT_EQ(failure([&] { toArray(*built[c.faulty]); }), c.error);
    for (VMap* m : built) EXPECT_FALSE(m->readOnly());
    for (std::size_t i = 0; i < built.size(); ++i) fill(*built[i], c.repaired[i], built);
    EXPECT_EQ(shape(toArray(*built[0])), c.shape);
    // In every repaired list all maps can be reached from m0, so one successful conversion of the
    // root must have made each of them read-only. A new case with an unreachable map would fail
    // here.
    for (VMap* m : built) EXPECT_TRUE(m->readOnly());
  }
}

TEST_F(ConversionsTest, DeeplyNestedMapsConvert) {
  // A conversion that called itself for each inner map would need 100000 nested calls and could
  // exhaust the stack, so this depth tells a loop from a recursion.
  constexpr int kDepth = 100000;
  maps.emplace_back(modeler.coreModule().newMap());
  VMap* innermost = maps.back().get();
  innermost->add(Value::fromInt(9));
  RefPtr<VMap> outer(innermost);
  for (int i = 1; i < kDepth; ++i) {
    RefPtr<VMap> next(modeler.coreModule().newMap());
    next->add(Value::fromReference(outer.get()));
    // The previous map is now held by the entry of `next`, so the chain stays alive while `outer`
    // moves on. The loop starts at 1 because the innermost map is already one level; it adds 99999
    // more.
    outer = next;
  }
  maps.emplace_back(outer.get());
  const BModel& mdl = model();
  std::uint32_t e = toArray(*outer);
  int depth = 1;
  // Each array has one operand, the next array, until the innermost, whose operand is the constant
  // 9 and ends the loop. `depth` starts at 1 to count the root. Calling shape() on the root would
  // recurse through all levels, so it is used only on the last array.
  while (mdl.op(mdl.operandAt(e, 0)) == op::kArray) {
    e = mdl.operandAt(e, 0);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(shape(e), "[9]");
  EXPECT_TRUE(innermost->readOnly());
}

// Random nested maps (shared inner maps, cycles, faulty keys and values)
// against a direct reading of the maps: a refused cycle creates nothing, a
// fault leaves every map writable and repeats, a success gives one array per
// distinct map whose operands are the map's values in key order.
class ConversionOracle {
public:
  // The layouts are the oracle's own copy, but the pool and the test are kept by reference and
  // must outlive it. An instance describes one set of layouts; after a repair a new oracle is
  // needed, as the maps and arrays already noted belong to the old one.
  ConversionOracle(ConversionsTest& test, std::vector<MapLayout> layouts,
                   const std::vector<RefPtr<VNode>>& pool)
      : test_(test), layouts_(std::move(layouts)), pool_(pool) {}

  // The maps reachable from map 0, in depth-first order.
  std::vector<std::size_t> reachable() const {
    std::vector<std::size_t> order;
    std::vector<bool> seen(layouts_.size());
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      // A map is pushed once for each map entry that names it, so it may be on the stack several
      // times. Checking when it is popped makes it count once and also ends the walk when the maps
      // form a cycle.
      if (seen[i]) continue;
      seen[i] = true;
      order.push_back(i);
      for (std::size_t j : children(i)) stack.push_back(j);
    }
    return order;
  }
  bool cyclic() const {
    std::vector<int> state(layouts_.size());  // 0 new, 1 on the path, 2 done
    const std::function<bool(std::size_t)> visit = [&](std::size_t i) {
      state[i] = 1;
      for (std::size_t j : children(i)) {
        // Only a map still on the current path closes a cycle. One in state 2 was left earlier and
        // is merely shared: with m0 holding m1 and m2, and both holding m3, the second visit finds
        // m3 done and goes on. Starting at map 0 ignores cycles that the conversion would never
        // meet.
        if (state[j] == 1 || (state[j] == 0 && visit(j))) return true;
      }
      state[i] = 2;
      return false;
    };
    return visit(0);
  }
  // The message each reachable faulty map raises.
  std::set<std::string> faults() const {
    std::set<std::string> messages;
    for (std::size_t i : reachable()) {
      const MapLayout& s = layouts_[i];
      // An empty map has no first key, so its firstKey cannot be at fault. A wrong first key hides
      // a string in the same map, because the key is expected to be refused before the values are
      // read; hence the else.
      if (s.firstKey != 0 && !s.values.empty()) {
        messages.insert(std::string(kArrayPrefix) + "The first key must be 0. Key found: '" +
                        std::to_string(s.firstKey) + "'");
      } else {
        for (const std::string& v : s.values) {
          if (v == "x") {
            messages.insert(
                std::string(kArrayPrefix) +
                "Values must be doubles, integers, booleans, maps or expressions. Type found: 'String'");
          }
        }
      }
    }
    return messages;
  }
  // Without its faults: first keys 0, strings replaced by 6.
  std::vector<MapLayout> repaired() const {
    // The number of values and the links between maps stay as they were, so the repaired layouts
    // fit the maps already built one to one and remain free of cycles.
    std::vector<MapLayout> result = layouts_;
    for (MapLayout& s : result) {
      s.firstKey = 0;
      for (std::string& v : s.values) {
        if (v == "x") v = "6";
      }
    }
    return result;
  }

  // Compares the array `e` of map `i` with the map; arrays of maps seen
  // before must be the same expression, arrays of distinct maps distinct.
  void compare(std::size_t i, std::uint32_t e) {
    const BModel& mdl = test_.model();
    // Noted before the operands are visited, so that later meetings of the map can be checked
    // against it. The ASSERT macros return from the current call only, which is why this function
    // returns void and why a caller further up goes on with its next value.
    arrayOf_[i] = e;
    // Two different maps with equal content must still have separate arrays, since the cache goes
    // by map and not by value. A failed insertion means that two maps were given the same
    // expression.
    ASSERT_TRUE(usedArrays_.insert(e).second) << "m" << i << " shares its array";
    ASSERT_EQ(mdl.op(e), op::kArray) << "m" << i;
    const MapLayout& s = layouts_[i];
    ASSERT_EQ(mdl.operandCount(e), s.values.size()) << "m" << i;
    for (std::size_t j = 0; j < s.values.size(); ++j) {
      const std::string& v = s.values[j];
      const std::uint32_t o = mdl.operandAt(e, static_cast<std::uint32_t>(j));
      SCOPED_TRACE("m" + std::to_string(i) + " value " + std::to_string(j) + ": " + v);
      if (v[0] == 'm') {
        const std::size_t k = std::stoul(v.substr(1));
        // On the first meeting the operand defines the array of map k, and its content is compared
        // right away. On later meetings only the index counts: an equal but separate array would
        // mean that the map was converted twice.
        if (const auto known = arrayOf_.find(k); known != arrayOf_.end()) {
          EXPECT_EQ(o, known->second);
        } else {
          compare(k, o);
        }
      } else if (v[0] == 'e') {
        EXPECT_EQ(o, static_cast<std::uint32_t>(pool_.at(std::stoul(v.substr(1)))->index()));
      } else {
        EXPECT_EQ(test_.shape(o), expectedShape(v));
      }
    }
  }
  const std::unordered_map<std::size_t, std::uint32_t>& arrays() const { return arrayOf_; }

private:
  std::vector<std::size_t> children(std::size_t i) const {
    std::vector<std::size_t> result;
    for (const std::string& v : layouts_[i].values) {
      // A map named twice is listed twice; both users of this list cope with that through their
      // marks.
      if (v[0] == 'm') result.push_back(std::stoul(v.substr(1)));
    }
    return result;
  }
  static std::string expectedShape(const std::string& v) {
    if (v == "true") return "1";
    if (v == "false") return "0";
    if (v[0] == 'r') {
      const std::size_t colon = v.find(':');
      const std::int64_t start = std::stoll(v.substr(1, colon - 1));
      const std::int64_t end = std::stoll(v.substr(colon + 1));
      // Worked out from the token alone, without asking the model. "r2:-1" gives "range(1, 0)",
      // while "r2:2" has equal bounds and gives "range(2, 2)".
      return end < start ? "range(1, 0)"
                         : "range(" + std::to_string(start) + ", " + std::to_string(end) + ")";
    }
    if (v.find('.') != std::string::npos) return doubleShape(std::stod(v));
    return v;
  }

  ConversionsTest& test_;
  std::vector<MapLayout> layouts_;
  const std::vector<RefPtr<VNode>>& pool_;
  std::unordered_map<std::size_t, std::uint32_t> arrayOf_;
  std::set<std::uint32_t> usedArrays_;
};

std::vector<MapLayout> randomMaps(std::mt19937& random) {
  // Gives 0 to n - 1; n must be above zero, and the calls below see to that. The numbers depend
  // only on the generator passed in, so a fixed seed brings a failing instance back on the next
  // run.
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int count = 1 + below(7);
  const bool cycles = below(5) == 0;
  std::vector<MapLayout> layouts(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int size = below(6);
    for (int j = 0; j < size; ++j) {
      std::string v;
      // Cases 5 to 8 fall to the default, so four tokens in nine name a map, which makes nesting
      // and sharing common. The other kinds get one chance in nine each.
      switch (below(9)) {
        case 0: v = std::to_string(below(11) - 5); break;
        case 1: v = below(2) == 0 ? "true" : "false"; break;
        case 2: v = std::to_string(below(8) - 4) + ".25"; break;
        case 3: v = "r" + std::to_string(below(7) - 3) + ":" + std::to_string(below(7) - 3); break;
        case 4: v = "e" + std::to_string(below(3)); break;
        default: {
          // Maps below this one; a cyclic instance may also point back.
          const int lowest = cycles ? 0 : i + 1;
          // Without cycles a map may name only later ones: with count 4 and i = 1, lowest is 2 and
          // below(2) picks m2 or m3. For the last map nothing is left, so it takes the number 1.
          // With cycles lowest is 0 and a map may name any map, itself included.
          v = lowest < count ? "m" + std::to_string(lowest + below(count - lowest)) : "1";
        }
      }
      layouts[static_cast<std::size_t>(i)].values.push_back(v);
    }
  }
  if (below(4) == 0) {
    MapLayout& faulty = layouts[static_cast<std::size_t>(below(count))];
    // A wrong first key would not show in an empty map, so that one gets a string instead. At most
    // one map is made faulty, and it may be one that map 0 does not reach; the oracle then reports
    // no fault and the conversion must succeed.
    if (faulty.values.empty() || below(2) == 0) {
      faulty.values.push_back("x");
    } else {
      faulty.firstKey = 1;
    }
  }
  return layouts;
}

TEST_F(ConversionsTest, RandomNestedMapsMatchADirectReading) {
  makePool(3);
  std::mt19937 random(20261217);
  for (int instance = 0; instance < 1000; ++instance) {
    const std::vector<MapLayout> layouts = randomMaps(random);
    SCOPED_TRACE("instance " + std::to_string(instance) + ":\n" + describe(layouts));
    ConversionOracle oracle(*this, layouts, pool);
    const std::vector<VMap*> built = build(layouts);
    const std::vector<std::size_t> reachable = oracle.reachable();
    const std::uint32_t before = model().expressionCount();
    std::int32_t root = -1;
    const std::string error = failure([&] { root = toArray(*built[0]); });

    // Tested before the faults: a set of maps with both a cycle and a bad key or string must
    // report the cycle. This requires the search for cycles to cover all reachable maps before any
    // value is refused or any expression made.
    if (oracle.cyclic()) {
      EXPECT_EQ(error, kContainsItself);
      EXPECT_EQ(model().expressionCount(), before);
      for (std::size_t i : reachable) EXPECT_FALSE(built[i]->readOnly()) << "m" << i;
      continue;
    }
    const std::set<std::string> faults = oracle.faults();
    if (!faults.empty()) {
      // The oracle gives a set because it does not say which fault a conversion meets first. The
      // repeated call is stricter and must raise the very same message.
      EXPECT_TRUE(faults.contains(error)) << error;
      EXPECT_EQ(failure([&] { toArray(*built[0]); }), error);
      for (std::size_t i : reachable) EXPECT_FALSE(built[i]->readOnly()) << "m" << i;
      const std::vector<MapLayout> repaired = oracle.repaired();
      // All maps are refilled, also those that map 0 does not reach, so that the built maps and
      // the repaired layouts agree throughout.
      for (std::size_t i = 0; i < built.size(); ++i) fill(*built[i], repaired[i], built);
      ConversionOracle fixed(*this, repaired, pool);
      root = toArray(*built[0]);
      fixed.compare(0, static_cast<std::uint32_t>(root));
      continue;
    }
    ASSERT_EQ(error, "(no error)");
    oracle.compare(0, static_cast<std::uint32_t>(root));
    // Each reachable map is read-only and cached with the array found.
    for (const auto& [i, array] : oracle.arrays()) {
      EXPECT_TRUE(built[i]->readOnly()) << "m" << i;
      EXPECT_EQ(static_cast<std::uint32_t>(toArray(*built[i])), array) << "m" << i;
    }
  }
}

TEST_F(ConversionsTest, RangesBecomeNewRangeExpressions) {
  struct Case {
    std::int64_t start;
    std::int64_t end;
    const char* shape;
  };
  const Case cases[] = {
      {2, 5, "range(2, 5)"},
      {0, 0, "range(0, 0)"},
      {-4, -1, "range(-4, -1)"},
      {5, 2, "range(1, 0)"},
      {std::numeric_limits<std::int64_t>::max(), 0, "range(1, 0)"},
  };
  for (const Case& c : cases) {
    const RefPtr<VRange> range(modeler.coreModule().newRange(c.start, c.end));
    const std::int32_t first = resultIndex(vm().toRangeExpression(*range));
    EXPECT_EQ(shape(first), c.shape) << c.start << "..." << c.end;
    // Ranges are not cached as maps are: converting the same range object again gives another
    // expression.
    EXPECT_NE(resultIndex(vm().toRangeExpression(*range)), first);
  }
  // The smallest 64-bit integer is one below the least constant accepted, -9223372036854775807, so
  // the start of this range cannot become a constant and the conversion has to pass that error on.
  const RefPtr<VRange> unusable(modeler.coreModule().newRange(std::numeric_limits<std::int64_t>::min(), 0));
  EXPECT_EQ(
      failure([&] { resultIndex(vm().toRangeExpression(*unusable)); }),
      "Cannot use this number as an integer constant. Constants cannot be smaller than -9223372036854775807");
}

TEST_F(ConversionsTest, FunctionsBecomeLambdasOverArgumentExpressions) {
  struct Case {
    const char* function;
    const char* result;  // the lambda's shape, or the error
  };
  const char* kNotANumber = "The function must return a number or a value of type vorlan.VnExpression but ";
  const std::string x = std::string(kNotANumber) + "x provided.";
  const std::string nil = std::string(kNotANumber) + "nil provided.";
  // The number of arguments follows the function's parameters, used or not: (a, b, c) returning b
  // gives three arguments and the body $1. A boolean result becomes the constant 1. A function
  // that returns nothing yields nil and is refused like the string.
  const Case cases[] = {
      {"function (a, b) { return 3; }", "lambda($0 $1 -> 3)"},
      {"function () { return 2.5; }", "lambda(-> 2.5)"},
      {"function (a) { return true; }", "lambda($0 -> 1)"},
      {"function (a, b, c) { return b; }", "lambda($0 $1 $2 -> $1)"},
      {"function (a, b) { return \"x\"; }", x.c_str()},
      {"function (a) { }", nil.c_str()},
  };
  for (const Case& c : cases) {
    UserFunction& f = functionOf(c.function);
    std::string result;
    const std::string error = failure([&] { result = shape(resultIndex(vm().toLambdaExpression(f))); });
    EXPECT_EQ(error == "(no error)" ? result : error, c.result) << c.function;
  }
}

TEST_F(ConversionsTest, EachLambdaConversionRunsTheFunctionAgain) {
  program.addGlobal(modeler.intern("calls"), kGlobalAssigned, Value::fromInt(0));
  UserFunction& f = functionOf("function (a) { calls = calls + 1; return a; }");
  const std::int32_t first = resultIndex(vm().toLambdaExpression(f));
  const std::int32_t second = resultIndex(vm().toLambdaExpression(f));
  EXPECT_NE(first, second);
  // The two lambdas do not share their argument either, so an expression built on the argument of
  // one has no place in the other. The counter at 2 shows one call of the function per conversion.
  EXPECT_NE(model().operandAt(first, 0), model().operandAt(second, 0));
  EXPECT_EQ(evaluate(program, "calls"), "2");
}

void closeOptimizers(Value* out, Reference* function, Value*, std::int64_t) {
  // Reaches the modeler through the module of the function being called and closes all its
  // resources of the optimizer kind. This happens while the conversion that called the function is
  // still running.
  static_cast<BuiltinFunction*>(function)->module().modeler().closeNativeResources(kOptimizerResourceKind);
  *out = Value::nil();
}

TEST_F(ConversionsTest, ALambdaWhoseFunctionClosesTheOptimizerIsRefused) {
  const RefPtr<BuiltinFunction> closer(
      BuiltinFunction::create(program, modeler.intern("closer"), &closeOptimizers));
  program.addGlobal(modeler.intern("closer"), kGlobalAssigned, Value::fromReference(closer.get()));
  // The function returns 1, which would be a valid body. The error can therefore come only from
  // the conversion noticing, after the call, that its optimizer was closed meanwhile.
  UserFunction& f = functionOf("function (a) { closer(); return 1; }");
  EXPECT_EQ(failure([&] { resultIndex(vm().toLambdaExpression(f)); }), kInvalid);
}

TEST_F(ConversionsTest, ExpressionsOfAnotherOptimizerAreRefused) {
  const RefPtr<VNode> own(vm().createEmptyExpression(op::kSum));
  VNode& alien = *foreignNode();
  program.addGlobal(modeler.intern("alien"), kGlobalAssigned, Value::fromReference(&alien));
  UserFunction& returnsAlien = functionOf("function (a) { return alien; }");
  VMap& holdsAlien = *build({{0, {"1", "foreign"}}})[0];
  // The foreign node enters by four ways: as a value in a map, as the result of a function, as an
  // operand, and as the expression that receives an operand. foreignNode() gives one node per
  // test, so the map and the global `alien` hold the same one.
  const std::function<void()> actions[] = {
      [&] { toArray(holdsAlien); },
      [&] { resultIndex(vm().toLambdaExpression(returnsAlien)); },
      [&] { vm().addExpressionOperand(*own, alien); },
      [&] { vm().addExpressionOperand(alien, *own); },
  };
  for (const auto& action : actions) EXPECT_EQ(failure(action), kForeign);
  // The refusal has to come before the operand is attached; an error raised afterwards would leave
  // `own` with a foreign operand.
  EXPECT_EQ(model().operandCount(own->index()), 0u);
}

TEST_F(ConversionsTest, EmptyExpressionsTakeOperandsInOrder) {
  const RefPtr<VNode> sum(vm().createEmptyExpression(op::kSum));
  EXPECT_EQ(shape(sum->index()), "sum()");
  const RefPtr<VNode> one(vm().createIntConstant(1));
  const RefPtr<VNode> half(vm().createDoubleConstant(0.5));
  // `half` is added twice with `one` in between: operands follow the order of the calls, and a
  // repeated one is neither merged nor refused.
  vm().addExpressionOperand(*sum, *half);
  vm().addExpressionOperand(*sum, *one);
  vm().addExpressionOperand(*sum, *half);
  EXPECT_EQ(shape(sum->index()), "sum(0.5, 1, 0.5)");

  struct Case {
    std::int32_t op;
    const char* error;
  };
  const Case cases[] = {
      {op::kConst, "Cannot create constants with this method. Use 'createConstant' instead."},
      {50, "This operator is deprecated."},
      {66, "Invalid enum member for VnOperator."},
      {-1, "Invalid enum member for VnOperator."},
  };
  // Refused operators must not leave an expression behind, so the count is compared after all
  // cases. The negative code is there because the operator arrives as a signed number.
  const std::uint32_t before = model().expressionCount();
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { resultIndex(vm().createEmptyExpression(c.op)); }), c.error) << c.op;
  }
  EXPECT_EQ(model().expressionCount(), before);
}

TEST_F(ConversionsTest, EveryOperationRefusesAClosedOptimizer) {
  VMap& converted = mapOf("{1, 2}");
  VMap& constant = mapOf("{3}");
  VMap& fresh = mapOf("{4}");
  // These two maps are in the cache before the optimizer closes, while `fresh` is not. A closed
  // model must refuse the cached maps too, so the check has to come before the lookup.
  toArray(converted);
  toConstArray(constant);
  const RefPtr<VRange> range(modeler.coreModule().newRange(0, 3));
  UserFunction& f = functionOf("function (a) { return a; }");
  // Taken while the optimizer is open, so that the calls below reach this model object directly
  // and do not depend on the optimizer still having an active model.
  const RefPtr<VModel> kept(&vm());
  const RefPtr<VNode> sum(kept->createEmptyExpression(op::kSum));
  const RefPtr<VNode> one(kept->createIntConstant(1));
  optimizer->handle().close();
  const std::function<void()> actions[] = {
      [&] { resultIndex(kept->toArrayExpression(converted)); },
      [&] { resultIndex(kept->toArrayExpression(fresh)); },
      [&] { resultIndex(kept->toConstArrayExpression(constant)); },
      [&] { resultIndex(kept->toConstArrayExpression(fresh)); },
      [&] { resultIndex(kept->toRangeExpression(*range)); },
      [&] { resultIndex(kept->toLambdaExpression(f)); },
      [&] { resultIndex(kept->createEmptyExpression(op::kSum)); },
      [&] { kept->addExpressionOperand(*sum, *one); },
  };
  for (const auto& action : actions) EXPECT_EQ(failure(action), kInvalid);
  // A refused conversion must not lock the map it was given, even when the reason for the refusal
  // is the model and not the map.
  EXPECT_FALSE(fresh.readOnly());
}

TEST_F(ConversionsTest, ProgramsConvertTheirDataWhereExpressionsAreExpected) {
  // selfContaining() catches the error inside the program. Its m.set(1, 0) works only if the
  // failed conversion left the map writable, and it also removes the map from itself, so that the
  // cycle does not keep it alive.
  VModule& m = load("q",
                    "function indexed() {\n"
                    "  local m = {1, 2.5}; c <- constArray(m); y <- int(0, 1); return m[y];\n"
                    "}\n"
                    "function linked() { x <- {1, {2}}; return x; }\n"
                    "function changedAfterUse() { local m = {1}; z <- m; m.add(2); }\n"
                    "function selfContaining() {\n"
                    "  local m = {1}; m.add(m);\n"
                    "  try { w <- m; } catch (e) { m.set(1, 0); return e.value; }\n"
                    "}\n"
                    "function overRange() { return sum(0...3, function (i) { return i; }); }\n"
                    "function overVoidRange() { return sum(3...1, function (i) { return 2 * i; }); }\n"
                    "function notANumber() { return sum(0...3, function (i) { return \"x\"; }); }\n");
  struct Case {
    const char* call;
    std::string outcome;  // the shape of the expression returned, or the text of another result
  };
  // An error caught by the program comes back as a plain value, so selfContaining() has no "error:
  // " in front, while changedAfterUse() and notANumber() do. The range 3...1 turns into range(1,
  // 0), yet its lambda is built all the same: the function runs once with an argument expression,
  // not once per element.
  const Case cases[] = {
      // Indexing a map with an expression finds the map's constant array.
      {"indexed()", "at(const[1.0, 2.5], int(0, 1))"},
      {"linked()", "[1, [2]]"},
      {"changedAfterUse()", std::string("error: ") + kReadOnly},
      {"selfContaining()", kContainsItself},
      {"overRange()", "sum(range(0, 3), lambda($0 -> $0))"},
      {"overVoidRange()", "sum(range(1, 0), lambda($0 -> prod(2, $0)))"},
      {"notANumber()",
       "error: The function must return a number or a value of type vorlan.VnExpression but x provided."},
  };
  for (const Case& c : cases) {
    std::string outcome;
    try {
      const HeldValue result = value(m, c.call);
      // A negative index means that the result is not an expression; its text is compared instead.
      // This is how the message returned by selfContaining() gets into the same table as the
      // shapes.
      const std::int32_t e = OptimizerFixture::indexOf(result.get());
      outcome = e >= 0 ? shape(static_cast<std::uint32_t>(e)) : text(result.get());
    } catch (const std::exception& error) {
      outcome = std::string("error: ") + error.what();
    }
    EXPECT_EQ(outcome, c.outcome) << c.call;
  }
}

}  // namespace
}  // namespace vorlan::optimizer_test
