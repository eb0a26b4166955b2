// Evaluation of count, indexOf, contains, find and the coverage tests
// disjoint, partition and cover through a solution.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BSolution.h"
#include "model/BSolutionPropagator.h"
#include "model/operators/ArrayOperators.h"
#include "model/operators/CollectionQueryOperators.h"

namespace vorlan {
namespace collection_query_evaluation_test {

// The last value below the infinity sentinel, used to probe the edge of the finite range. An
// interval from -1 up to it has length kIntPlusInfinity exactly, while one from 1 up to it has
// length kMaxFinite - 1 and stays finite.
constexpr std::int64_t kMaxFinite = kIntPlusInfinity - 1;
// The count case expects this value plus 5 from hugeStepArray(), so the two have to change
// together. Visiting that many elements one by one would not finish within a test run.
constexpr std::int64_t kHuge = 1'000'000'000'000'000;  // 10^15

// A collection model with intervals and arrays of collections.
class QueryModel : public CollectionTestModel {
public:
  std::uint32_t interval(std::int64_t start, std::int64_t end) { return range(start, end); }
  // Builds an array node whose operands are the collections themselves. The indices must come from
  // this same model, since a node index has no meaning in another one.
  std::uint32_t family(std::initializer_list<std::uint32_t> collections) { return node(op::kArray, collections); }
};

using Build = std::function<std::uint32_t(QueryModel&)>;

// The build function fills a fresh model and returns the index of the expression to read. Truth
// values are expected as 1 and 0, and kIntUndefined is expected where the expression has no value.
struct Case {
  const char* name;
  Build build;
  std::int64_t expected;
};

// Each case gets its own model, so nodes of one case cannot influence the next. The expression
// must be built before run(), which returns the solution it is read from, and that reference is
// used only while the model is alive. EXPECT_EQ lets the remaining cases run after a mismatch.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    QueryModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.run();
    EXPECT_EQ(s.intValue(e), c.expected) << c.name;
  }
}

// Operand order matters to the callers: the list, interval, array or family comes first, and the
// value or interval looked for comes second.
std::uint32_t binary(QueryModel& t, std::uint8_t code, std::uint32_t a, std::uint32_t b) {
  return t.node(code, {a, b});
}

// Intervals are half-open, so the count is end minus start: [3, 7) gives 4. Equal bounds give 0,
// and reversed bounds also give 0 rather than -4. An undefined bound on either side makes the
// count undefined.
TEST(CollectionQueryEvaluationTest, Count) {
  runCases({
      {"count([3, 7))", [](auto& t) { return t.node(op::kCount, {t.interval(3, 7)}); }, 4},
      {"count([7, 3))", [](auto& t) { return t.node(op::kCount, {t.interval(7, 3)}); }, 0},
      {"count([5, 5))", [](auto& t) { return t.node(op::kCount, {t.interval(5, 5)}); }, 0},
      {"count([undefined, 3))", [](auto& t) { return t.node(op::kCount, {t.interval(kIntUndefined, 3)}); },
       kIntUndefined},
      {"count([3, undefined))", [](auto& t) { return t.node(op::kCount, {t.interval(3, kIntUndefined)}); },
       kIntUndefined},
      // Differences past the 64-bit range saturate rather than overflow.
      {"count([-inf, +inf))",
       [](auto& t) { return t.node(op::kCount, {t.interval(kIntMinusInfinity, kIntPlusInfinity)}); },
       kIntPlusInfinity},
      {"count([-inf, 5))", [](auto& t) { return t.node(op::kCount, {t.interval(kIntMinusInfinity, 5)}); },
       kIntPlusInfinity},
      {"count([0, +inf))", [](auto& t) { return t.node(op::kCount, {t.interval(0, kIntPlusInfinity)}); },
       kIntPlusInfinity},
      {"count([-1, max finite))", [](auto& t) { return t.node(op::kCount, {t.interval(-1, kMaxFinite)}); },
       kIntPlusInfinity},
      {"count([1, max finite))", [](auto& t) { return t.node(op::kCount, {t.interval(1, kMaxFinite)}); },
       kMaxFinite - 1},
      {"count(empty list)", [](auto& t) { return t.node(op::kCount, {t.listOf(4, {})}); }, 0},
      {"count(list 4, 2, 7)", [](auto& t) { return t.node(op::kCount, {t.listOf(10, {4, 2, 7})}); }, 3},
      {"count(set 1)", [](auto& t) { return t.node(op::kCount, {t.setOf(3, {1})}); }, 1},
      {"count(collection without value)",
       [](auto& t) {
         // The undefined element leaves the whole union without a value. The count is then
         // undefined, not 1 for the one element that is known.
         return t.node(op::kCount, {t.node(op::kUnion, {t.intArray({1, kIntUndefined})})});
       },
       kIntUndefined},
      {"count(array 5, 6, 7)", [](auto& t) { return t.node(op::kCount, {t.intArray({5, 6, 7})}); }, 3},
      {"count(double array)", [](auto& t) { return t.node(op::kCount, {t.doubleArray({0.5, 1.5})}); }, 2},
      {"count(step array of 10^15 + 5)", [](auto& t) { return t.node(op::kCount, {t.hugeStepArray()}); },
       kHuge + 5},
      {"count(family of three lists)",
       [](auto& t) {
         return t.node(op::kCount, {t.family({t.listOf(4, {1}), t.listOf(4, {}), t.listOf(4, {0, 3})})});
       },
       3},
  });
}

