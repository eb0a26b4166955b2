/*
 * Checks the descriptors attached to kernel nodes at three levels: built alone, hashed, and bound
 * into a kernel. The array tests convert run lists and compare runs, prefix sums and range with
 * hand-written values or with a plain expansion of the elements. The hash tests rebuild expected
 * words with combineHashWord, so they fix the order in which fields are folded and not just
 * equality. The binding tests go through kernelOf, which moves rows and descriptors into a
 * KernelDag, then read back what the kernel filled in: decision slots, count node, size flag and
 * constants. In that path a descriptor's position in the vector must be the index of its node.
 */
#include "localsearch/kernel/dag/NodeStructures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/WordHasher.h"

namespace vorlan {
namespace node_structures_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
using IntRuns = std::vector<CompactRun<std::int64_t>>;
using Runs = std::vector<NodeCompactArrayStructure::Run>;

// --- Compact arrays ---

TEST(NodeStructuresTest, IntegerRunsBecomeMergedDoubleRuns) {
  // The last input pair closes the array: its start is the array's length and its value belongs to
  // no element. An expected range of 1, -1 is the empty one.
  struct Case {
    std::string name;
    IntRuns input;  // the closing pair included
    Runs runs;
    // One entry for each run, the closing one included: the sum of the elements before that run
    // starts, so the last entry is the total.
    std::vector<double> prefixSums;
    double lo, hi;
  };
  // In the first case five elements of 4 and four of 2 give sums 0, 5 * 4 = 20 and 20 + 4 * 2 =
  // 28. In the infinity case the sum stays infinite through the run of -3, then adding minus
  // infinity makes it NaN, while the range still spans both infinities.
  const std::vector<Case> cases = {
      {"equal neighbours merge", {{0, 4}, {3, 4}, {5, 2}, {9, 0}}, {{0, 4}, {5, 2}, {9, 0}}, {0, 20, 28}, 2, 4},
      {"empty array", {{0, 0}}, {{0, 0}}, {0}, 1, -1},
      {"no input at all", {}, {{0, 0}}, {0}, 1, -1},
      {"infinity codes", {{0, kIntPlusInfinity}, {2, -3}, {3, kIntMinusInfinity}, {4, 0}},
       {{0, kInf}, {2, -3}, {3, -kInf}, {4, 0}}, {0, kInf, kInf, std::numeric_limits<double>::quiet_NaN()}, -kInf, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<NodeCompactArrayStructure> s = NodeCompactArrayStructure::fromIntegerRuns(c.input);
    EXPECT_EQ(s->runs, c.runs);
    // Stops the test on a size mismatch, since the loop below indexes both vectors with the same
    // k.
    ASSERT_EQ(s->prefixSums.size(), c.prefixSums.size());
    for (std::size_t k = 0; k < c.prefixSums.size(); ++k) {
      // NaN compares unequal to itself, so an expected NaN needs its own check.
      if (std::isnan(c.prefixSums[k])) {
        EXPECT_TRUE(std::isnan(s->prefixSums[k])) << k;
      } else {
        EXPECT_EQ(s->prefixSums[k], c.prefixSums[k]) << k;
      }
    }
    EXPECT_EQ(s->range.lo, c.lo);
    EXPECT_EQ(s->range.hi, c.hi);
  }
}

// The undefined code reads as NaN: such a run never merges with its
// neighbour and stays out of the range.
TEST(NodeStructuresTest, UndefinedRunsStayApartAndOutOfTheRange) {
  // Elements are undefined, undefined, 5. The runs are checked field by field because comparing
  // whole lists would fail on the NaN values.
  const IntRuns input = {{0, kIntUndefined}, {1, kIntUndefined}, {2, 5}, {3, 0}};
  const std::unique_ptr<NodeCompactArrayStructure> s = NodeCompactArrayStructure::fromIntegerRuns(input);
  ASSERT_EQ(s->runs.size(), 4u);
  EXPECT_TRUE(std::isnan(s->runs[0].value));
  EXPECT_TRUE(std::isnan(s->runs[1].value));
  EXPECT_EQ(s->runs[1].start, 1);
  EXPECT_EQ(s->runs[3].start, 3);
  EXPECT_EQ(s->range.lo, 5);
  EXPECT_EQ(s->range.hi, 5);
}

// Oracle: on random run lists (values from a small set, so that equal
// neighbours are frequent), the converted runs spell out the same elements,
// never hold two equal neighbours, their prefix sums are the running sums
// of the elements and the range is the smallest and largest element.
TEST(NodeStructuresTest, ConvertedRunsMatchTheElementsOnRandomArrays) {
  // A fixed seed makes a failing round reproducible; the trace below also shows its input.
  std::mt19937_64 random(20261218);
  for (int round = 0; round < 300; ++round) {
    IntRuns input;
    std::int64_t position = 0;
    // Between 0 and 7 runs. Zero leaves just the closing pair at position 0, which is the empty
    // array.
    const int nbRuns = static_cast<int>(random() % 8);
    std::ostringstream shown;
    for (int k = 0; k < nbRuns; ++k) {
      // Values run from -1 to 2. The cast comes before the subtraction, because 0 - 1 in the
      // generator's unsigned type would wrap.
      const std::int64_t value = static_cast<std::int64_t>(random() % 4) - 1;
      input.push_back({position, value});
      shown << "(" << position << ", " << value << ") ";
      // Each run is 1 to 3 elements long, so the starts strictly increase and no run is empty.
      position += 1 + static_cast<std::int64_t>(random() % 3);
    }
    input.push_back({position, 0});
    shown << "closed at " << position;
    SCOPED_TRACE("round " + std::to_string(round) + ": " + shown.str());

    // The plain expansion that the converted runs are compared with. Writing the bound as k + 1 <
    // size leaves out the closing pair.
    std::vector<double> elements;
    for (std::size_t k = 0; k + 1 < input.size(); ++k) {
      for (std::int64_t i = input[k].start; i < input[k + 1].start; ++i) {
        elements.push_back(static_cast<double>(input[k].value));
      }
    }
    const std::unique_ptr<NodeCompactArrayStructure> s = NodeCompactArrayStructure::fromIntegerRuns(input);
    ASSERT_FALSE(s->runs.empty());
    ASSERT_EQ(s->prefixSums.size(), s->runs.size());
    EXPECT_EQ(s->runs.front().start, 0);
    EXPECT_EQ(s->runs.back().start, static_cast<std::int64_t>(elements.size()));
    std::vector<double> spelled;
    for (std::size_t k = 0; k + 1 < s->runs.size(); ++k) {
      // The closing run is outside this loop: its value 0 may well equal the last element, and
      // that is no failed merge.
      if (k > 0) {
        EXPECT_NE(s->runs[k].value, s->runs[k - 1].value) << "run " << k;
      }
      // The sum is recomputed from the elements for each run. They are small integers, so the
      // doubles are exact and can be compared without a tolerance.
      double sum = 0;
      for (std::int64_t i = 0; i < s->runs[k].start; ++i) sum += elements[static_cast<std::size_t>(i)];
      EXPECT_EQ(s->prefixSums[k], sum) << "run " << k;
      for (std::int64_t i = s->runs[k].start; i < s->runs[k + 1].start; ++i) spelled.push_back(s->runs[k].value);
    }
    double total = 0;
    for (const double e : elements) total += e;
    // The loop stops before the closing run, so its prefix sum, the total, is checked here.
    EXPECT_EQ(s->prefixSums.back(), total);
    EXPECT_EQ(spelled, elements);
    // With no elements, min_element and max_element return the end iterator, which must not be
    // dereferenced.
    if (elements.empty()) {
      EXPECT_TRUE(s->range.isEmpty());
    } else {
      EXPECT_EQ(s->range.lo, *std::min_element(elements.begin(), elements.end()));
      EXPECT_EQ(s->range.hi, *std::max_element(elements.begin(), elements.end()));
    }
  }
}

TEST(NodeStructuresTest, DoubleArraysAreCopiedAsTheyAre) {
  const std::vector<double> values = {1.5, 1.5, -2, 0.25};
  const CompactArray<double> array = CompactArray<double>::fromValues(values);
  const std::unique_ptr<NodeCompactArrayStructure> s = NodeCompactArrayStructure::fromDoubleArray(array);
  // The two leading 1.5 share a run, and the closing run starts at 4, the number of values, with
  // value 0.
  EXPECT_EQ(s->runs, (Runs{{0, 1.5}, {2, -2}, {3, 0.25}, {4, 0}}));
  EXPECT_EQ(s->prefixSums, array.prefixSums());
  EXPECT_EQ(s->range.lo, -2);
  EXPECT_EQ(s->range.hi, 1.5);
}

// The hash reads the runs as the presolve's compact arrays do, so an
// integer array converted to doubles hashes like the double array of the
// same elements.
TEST(NodeStructuresTest, CompactArrayHashFollowsThePresolveArrays) {
  // Three 4s and four 2s, hence runs starting at 0 and 3 and a closing start of 7, as spelled in
  // the integer input below.
  const std::vector<double> values = {4, 4, 4, 2, 2, 2, 2};
  const CompactArray<double> array = CompactArray<double>::fromValues(values);
  const IntRuns input = {{0, 4}, {3, 2}, {7, 0}};
  EXPECT_EQ(NodeCompactArrayStructure::fromIntegerRuns(input)->hash(), array.hash());
  EXPECT_EQ(NodeCompactArrayStructure::fromDoubleArray(array)->hash(), array.hash());
}

// --- Stocks ---

TEST(NodeStructuresTest, StockTreeShapes) {
  struct Case {
    std::size_t steps;
    std::int32_t size, firstLeaf;
  };
  // The size is 2 * steps - 1. The first leaf jumps just after a power of two: 4 steps give 3, but
  // 5 steps give 9 nodes and first leaf 7, since the next power is 8.
  const std::vector<Case> cases = {{1, 1, 0}, {2, 3, 1}, {3, 5, 3}, {4, 7, 3}, {5, 9, 7}, {8, 15, 7}, {9, 17, 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(NodeStockStructure::treeShape(c.steps), std::make_pair(c.size, c.firstLeaf)) << c.steps << " steps";
  }
}

// Second method: the first leaf is 2^ceil(log2 n) - 1, the first index of
// the tree's lowest full level.
TEST(NodeStructuresTest, StockFirstLeafIsThePowerOfTwoAboveTheSteps) {
  // The range crosses several powers of two, so counts equal to a power, one below and one above
  // are all met. A single step is in the table of the previous test.
  for (std::size_t n = 2; n <= 300; ++n) {
    std::size_t power = 1;
    while (power < n) power *= 2;
    const auto [size, leaf] = NodeStockStructure::treeShape(n);
    EXPECT_EQ(size, static_cast<std::int32_t>(2 * n - 1)) << n;
    EXPECT_EQ(leaf, static_cast<std::int32_t>(power - 1)) << n;
  }
}

// --- Hashes ---

TEST(NodeStructuresTest, EqualContentHashesAlikeAndZerosAgree) {
  NodeIntervalStructure a, b;
  a.start = {0.0, 10};
  // 0.0 and -0.0 compare equal but differ in their bits, so hashing raw bits would separate two
  // equal intervals.
  b.start = {-0.0, 10};
  a.end = b.end = {1, 11};
  a.length = b.length = {1, 1};
  a.presenceMode = b.presenceMode = NodeIntervalStructure::kAlwaysPresent;
  // The slot is set on one side alone and the hashes must still agree: it is a number given by a
  // kernel, not content.
  b.setDecisionSlot(4);
  EXPECT_EQ(a.hash(), b.hash());
  b.presenceMode = NodeIntervalStructure::kOptional;
  EXPECT_NE(a.hash(), b.hash());

  NodeStockStructure s, t;
  s.lowerBounds = t.lowerBounds = {0, -0.0};
  // The chained assignment above gave both stocks -0.0; this leaves s with -0.0 and t with 0.0.
  t.lowerBounds[1] = 0.0;
  s.upperBounds = t.upperBounds = {5, 6};
  EXPECT_EQ(s.hash(), t.hash());
  t.upperBounds[1] = 7;
  EXPECT_NE(s.hash(), t.hash());
}

// Bounds hash by emptiness first: every empty pair (NaN included) hashes
// alike, and a non-empty pair by both ends, zeros alike.
TEST(NodeStructuresTest, BoundHashes) {
  const auto hashOf = [](double lower, double upper) {
    NodeBoundStructure s;
    s.lower = lower;
    s.upper = upper;
    return s.hash();
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // (1, 0) is empty because lower exceeds upper, and (NaN, 5) because no value lies above NaN.
  EXPECT_EQ(hashOf(1, 0), hashOf(nan, 5));
  // An empty pair folds the single word 1 into a zero seed; the ends do not enter.
  EXPECT_EQ(hashOf(1, 0), combineHashWord(0, 1));
  EXPECT_EQ(hashOf(0, 1), hashOf(-0.0, 1));
  // A non-empty pair folds three words: 0 for not empty, the lower end, whose zero gives word 0,
  // and the upper end.
  EXPECT_EQ(hashOf(0, 1), combineHashWord(combineHashWord(combineHashWord(0, 0), 0), hashWord(1.0)));
  EXPECT_NE(hashOf(0, 1), hashOf(0, 2));
  // (0, 0) holds one value, so it must not be taken for an empty pair.
  EXPECT_NE(hashOf(0, 0), hashOf(1, 0));
}

// A filled table over [0, 3] with values 5, 2, 5, NaN: the words in order
// are lo, hi, the ranks, the sorted values' bits, the filled flag.
TEST(NodeStructuresTest, FunctionTableHash) {
  NodeFunctionStructure s;
  s.lo = 0;
  s.hi = 3;
  // Each rank is an index into sortedValues: 5 is at 2, 2 at 1 and NaN, sorted first, at 0.
  s.valueRanks = {2, 1, 2, 0};
  s.sortedValues = {std::numeric_limits<double>::quiet_NaN(), 2, 5};
  s.tableFilled = 1;
  std::uint64_t expected = 0;
  // Integers enter as themselves and doubles through hashWord. The fold depends on order, so
  // moving a field in the hash makes this comparison fail.
  for (const std::uint64_t w : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{2}, std::uint64_t{1},
                                std::uint64_t{2}, std::uint64_t{0}, hashWord(s.sortedValues[0]), hashWord(2.0),
                                hashWord(5.0), std::uint64_t{1}}) {
    expected = combineHashWord(expected, w);
  }
  EXPECT_EQ(s.hash(), expected);

  // A default table has lo above hi, so it covers no argument.
  NodeFunctionStructure empty;
  EXPECT_EQ(empty.lo, 1);
  EXPECT_EQ(empty.hi, -1);
  NodeFunctionStructure zeros, negativeZeros;
  zeros.sortedValues = {0.0};
  negativeZeros.sortedValues = {-0.0};
  EXPECT_EQ(zeros.hash(), negativeZeros.hash());
  // One stored zero must still differ from no stored value.
  EXPECT_NE(zeros.hash(), empty.hash());
}

// The cumul hash folds the coefficients' hash, both counts and the part of
// the derived class; every field takes part, and zeros hash alike.
TEST(NodeStructuresTest, CumulHashes) {
  IntCumulDataSet intData;
  intData.firstValues = {1};
  intData.secondValues = {0, -0.0};
  intData.thirdValues = {3, 4};
  intData.firstGroupSize = 2;
  intData.secondGroupSize = 1;
  const NodeIntCumulStructure intCumul(intData);
  // The details fold the first and the second values. The expected second vector is written with
  // plain zeros, which also checks that the -0.0 above hashes as 0.
  const std::uint64_t intDetails = combineHashWord(combineHashWord(0, hashWord(intData.firstValues)),
                                                   hashWord(std::vector<double>{0, 0}));
  // Order of the full hash: third values, first count 2, second count 1, then the details last.
  std::uint64_t intExpected = combineHashWord(0, hashWord(intData.thirdValues));
  intExpected = combineHashWord(combineHashWord(intExpected, 2), 1);
  EXPECT_EQ(intCumul.hashDetails(), intDetails);
  EXPECT_EQ(intCumul.hash(), combineHashWord(intExpected, intDetails));

  IntervalCumulDataSet intervalData;
  intervalData.values = {2.5};
  intervalData.kind = kind::kContains;
  intervalData.firstGroupSize = 3;
  const NodeIntervalCumulStructure intervalCumul(intervalData);
  // Just the kind enters the details here; the values and the count set above do not show up in
  // them.
  EXPECT_EQ(intervalCumul.hashDetails(), combineHashWord(0, kind::kContains));

  StepCumulDataSet stepData;
  stepData.firstValues = {1, -1};
  stepData.codes = {1, kind::kStart};
  stepData.secondValues = {0, 2};
  stepData.marks = {true, false};
  stepData.firstGroupSize = 2;
  const NodeStepCumulStructure stepCumul(stepData);
  std::uint64_t stepDetails = combineHashWord(0, hashWord(stepData.codes));
  stepDetails = combineHashWord(stepDetails, hashWord(stepData.secondValues));
  // The marks are folded into a word of their own first, 1 for true and 0 for false, and that word
  // then joins the details.
  stepDetails = combineHashWord(stepDetails, combineHashWord(combineHashWord(0, 1), 0));
  EXPECT_EQ(stepCumul.hashDetails(), stepDetails);

  // One field changed at a time.
  const std::vector<std::pair<std::string, std::function<void(StepCumulDataSet&)>>> changes = {
      {"heights", [](StepCumulDataSet& d) { d.firstValues[1] = -2; }},
      {"items", [](StepCumulDataSet& d) { d.firstGroupSize = 3; }},
      {"weight children", [](StepCumulDataSet& d) { d.secondGroupSize = 1; }},
      {"date kinds", [](StepCumulDataSet& d) { d.codes[0] = kind::kEnd; }},
      {"date offsets", [](StepCumulDataSet& d) { d.secondValues[0] = 1; }},
      {"directions", [](StepCumulDataSet& d) { d.marks = {true}; }},
  };
  // Each change starts from a fresh copy, so a difference comes from that one field. The
  // directions case drops the second mark, so the length counts too.
  for (const auto& [name, change] : changes) {
    StepCumulDataSet changed = stepData;
    change(changed);
    EXPECT_NE(NodeStepCumulStructure(changed).hash(), stepCumul.hash()) << name;
  }
  StepCumulDataSet zeros = stepData;
  zeros.secondValues[0] = -0.0;
  EXPECT_EQ(NodeStepCumulStructure(zeros).hash(), stepCumul.hash());
  EXPECT_EQ(NodeIntCumulStructure(intData).hash(), intCumul.hash());
}

// --- Binding to a kernel model ---

struct Row {
  NodeKind kind;
  // Children are named by row index, which is also the node index.
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
};

// A model of these rows (integer value type, bounds [0, 10]) with the given
// objectives and descriptors.
std::unique_ptr<KernelDag> kernelOf(const std::vector<Row>& rows, std::vector<NodeIndex> objectives,
                                    std::vector<std::unique_ptr<NodeStructure>> structures) {
  // Each row adds one entry to every column, empty lists included, so that a column's position k
  // stays node k.
  KernelDagBuilder b;
  for (const Row& row : rows) {
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(KernelDag::kIntegerType);
    b.lowerBounds.push_back(0);
    b.upperBounds.push_back(10);
    b.children.emplace_back();
    for (const NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (const double x : row.coefficients) b.coefficients.back().push_back(x);
  }
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  // Sized from the objectives, so it has to run before they are moved on the next statement.
  b.objectiveDirections.assign(objectives.size(), 0);
  b.objectives = std::move(objectives);
  b.structures = std::move(structures);
  return std::make_unique<KernelDag>(std::move(b));
}

// Builds a list descriptor whose node must match the position it is stored at. The family cases
// also use it for their set, whose kind comes from its row.
std::unique_ptr<NodeCollectionStructure> listStructure(NodeIndex node, std::uint32_t n, std::int64_t minSize,
                                                       std::int64_t maxSize, std::vector<std::int64_t> forbidden) {
  auto s = std::make_unique<NodeListStructure>();
  s->node = node;
  s->domainSize = n;
  s->minSize = minSize;
  s->maxSize = maxSize;
  s->forbiddenValues = std::move(forbidden);
  return s;
}

TEST(NodeStructuresTest, SizeLimitedFlagOfACollectionDecision) {
  struct Case {
    std::string name;
    std::int64_t minSize, maxSize;
    bool hasCount, countIsObjective;
    bool hasFamily;
    // Upper end of how often a value may occur across the family's collections; read with
    // hasFamily alone, as is the minimum total.
    double familyOccurrenceHi;
    std::int32_t familyMinTotal;
    // Expected node of the collection's count, or -1 when it has none.
    std::int32_t countNode;
    std::uint8_t sizeLimited;
  };
  // Node 0 is the list (n = 10, values 3 and 8 forbidden); node 1 its count
  // when there is one; then a set and the family over both.
  const std::vector<Case> cases = {
      {"no count", 0, 7, false, false, false, 0, 0, -1, 0},
      {"count is a plain expression", 0, 7, true, false, false, 0, 0, 1, 0},
      {"size reaches the allowed values", 0, 8, true, true, false, 0, 0, 1, 0},
      {"size stays below the allowed values", 0, 7, true, true, false, 0, 0, 1, 1},
      {"empty size range never clears", 1, -1, true, true, false, 0, 0, 1, 1},
      {"family leaves room for the size", 0, 7, true, true, true, 1, 7, 1, 0},
      {"family leaves no room", 2, 7, true, true, true, 1, 10, 1, 1},
      {"family values may repeat", 0, 7, true, true, true, 2, 7, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Row> rows = {{kind::kList}};
    std::vector<NodeIndex> objectives;
    if (c.hasCount) {
      rows.push_back({kind::kCount, {0}});
      if (c.countIsObjective) objectives.push_back(1);
    }
    std::vector<std::unique_ptr<NodeStructure>> structures;
    structures.push_back(listStructure(0, 10, c.minSize, c.maxSize, {3, 8}));
    // A null entry for the count keeps the vector aligned, so the set's descriptor lands at index
    // 2.
    if (c.hasCount) structures.emplace_back();
    if (c.hasFamily) {
      // Taken before the push, so it is the index the set is about to get; the family follows at
      // set + 1.
      const auto set = static_cast<NodeIndex>(rows.size());
      rows.push_back({kind::kSet});
      rows.push_back({kind::kCollectionFamily, {0, set}});
      structures.push_back(listStructure(set, 10, 0, 10, {}));
      auto family = std::make_unique<NodeCollectionFamilyStructure>();
      family->node = set + 1;
      family->nbValues = 10;
      family->globalOccurrence = {0, c.familyOccurrenceHi};
      family->minTotalSize = c.familyMinTotal;
      structures.push_back(std::move(family));
    }
    const std::unique_ptr<KernelDag> kernel = kernelOf(rows, objectives, std::move(structures));
    // The kernel hands out the base descriptor, so the collection fields need a cast; a null
    // result means a missing or different descriptor.
    const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel->structure(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->countNode, c.countNode);
    EXPECT_EQ(s->sizeLimited, c.sizeLimited);
  }
}

TEST(NodeStructuresTest, CollectionAndIntervalDecisionsAreNumberedInNodeOrder) {
  const std::vector<Row> rows = {{kind::kBoolean}, {kind::kList},       {kind::kInteger}, {kind::kSet},
                                 {kind::kInterval}, {kind::kConstArray, {}, {4, 2}}};
  // One null entry for each row; the boolean and the integer keep theirs.
  std::vector<std::unique_ptr<NodeStructure>> structures(rows.size());
  structures[1] = listStructure(1, 4, 0, 4, {});
  auto set = std::make_unique<NodeSetStructure>();
  set->node = 3;
  structures[3] = std::move(set);
  structures[4] = std::make_unique<NodeIntervalStructure>();
  auto array = std::make_unique<NodeConstArrayStructure>();
  array->node = 5;
  structures[5] = std::move(array);
  const std::unique_ptr<KernelDag> kernel = kernelOf(rows, {}, std::move(structures));

  EXPECT_EQ(kernel->structure(0), nullptr);
  EXPECT_EQ(kernel->structure(2), nullptr);
  // Slots count the list, the set and the interval in node order. The boolean and the integer take
  // no number, and the constant array reads -1.
  EXPECT_EQ(kernel->structure(1)->decisionSlot(), 0);
  EXPECT_EQ(kernel->structure(3)->decisionSlot(), 1);
  EXPECT_EQ(kernel->structure(4)->decisionSlot(), 2);
  EXPECT_EQ(kernel->structure(5)->decisionSlot(), -1);
  // Nodes past the descriptor column have none.
  EXPECT_EQ(kernel->structure(6), nullptr);
  // The extra word of a node with a descriptor is the descriptor's address.
  EXPECT_EQ(kernel->extra[4], reinterpret_cast<std::uintptr_t>(kernel->structure(4)));

  const auto* bound = dynamic_cast<const NodeConstArrayStructure*>(kernel->structure(5));
  ASSERT_NE(bound, nullptr);
  // The test never writes the constants into the descriptor: they come from the coefficients 4 and
  // 2 of row 5, reached once the kernel is built.
  EXPECT_EQ(std::vector<double>(bound->constants().begin(), bound->constants().end()), (std::vector<double>{4, 2}));
}

TEST(NodeStructuresTest, ConstArrayMembership) {
  NodeConstArrayStructure s;
  s.lo = 3;
  s.hi = 7;
  EXPECT_FALSE(s.containsMember(3));  // no bitset
  // One bit for each value from lo to hi, 7 - 3 + 1 = 5, with bit k for the value 3 + k. Bits 0
  // and 2 therefore make 3 and 5 members.
  s.members.resize(5);
  s.members.set(0);
  s.members.set(2);
  // Covers a value just outside each end, clear bits inside the range, and the undefined code,
  // which must be no member.
  const std::vector<std::pair<std::int64_t, bool>> cases = {{2, false}, {3, true}, {4, false}, {5, true},
                                                            {7, false}, {8, false}, {kIntUndefined, false}};
  for (const auto& [v, expected] : cases) EXPECT_EQ(s.containsMember(v), expected) << v;
}

}  // namespace node_structures_test
}  // namespace vorlan
