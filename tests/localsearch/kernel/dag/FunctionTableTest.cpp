/*
 * Checks how a function node over an integer range is tabulated: its body is evaluated at each
 * argument, and the results are kept as a sorted list of distinct values, a rank per argument and
 * a map from value back to rank. TableModel builds a four-node dag whose body handler, TableBody,
 * looks its results up in the global table and logs the arguments it receives, so a test can
 * compare what was evaluated with what was stored. Constructing a TableModel resets table and
 * first, while arguments is cleared by the test that reads it. The last test checks the hash of
 * bound pairs on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "localsearch/kernel/AdjSumModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"

namespace vorlan {
namespace function_table_test {

using testing_adj_sum::engineContext;
using testing_adj_sum::kInf;

constexpr std::uint8_t kInt = 1;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr NodeIndex kBody = 1;
constexpr NodeIndex kFunction = 2;

// The body's values by argument: f(i) = table[i - first].
std::vector<double> table;
std::int64_t first = 0;
// The arguments the body was applied to.
std::vector<double> arguments;

// Looks its result up instead of computing it, so a test can dictate any function, NaN results
// included.
class TableBody final : public NodeValue<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override {
    // Registration order fixes the slots that step sees: the child's value lands in slot 0 and the
    // node's own output in slot 1.
    compiler.beginStep(node, step);
    compiler.registerNode(kernel.child(node, 0));
    compiler.registerScalarOutput(node);
  }
  double computeTValue(Dag&, NodeIndex) override { return 0; }

private:
  static void step(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
    arguments.push_back(slots[0].scalar());
    EXPECT_EQ(slots[0].numberType, kInt);
    // With first = -2, argument 0 reads table[2]. The subtraction is done in signed integers,
    // since a negative argument must not be cast to an unsigned index before the shift.
    slots[1].scalarCell() = table[static_cast<std::size_t>(static_cast<std::int64_t>(slots[0].scalar()) - first)];
  }
};

// i -> table[i - lo] over [lo, hi], the function's descriptor holding the
// range; an integer decision as objective.
struct TableModel {
  TableModel(std::vector<double> values, std::int64_t lo, std::int64_t hi) {
    // The handler reads the globals, so a second TableModel would change what the first one
    // evaluates to.
    table = std::move(values);
    first = lo;
    KernelDagBuilder b;
    b.kinds = {kind::kFunArg, kind::kAbs, kind::kFunction, kind::kInteger};
    b.valueTypes = {kInt, kInt, kInt, kInt};
    b.lowerBounds = {-kInf, -kInf, -kInf, 0};
    b.upperBounds = {kInf, kInf, kInf, 1};
    b.children.resize(4);
    b.children[kBody].push_back(0);
    // The argument comes first among the function's children and the body last.
    b.children[kFunction].push_back(0);
    b.children[kFunction].push_back(kBody);
    b.objectives = {3};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    b.failable.resize(4);
    auto structure = std::make_unique<NodeFunctionStructure>();
    structure->lo = lo;
    structure->hi = hi;
    b.structures.resize(4);
    b.structures[kFunction] = std::move(structure);
    kernel = std::make_unique<KernelDag>(std::move(b));
    dag = engineContext(*kernel, [](Dag& d, NodeIndex n) {
      // The argument, the function and the decision are declined, so only the body gets the custom
      // handler.
      if (n != kBody) return false;
      d.emplaceHandler<TableBody>(n);
      return true;
    });
  }

  NodeFunctionStructure& structure() const {
    // The kernel hands its structures out as const, but the tests call fill and bind. The object
    // was created non-const in the constructor, so writing through the cast is defined.
    return const_cast<NodeFunctionStructure&>(static_cast<const NodeFunctionStructure&>(*kernel->structure(kFunction)));
  }

  // Declared before dag so that it is destroyed after the Dag built on it.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// Vector equality would fail on the NaN at index 0, since NaN differs from itself. Here two NaNs
// at the same place match, and so do zeros of opposite sign.
bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) != std::isnan(b[i]) || (!std::isnan(a[i]) && a[i] != b[i])) return false;
  }
  return true;
}

TEST(FunctionTableTest, RanksTheDefinedValuesAscendingAndGivesNaNRankZero) {
  struct Case {
    std::vector<double> values;
    std::int64_t lo, hi;
    std::vector<double> sorted;
    std::vector<std::uint32_t> ranks;
  };
  // In the first case the distinct defined values 2 and 5 take ranks 1 and 2, so the arguments 0
  // to 3 get 2, 1, 2 and 0.
  const std::vector<Case> cases = {
      {{5, 2, 5, kNaN}, 0, 3, {kNaN, 2, 5}, {2, 1, 2, 0}},
      {{kNaN}, 7, 7, {kNaN}, {0}},
      {{3, -1, 3, -1, 0}, -2, 2, {kNaN, -1, 0, 3}, {3, 1, 3, 1, 2}},
      {{}, 1, 0, {kNaN}, {}},  // an empty range
  };
  for (const Case& c : cases) {
    TableModel m(c.values, c.lo, c.hi);
    arguments.clear();
    fillFunctionTables(*m.dag);
    const NodeFunctionStructure& s = m.structure();
    EXPECT_EQ(s.tableFilled, 1);
    EXPECT_TRUE(sameValues(s.sortedValues, c.sorted)) << c.lo;
    EXPECT_EQ(s.valueRanks, c.ranks);
    // Index 0 of sortedValues is the NaN entry, which has no key in the map, hence one entry
    // fewer.
    ASSERT_EQ(s.rankOfValue.size(), c.sorted.size() - 1);
    for (std::uint32_t r = 1; r < c.sorted.size(); ++r) EXPECT_EQ(s.rankOfValue.at(c.sorted[r]), r);
    // Every argument once, ascending, as an integer.
    std::vector<double> expected;
    for (std::int64_t i = c.lo; i <= c.hi; ++i) expected.push_back(static_cast<double>(i));
    EXPECT_EQ(arguments, expected);
    // A filled table is not filled again.
    fillFunctionTables(*m.dag);
    EXPECT_EQ(arguments.size(), expected.size());
  }
}

TEST(FunctionTableTest, BothZerosShareARankAndAMapKey) {
  // The two zeros compare equal, so arguments 0 and 2 share rank 1 and the value 1 takes rank 2.
  TableModel m({-0.0, 1, 0.0}, 0, 2);
  m.structure().fill(*m.dag, kFunction);
  const NodeFunctionStructure& s = m.structure();
  EXPECT_EQ(s.valueRanks, (std::vector<std::uint32_t>{1, 2, 1}));
  ASSERT_EQ(s.sortedValues.size(), 3u);
  EXPECT_EQ(s.sortedValues[1], 0);
  EXPECT_EQ(s.rankOfValue.size(), 2u);
  EXPECT_EQ(s.rankOfValue.at(-0.0), 1u);
  EXPECT_EQ(s.rankOfValue.at(0.0), 1u);
}

TEST(FunctionTableTest, FillingAgainReplacesTheTableAndTheSetUpEmptiesIt) {
  TableModel m({4, 4, 1}, 0, 2);
  NodeFunctionStructure& s = m.structure();
  EXPECT_EQ(s.tableFilled, 0);
  s.fill(*m.dag, kFunction);
  const std::uint64_t filled = s.hash();
  // Calling fill directly recomputes the table even when it is filled. The hash must not change,
  // which would fail if the second run appended to the first.
  s.fill(*m.dag, kFunction);
  EXPECT_EQ(s.hash(), filled);
  EXPECT_TRUE(sameValues(s.sortedValues, {kNaN, 1, 4}));
  EXPECT_EQ(s.valueRanks, (std::vector<std::uint32_t>{2, 2, 1}));
  s.bind(*m.kernel);
  EXPECT_TRUE(s.valueRanks.empty());
  EXPECT_TRUE(s.sortedValues.empty());
  EXPECT_TRUE(s.rankOfValue.empty());
  // bind leaves the flag at 1, so after it the flag does not tell that the vectors hold values.
  EXPECT_EQ(s.tableFilled, 1);
  EXPECT_NE(s.hash(), filled);
}

TEST(FunctionTableTest, EmptyBoundPairsHashAlikeAndZerosOfBothSignsToo) {
  const auto hashOf = [](double lower, double upper) {
    NodeBoundStructure s;
    s.lower = lower;
    s.upper = upper;
    return s.hash();
  };
  // A lower bound above the upper one and a NaN on either side all stand for an empty pair and
  // must hash the same.
  EXPECT_EQ(hashOf(1, 0), hashOf(kNaN, 5));
  EXPECT_EQ(hashOf(1, 0), hashOf(3, kNaN));
  EXPECT_EQ(hashOf(0, 1), hashOf(-0.0, 1));
  EXPECT_NE(hashOf(0, 1), hashOf(1, 0));
  EXPECT_NE(hashOf(0, 1), hashOf(0, 2));
}

}  // namespace function_table_test
}  // namespace vorlan
