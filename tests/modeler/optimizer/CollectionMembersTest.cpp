// Collections, arrays and argument blocks as programs see them: element
// reads, iteration, texts, the changes of a decision's collection and the
// validity of copies of solver data.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/NumericHelpers.h"
#include "model/BArguments.h"
#include "model/BCollection.h"
#include "model/BDynamicArray.h"
#include "model/BInterval.h"
#include "model/BNativeFunctionData.h"
#include "modeler/optimizer/CollectionObjects.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VRange.h"
#include "solver/attributes/BAttributes.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedSolutions.h"
#include "solver/checked/CheckedValues.h"

namespace vorlan::optimizer_test::collection_members_test {

// Runs small programs over collections, arrays and argument blocks and compares each answer, as
// text, with the expected value or error message. The objects come from three places: the solution
// of a closed model, blocks built in C++ and wrapped by setArguments, and calls of program
// functions through the model's native function data. Validity hangs on the generation of the
// optimizer's handle: what was read at one generation answers kStale once it has moved on, except
// the collection of a list decision, which stays usable. The cases of a list run in order over the
// same globals, so an earlier case can change what a later one sees.
constexpr const char* kStale = "error: Cannot call this method on an object that is no longer valid.";
// Carries the "error: " prefix that evaluate puts before a message and, unlike kStale, has no
// final period. The solver call test catches the exception itself and therefore looks for the bare
// sentence.
constexpr const char* kReadOnly = "error: This collection is read-only and cannot be modified";

// l a list over 4 values, x and y booleans, a = array(x, y); helpers that
// add twice and that list the key-value pairs of an iteration.
constexpr const char* kProgram =
    "function build() { l <- list(4); x <- bool(); y <- bool(); a <- array(x, y); minimize x; }\n"
    "function addTwice(c, v) { c.add(v); return c.add(v); }\n"
    "function pairs(c) { s = \"\"; for [k, v in c] s = s + k + \":\" + v + \" \"; return s; }\n"
    "function values(c) { s = \"\"; for [v in c] s = s + v + \" \"; return s; }\n";

// The expression is evaluated in the test's module and also printed as the label of a failed case.
struct Case {
  std::string expression;
  std::string result;
};

class CollectionMembersTest : public OptimizerFixture {
protected:
  // Bounds and silences the search before a test body runs, so that the test calling o.solve()
  // ends soon. The limits make no promise about which solution is found.
  CollectionMembersTest() {
    BAttributes* parameters = apiCheckedParameters(&solver());
    apiCheckedSetIntAttribute(parameters, "verbosity", 0);
    apiCheckedSetIntAttribute(parameters, "timeLimit", 1);
    apiCheckedSetLlongAttribute(parameters, "iterationLimit", 1000);
  }
  // Loads the program without running build(): a test that needs l, x, y or a must evaluate it
  // first, while the argument tests only use the helper functions. The program never assigns o
  // itself, so o.model and o.solve() depend on the global set here.
  VModule& program() {
    VModule& m = load("m", kProgram);
    setGlobal(m, "o", Value::fromReference(optimizer.get()));
    return m;
  }
  // A failed case does not stop the list, so later cases still run on whatever state the earlier
  // ones left.
  void expectCases(VModule& m, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.expression), c.result) << c.expression;
  }
  // Stores a new argument-block object over `arguments` in the global
  // `name`, remembering the current generation.
  void setArguments(VModule& m, std::string_view name, const BArguments* arguments) {
    // The new object points to the caller's block and does not copy it, so the block must stay
    // alive for as long as a program reads from it. A null block is accepted here and reported
    // only when it is read.
    VHandle& handle = optimizer->handle();
    setGlobal(m, name,
              Value::fromReference(VExternalArgumentValues::create(
                  vorlan->vnClass(VnClass::ExternalArgumentValues), handle, arguments, handle.generation())));
  }
  // The element count through the class's size operation.
  std::int64_t sizeOf(const Value& v) {
    // Starts at -1, which is no possible count, so a size operation that stores nothing cannot
    // pass for an empty collection.
    std::int64_t n = -1;
    EXPECT_TRUE(v.asReference()->vclass()->ops().size(v.asReference(), &n));
    return n;
  }
  // Reads the list from the solver's solution without going through a modeler object, which shows
  // that a program's change really reached the solution.
  std::string solutionCollectionText(std::int32_t expression) {
    const BCollection* c = apiCheckedSolutionCollectionValue(optimizer->handle().solver().solution(), expression);
    // The first call, without a buffer, only gives the length; the second fills a string of
    // exactly that size. For "{ 1, 3 }" this is 8: a counted terminator would leave a zero
    // character at the end and break the comparisons with literals.
    std::string s(static_cast<std::size_t>(apiCheckedCollectionToString(c, nullptr, 0)), '\0');
    apiCheckedCollectionToString(c, s.data(), static_cast<std::int32_t>(s.size()));
    return s;
  }
};

