/*
 * Builds small kernel models node by node and checks what a chain detector reads out of them:
 * array classes, find-constant terms, element constants, matrices, decision lists and index
 * positions. Model supplies the nodes, Chain and Families hold two ready models, and TestDetector
 * fills in the overrides the tests need. A test that uses a model adds its nodes first, then calls
 * build, and usually attaches the detector with setChainList, because the capacity comes from the
 * list. Constants and matrices are recorded with their sign flipped, as amounts to subtract from
 * the chain term. The last test runs the recording steps together on random chains and compares
 * the result with the expression evaluated directly.
 */
#include "localsearch/rules/scalar/ChainDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/rules/RuleDetection.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace chain_detector_test {

constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;
constexpr std::uint8_t kF = KernelDag::kFloatType;
constexpr NodeIndex kNone = ChainDetectorData::kNone;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A kernel model written node by node; every node has the bounds
// [-100, 100].
class Model : public testing_kernel_model::KernelModelWriter {
public:
  // The call is qualified because this declaration hides the base class's list; an unqualified
  // call with three arguments would find this overload alone and not compile.
  NodeIndex list(std::uint32_t n) { return KernelModelWriter::list(n, -100, 100); }
  NodeIndex integer() { return add(kind::kInteger, kI); }
  NodeIndex boolean() { return add(kind::kBoolean, kB); }
  NodeIndex real() { return add(kind::kFloat, kF); }
  std::vector<NodeIndex> integers(int n) {
    std::vector<NodeIndex> r;
    for (int i = 0; i < n; ++i) r.push_back(integer());
    return r;
  }
  NodeIndex constant(double x, std::uint8_t type = kI) { return add(kind::kConstant, type, {}, {}, x); }
  // A run is a first position and a value, and the last run marks the end. For example {0, 1}, {2,
  // 2}, {3, 0} reads 1 at positions 0 and 1, reads 2 at position 2, and has length 3.
  NodeIndex compactArray(std::vector<NodeCompactArrayStructure::Run> runs) {
    auto s = std::make_unique<NodeCompactArrayStructure>();
    s->runs = std::move(runs);
    // One zero per run and not real sums, so a node built here suits tests that read single
    // elements, not ones that depend on sums.
    s->prefixSums.assign(s->runs.size(), 0.0);
    return add(kind::kCompactArray, kI, {}, {}, 0, -100, 100, std::move(s));
  }
  NodeIndex arrayOfArrays(std::vector<NodeIndex> ops, std::uint8_t type = kI) {
    return add(kind::kArrayOfArrays, type, std::move(ops));
  }
  NodeIndex product(std::vector<NodeIndex> ops, double constant = 1, std::uint8_t type = kI) {
    return add(kind::kProduct, type, std::move(ops), {}, constant);
  }
  NodeIndex family(std::vector<NodeIndex> lists) { return add(kind::kCollectionFamily, kI, std::move(lists)); }
  NodeIndex partition(NodeIndex f) { return add(kind::kPartition, kB, {f}); }
  // Takes two operands, the family and a new constant node for the searched value, so two calls
  // with the same value still give distinct nodes.
  NodeIndex find(NodeIndex f, double value) { return add(kind::kFind, kI, {f, constant(value)}); }

  std::unique_ptr<KernelDag> build() { return finish(); }
};

// A detector whose elements are decisions, or sums, weighted sums and
// products of decisions and find-constant terms; merge answers as told.
template <class T>
class TestDetector final : public ChainDetectorNumeric<T> {
public:
  // Counts its calls so that a test can tell whether checkSizes asked for a merge, and returns
  // mergeResult so that it can make the merge fail.
  bool merge(const KernelDag&) override {
    ++merges;
    return mergeResult;
  }
  // Accepts a bare decision, or a sum, weighted sum or product whose operands are decisions and
  // find-constant terms valid at this position. count receives the number of decision operands.
  // When the element is refused, count may hold a partial number, so it has meaning only with a
  // true result.
  bool analyseElement(const KernelDag& k, NodeIndex e, std::int64_t position, std::int32_t& count) override {
    const auto decision = [&](NodeIndex n) {
      return k.kind[n] == kind::kBoolean || k.kind[n] == kind::kInteger ||
             (std::is_same_v<T, double> && k.kind[n] == kind::kFloat);
    };
    count = 0;
    if (decision(e)) {
      count = 1;
      return true;
    }
    const NodeKind kd = k.kind[e];
    if (kd != kind::kSum && kd != kind::kScalarSum && kd != kind::kProduct) return false;
    for (NodeIndex op : k.childrenOf(e)) {
      if (decision(op)) ++count;
      else if (!this->isFindConstantAt(k, op, position)) return false;
    }
    // An operation made of find-constant terms alone has no decision and is refused here.
    return count > 0;
  }

  bool mergeResult = true;
  int merges = 0;
};

// The chain model start[L[i]] + duration[L[i]] + setup[L[i]][L[i + 1]]
// over a list L of capacity 3, with its parts.
struct Chain {
  // The element at position i is li, its successor is lnext. The setup term takes two indices, row
  // li and column lnext, while the other two terms take li alone.
  Chain() {
    L = m.list(3);
    i = m.funArg();
    next = m.sum({i}, 1);
    li = m.at({L, i});
    lnext = m.at({L, next});
    start = m.integers(3);
    startArray = m.array(start);
    duration = m.constArray({4, 0, 2});
    // Symmetric with a zero diagonal; a test that has to tell rows from columns adds a remap to
    // break the symmetry.
    setupRows = {m.constArray({0, 5, 7}), m.constArray({5, 0, 3}), m.constArray({7, 3, 0})};
    setup = m.arrayOfArrays(setupRows);
    startTerm = m.at({startArray, li});
    durationTerm = m.at({duration, li});
    setupTerm = m.at({setup, li, lnext});
  }

  Model m;
  NodeIndex L, i, next, li, lnext, startArray, duration, setup, startTerm, durationTerm, setupTerm;
  std::vector<NodeIndex> start, setupRows;
};

template <class T>
TestDetector<T> detectorOn(const KernelDag& k, NodeIndex list) {
  // A fresh detector per use matters because extraction, matrix recording and find-constant checks
  // leave state behind in it.
  TestDetector<T> d;
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be used in a
  // function that returns a detector.
  EXPECT_TRUE(d.setChainList(k, list));
  return d;
}

TEST(ChainDetectorTest, StartsWithNothingRecorded) {
  TestDetector<long long> a;
  TestDetector<double> b;
  {
    // Reads the fields through a const pointer to the base class, so what is checked is the base's
    // own initial state.
    const ChainDetectorNumeric<long long>* d = &a;
    EXPECT_TRUE(d->elementConstants.empty());
    EXPECT_FALSE(d->matrix.has_value());
    EXPECT_EQ(d->matrixId, kNone);
    EXPECT_EQ(d->rangeNode, kNone);
    EXPECT_EQ(d->family, kNone);
    EXPECT_EQ(d->chainList, kNone);
    // familyIndex is signed and starts at -1, unlike the node fields around it, whose unset mark
    // is kNone.
    EXPECT_EQ(d->familyIndex, -1);
    EXPECT_EQ(d->elementConstantIndexNode, kNone);
    EXPECT_EQ(d->matrixRowIndexNode, kNone);
    EXPECT_EQ(d->matrixColumnIndexNode, kNone);
    EXPECT_EQ(d->decisionChoice, 0);
  }
  EXPECT_EQ(b.chainList, kNone);
  EXPECT_EQ(b.decisionChoice, 0);
  // The value type must not change the object's size; element constants, for one, are kept as
  // double for both types.
  static_assert(sizeof(ChainDetectorNumeric<long long>) == sizeof(ChainDetectorNumeric<double>));
}