// Positions are zero-based and follow the order of the list, not the size of the values: in [4, 2,
// 7] the value 4 is at 0 and 7 at 2. A missing value gives -1, which is distinct from the
// undefined result for an undefined value.
TEST(CollectionQueryEvaluationTest, IndexOf) {
  // The values are captured by copy because the returned function runs later, inside runCases,
  // when the parameters of this call are gone.
  const auto indexOf = [](std::vector<std::int64_t> values, std::int64_t v) {
    return [values, v](QueryModel& t) { return binary(t, op::kIndexOf, t.listOf(10, values), t.integer(v)); };
  };
  runCases({
      {"indexOf([4, 2, 7], 2)", indexOf({4, 2, 7}, 2), 1},
      {"indexOf([4, 2, 7], 4)", indexOf({4, 2, 7}, 4), 0},
      {"indexOf([4, 2, 7], 7)", indexOf({4, 2, 7}, 7), 2},
      {"indexOf([4, 2, 7], 9)", indexOf({4, 2, 7}, 9), -1},
      {"indexOf([], 0)", indexOf({}, 0), -1},
      {"indexOf([4, 2, 7], undefined)", indexOf({4, 2, 7}, kIntUndefined), kIntUndefined},
      {"indexOf([4, 2, 7], true)",
       [](auto& t) { return binary(t, op::kIndexOf, t.listOf(10, {4, 1}), t.integer(1)); }, 1},
  });
}