// The value of a list decision is changed through its solution; the object
// stays valid after its own change and after a solve, while an array read
// before the change is stale.
TEST_F(CollectionMembersTest, ADecisionsCollectionIsChangedInPlaceAndOutlivesTheGeneration) {
  VModule& m = program();
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // Values can be read once the model is closed. The list is still empty then, so its index
  // message runs from 0 to -1.
  ASSERT_EQ(evaluate(m, "o.model.close()"), "nil");
  // Both values are read at the same generation, before any change, so that c.add(1) below
  // separates them: the array goes stale and the collection goes on.
  const HeldValue array = value(m, "a.value");
  const HeldValue collection = value(m, "l.value");
  ASSERT_TRUE(collection.get().isInstanceOf(&vorlan->vnClass(VnClass::Collection)));
  setGlobal(m, "arr", array.get());
  setGlobal(m, "c", collection.get());
  // The order of these cases matters. After c.add(1), addTwice stores 3 and fails on its second
  // add, and 9 is refused as out of range, which leaves { 1, 3 } for the reads that follow.
  expectCases(m, {
                     {"arr[0]", "0"},
                     {"c[0]", "error: Index out of bounds. Indices go from 0 to -1 but 0 provided."},
                     {"c.add(1)", "nil"},
                     {"arr[0]", kStale},
                     {"arr", kStale},
                     {"addTwice(c, 3)", "error: Value 3 is already included."},
                     {"c.add(9)", "error: Value 9 is out of range (must be in [0..4))."},
                     {"c", "{ 1, 3 }"},
                     {"c[1]", "3"},
                     {"c[2]", "error: Index out of bounds. Indices go from 0 to 1 but 2 provided."},
                     {"c[-1]", "error: Index out of bounds. Indices go from 0 to 1 but -1 provided."},
                     {"pairs(c)", "0:1 1:3 "},
                     {"values(c)", "1 3 "},
                     {"c.contains(3)", "true"},
                     {"c.contains(2)", "false"},
                     {"c.count()", "2"},
                 });
  EXPECT_EQ(sizeOf(collection.get()), 2);
  // The index of the decision in the model, needed to find the same list in the solution.
  const auto l = static_cast<VCollection*>(collection.get().asReference())->expression();
  EXPECT_EQ(solutionCollectionText(l), "{ 1, 3 }");

  ASSERT_EQ(evaluate(m, "o.solve()"), "nil");
  // The search may leave any list, so the expected text is taken from the solution and not written
  // out. The object c is the one read before the solve.
  EXPECT_EQ(evaluate(m, "c"), solutionCollectionText(l));
  // An empty collection prints two spaces, because the opening "{ " and the closing " }" meet with
  // nothing between them.
  expectCases(m, {{"c.clear()", "nil"}, {"c", "{  }"}, {"pairs(c)", ""}});
  EXPECT_EQ(solutionCollectionText(l), "{  }");
  EXPECT_EQ(sizeOf(collection.get()), 0);
  // A fresh array read is current until the next change.
  setGlobal(m, "arr", value(m, "a.value").get());
  // The same call stands before and after c.add(2), so only that change can explain the different
  // answer.
  expectCases(m, {{"arr.isUndefined(1)", "false"}, {"c.add(2)", "nil"}, {"arr.isUndefined(1)", kStale}});
}