TEST(ChainDetectorTest, ChainListSetsCapacity) {
  Chain c;
  const NodeIndex x = c.m.integer();
  const auto k = c.m.build();
  TestDetector<long long> d;
  // A node that is not a list is refused and must leave chainList unset, so a failed call does not
  // leave a half attached detector.
  EXPECT_FALSE(d.setChainList(*k, x));
  EXPECT_EQ(d.chainList, kNone);
  ASSERT_TRUE(d.setChainList(*k, c.L));
  EXPECT_EQ(d.chainList, c.L);
  EXPECT_EQ(d.capacity, 3u);
}

// --- array classification ---------------------------------------------

struct ArrayCase {
  std::string name;
  NodeIndex array;
  // Whether the long long detector should call the array constant; the double detector has its own
  // pair of expectations because float arrays are read differently.
  bool constant;
  // Decisions per element, which must agree over the whole array; 0 is expected both for constant
  // arrays and for refused ones.
  std::int32_t decisions;  // long long version
  bool doubleConstant;
  std::int32_t doubleDecisions;
};

TEST(ChainDetectorTest, AnalyseArrayClassifiesArrays) {
  Model m;
  const NodeIndex L = m.list(2);
  const NodeIndex other = m.list(2);
  const NodeIndex f = m.family({other, L});
  // The returned node is not needed. Its presence in the model is what makes find over f
  // acceptable; without it the two find cases below would both be refused.
  m.partition(f);
  const NodeIndex a = m.constArray({10, 20});
  const NodeIndex x = m.integer();
  const NodeIndex y = m.integer();
  const NodeIndex z = m.real();
  const NodeIndex w = m.real();
  std::vector<ArrayCase> cases;
  cases.push_back({"integer const_array", m.constArray({1, 2}), true, 0, true, 0});
  // A float constant array is constant for double but not for long long, and neither reports
  // decisions.
  cases.push_back({"float const_array", m.constArray({1.5, 2}, kF), false, 0, true, 0});
  cases.push_back({"empty array", m.array({}), true, 0, true, 0});
  cases.push_back({"decisions", m.array({x, y}), false, 1, false, 1});
  // A constant element among decisions does not disturb the count: the array still has one
  // decision per element.
  cases.push_back({"decisions and a constant", m.array({x, m.constant(4), y}), false, 1, false, 1});
  cases.push_back({"sums of two decisions", m.array({m.sum({x, y}), m.sum({y, x})}), false, 2, false, 2});
  cases.push_back({"float decisions", m.array({z, w}, kF), false, 0, false, 1});
  cases.push_back({"a float decision among integers", m.array({x, z}), false, 0, false, 1});
  // Position v holds find(F, v), as required: 0 at position 0 and 1 at position 1. The next case
  // puts find(F, 1) at position 0 and is refused for it.
  cases.push_back({"find constants", m.array({m.at({a, m.find(f, 0)}), m.at({a, m.find(f, 1)})}), true, 0, true, 0});
  cases.push_back({"find constant at another value", m.array({m.at({a, m.find(f, 1)}), m.at({a, m.find(f, 1)})}),
                   false, 0, false, 0});
  const NodeIndex decisions = m.array({x, y});
  const NodeIndex constants = m.constArray({1, 2});
  cases.push_back({"array of decision arrays", m.arrayOfArrays({decisions, m.array({y, x})}), false, 1, false, 1});
  cases.push_back({"array of constant arrays", m.arrayOfArrays({constants, m.constArray({3})}), true, 0, true, 0});
  // The inner arrays must agree in kind, so decisions beside constants are neither constant nor a
  // decision array. In the following case both are decision arrays, but with 1 and 2 decisions per
  // element.
  cases.push_back({"mixed array of arrays", m.arrayOfArrays({decisions, constants}), false, 0, false, 0});
  cases.push_back({"counts disagree", m.arrayOfArrays({decisions, m.array({m.sum({x, y})})}), false, 0, false, 0});
  cases.push_back({"not an array", x, false, 0, false, 0});
  // Eleven nested arrays of arrays around a constant array.
  NodeIndex deep = constants;
  // Pins the nesting limit: ten wrappers around the constant array are still followed, and the
  // eleventh added below turns the answer into not constant.
  for (int level = 0; level < 10; ++level) deep = m.arrayOfArrays({deep});
  cases.push_back({"ten levels", deep, true, 0, true, 0});
  cases.push_back({"eleven levels", m.arrayOfArrays({deep}), false, 0, false, 0});
  const auto k = m.build();
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither start value of count can pass by accident, as -1 is not expected in any case;
    // analyseArray has to write the count itself. No chain list is set, which find-constant terms
    // allow during classification.
    bool constant = true;
    std::int32_t count = -1;
    TestDetector<long long> dl;
    dl.analyseArray(*k, c.array, 0, constant, count);
    EXPECT_EQ(constant, c.constant);
    EXPECT_EQ(count, c.decisions);
    TestDetector<double> dd;
    dd.analyseArray(*k, c.array, 0, constant, count);
    EXPECT_EQ(constant, c.doubleConstant);
    EXPECT_EQ(count, c.doubleDecisions);
  }
}

// --- find-constant terms ------------------------------------------------

struct Families {
  // L is operand 1 of both families, so find over either one, read for L's collection, gives index
  // 1. The families hold the same lists and differ in the partition, which covers f alone.
  Families() {
    L = m.list(3);
    other = m.list(3);
    f = m.family({other, L});
    m.partition(f);
    loose = m.family({other, L});
    a = m.constArray({10, 20, 30});
    // Three rows of two values: the row index has room for find results 0 to 2, while column 2 is
    // already outside.
    table = m.arrayOfArrays({m.constArray({1, 2}), m.constArray({3, 4}), m.constArray({5, 6})});
  }
  Model m;
  NodeIndex L, other, f, loose, a, table;
};

