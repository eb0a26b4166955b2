/*
 * Exercises how an intersection, the values shared by several collections and constant arrays, is
 * narrowed to its possible values and to bounds on their count. The tests build a kernel from
 * rows, wrap it in collection fixed fields, forbid single values there and only then compute, an
 * order the results depend on. One path goes through the holder, which indexes intersections by
 * collection position and reports its measures on the trace channel. A random test compares the
 * computation with a brute-force search.
 */
#include "localsearch/collections/patterns/IntersectionFixedFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/IntersectionModel.h"

namespace vorlan {
namespace intersection_fixed_fields_test {

using testing_intersection::kFloat;
using testing_intersection::kInt;
using testing_intersection::Row;
using testing_intersection::setDomain;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Values = std::vector<std::int64_t>;

// The values are 0 to n - 1, so 10 values give the range [0, 9].
Row setRow(NodeIndex node, std::uint32_t n) {
  return {kind::kSet, kInt, 0, static_cast<double>(n) - 1, {}, {}, setDomain(node, n)};
}
Row listRow(NodeIndex node, std::uint32_t n) {
  return {kind::kList, kInt, 0, static_cast<double>(n) - 1, {}, {}, testing_at::listDomain(node, n)};
}
// The wide range is fixed, not derived from the elements, which lets a case mix negatives, NaN and
// values past a domain.
Row constRow(std::vector<double> elements) { return {kind::kConstArray, kFloat, -1e9, 1e9, {}, std::move(elements)}; }

// The kernel must stay declared before the fields: members are initialised in declaration order,
// and the fields are built from *kernel.
struct Model {
  explicit Model(std::vector<Row> rows)
      : kernel(testing_intersection::kernelOf(std::move(rows))), fields(*kernel, {}, {}) {}
  std::unique_ptr<KernelDag> kernel;
  CollectionVarFixedFields fields;
};

struct Excluded {
  NodeIndex collection;
  std::uint32_t value;
};

// The member bounds is the count interval handed in; possible and narrowed are the results
// expected after the computation.
struct PossibleCase {
  const char* name;
  std::vector<Row> rows;
  std::vector<NodeIndex> collections, constArrays;
  std::vector<Excluded> excluded;
  std::array<double, 2> bounds;
  Values possible;
  std::array<double, 2> narrowed;
};

TEST(IntersectionFixedFieldsTest, PossibleValuesAndNarrowedBounds) {
  // Domains of 10 and 6 values share 0 to 5, six values, so the count interval [0, 9] shrinks to
  // [0, 6]. In the constant array case the first array truncates to 2, -1, 7, 9, 3 plus a NaN and
  // the second to 2, 7, 100, -2; below the smaller domain size 8 they share just 2 and 7. Without
  // a common value the interval [-2, 4] becomes [0, 0].
  const std::vector<PossibleCase> cases = {
      {"two sets of 10 and 6 values", {setRow(0, 10), setRow(1, 6)}, {0, 1}, {}, {}, {0, 9}, {0, 1, 2, 3, 4, 5}, {0, 6}},
      {"a value forbidden in one collection", {setRow(0, 10), setRow(1, 6)}, {0, 1}, {}, {{1, 3}}, {0, 9},
       {0, 1, 2, 4, 5}, {0, 5}},
      {"an upper bound below the count stays", {setRow(0, 10), listRow(1, 6)}, {0, 1}, {}, {}, {-3, 2},
       {0, 1, 2, 3, 4, 5}, {0, 2}},
      {"constant arrays: truncation, negatives, NaN and values past the domain do not count",
       {setRow(0, 10), listRow(1, 8), constRow({2.7, -1, kNaN, 7, 9, 3}), constRow({2, 7.9, 100, -2.5})},
       {0, 1}, {2, 3}, {}, {0, 9}, {2, 7}, {0, 2}},
      {"a compact array", {setRow(0, 10), {kind::kCompactArray, kInt, 1, 5, {}, {}, testing_at::compactRuns({{0, 5}, {3, 1}, {4, 0}})}},
       {0}, {1}, {}, {1, 9}, {1, 5}, {1, 2}},
      {"arrays without a common value", {setRow(0, 10), constRow({1}), constRow({2})}, {0}, {1, 2}, {}, {-2, 4}, {},
       {0, 0}},
      {"a forbidden array value", {setRow(0, 10), constRow({1, 4})}, {0}, {1}, {{0, 4}}, {0, 5}, {1}, {0, 1}},
      {"an empty count interval is left as it is", {setRow(0, 4), setRow(1, 4)}, {0, 1}, {}, {}, {3, 1},
       {0, 1, 2, 3}, {3, 1}},
  };
  for (const PossibleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(c.rows);
    // Forbidding has to come before computePossibleValues, which takes the state of the fields as
    // its input.
    for (const Excluded& e : c.excluded) m.fields.fixValue(e.collection, e.value, false);
    // Node 99 has no row in the kernel; the intersection takes its operands from the two lists
    // passed in.
    IntersectionFixedFields x(99, *m.kernel, c.collections, c.constArrays, c.bounds);
    x.computePossibleValues(m.fields);
    EXPECT_EQ(x.possibleValues, c.possible);
    EXPECT_EQ(x.bounds[0], c.narrowed[0]);
    EXPECT_EQ(x.bounds[1], c.narrowed[1]);
    for (const Excluded& e : c.excluded) EXPECT_FALSE(x.isValueAllowed(e.value, m.fields));
  }
}

// A plain cast of NaN or of a double outside the 64-bit range is undefined in C++, so these inputs
// need results of their own. 9223372036854775808.0 is 2^63, one past the largest value, and
// saturates. The low end saturates at min + 1, which keeps it distinct from the min given for NaN.
TEST(IntersectionFixedFieldsTest, ElementsConvertToIntegersTowardZeroWithTheSpecialValuesAtTheEnds) {
  EXPECT_EQ(intersectionElementValue(2.7), 2);
  EXPECT_EQ(intersectionElementValue(-2.7), -2);
  EXPECT_EQ(intersectionElementValue(kNaN), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(intersectionElementValue(1e19), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(intersectionElementValue(9223372036854775808.0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(intersectionElementValue(-1e19), std::numeric_limits<std::int64_t>::min() + 1);
}

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { out.append(text, static_cast<std::size_t>(length)); }
  std::string out;
};

// The tag is 8 characters long with its trailing space, the length erased at each hit; the search
// restarts from the front until no tag is left.
std::string untagged(std::string text) {
  for (std::size_t at; (at = text.find("<ls...> ")) != std::string::npos;) text.erase(at, 8);
  return text;
}

IntersectionPattern record(std::uint32_t node, std::vector<std::uint32_t> collections,
                           std::vector<std::uint32_t> constArrays, double lo, double hi) {
  IntersectionPattern r;
  r.node = node;
  r.collections = std::move(collections);
  r.constArrays = std::move(constArrays);
  r.bounds = {lo, hi};
  return r;
}

TEST(IntersectionFixedFieldsTest, TheHolderIndexesIntersectionsByCollectionAndReportsTheirMeasures) {
  // Sets 0 (10 values), 1 (6 values), list 2 (4 values), arrays 3 and 4.
  Model m({setRow(0, 10), setRow(1, 6), listRow(2, 4), constRow({1, 2, 3}), constRow({0, 1})});
  const std::vector<IntersectionPattern> records = {
      record(20, {0, 1}, {}, 0, 100),
      record(21, {1, 2}, {3}, 0, 1),
      record(22, {0, 1, 2}, {3, 4}, 2, 1),  // empty interval: maximal count 0
      record(23, {0, 7}, {}, 0, 5),         // node 7 is no collection: skipped
  };
  IntersectionsFixedFields holder(*m.kernel);
  TextHandler handler;
  TraceContext context;
  // Verbosity 2 is needed for the report to be traced; at 1 nothing is written.
  context.channel(TraceChannel::Ls) = {2, &handler};
  {
    // The inner block ends the scope right after the detection, before the holder is queried
    // below.
    ScopedTraceContext scope(&context);
    detectIntersectionFixedFields(holder, *m.kernel, records, m.fields);
  }
  ASSERT_EQ(holder.intersections.size(), 3u);
  ASSERT_EQ(holder.intersectionsPerCollection.size(), 3u);
  // The lookup takes the collection's position in the fields, not its node index, hence the detour
  // through positionOf.
  const auto& of0 = holder.intersectionsOf(m.fields.positionOf(0));
  const auto& of1 = holder.intersectionsOf(m.fields.positionOf(1));
  ASSERT_EQ(of0.size(), 2u);
  EXPECT_EQ(of0[0]->node, 20u);
  EXPECT_EQ(of0[1]->node, 22u);
  // Collection 1 occurs in records 20, 21 and 22, and the list keeps the record order, so 21 sits
  // in the middle.
  ASSERT_EQ(of1.size(), 3u);
  EXPECT_EQ(of1[1]->node, 21u);
  EXPECT_EQ(holder.intersectionsOf(m.fields.positionOf(2)).size(), 2u);
  // A position without a collection yields an empty list instead of failing.
  EXPECT_TRUE(holder.intersectionsOf(77).empty());
  // Record 20 has the 6 values below min(10, 6). Record 21 keeps 1, 2, 3 of the 4 values below
  // min(6, 4), as array 3 lacks 0. Record 22 also needs array 4, {0, 1}, which leaves 1.
  EXPECT_EQ(holder.intersections[0]->possibleValues, (Values{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(holder.intersections[1]->possibleValues, (Values{1, 2, 3}));
  EXPECT_EQ(holder.intersections[2]->possibleValues, (Values{1}));
  // The ranges span the three kept records. Their maximal counts are min(100, 6) = 6, min(1, 3) =
  // 1 and 0 for the empty interval, so [0, 6]; their numbers of possible values are 6, 3 and 1, so
  // [1, 6].
  const std::string report =
      "[IntersectionFixedFields]\n"
      "- Nb IntersectionFixedFields detected: 3\n"
      "- Nb collections per IntersectionFixedFields: [ 2, 3 ]\n"
      "- Nb const arrays per IntersectionFixedFields: [ 0, 2 ]\n"
      "- Max count € [ 0, 6 ]\n"
      "- Nb Possible values € [ 1, 6 ]\n";
  EXPECT_EQ(holder.report(false), report);
  EXPECT_EQ(untagged(handler.out), "\n" + report + "\n");
  EXPECT_NE(holder.report(true).find("Histogram repartition"), std::string::npos);
}

// With nothing detected the range lines drop out, as there is no minimum or maximum to print, and
// just the count remains.
TEST(IntersectionFixedFieldsTest, NoRecordStillReportsACountOfZeroFromVerbosityTwo) {
  for (std::int32_t verbosity : {1, 2}) {
    Model m({setRow(0, 3)});
    IntersectionsFixedFields holder(*m.kernel);
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Ls) = {verbosity, &handler};
    ScopedTraceContext scope(&context);
    detectIntersectionFixedFields(holder, *m.kernel, {}, m.fields);
    EXPECT_TRUE(holder.intersections.empty());
    EXPECT_EQ(untagged(handler.out),
              verbosity < 2 ? "" : "\n[IntersectionFixedFields]\n- Nb IntersectionFixedFields detected: 0\n\n");
  }
}

// Random collections, constant arrays and forbidden values: a value is
// possible exactly when it lies below every domain size, no collection
// forbids it and every array has an element truncating to it.
TEST(IntersectionFixedFieldsTest, RandomIntersectionsGiveTheValuesABruteForceFinds) {
  // The fixed seed repeats the same rounds on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 random(8080);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int possible = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<Row> rows;
    std::vector<NodeIndex> collections, arrays;
    std::vector<std::uint32_t> domains;
    std::vector<std::vector<double>> elements;
    std::ostringstream text;
    for (int k = draw(1, 3); k > 0; --k) {
      const auto n = static_cast<std::uint32_t>(draw(1, 9));
      const auto node = static_cast<NodeIndex>(rows.size());
      rows.push_back(draw(0, 1) == 0 ? setRow(node, n) : listRow(node, n));
      collections.push_back(node);
      domains.push_back(n);
      text << "collection " << node << " over " << n << "\n";
    }
    for (int k = draw(0, 2); k > 0; --k) {
      std::vector<double> e;
      for (int j = draw(0, 6); j > 0; --j) {
        const int shape = draw(0, 9);
        // One element in ten is NaN, one is a tenth between -2.0 and 9.9, and the rest are
        // integers from -2 to 10, some below zero or past the largest domain.
        e.push_back(shape == 0 ? kNaN : shape == 1 ? draw(-20, 99) / 10.0 : draw(-2, 10));
      }
      arrays.push_back(static_cast<NodeIndex>(rows.size()));
      // Read before the row is appended, rows.size() is the node index the array is about to get.
      text << "array " << rows.size() << ":";
      for (double x : e) text << " " << x;
      text << "\n";
      rows.push_back(constRow(e));
      elements.push_back(e);
    }
    Model m(rows);
    for (int k = draw(0, 4); k > 0; --k) {
      const std::size_t c = static_cast<std::size_t>(draw(0, static_cast<int>(collections.size()) - 1));
      // The value is drawn from the collection's own domain, and the same pair may come up twice,
      // so forbidding a value again must be harmless.
      const auto v = static_cast<std::uint32_t>(draw(0, static_cast<int>(domains[c]) - 1));
      m.fields.fixValue(collections[c], v, false);
      text << "forbid " << v << " in " << collections[c] << "\n";
    }
    // The draws can cross, for instance lo = 3 and hi = -1, which covers the empty interval.
    const double lo = draw(-3, 3), hi = draw(-1, 12);
    text << "bounds [" << lo << ", " << hi << "]\n";
    SCOPED_TRACE(text.str());
    IntersectionFixedFields x(50, *m.kernel, collections, arrays, {lo, hi});
    x.computePossibleValues(m.fields);
    Values expected;
    std::uint32_t n = domains[0];
    for (std::uint32_t d : domains) n = std::min(n, d);
    for (std::uint32_t v = 0; v < n; ++v) {
      bool ok = true;
      for (NodeIndex c : collections) ok = ok && m.fields.valueNotForced(v, c);
      for (const std::vector<double>& e : elements) {
        bool held = false;
        // The cast truncates toward zero, so -0.5 counts as 0; NaN is tested first because casting
        // it is undefined. An empty array holds nothing and rules out all values.
        for (double y : e) held = held || (!std::isnan(y) && static_cast<std::int64_t>(y) == v);
        ok = ok && held;
      }
      if (ok) expected.push_back(v);
    }
    ASSERT_EQ(x.possibleValues, expected);
    const double p = static_cast<double>(expected.size());
    // An interval that arrives empty must stay untouched. A non-empty one may still become empty:
    // [2, 12] with no possible value gives [2, 0].
    if (hi < lo) {
      EXPECT_EQ(x.bounds[0], lo);
      EXPECT_EQ(x.bounds[1], hi);
    } else {
      EXPECT_EQ(x.bounds[0], std::max(lo, 0.0));
      EXPECT_EQ(x.bounds[1], std::min(hi, p));
    }
    possible += static_cast<int>(expected.size());
  }
  // Guards against a vacuous pass, in which nearly all rounds would have compared empty lists.
  EXPECT_GT(possible, 200);
}

}  // namespace intersection_fixed_fields_test
}  // namespace vorlan