// Each argument type converts to its modeler value; collections inside a
// block are read-only; the block's index check prints a signed upper index.
TEST_F(CollectionMembersTest, ArgumentsConvertByTypeAndTheirCollectionsAreReadOnly) {
  VModule& m = program();
  BDynamicArguments arguments;
  arguments.addInt(1);
  arguments.addInt(7);
  arguments.addDouble(2.5);
  arguments.addInterval(BInterval{2, 5});
  // The start lies above the end, which makes this interval void. It still fills position 4 of the
  // block.
  arguments.addInterval(BInterval{7, 3});
  arguments.addCollection(std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{4, 2}));
  arguments.addArray(std::make_unique<BIntDynamicArray>(true, std::vector<std::int64_t>{5, 6}));
  setArguments(m, "args", &arguments);
  // The texts of args[4] and args[6] are taken from the program, so the two iteration cases check
  // order and separators for them, not their format. Index 7 equals the count and is the first one
  // refused, with 7 - 1 = 6 as the upper index.
  expectCases(m, {
                     {"args[0]", "1"},
                     {"args[1]", "7"},
                     {"args[2]", "2.5"},
                     {"args[5]", "{ 4, 2 }"},
                     {"args[5][1]", "2"},
                     {"args[5].contains(4)", "true"},
                     {"args[5].clear()", kReadOnly},
                     {"args[5].add(1)", kReadOnly},
                     {"args[6][1]", "6"},
                     {"args[6].isUndefined(0)", "false"},
                     {"args[6].count()", "2"},
                     {"args.count()", "7"},
                     {"args.isUndefined(4)", "false"},  // a void interval is a value
                     {"args.isUndefined(3)", "false"},
                     {"args.isUndefined(7)", "error: Index out of bounds. Indices go from 0 to 6 but 7 provided."},
                     {"args[7]", "error: Index out of bounds. Indices go from 0 to 6 but 7 provided."},
                     {"values(args)", "1 7 2.5 2...5 " + evaluate(m, "args[4]") + " { 4, 2 } " +
                                          evaluate(m, "args[6]") + " "},
                     {"pairs(args)", "0:1 1:7 2:2.5 3:2...5 4:" + evaluate(m, "args[4]") + " 5:{ 4, 2 } 6:" +
                                         evaluate(m, "args[6]") + " "},
                 });
  // The text "1" does not tell which type produced it, so the types are checked separately.
  EXPECT_TRUE(value(m, "args[0]").get().isInt());
  EXPECT_TRUE(value(m, "args[2]").get().isDouble());
  const VClass& rangeClass = modeler.coreClass(CoreClass::Range);
  const HeldValue range = value(m, "args[3]");
  ASSERT_TRUE(range.get().isInstanceOf(&rangeClass));
  EXPECT_EQ(static_cast<VRange*>(range.get().asReference())->start(), 2);
  EXPECT_EQ(static_cast<VRange*>(range.get().asReference())->end(), 5);
  const HeldValue voidRange = value(m, "args[4]");
  ASSERT_TRUE(voidRange.get().isInstanceOf(&rangeClass));
  // The range itself is undefined although args.isUndefined(4) answered false: the position holds
  // a value, and that value is a void range.
  EXPECT_TRUE(static_cast<VRange*>(voidRange.get().asReference())->isUndefined());
  const HeldValue inner = value(m, "args[5]");
  ASSERT_TRUE(inner.get().isInstanceOf(&vorlan->vnClass(VnClass::Collection)));
  // Without a solution there is nothing to write a change through, unlike the collection of a
  // decision.
  EXPECT_EQ(static_cast<VCollection*>(inner.get().asReference())->solution(), nullptr);
  // The same pointer comes back: reading the element shares the block's collection and makes no
  // copy.
  EXPECT_EQ(static_cast<VCollection*>(inner.get().asReference())->collection(), arguments.getCollection(5));
  ASSERT_TRUE(value(m, "args[6]").get().isInstanceOf(&vorlan->vnClass(VnClass::Array)));

  // A change of generation makes the block and what was read from it stale.
  setGlobal(m, "inner", inner.get());
  // Only the generation moves; the block is still alive and unchanged, so the errors below come
  // from the validity check alone. That args[1.5] reports staleness too shows that this check
  // comes before the one on the index type.
  optimizer->handle().bumpGeneration();
  expectCases(m, {{"args[0]", kStale},
                  {"args[1.5]", kStale},
                  {"args.count()", kStale},
                  {"values(args)", kStale},
                  {"inner[0]", kStale},
                  {"inner.contains(4)", kStale},
                  {"inner.count()", kStale}});
}