TEST(ChainDetectorTest, FindConstantTerms) {
  Families s;
  const NodeIndex plain = s.m.at({s.a, s.m.find(s.f, 2)});
  const NodeIndex shifted = s.m.at({s.a, s.m.sum({s.m.find(s.f, 2)}, 1)});
  const NodeIndex twoDimensional = s.m.at({s.table, s.m.find(s.f, 2), s.m.constant(1)});
  // The shape is valid and the index is not. Such terms are accepted by isFindConstantAt and fail
  // only when findConstantValue reads them.
  const NodeIndex columnOutside = s.m.at({s.table, s.m.find(s.f, 2), s.m.constant(2)});
  const NodeIndex shiftedOutside = s.m.at({s.a, s.m.sum({s.m.find(s.f, 2)}, 5)});
  const NodeIndex otherValue = s.m.at({s.a, s.m.find(s.f, 1)});
  const NodeIndex notPartitioned = s.m.at({s.a, s.m.find(s.loose, 2)});
  const NodeIndex decisionIndex = s.m.at({s.table, s.m.find(s.f, 2), s.m.integer()});
  const NodeIndex decisionArray = s.m.at({s.m.array({s.m.integer(), s.m.integer()}), s.m.find(s.f, 2)});
  const NodeIndex twoOperandSum = s.m.at({s.a, s.m.sum({s.m.find(s.f, 2), s.m.integer()})});
  const NodeIndex unrelated = s.m.list(3);
  const auto k = s.m.build();

  struct Case {
    const char* name;
    NodeIndex at;
    // Expected answer for position 2, which is why find(F, 1) is refused while find(F, 2) passes.
    bool accepted;
    std::optional<double> value;  // read at the chain list's collection (operand 1 of the family)
    // The index used in the first dimension, after the shift: operand 1 gives 1, with + 1 it gives
    // 2, and with + 5 it gives 6, even though 6 lies past the array.
    std::int32_t familyIndex;
  };
  const std::vector<Case> cases = {
      {"a[find(F, 2)]", plain, true, 20, 1},
      {"a[find(F, 2) + 1]", shifted, true, 30, 2},
      {"table[find(F, 2)][1]", twoDimensional, true, 4, 1},
      {"table[find(F, 2)][2] past the row", columnOutside, true, std::nullopt, 1},
      {"a[find(F, 2) + 5] past the array", shiftedOutside, true, std::nullopt, 6},
      {"find of another value", otherValue, false, 0, 0},
      {"family of no partition", notPartitioned, false, 0, 0},
      {"decision third index", decisionIndex, false, 0, 0},
      {"decision array", decisionArray, false, 0, 0},
      {"sum of two operands", twoOperandSum, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new detector per case, because an accepted term records its family and would decide the
    // answers for later terms.
    TestDetector<long long> d = detectorOn<long long>(*k, s.L);
    EXPECT_EQ(d.isFindConstantAt(*k, c.at, 2), c.accepted);
    if (!c.accepted) {
      // A refused term must not leave a family behind, or a later valid term over another family
      // would be turned away.
      EXPECT_EQ(d.family, kNone);
      continue;
    }
    EXPECT_EQ(d.family, s.f);
    // For a = {10, 20, 30} the plain term reads a[1] = 20 and the shifted one a[2] = 30; the table
    // term reads row 1, column 1, which is 4.
    EXPECT_EQ(d.findConstantValue(*k, c.at), c.value);
    EXPECT_EQ(d.familyIndex, c.familyIndex);
  }

  // A family already recorded must be the one searched, and the chain list
  // must be one of its collections.
  TestDetector<long long> d = detectorOn<long long>(*k, s.L);
  d.family = s.loose;
  EXPECT_FALSE(d.isFindConstantAt(*k, plain, 2));
  // The term refused above for want of a partition passes here: with the family already recorded,
  // matching it is enough.
  EXPECT_TRUE(d.isFindConstantAt(*k, notPartitioned, 2));
  // unrelated is not an operand of f, so there is no collection index to read at, and both the
  // check and the value fail.
  TestDetector<long long> e = detectorOn<long long>(*k, unrelated);
  EXPECT_FALSE(e.isFindConstantAt(*k, plain, 2));
  EXPECT_FALSE(e.findConstantValue(*k, plain).has_value());
  // Without a chain list the shape can still be accepted, but no collection is known, so there is
  // no value.
  TestDetector<long long> noList;
  EXPECT_TRUE(noList.isFindConstantAt(*k, plain, 2));
  EXPECT_FALSE(noList.findConstantValue(*k, plain).has_value());
}

TEST(ChainDetectorTest, ElementAtWalksIndices) {
  Chain c;
  // A constant index is taken from the node and uses up no position, so a single position is
  // enough for this two-index term.
  const NodeIndex row1 = c.m.at({c.setup, c.m.constant(1), c.lnext});
  const NodeIndex outside = c.m.at({c.setup, c.m.constant(5), c.lnext});
  const auto k = c.m.build();
  const TestDetector<long long> d;
  const std::int64_t p01[] = {0, 1};
  const std::int64_t p2[] = {2};
  const std::int64_t p7[] = {7};
  // The walk ends at the constant array and returns the row node, not the number in it;
  // constArrayValue does that last read.
  EXPECT_EQ(d.elementAt(*k, c.setupTerm, p01), c.setupRows[0]);
  EXPECT_EQ(d.elementAt(*k, c.startTerm, p2), c.start[2]);
  // Past the end of an array of nodes there is no element to return. For a constant array the same
  // position 7 still returns the array itself, because the bound is checked later by
  // constArrayValue.
  EXPECT_EQ(d.elementAt(*k, c.startTerm, p7), kNone);
  EXPECT_EQ(d.elementAt(*k, c.durationTerm, p7), c.duration);
  EXPECT_EQ(d.elementAt(*k, row1, p2), c.setupRows[1]);
  EXPECT_EQ(d.elementAt(*k, outside, p2), kNone);
  // The first index is not constant and there is no position to give it, so the walk cannot start.
  EXPECT_EQ(d.elementAt(*k, c.setupTerm, {}), kNone);
  EXPECT_EQ(d.constArrayValue(*k, c.durationTerm, c.duration, 2), 2.0);
  EXPECT_FALSE(d.constArrayValue(*k, c.durationTerm, c.duration, 3).has_value());
  // The index is signed, so negative values are tested for as well as those past the end.
  EXPECT_FALSE(d.constArrayValue(*k, c.durationTerm, c.duration, -1).has_value());
  EXPECT_FALSE(d.constArrayValue(*k, c.startTerm, c.startArray, 0).has_value());
}

// --- element constants ----------------------------------------------------

TEST(ChainDetectorTest, ElementConstantsOfConstantArrays) {
  Chain c;
  const NodeIndex opposite = c.m.at({c.m.constArray({-4, 0, -2}), c.li});
  // Element u reads duration[C[u]]. With C = {2, 0, 1} and duration = {4, 0, 2} that is {2, 4, 0},
  // recorded as {-2, -4, 0}.
  const NodeIndex remapped = c.m.at({c.duration, c.m.at({c.m.constArray({2, 0, 1}), c.li})});
  const NodeIndex compactRemap =
      c.m.at({c.duration, c.m.at({c.m.compactArray({{0, 1}, {2, 2}, {3, 0}}), c.li})});
  const NodeIndex longer = c.m.at({c.m.constArray({1, 2, 3, 4, 5}), c.li});
  const NodeIndex floatArray = c.m.at({c.m.constArray({0.5, 1, 1.5}, kF), c.li}, kF);
  const auto k = c.m.build();

  TestDetector<long long> d = detectorOn<long long>(*k, c.L);
  ASSERT_TRUE(d.addElementConstants(*k, c.durationTerm, 1));
  // Each entry is minus the coefficient times the array value: 1 times {4, 0, 2} is stored as {-4,
  // 0, -2}.
  EXPECT_EQ(d.elementConstants, (std::vector<double>{-4, 0, -2}));
  ASSERT_TRUE(d.addElementConstants(*k, c.durationTerm, 1));
  // Repeated calls add up, so several constant terms of one chain share a single vector.
  EXPECT_EQ(d.elementConstants, (std::vector<double>{-8, 0, -4}));
  ASSERT_TRUE(d.addElementConstants(*k, opposite, 2));
  // The opposite array with coefficient 2 adds {8, 0, 4} to {-8, 0, -4}. The sums are all zero and
  // the vector becomes empty, so readers must treat an empty vector as zeros.
  EXPECT_TRUE(d.elementConstants.empty());

  struct Case {
    const char* name;
    NodeIndex at;
    double c;
    // Has one entry per element of the list, or none when the constants vanish; entries of an
    // array past the capacity are ignored, as the five-value array shows.
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"d[L[i]] times -1", c.durationTerm, -1, {4, 0, 2}},
      {"d[C[L[i]]]", remapped, 1, {-2, -4, 0}},
      {"d[compact C[L[i]]]", compactRemap, 1, {0, 0, -2}},
      {"longer array", longer, 1, {-1, -2, -3}},
      {"zeros", opposite, 0, {}},
  };
  for (const Case& e : cases) {
    SCOPED_TRACE(e.name);
    TestDetector<long long> t = detectorOn<long long>(*k, c.L);
    ASSERT_TRUE(t.addElementConstants(*k, e.at, e.c));
    EXPECT_EQ(t.elementConstants, e.expected);
  }
  TestDetector<long long> integers = detectorOn<long long>(*k, c.L);
  // The long long detector refuses a float array even though one of its values is whole; the
  // array's type decides.
  EXPECT_FALSE(integers.addElementConstants(*k, floatArray, 1));
  TestDetector<double> doubles = detectorOn<double>(*k, c.L);
  ASSERT_TRUE(doubles.addElementConstants(*k, floatArray, 2));
  EXPECT_EQ(doubles.elementConstants, (std::vector<double>{-1, -2, -3}));
}