// The same operator accepts intervals, sets, lists, arrays, step arrays and families as its first
// operand. An undefined probe or a collection without value has to give undefined, since answering
// 0 would claim that the value is known to be absent.
TEST(CollectionQueryEvaluationTest, ContainsValue) {
  // The start belongs to the interval and the end does not: for [2, 5) the probes 2 and 4 give 1,
  // while 5 and 1 give 0. A reversed interval such as [5, 2) holds nothing, so 3 gives 0.
  const auto inInterval = [](std::int64_t s, std::int64_t e, std::int64_t v) {
    return [=](QueryModel& t) { return binary(t, op::kContains, t.interval(s, e), t.integer(v)); };
  };
  const auto inArray = [](std::vector<std::int64_t> values, std::int64_t v) {
    return [values, v](QueryModel& t) { return binary(t, op::kContains, t.intArray(values), t.integer(v)); };
  };
  const auto inSteps = [](std::int64_t v) {
    return [v](QueryModel& t) { return binary(t, op::kContains, t.hugeStepArray(), t.integer(v)); };
  };
  const auto inFamily = [](std::int64_t v) {
    return [v](QueryModel& t) {
      // A family contains a value when at least one of its lists does. The value 2 sits in the
      // first and third lists and still gives 1, while 7 lies within the domain of 8 but is in no
      // list.
      const std::uint32_t f = t.family({t.listOf(8, {1, 2}), t.listOf(8, {3}), t.listOf(8, {2})});
      return binary(t, op::kContains, f, t.integer(v));
    };
  };
  runCases({
      {"contains([2, 5), 2)", inInterval(2, 5, 2), 1},
      {"contains([2, 5), 4)", inInterval(2, 5, 4), 1},
      {"contains([2, 5), 5)", inInterval(2, 5, 5), 0},
      {"contains([2, 5), 1)", inInterval(2, 5, 1), 0},
      {"contains([5, 2), 3)", inInterval(5, 2, 3), 0},
      {"contains([2, 5), undefined)", inInterval(2, 5, kIntUndefined), kIntUndefined},
      {"contains([undefined, 5), 3)", inInterval(kIntUndefined, 5, 3), kIntUndefined},
      {"contains([-inf, +inf), 0)", inInterval(kIntMinusInfinity, kIntPlusInfinity, 0), 1},
      {"contains(set {1, 3}, 3)",
       [](auto& t) { return binary(t, op::kContains, t.setOf(5, {1, 3}), t.integer(3)); }, 1},
      {"contains(set {1, 3}, 2)",
       [](auto& t) { return binary(t, op::kContains, t.setOf(5, {1, 3}), t.integer(2)); }, 0},
      {"contains(list [4], undefined)",
       [](auto& t) { return binary(t, op::kContains, t.listOf(5, {4}), t.integer(kIntUndefined)); },
       kIntUndefined},
      {"contains(collection without value, 1)",
       [](auto& t) {
         return binary(t, op::kContains, t.node(op::kUnion, {t.intArray({kIntUndefined})}), t.integer(1));
       },
       kIntUndefined},
      {"contains(array [5, 9, 5], 9)", inArray({5, 9, 5}, 9), 1},
      {"contains(array [5, 9, 5], 4)", inArray({5, 9, 5}, 4), 0},
      {"contains(array [], 0)", inArray({}, 0), 0},
      {"contains(array [5], undefined)", inArray({5}, kIntUndefined), kIntUndefined},
      // A step array of 10^15 elements is scanned by its three steps.
      {"contains(steps, 7)", inSteps(7), 1},
      {"contains(steps, 3)", inSteps(3), 1},
      {"contains(steps, 9)", inSteps(9), 1},
      {"contains(steps, 0)", inSteps(0), 0},
      {"contains(steps, 4)", inSteps(4), 0},
      {"contains(family, 3)", inFamily(3), 1},
      {"contains(family, 2)", inFamily(2), 1},
      {"contains(family, 7)", inFamily(7), 0},
      {"contains(family, undefined)", inFamily(kIntUndefined), kIntUndefined},
  });
}

// The inner interval is held when it starts no earlier and ends no later than the outer one, so
// [8, 12) fails in [0, 10) because 12 > 10. An empty inner interval [3, 3) is held. A reversed
// inner interval gives undefined even against itself, whereas a reversed outer one simply holds
// nothing.
TEST(CollectionQueryEvaluationTest, ContainsInterval) {
  const auto inside = [](std::int64_t as, std::int64_t ae, std::int64_t bs, std::int64_t be) {
    return [=](QueryModel& t) { return binary(t, op::kContains, t.interval(as, ae), t.interval(bs, be)); };
  };
  runCases({
      {"[0, 10) holds [3, 3)", inside(0, 10, 3, 3), 1},
      {"[0, 10) holds [2, 7)", inside(0, 10, 2, 7), 1},
      {"[0, 10) holds [0, 10)", inside(0, 10, 0, 10), 1},
      {"[0, 10) holds [8, 12)", inside(0, 10, 8, 12), 0},
      {"[0, 10) holds [-1, 4)", inside(0, 10, -1, 4), 0},
      {"[0, 10) holds [6, 4)", inside(0, 10, 6, 4), kIntUndefined},
      {"[6, 4) holds [1, 2)", inside(6, 4, 1, 2), 0},
      {"[6, 4) holds [6, 4)", inside(6, 4, 6, 4), kIntUndefined},
      {"[0, 10) holds [undefined, 2)", inside(0, 10, kIntUndefined, 2), kIntUndefined},
      {"[0, undefined) holds [1, 2)", inside(0, kIntUndefined, 1, 2), kIntUndefined},
  });
}