// Undefined, missing and empty blocks; an iterator keeps the count it took.
TEST_F(CollectionMembersTest, ArgumentBlockFailures) {
  VModule& m = program();
  BDynamicArguments undefined;
  undefined.addInt(3);
  // The undefined integer and the null collection added next both count as positions without a
  // value: isUndefined answers true for them and a read fails.
  undefined.addInt(kIntUndefined);
  undefined.addCollection(nullptr);
  BDynamicArguments empty;
  setArguments(m, "u", &undefined);
  setArguments(m, "e", &empty);
  setArguments(m, "n", nullptr);
  // values(u) fails at position 1 and does not return the "3 " gathered so far. On the empty
  // block, isUndefined(0) is an index error and not true, since there is no such position.
  expectCases(m, {
                     {"u[1]", "error: The element at position 1 has no valid value."},
                     {"u[2]", "error: The element at position 2 has no valid value."},
                     {"values(u)", "error: The element at position 1 has no valid value."},
                     {"e[0]", "error: Index out of bounds. Indices go from 0 to -1 but 0 provided."},
                     {"values(e)", ""},
                     {"e.count()", "0"},
                     {"e.isUndefined(0)", "error: Index out of bounds. Indices go from 0 to -1 but 0 provided."},
                     {"u.isUndefined(1)", "true"},
                     {"u.isUndefined(2)", "true"},
                     {"u.isUndefined(0)", "false"},
                     {"n.count()", "error: Argument arguments cannot be null."},
                     {"n[0]", "error: Argument arguments cannot be null."},
                 });
}

// Arrays of every element type; an array of arrays hands out inner arrays
// that go stale with the outer one.
TEST_F(CollectionMembersTest, ArraysConvertTheirElementsAndGoStaleTogether) {
  VModule& m = program();
  auto doubles = std::make_unique<BDoubleDynamicArray>(true, std::vector<double>{0.5, 1.5});
  auto intervals = std::make_unique<BIntervalDynamicArray>(true, std::vector<BInterval>{{1, 4}, {6, 2}});
  auto collections = std::make_unique<BCollectionDynamicArray>(true);
  collections->add(std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{3}));
  auto outer = std::make_unique<BArrayDynamicArray>(true);
  outer->add(std::move(doubles));
  outer->add(std::move(intervals));
  outer->add(std::move(collections));
  // An empty inner array is still an element: it brings the count of outer to 4 and can be read,
  // and only its own positions are out of bounds.
  outer->add(std::make_unique<BIntDynamicArray>(true, std::vector<std::int64_t>{}));
  BDynamicArguments arguments;
  // The block takes over the whole nest of arrays, so everything read below lives as long as
  // arguments.
  arguments.addArray(std::move(outer));
  setArguments(m, "args", &arguments);
  setGlobal(m, "outer", value(m, "args[0]").get());
  setGlobal(m, "d", value(m, "outer[0]").get());
  // A method checks its argument's type itself, so d.isUndefined(1.5) names argument #0, while
  // d[1.5] further down gets the message of the index operator.
  expectCases(m, {
                     {"d[1]", "1.5"},
                     {"d[2]", "error: Index out of bounds. Indices go from 0 to 1 but 2 provided."},
                     {"outer[1][0]", "1...4"},
                     {"outer[2][0]", "{ 3 }"},
                     {"outer[2][0].clear()", kReadOnly},
                     {"outer[3][0]", "error: Index out of bounds. Indices go from 0 to -1 but 0 provided."},
                     {"outer[3].isUndefined(0)", "error: Index out of bounds. Indices go from 0 to -1 but 0 provided."},
                     {"outer[4]", "error: Index out of bounds. Indices go from 0 to 3 but 4 provided."},
                     {"pairs(d)", "0:0.5 1:1.5 "},
                     {"d.count()", "2"},
                     {"outer[3].count()", "0"},
                     {"d.isUndefined(1.5)", "error: An integer is expected for argument #0 but 'double' was provided."},
                 });
  EXPECT_TRUE(value(m, "d[0]").get().isDouble());
  EXPECT_TRUE(static_cast<VRange*>(value(m, "outer[1][1]").get().asReference())->isUndefined());
  EXPECT_EQ(sizeOf(value(m, "outer").get()), 4);
  // 1.5 is no index the array handles: the machine reports it.
  EXPECT_EQ(evaluate(m, "d[1.5]"),
            "error: Cannot use the index operator '[]' on type 'vorlan.VnArray'  with index of type 'double'.");
  // d and outer were stored before this step, so their cases test old objects; reading them anew
  // from args would already fail.
  optimizer->handle().bumpGeneration();
  expectCases(m, {{"d[0]", kStale}, {"outer[0]", kStale}, {"pairs(d)", kStale}, {"d", kStale}, {"d.count()", kStale}});
}