TEST(ChainDetectorTest, ElementConstantsRefuseShapes) {
  Chain c;
  // Only the remap varies, so a refusal comes from its contents: the duration array and the list
  // are the ones accepted in the test above.
  const auto remapThrough = [&](NodeIndex remap) { return c.m.at({c.duration, c.m.at({remap, c.li})}); };
  const NodeIndex negative = remapThrough(c.m.constArray({0, -1, 2}));
  // NaN compares false with everything, so a plain test for being below zero or too large would
  // let it through to the integer conversion.
  const NodeIndex nan = remapThrough(c.m.constArray({0, kNaN, 2}));
  const NodeIndex shortRemap = remapThrough(c.m.constArray({0, 1}));
  // duration has three entries, so 3 is the first index outside it.
  const NodeIndex outOfRange = remapThrough(c.m.constArray({0, 3, 1}));
  // 1e19 exceeds the largest 64-bit signed integer, about 9.2e18; converting it before checking
  // the range would be undefined behaviour.
  const NodeIndex huge = remapThrough(c.m.constArray({0, 1e19, 1}));
  // The closing run starts at 2, so this remap covers elements 0 and 1 and lacks one for element
  // 2.
  const NodeIndex shortCompact = remapThrough(c.m.compactArray({{0, 1}, {2, 0}}));
  const NodeIndex shortArray = c.m.at({c.m.constArray({4, 0}), c.li});
  const NodeIndex decisions = c.startTerm;
  const auto k = c.m.build();
  struct Case {
    const char* name;
    NodeIndex at;
  };
  const std::vector<Case> cases = {{"negative remap", negative},   {"NaN remap", nan},
                                   {"short remap", shortRemap},    {"remap out of range", outOfRange},
                                   {"remap at 1e19", huge},        {"short compact remap", shortCompact},
                                   {"array shorter than capacity", shortArray}, {"decision array", decisions}};
  for (const Case& e : cases) {
    SCOPED_TRACE(e.name);
    TestDetector<long long> d = detectorOn<long long>(*k, c.L);
    EXPECT_FALSE(d.addElementConstants(*k, e.at, 1));
  }
  // With no chain list there is no capacity to size the constants by, so even a plain constant
  // term is refused.
  TestDetector<long long> noList;
  EXPECT_FALSE(noList.addElementConstants(*k, c.durationTerm, 1));
}

TEST(ChainDetectorTest, ElementConstantsOfFindConstantArrays) {
  Families s;
  const NodeIndex u = s.m.funArg();
  const NodeIndex lu = s.m.at({s.L, u});
  std::vector<NodeIndex> terms;
  // Entry v searches for v itself, the form in which find returns the collection that holds the
  // element.
  for (int v = 0; v < 3; ++v) terms.push_back(s.m.at({s.a, s.m.find(s.f, v)}));
  const NodeIndex byElement = s.m.at({s.m.array(terms), lu});
  const NodeIndex remapped = s.m.at({s.m.array(terms), s.m.at({s.m.constArray({1, 2, 0}), lu})});
  const auto k = s.m.build();
  TestDetector<long long> d = detectorOn<long long>(*k, s.L);
  ASSERT_TRUE(d.addElementConstants(*k, byElement, 1));
  // For an element of L the search gives collection 1, so every entry reads a[1] = 20 and is
  // stored as -20.
  EXPECT_EQ(d.elementConstants, (std::vector<double>{-20, -20, -20}));
  EXPECT_EQ(d.family, s.f);
  // find(F, C[u]) names the collection holding C[u], not necessarily the
  // chain's list: that term is not read as the list's constant.
  TestDetector<long long> e = detectorOn<long long>(*k, s.L);
  EXPECT_FALSE(e.addElementConstants(*k, remapped, 1));
}

// --- matrices ---------------------------------------------------------------