// The result is the position of the first family member that holds the value, or -1 if none does.
// The value 2 is in lists 0 and 2, and the lower position, 0, is the answer.
TEST(CollectionQueryEvaluationTest, Find) {
  const auto find = [](std::int64_t v) {
    return [v](QueryModel& t) {
      const std::uint32_t f = t.family({t.listOf(8, {1, 2}), t.listOf(8, {3}), t.listOf(8, {2})});
      return binary(t, op::kFind, f, t.integer(v));
    };
  };
  runCases({
      {"find(family, 2)", find(2), 0},
      {"find(family, 1)", find(1), 0},
      {"find(family, 3)", find(3), 1},
      {"find(family, 7)", find(7), -1},
      {"find(family, undefined)", find(kIntUndefined), kIntUndefined},
      {"find(family of sets, 4)",
       [](auto& t) {
         // The empty set in the middle can never match but still takes up position 1, so the set
         // holding 4 is reported at 2.
         return binary(t, op::kFind, t.family({t.setOf(5, {0}), t.setOf(5, {}), t.setOf(5, {4, 1})}), t.integer(4));
       },
       2},
  });
}

TEST(CollectionQueryEvaluationTest, Coverage) {
  // Contents of two collections over the domain 0 to 2, with the expected results. Disjoint allows
  // each value at most once, cover requires it at least once, and partition requires both. With
  // {0} and {1} the value 2 is in neither, so only disjoint holds; with {0, 1, 2} and {2} the
  // value 2 is held twice, so only cover holds.
  struct Holding {
    std::vector<std::int64_t> a;
    std::vector<std::int64_t> b;
    std::int64_t disjoint;
    std::int64_t partition;
    std::int64_t cover;
  };
  const Holding holdings[] = {
      {{0, 2}, {1}, 1, 1, 1},
      {{0}, {1}, 1, 0, 0},
      {{0, 1, 2}, {2}, 0, 0, 1},
      {{}, {}, 1, 0, 0},
      {{2, 0, 1}, {}, 1, 1, 1},
  };
  const std::uint8_t codes[] = {op::kDisjoint, op::kPartition, op::kCover};
  for (const Holding& h : holdings) {
    // Must list the results in the same order as codes, because k indexes both arrays.
    const std::int64_t expected[] = {h.disjoint, h.partition, h.cover};
    for (int k = 0; k < 3; ++k) {
      // Two list operands, two set operands and a single family of lists must all give the same
      // answer for the same contents.
      for (int form = 0; form < 3; ++form) {
        QueryModel t;
        std::uint32_t e = 0;
        if (form == 0) {
          e = t.node(codes[k], {t.listOf(3, h.a), t.listOf(3, h.b)});
        } else if (form == 1) {
          e = t.node(codes[k], {t.setOf(3, h.a), t.setOf(3, h.b)});
        } else {
          e = t.node(codes[k], {t.family({t.listOf(3, h.a), t.listOf(3, h.b)})});
        }
        BSolution& s = t.run();
        EXPECT_EQ(s.intValue(e), expected[k]) << operatorName(codes[k]) << " form " << form << " holding "
                                              << h.a.size() << "+" << h.b.size();
      }
    }
  }
}