// Random argument blocks of integers, doubles and collections: each read
// from the program equals the block's own value, and every position just
// outside the block gives the index message.
TEST_F(CollectionMembersTest, RandomBlocksReadAsTheirValues) {
  VModule& m = program();
  // A fixed seed and plain remainders give the same blocks on every run and platform, so a failing
  // round can be repeated.
  std::mt19937 random(20261229);
  for (int round = 0; round < 40; ++round) {
    BDynamicArguments arguments;
    std::vector<std::string> expected;
    // Between 0 and 5 elements, so empty blocks occur as well.
    const int n = static_cast<int>(random() % 6);
    for (int i = 0; i < n; ++i) {
      switch (random() % 3) {
        case 0: {
          // The cast comes before the subtraction because the generator's numbers are unsigned: a
          // remainder of 0 must give -1000, not wrap around. The range is -1000 to 1000.
          const auto v = static_cast<std::int64_t>(random() % 2001) - 1000;
          arguments.addInt(v);
          expected.push_back(std::to_string(v));
          break;
        }
        case 1: {
          // Values from 0.25 to 7.25 are exact in binary and never whole, so their text cannot be
          // taken for that of an integer.
          const double v = static_cast<double>(random() % 8) + 0.25;
          arguments.addDouble(v);
          expected.push_back(text(Value::fromDouble(v)));
          break;
        }
        default: {
          std::vector<std::int64_t> values;
          const int size = static_cast<int>(random() % 4);
          // At most three values are drawn and k is the remainder by 4, so no two are equal: a
          // draw of 49 gives 196 for k = 0 and 197 for k = 1.
          for (int k = 0; k < size; ++k) values.push_back(static_cast<std::int64_t>(random() % 50) * 4 + k);
          std::string t = "{ ";
          for (std::size_t k = 0; k < values.size(); ++k) t += (k > 0 ? ", " : "") + std::to_string(values[k]);
          expected.push_back(t + " }");
          // The move gives the values away, so their text had to be built before it.
          arguments.addCollection(std::make_unique<BDynamicCollection>(std::move(values)));
        }
      }
    }
    // Replaces the object of the previous round, whose block ended with that round.
    setArguments(m, "args", &arguments);
    std::string all;
    // One space follows each element, the last included, exactly as the program's values function
    // writes them.
    for (const std::string& e : expected) all += e + " ";
    const std::string instance = "round " + std::to_string(round) + ": " + all;
    EXPECT_EQ(evaluate(m, "args.count()"), std::to_string(n)) << instance;
    EXPECT_EQ(evaluate(m, "values(args)"), all) << instance;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(evaluate(m, "args[" + std::to_string(i) + "]"), expected[static_cast<std::size_t>(i)]) << instance;
    }
    // With three elements these are -1 and 3, both refused with the range 0 to 2; with none they
    // are -1 and 0, and the range ends at -1.
    for (int i : {-1, n}) {
      EXPECT_EQ(evaluate(m, "args[" + std::to_string(i) + "]"),
                "error: Index out of bounds. Indices go from 0 to " + std::to_string(n - 1) + " but " +
                    std::to_string(i) + " provided.")
          << instance;
    }
  }
}