TEST(ChainDetectorTest, RecordsMatrices) {
  Chain c;
  // Elements 0 and 1 share row 2 and element 2 takes row 0, which makes the result asymmetric and
  // would expose swapped rows and columns.
  const NodeIndex rowRemap = c.m.at({c.setup, c.m.at({c.m.constArray({2, 2, 0}), c.li}), c.lnext});
  const auto k = c.m.build();

  TestDetector<long long> d = detectorOn<long long>(*k, c.L);
  ASSERT_TRUE(d.recordMatrix(*k, c.setupTerm, -1));
  ASSERT_TRUE(d.matrix.has_value());
  // Coefficient -1 cancels the flipped sign, so the rows equal the setup values.
  EXPECT_EQ(d.matrix->rows, (std::vector<std::vector<std::int64_t>>{{0, 5, 7}, {5, 0, 3}, {7, 3, 0}}));
  EXPECT_TRUE(d.matrix->remap.empty());
  EXPECT_TRUE(d.matrix->hashed);
  // Recomputes the hash from the same rows, to show that the recorded one belongs to the final
  // contents and not to an earlier state.
  ConstantMatrix expected(3);
  expected.rows = d.matrix->rows;
  expected.computeHash();
  EXPECT_EQ(d.matrix->hash, expected.hash);

  TestDetector<long long> r = detectorOn<long long>(*k, c.L);
  ASSERT_TRUE(r.recordMatrix(*k, rowRemap, 1));
  // The remap is worked into the rows: row 2, {7, 3, 0}, appears negated twice, then row 0. No
  // separate remap is needed to read the matrix by element.
  EXPECT_EQ(r.matrix->rows, (std::vector<std::vector<std::int64_t>>{{-7, -3, 0}, {-7, -3, 0}, {0, -5, -7}}));

  Model m;
  const NodeIndex L2 = m.list(2);
  const NodeIndex i2 = m.funArg();
  // Values beyond the integer range or undefined have to survive the conversion to integer rows as
  // special values.
  const NodeIndex big = m.at({m.arrayOfArrays({m.constArray({-1e300, kNaN}, kF), m.constArray({1e300, 2.7}, kF)}, kF),
                              m.at({L2, i2}), m.at({L2, m.sum({i2}, 1)})}, kF);
  const auto k2 = m.build();
  TestDetector<double> x = detectorOn<double>(*k2, L2);
  ASSERT_TRUE(x.recordMatrix(*k2, big, 1));
  // After the sign flip -1e300 becomes plus infinity and 1e300 minus infinity, NaN becomes
  // undefined, and 2.7 ends as -2, cut toward zero where rounding down would give -3.
  EXPECT_EQ(x.matrix->rows,
            (std::vector<std::vector<std::int64_t>>{{kIntPlusInfinity, kIntUndefined}, {kIntMinusInfinity, -2}}));
  TestDetector<long long> integersOnly = detectorOn<long long>(*k2, L2);
  EXPECT_FALSE(integersOnly.recordMatrix(*k2, big, 1));
}

TEST(ChainDetectorTest, MatricesRefuseShapes) {
  Chain c;
  // Rows and columns are remapped separately, so each bad remap is paired with the identity and is
  // the sole reason for its refusal.
  const auto remapped = [&](NodeIndex rowRemap, NodeIndex columnRemap) {
    return c.m.at({c.setup, c.m.at({rowRemap, c.li}), c.m.at({columnRemap, c.lnext})});
  };
  const NodeIndex identity = c.m.constArray({0, 1, 2});
  const NodeIndex negativeRow = remapped(c.m.constArray({0, -2, 1}), identity);
  const NodeIndex nanColumn = remapped(identity, c.m.constArray({0, kNaN, 1}));
  const NodeIndex shortColumn = remapped(identity, c.m.constArray({0, 1}));
  const NodeIndex hugeRow = remapped(c.m.constArray({0, 1e19, 1}), identity);
  const NodeIndex rowOutOfRange = remapped(c.m.constArray({0, 3, 1}), identity);
  // Only the middle row is short; all rows the list can reach must have capacity entries, not just
  // the first.
  const NodeIndex shortRow = c.m.at({c.m.arrayOfArrays({c.setupRows[0], c.m.constArray({1, 2}), c.setupRows[2]}),
                                     c.li, c.lnext});
  const NodeIndex twoRows = c.m.at({c.m.arrayOfArrays({c.setupRows[0], c.setupRows[1]}), c.li, c.lnext});
  const NodeIndex oneIndex = c.m.at({c.setup, c.li});
  const NodeIndex identityBoth = remapped(identity, identity);
  const auto k = c.m.build();
  struct Case {
    const char* name;
    NodeIndex at;
  };
  const std::vector<Case> cases = {{"negative row remap", negativeRow}, {"NaN column remap", nanColumn},
                                   {"short column remap", shortColumn}, {"row remap at 1e19", hugeRow},
                                   {"row remap out of range", rowOutOfRange}, {"row shorter than capacity", shortRow},
                                   {"fewer rows than capacity", twoRows}, {"one index", oneIndex},
                                   {"constant array", c.durationTerm}};
  for (const Case& e : cases) {
    SCOPED_TRACE(e.name);
    TestDetector<long long> d = detectorOn<long long>(*k, c.L);
    EXPECT_FALSE(d.recordMatrix(*k, e.at, 1));
  }
  TestDetector<long long> d = detectorOn<long long>(*k, c.L);
  // Two identity remaps are accepted and change nothing, which shows that the refusals above come
  // from the remap values and not from the shape.
  ASSERT_TRUE(d.recordMatrix(*k, identityBoth, -1));
  EXPECT_EQ(d.matrix->rows, (std::vector<std::vector<std::int64_t>>{{0, 5, 7}, {5, 0, 3}, {7, 3, 0}}));
}

TEST(ChainDetectorTest, EqualMatricesShareOneId) {
  Chain c;
  // The same numbers as setup in new nodes, so sharing an id has to rest on contents and not on
  // node identity.
  const NodeIndex copy = c.m.at({c.m.arrayOfArrays({c.m.constArray({0, 5, 7}), c.m.constArray({5, 0, 3}),
                                                    c.m.constArray({7, 3, 0})}),
                                 c.li, c.lnext});
  const auto k = c.m.build();
  RuleMatrixStore store;
  TestDetector<long long> a = detectorOn<long long>(*k, c.L);
  TestDetector<double> b = detectorOn<double>(*k, c.L);
  TestDetector<long long> negated = detectorOn<long long>(*k, c.L);
  TestDetector<long long> none = detectorOn<long long>(*k, c.L);
  ASSERT_TRUE(a.recordMatrix(*k, c.setupTerm, 1));
  ASSERT_TRUE(b.recordMatrix(*k, copy, 1));
  ASSERT_TRUE(negated.recordMatrix(*k, copy, -1));
  // The order of registration fixes the ids: the first matrix gets 0, the equal one reuses it, and
  // the negated one gets 1.
  a.registerMatrix(store);
  b.registerMatrix(store);
  negated.registerMatrix(store);
  none.registerMatrix(store);
  EXPECT_EQ(a.matrixId, 0u);
  EXPECT_EQ(b.matrixId, 0u);
  EXPECT_EQ(negated.matrixId, 1u);
  // A detector without a matrix registers nothing and keeps its id unset; the store stays at two
  // entries.
  EXPECT_EQ(none.matrixId, kNone);
  EXPECT_EQ(store.size(), 2u);
  // The store keeps flipped values too: coefficient -1 leaves 5 here, where matrix 0 was recorded
  // with the opposite sign.
  EXPECT_EQ(store.matrix(1).rows[0][1], 5);
}

// --- list extraction ----------------------------------------------------------