// Calls the helper directly with null pointers for collections without value. The arguments after
// the pointers are the domain size and the least and greatest number of collections that may hold
// each value.
TEST(CollectionQueryEvaluationTest, CoverageTestSkipsCollectionsWithoutValue) {
  const BDynamicCollection a({0, 1});
  const BDynamicCollection b({1, 2});
  EXPECT_TRUE(coverageTest({&a, nullptr, nullptr}, 2, 1, 1));
  // The value 1 is in both a and b, which exceeds the upper limit of 1. With no upper limit the
  // same pair passes, since 0, 1 and 2 are each held at least once.
  EXPECT_FALSE(coverageTest({&a, nullptr, &b}, 3, 0, 1));
  EXPECT_TRUE(coverageTest({&a, nullptr, &b}, 3, 1, kUnbounded));
  // With no collections every value is held zero times: that meets a lower limit of 0, but a lone
  // null pointer fails a lower limit of 1.
  EXPECT_TRUE(coverageTest({}, 2, 0, 1));
  EXPECT_FALSE(coverageTest({nullptr}, 2, 1, kUnbounded));
}

// Random families of set decisions against std::set computations of the
// coverage counts, find and contains.
TEST(CollectionQueryEvaluationTest, RandomFamiliesMatchOracle) {
  // The fixed seed makes each run draw the same families, so a failing round can be repeated.
  std::mt19937_64 rng(20261216);
  for (int round = 0; round < 200; ++round) {
    const std::int64_t range = 1 + static_cast<std::int64_t>(rng() % 6);
    const std::size_t count = 1 + rng() % 4;
    std::vector<std::set<std::int64_t>> sets(count);
    for (auto& values : sets) {
      for (std::int64_t v = 0; v < range; ++v) {
        if (rng() % 3 == 0) values.insert(v);
      }
    }
    // The probe may equal range, one past the largest value a set can hold, so the absent case is
    // drawn even when the sets fill the domain.
    const std::int64_t probe = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(range + 1));

    QueryModel t;
    std::vector<std::uint32_t> decisions;
    for (const auto& values : sets) {
      decisions.push_back(t.setOf(range, std::vector<std::int64_t>(values.begin(), values.end())));
    }
    // The same decisions are used both directly and through the family, so both operand forms are
    // checked against one set of contents. All nodes must exist before run().
    const std::uint32_t family = t.node(op::kArray, decisions);
    const std::uint32_t disjoint = t.node(op::kDisjoint, decisions);
    const std::uint32_t partition = t.node(op::kPartition, {family});
    const std::uint32_t cover = t.node(op::kCover, decisions);
    const std::uint32_t find = binary(t, op::kFind, family, t.integer(probe));
    const std::uint32_t contains = binary(t, op::kContains, family, t.integer(probe));
    BSolution& s = t.run();

    // Starts at the highest possible count so that the first value can only lower it. For range 3
    // and sets {0, 2} and {1}, each value is held once, so least and greatest both end at 1 and
    // all three coverage tests hold.
    std::int64_t least = static_cast<std::int64_t>(count);
    std::int64_t greatest = 0;
    for (std::int64_t v = 0; v < range; ++v) {
      std::int64_t n = 0;
      for (const auto& values : sets) n += values.contains(v) ? 1 : 0;
      least = std::min(least, n);
      greatest = std::max(greatest, n);
    }
    std::int64_t first = -1;
    // Stops at the first set holding the probe, which is the position find must return. If first
    // stays -1, contains must be 0.
    for (std::size_t i = 0; i < count && first < 0; ++i) {
      if (sets[i].contains(probe)) first = static_cast<std::int64_t>(i);
    }
    std::ostringstream instance;
    instance << "range " << range << " probe " << probe << " sets";
    for (const auto& values : sets) {
      instance << " {";
      for (std::int64_t v : values) instance << ' ' << v;
      instance << " }";
    }
    EXPECT_EQ(s.intValue(disjoint), greatest <= 1 ? 1 : 0) << instance.str();
    EXPECT_EQ(s.intValue(partition), least == 1 && greatest == 1 ? 1 : 0) << instance.str();
    EXPECT_EQ(s.intValue(cover), least >= 1 ? 1 : 0) << instance.str();
    EXPECT_EQ(s.intValue(find), first) << instance.str();
    EXPECT_EQ(s.intValue(contains), first >= 0 ? 1 : 0) << instance.str();
  }
}

}  // namespace
}  // namespace vorlan