// Values handed to a program function called by the solver: the function
// reads them during the call, cannot modify a collection argument, and what
// it kept is stale once the call is over.
TEST_F(CollectionMembersTest, ValuesOfASolverCallAreReadOnlyAndEndWithTheCall) {
  VModule& m = load("calls",
                    "pragma modelingset 13.0;\n"
                    "function f(c, a) { kept = c; keptArray = a; return c.count() * 100 + a[1] * 10 + c[0]; }\n"
                    "function g(c, a) { c.clear(); return 0; }\n");
  // Evaluating the declaration gives an expression, and its index leads to the function data held
  // by the model. Calling evaluateInt on that data runs the program function without a solve.
  const auto functionData = [&](std::string_view declaration) -> BNativeFunctionData& {
    const HeldValue v = value(m, declaration);
    auto* data = dynamic_cast<BNativeFunctionData*>(model().data(static_cast<std::uint32_t>(indexOf(v.get()))));
    EXPECT_NE(data, nullptr) << declaration;
    return *data;
  };
  BNativeFunctionData& f = functionData("intExternalFunction(f)");
  BNativeFunctionData& g = functionData("intExternalFunction(g)");
  BDynamicArguments arguments;
  arguments.addCollection(std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{5, 7}));
  arguments.addArray(std::make_unique<BIntDynamicArray>(true, std::vector<std::int64_t>{1, 2}));
  // The count 2 * 100, plus a[1] = 2 times 10, plus c[0] = 5, makes 225.
  EXPECT_EQ(f.evaluateInt(&arguments), 225);
  // The C++ arguments are still alive here, so the answers show that the end of the call ended
  // validity, not that the data is gone.
  expectCases(m, {{"kept[0]", kStale}, {"keptArray.count()", kStale}, {"kept.contains(5)", kStale}});
  // This text lacks the expected sentence, so a call that raises nothing fails the test too.
  std::string message = "(no error)";
  try {
    g.evaluateInt(&arguments);
  } catch (const ModelerError& e) {
    message = e.what();
  } catch (const UncaughtModelerError& e) {
    message = e.what();
  }
  // Searches for the sentence because the caught message may have other text around it.
  EXPECT_NE(message.find("This collection is read-only and cannot be modified"), std::string::npos) << message;
  // Still two elements: clear() was refused before it changed anything.
  EXPECT_EQ(arguments.getCollection(0)->count(), 2U);
}

// Newer programs receive one argument block per call: it iterates with
// positions as keys during the call and is stale afterwards.
TEST_F(CollectionMembersTest, AnArgumentBlockOfASolverCallIteratesDuringTheCallOnly) {
  VModule& m = load("block",
                    "function h(args) { kept = args; s = 0; for [k, v in args] s = s + k * 100 + v;\n"
                    "  return s * 10 + args.count(); }\n");
  const HeldValue declared = value(m, "intExternalFunction(h)");
  auto* data =
      dynamic_cast<BNativeFunctionData*>(model().data(static_cast<std::uint32_t>(indexOf(declared.get()))));
  ASSERT_NE(data, nullptr);
  BDynamicArguments arguments;
  // Positions 0 to 2 hold 3, 4 and 5. The factor 100 on the key tells keys from values: with the
  // two exchanged, the loop would sum to 1203 and not 312.
  arguments.addInt(3);
  arguments.addInt(4);
  arguments.addInt(5);
  // (3 + 104 + 205) * 10 + 3
  EXPECT_EQ(data->evaluateInt(&arguments), 3123);
  // The last case returns -1 if the loop simply runs over nothing, so it tells a refused iteration
  // from an empty one.
  expectCases(m, {{"kept[0]", kStale},
                  {"kept.count()", kStale},
                  {"(function() { for [v in kept] return v; return -1; })()", kStale}});
}

}  // namespace vorlan::optimizer_test::collection_members_test