TEST(ChainDetectorTest, ExtractsDecisionsAndConstants) {
  Model m;
  const NodeIndex L = m.list(3);
  const NodeIndex u = m.funArg();
  const NodeIndex lu = m.at({L, u});
  const std::vector<NodeIndex> s = m.integers(3);
  const NodeIndex three = m.constant(3);
  const NodeIndex plain = m.at({m.array(s), lu});
  const NodeIndex plusThree = m.at({m.array({m.sum({s[0]}, 3), m.sum({s[1]}, 3), m.sum({s[2]}, 3)}), lu});
  const NodeIndex twice =
      m.at({m.array({m.scalarSum({s[0]}, {2}), m.scalarSum({s[1]}, {2}), m.scalarSum({s[2]}, {2})}), lu});
  // The added 1 is scaled by the incoming coefficient 3 and stored as -3, while the factor 2 goes
  // into the coefficient, making it 6.
  const NodeIndex twicePlusOne =
      m.at({m.array({m.scalarSum({s[0]}, {2}, 1), m.scalarSum({s[1]}, {2}, 1), m.scalarSum({s[2]}, {2}, 1)}), lu});
  const NodeIndex withConstant = m.at({m.array({s[0], three, s[2]}), lu});
  const NodeIndex products = m.at({m.array({m.product({s[0]}, 5), m.product({s[1]}, 5), m.product({s[2]}, 5)}), lu});
  const NodeIndex longer = m.at({m.array({s[0], s[1], s[2], m.integer()}), lu});
  const NodeIndex shorter = m.at({m.array({s[0], s[1]}), lu});
  // One coefficient has to serve the whole list, so factors 1, 2, 2 are refused, as are 2, 3, 2
  // below.
  const NodeIndex mixedCoefficients =
      m.at({m.array({s[0], m.scalarSum({s[1]}, {2}), m.scalarSum({s[2]}, {2})}), lu});
  const NodeIndex otherCoefficient =
      m.at({m.array({m.scalarSum({s[0]}, {2}), m.scalarSum({s[1]}, {3}), m.scalarSum({s[2]}, {2})}), lu});
  const NodeIndex noDecision = m.at({m.array({s[0], m.sum({three, three}), s[2]}), lu});
  const NodeIndex floats = m.at({m.array({m.real(), m.real(), m.real()}, kF), lu}, kF);
  const auto k = m.build();

  struct Case {
    const char* name;
    NodeIndex term;
    bool accepted;
    // One node per list element. A constant element such as three stands in its own place in the
    // list, with a recorded constant of 0.
    std::vector<NodeIndex> decisions;
    double coefficient;  // the term's coefficient 3 after the extraction
    // As long as the decisions, so an array shorter than the capacity gives two entries here;
    // addElementConstants, in contrast, refuses a short array.
    std::vector<double> constants;
  };
  const std::vector<Case> cases = {
      {"plain decisions", plain, true, s, 3, {0, 0, 0}},
      {"s[u] + 3", plusThree, true, s, 3, {-9, -9, -9}},
      {"2 * s[u]", twice, true, s, 6, {0, 0, 0}},
      {"2 * s[u] + 1", twicePlusOne, true, s, 6, {-3, -3, -3}},
      {"a constant element", withConstant, true, {s[0], three, s[2]}, 3, {0, 0, 0}},
      {"5 * s[u] as a product", products, true, s, 3, {0, 0, 0}},
      {"elements beyond capacity", longer, true, s, 3, {0, 0, 0}},
      {"fewer elements than capacity", shorter, true, {s[0], s[1]}, 3, {0, 0}},
      {"a plain element among doubled ones", mixedCoefficients, false, {}, 0, {}},
      {"coefficients 2, 3, 2", otherCoefficient, false, {}, 0, {}},
      {"an element without decision", noDecision, false, {}, 0, {}},
      {"float decisions", floats, false, {}, 0, {}},
  };
  for (const Case& e : cases) {
    SCOPED_TRACE(e.name);
    TestDetector<long long> d = detectorOn<long long>(*k, L);
    // In and out: extractList receives the term's coefficient and multiplies the elements' common
    // factor into it.
    double c = 3;
    std::vector<NodeIndex> decisions;
    std::vector<double> constants;
    ASSERT_EQ(d.extractList(*k, e.term, c, decisions, constants), e.accepted);
    // After a refusal the outputs are not looked at, so their contents are not part of what this
    // test promises.
    if (!e.accepted) continue;
    EXPECT_EQ(decisions, e.decisions);
    EXPECT_EQ(c, e.coefficient);
    EXPECT_EQ(constants, e.constants);
    // With one decision per element a single extraction takes everything, and the choice stays at
    // the first decision.
    EXPECT_EQ(d.decisionChoice, 0);
  }
  TestDetector<double> d = detectorOn<double>(*k, L);
  double c = 1;
  std::vector<NodeIndex> decisions;
  std::vector<double> constants;
  // The same array the long long detector refused is accepted for double.
  ASSERT_TRUE(d.extractList(*k, floats, c, decisions, constants));
  EXPECT_EQ(decisions.size(), 3u);
  EXPECT_EQ(constants, (std::vector<double>{0, 0, 0}));
}

TEST(ChainDetectorTest, SeveralDecisionElementsGiveOneDecisionPerExtraction) {
  Families s;
  const NodeIndex u = s.m.funArg();
  const NodeIndex lu = s.m.at({s.L, u});
  const std::vector<NodeIndex> a = s.m.integers(3);
  const std::vector<NodeIndex> b = s.m.integers(3);
  std::vector<NodeIndex> pairs;
  std::vector<NodeIndex> weighted;
  std::vector<NodeIndex> withFind;
  for (int v = 0; v < 3; ++v) {
    pairs.push_back(s.m.sum({a[v], b[v]}, 1));
    weighted.push_back(s.m.scalarSum({a[v], b[v]}, {2, 3}));
    // s.a is the constant array {10, 20, 30}, not the local vector a of decisions. The weights 1
    // and 2 belong to the decision and the find term, and 4 is the sum's constant.
    withFind.push_back(s.m.scalarSum({a[v], s.m.at({s.a, s.m.find(s.f, v)})}, {1, 2}, 4));
  }
  const NodeIndex pairTerm = s.m.at({s.m.array(pairs), lu});
  const NodeIndex weightedTerm = s.m.at({s.m.array(weighted), lu});
  const NodeIndex findTerm = s.m.at({s.m.array(withFind), lu});
  const auto k = s.m.build();

  TestDetector<long long> d = detectorOn<long long>(*k, s.L);
  double c = 2;
  std::vector<NodeIndex> first;
  std::vector<NodeIndex> second;
  std::vector<double> constants;
  ASSERT_TRUE(d.extractList(*k, pairTerm, c, first, constants));
  EXPECT_EQ(first, a);
  // The constant 1 times coefficient 2, with the sign flipped.
  EXPECT_EQ(constants, (std::vector<double>{-2, -2, -2}));
  // The detector remembers that the first decision of each pair is taken, so the next call on the
  // same term continues with the second.
  EXPECT_EQ(d.decisionChoice, 1);
  constants.clear();
  ASSERT_TRUE(d.extractList(*k, pairTerm, c, second, constants));
  EXPECT_EQ(second, b);
  // The second extraction adds no constants; otherwise the + 1 of a[u] + b[u] + 1 would be counted
  // twice.
  EXPECT_TRUE(constants.empty());
  EXPECT_EQ(c, 2);

  // 2a + 3b: each extraction carries the coefficient of the decision it takes.
  TestDetector<long long> w = detectorOn<long long>(*k, s.L);
  double cw = 1;
  std::vector<NodeIndex> taken;
  ASSERT_TRUE(w.extractList(*k, weightedTerm, cw, taken, constants));
  EXPECT_EQ(cw, 2);
  // Starts again from the term's own coefficient. Passing cw on would multiply 2 by 3 and give 6
  // instead of 3.
  double cw2 = 1;
  taken.clear();
  ASSERT_TRUE(w.extractList(*k, weightedTerm, cw2, taken, constants));
  EXPECT_EQ(taken, b);
  EXPECT_EQ(cw2, 3);

  // a[u] + 2 * t[find(F, u)] + 4 with t read at the list's collection (20).
  TestDetector<long long> f = detectorOn<long long>(*k, s.L);
  double cf = -1;
  std::vector<NodeIndex> decisions;
  std::vector<double> found;
  ASSERT_TRUE(f.extractList(*k, findTerm, cf, decisions, found));
  EXPECT_EQ(decisions, a);
  // The find term gives 2 * 20 and the sum adds 4, in all 44; coefficient -1 and the flipped sign
  // cancel out.
  EXPECT_EQ(found, (std::vector<double>{44, 44, 44}));
  EXPECT_EQ(f.family, s.f);
}

// --- sizes ---------------------------------------------------------------------

TEST(ChainDetectorTest, CheckSizesMergesFirst) {
  Chain c;
  const auto k = c.m.build();
  TestDetector<long long> d = detectorOn<long long>(*k, c.L);
  EXPECT_TRUE(d.checkSizes(*k));
  // The merge happens once per check. When it fails below, the check fails too, although no size
  // is wrong.
  EXPECT_EQ(d.merges, 1);
  d.mergeResult = false;
  EXPECT_FALSE(d.checkSizes(*k));
  d.mergeResult = true;
  // Two constants for a list of capacity 3 are refused, while the empty vector of the first check
  // was fine.
  d.elementConstants = {1, 2};
  EXPECT_FALSE(d.checkSizes(*k));
  d.elementConstants = {1, 2, 3};
  EXPECT_TRUE(d.checkSizes(*k));
  d.matrix = ConstantMatrix(2);
  EXPECT_FALSE(d.checkSizes(*k));
  // With a remap, its length must match the capacity and the matrix may be smaller: three elements
  // share two rows here.
  d.matrix->remap = {0, 1, 1};
  EXPECT_TRUE(d.checkSizes(*k));
  d.matrix = ConstantMatrix(3);
  EXPECT_TRUE(d.checkSizes(*k));
  // The reverse case: the matrix has the right size, but the remap covers two of the three
  // elements and the check fails.
  d.matrix->remap = {0, 1};
  EXPECT_FALSE(d.checkSizes(*k));
}

// --- index expressions -----------------------------------------------------------

TEST(ChainDetectorTest, IndexExpressions) {
  Model m;
  const NodeIndex L = m.list(4);
  const NodeIndex i = m.funArg();
  const NodeIndex two = m.constant(2);
  const NodeIndex x = m.integer();
  struct Case {
    const char* name;
    NodeIndex index;
    bool expression;
    // Positions may exceed the list, as i + 1 does with 4 at argument 3; they are refused when
    // negative or too large for 32 bits.
    std::vector<std::int64_t> positions;  // at argument values 0 .. 3; empty: refused at some value
  };
  // isIndexExpression and appendIndexPosition answer separate questions. 2i - 1 is an index
  // expression but gives -1 at argument 0, while i + x is none and still yields positions. Getting
  // a position therefore does not prove that the index has a valid shape.
  std::vector<Case> cases = {
      {"i", i, true, {0, 1, 2, 3}},
      {"i + 1", m.sum({i}, 1), true, {1, 2, 3, 4}},
      {"2 + i", m.sum({two, i}), true, {2, 3, 4, 5}},
      {"2i - 1 as weighted sum", m.scalarSum({i}, {2}, -1), true, {}},
      {"3 - i", m.scalarSum({i}, {-1}, 3), true, {3, 2, 1, 0}},
      {"2 * i", m.product({two, i}), true, {0, 2, 4, 6}},
      {"constant 3", m.constant(3), true, {3, 3, 3, 3}},
      {"i - 4", m.sum({i}, -4), true, {}},
      {"float fun_arg", m.funArg(kF), false, {0, 0, 0, 0}},
      {"float constant inside", m.sum({i, m.constant(0.5, kF)}), false, {0, 1, 2, 3}},
      {"decision inside", m.sum({i, x}), false, {0, 1, 2, 3}},
      {"2^32 + i", m.sum({i}, 4294967296.0), true, {}},
  };
  NodeIndex deep = i;
  // Ten sums on top of i give i + 10 and are still followed; one more sum exceeds the depth, and
  // both methods refuse it.
  for (int level = 0; level < 10; ++level) deep = m.sum({deep}, 1);
  cases.push_back({"ten levels", deep, true, {10, 11, 12, 13}});
  cases.push_back({"eleven levels", m.sum({deep}, 1), false, {}});
  std::vector<NodeIndex> ats;
  for (const Case& c : cases) ats.push_back(m.at({L, c.index}));
  const auto k = m.build();
  const TestDetector<long long> d;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d.isIndexExpression(*k, c.index, 0), c.expression);
    std::vector<std::uint32_t> positions;
    bool all = true;
    // The call stands before all, so short-circuiting does not skip the remaining argument values
    // after a refusal.
    for (std::int64_t v = 0; v < 4; ++v) all = d.appendIndexPosition(*k, ats[n], v, positions) && all;
    if (c.positions.empty()) {
      EXPECT_FALSE(all);
      continue;
    }
    ASSERT_TRUE(all);
    EXPECT_EQ(std::vector<std::int64_t>(positions.begin(), positions.end()), c.positions);
  }
}

// --- a whole chain --------------------------------------------------------------

// One random chain start[L[i]] + duration[C[L[i]]] + setup[L[i]][L[i + 1]]
// - start[L[i + 1]] over i in 0 .. n - 2, where start's elements are
// decisions or decisions plus a constant and C is an optional remapping.
struct RandomChain {
  explicit RandomChain(std::mt19937& rng) {
    std::uniform_int_distribution<int> value(-9, 9);
    // At least two elements, so that the chain has one or more pairs of neighbours.
    n = std::uniform_int_distribution<std::uint32_t>(2, 6)(rng);
    shifts.resize(n);
    duration.resize(n);
    setup.assign(n, std::vector<double>(n));
    remap.resize(n);
    for (std::uint32_t u = 0; u < n; ++u) {
      // About half the shifts are forced to 0, which mixes plain decisions and sums in one start
      // array.
      shifts[u] = rng() % 2 == 0 ? 0 : value(rng);
      duration[u] = value(rng);
      // Drawn independently, so values can repeat and the remap need not be a permutation.
      remap[u] = static_cast<std::uint32_t>(rng() % n);
      for (std::uint32_t w = 0; w < n; ++w) setup[u][w] = value(rng);
    }
    remapped = rng() % 2 == 0;
  }

  // Prints the whole instance for the trace, so that a failing chain can be rebuilt by hand.
  std::string text() const {
    std::ostringstream os;
    os << "n=" << n << " remapped=" << remapped << " shifts/duration/remap:";
    for (std::uint32_t u = 0; u < n; ++u) os << " " << shifts[u] << "/" << duration[u] << "/" << remap[u];
    os << " setup:";
    for (const auto& row : setup) {
      for (double x : row) os << " " << x;
      os << ";";
    }
    return os.str();
  }

  std::uint32_t n = 0;
  std::vector<int> shifts;
  std::vector<double> duration;
  std::vector<std::vector<double>> setup;
  std::vector<std::uint32_t> remap;
  bool remapped = false;
};

TEST(ChainDetectorTest, ChainDataReproducesTheChainTerms) {
  // A fixed seed makes the instances repeat from run to run with the same standard library.
  std::mt19937 rng(172);
  for (int instance = 0; instance < 60; ++instance) {
    const RandomChain r(rng);
    SCOPED_TRACE(r.text());
    Model m;
    const NodeIndex L = m.list(r.n);
    const NodeIndex i = m.funArg();
    // The upper bound is exclusive, so the last argument is n - 2 and i + 1 stays inside the list.
    const NodeIndex range = m.add(kind::kRange, kI, {m.constant(0), m.constant(r.n - 1)});
    const NodeIndex next = m.sum({i}, 1);
    const NodeIndex li = m.at({L, i});
    const NodeIndex lnext = m.at({L, next});
    const std::vector<NodeIndex> x = m.integers(static_cast<int>(r.n));
    std::vector<NodeIndex> elements;
    for (std::uint32_t u = 0; u < r.n; ++u) elements.push_back(r.shifts[u] == 0 ? x[u] : m.sum({x[u]}, r.shifts[u]));
    const NodeIndex start = m.array(elements);
    const NodeIndex duration = m.constArray(r.duration);
    std::vector<NodeIndex> rows;
    for (const auto& row : r.setup) rows.push_back(m.constArray(row));
    const NodeIndex setup = m.arrayOfArrays(rows);
    const NodeIndex startTerm = m.at({start, li});
    const NodeIndex nextTerm = m.at({start, lnext});
    const NodeIndex durationIndex =
        r.remapped ? m.at({m.constArray(std::vector<double>(r.remap.begin(), r.remap.end())), li}) : li;
    const NodeIndex durationTerm = m.at({duration, durationIndex});
    const NodeIndex setupTerm = m.at({setup, li, lnext});
    const auto k = m.build();

    TestDetector<long long> d = detectorOn<long long>(*k, L);
    d.rangeNode = range;
    bool isConstant = true;
    std::int32_t count = 0;
    d.analyseArray(*k, start, 0, isConstant, count);
    EXPECT_FALSE(isConstant);
    EXPECT_EQ(count, 1);
    double firstCoefficient = 1;
    double secondCoefficient = -1;
    std::vector<NodeIndex> firstDecisions, secondDecisions;
    std::vector<double> firstConstants, secondConstants;
    ASSERT_TRUE(d.extractList(*k, startTerm, firstCoefficient, firstDecisions, firstConstants));
    ASSERT_TRUE(d.extractList(*k, nextTerm, secondCoefficient, secondDecisions, secondConstants));
    EXPECT_EQ(firstDecisions, x);
    EXPECT_EQ(secondDecisions, x);
    ASSERT_TRUE(d.addElementConstants(*k, durationTerm, 1));
    // The index node is li even when the duration is remapped, because addElementConstants has
    // already applied C: the constants are indexed by the list's element. Using the remapped index
    // here would apply C twice.
    d.elementConstantIndexNode = li;
    ASSERT_TRUE(d.recordMatrix(*k, setupTerm, 1));
    d.matrixRowIndexNode = li;
    d.matrixColumnIndexNode = lnext;
    std::vector<std::uint32_t> firstPositions, secondPositions;
    // Appends one position per argument value to each vector, in the same order, so entry v of any
    // of them belongs to argument v.
    for (std::int64_t v = 0; v + 1 < static_cast<std::int64_t>(r.n); ++v) {
      ASSERT_TRUE(d.appendIndexPosition(*k, li, v, firstPositions));
      ASSERT_TRUE(d.appendIndexPosition(*k, lnext, v, secondPositions));
      ASSERT_TRUE(d.appendIndexPosition(*k, li, v, d.elementConstantPositions));
      ASSERT_TRUE(d.appendIndexPosition(*k, li, v, d.matrixRowPositions));
      ASSERT_TRUE(d.appendIndexPosition(*k, lnext, v, d.matrixColumnPositions));
    }
    EXPECT_TRUE(d.isIndexExpression(*k, i, 0));
    EXPECT_TRUE(d.isIndexExpression(*k, next, 0));
    ASSERT_TRUE(d.checkSizes(*k));
    RuleMatrixStore store;
    d.registerMatrix(store);
    // Left null when no matrix was registered, and the comparison below then skips the matrix
    // term.
    const ConstantMatrix* matrix =
        d.matrix && d.matrixId != kNone ? &store.matrix(static_cast<std::int32_t>(d.matrixId)) : nullptr;

    // Under random orders of the list and random decision values, each
    // argument value's term from the recorded data equals the expression.
    for (int trial = 0; trial < 5; ++trial) {
      std::vector<std::uint32_t> list(r.n);
      std::iota(list.begin(), list.end(), 0u);
      std::shuffle(list.begin(), list.end(), rng);
      std::vector<double> value(r.n);
      // The remainder is cast to int before 20 is subtracted; in the generator's unsigned type, 0
      // - 20 would wrap to a huge number. Values range from -20 to 20.
      for (double& y : value) y = static_cast<double>(static_cast<int>(rng() % 41) - 20);
      // Finds the value by the node's place in x. The node has to be one of x, because otherwise
      // the index would be n, past the end of value.
      const auto decisionValue = [&](NodeIndex node) {
        return value[static_cast<std::size_t>(std::find(x.begin(), x.end(), node) - x.begin())];
      };
      for (std::uint32_t v = 0; v + 1 < r.n; ++v) {
        const std::uint32_t a = list[v];
        const std::uint32_t b = list[v + 1];
        const std::uint32_t da = r.remapped ? r.remap[a] : a;
        const double expression =
            value[a] + r.shifts[a] + r.duration[da] + r.setup[a][b] - (value[b] + r.shifts[b]);
        // Two steps: argument v gives a position, and the shuffled list gives the element standing
        // there.
        const auto elementAtPosition = [&](const std::vector<std::uint32_t>& positions) { return list[positions[v]]; };
        const std::uint32_t e1 = elementAtPosition(firstPositions);
        const std::uint32_t e2 = elementAtPosition(secondPositions);
        // The constants are subtracted, which restores their sign. A shift of 4 is stored as -4
        // for the first term and adds 4 here; for the second term, with coefficient -1, it is
        // stored as 4 and takes 4 away.
        double fromData = firstCoefficient * decisionValue(firstDecisions[e1]) - firstConstants[e1] +
                          secondCoefficient * decisionValue(secondDecisions[e2]) - secondConstants[e2];
        // An empty vector means that the constants are all zero and must not be indexed.
        if (!d.elementConstants.empty()) fromData -= d.elementConstants[elementAtPosition(d.elementConstantPositions)];
        if (matrix != nullptr) {
          fromData -= static_cast<double>(matrix->at(elementAtPosition(d.matrixRowPositions),
                                                     elementAtPosition(d.matrixColumnPositions)));
        }
        // Exact comparison of doubles is sound here, since all inputs are small whole numbers and
        // the sums have no rounding.
        ASSERT_EQ(fromData, expression) << "argument " << v << " trial " << trial;
      }
    }
  }
}

}  // namespace chain_detector_test
}  // namespace vorlan
