/*
 * GoogleTest cases that build small presolve graphs by hand, ask NodeStructureBuilder for the
 * descriptor of a node, and compare its fields with values worked out in the test. A case creates
 * nodes in a PDag, fills their data sets and domains, sets bounds, then calls buildStructure on
 * one node index or buildAll on the graph, and casts the result to the expected descriptor class.
 * Tests that involve recomputed bounds also take a text snapshot of the graph before building and
 * compare it afterwards, since building must not change the graph. The last test goes one step
 * further and reads the descriptors from a KernelDag, where decision slots and count nodes are
 * filled in.
 */
#include "localsearch/NodeStructureBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace node_structure_builder_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives the child a reader of the chosen kind. The reader's own descriptor is not looked at; it
// exists because the builder's choice for a constant array depends on who reads it.
void addParent(PDag& dag, NodeKind parentKind, SubValueType sub, PNode child) {
  const PNode parent = dag.addNode(parentKind, sub);
  const std::uint32_t operand = child.index;
  // The operand list is passed as a pointer and a length of one, so the local variable must live
  // until the call returns.
  parent.appendOperands({&operand, 1});
}

// A set over the values 0 to n - 1. The size n goes both into the data set and into the domain,
// and the two must agree: with n = 4 both describe the values 0, 1, 2 and 3.
PNode setDecision(PDag& dag, std::int64_t n) {
  const PNode set = dag.addNode(kind::kSet, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*set.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*set.domain()).init(n);
  return set;
}

// A constant array whose bounds are the hull of its constants, for example [7, 9] for {7, 9}. The
// list must not be empty, because the iterators returned by minmax_element are dereferenced.
PNode constArray(PDag& dag, std::vector<double> values) {
  const PNode array = dag.addNode(kind::kConstArray, subvalue::kInt);
  array.appendCoefficients(values);
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  array.setBounds({*lo, *hi});
  return array;
}

// Operands are given as node indices in order, so the nodes they name must have been added to the
// same graph first.
PNode nodeOver(PDag& dag, NodeKind k, std::vector<std::uint32_t> operands) {
  const PNode node = dag.addNode(k, subvalue::kInt);
  node.appendOperands(operands);
  return node;
}

// Every node's text: kind, flags, bounds, operands, data set and domain.
std::vector<std::string> graphTexts(PDag& dag) {
  // Taken before and after a build, two such lists compare equal only if the node count and each
  // node's text are unchanged, which is how the tests detect a builder that leaves traces in the
  // graph.
  std::vector<std::string> texts;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) texts.push_back(dag.node(i).toString());
  return texts;
}

// Turns a bitset into the ascending list of its set positions, which makes a failed comparison
// readable. A bitset with a bit count of zero gives an empty list.
std::vector<std::uint32_t> setBits(const KernelBitset& bits) {
  std::vector<std::uint32_t> set;
  for (std::uint32_t i = 0; i < bits.bitCount; ++i) {
    if (bits.test(i)) set.push_back(i);
  }
  return set;
}

// A constant array gets a membership bitset only when a reader such as a contains, an intersection
// or a union can use it, and only when its bounds are finite, not empty and narrow enough. The
// descriptor itself is built in all these cases; what varies is whether its bitset has bits.
TEST(NodeStructureBuilderTest, ConstArrayBitsetFollowsItsReaders) {
  struct Case {
    std::string name;
    NodeKind reader;
    SubValueType readerSub;
    double lo, hi;
    std::int64_t limit;
    std::int64_t expectedLo, expectedHi;
    std::uint32_t bitCount;
    std::vector<std::uint32_t> bits;
  };
  // Bit k stands for the value lo + k. With constants 3, 5, 7 and lo = 3 the set bits are 0, 2 and
  // 4, and the bit count is 7 - 3 + 1 = 5. The limit is compared with hi - lo = 4, not with the
  // bit count, and it is inclusive: a limit of 4 keeps the bitset and a limit of 3 drops it. Empty
  // bounds are reported as plus infinity to minus infinity.
  const std::vector<Case> cases = {
      {"read by a contains", kind::kContains, subvalue::kBool, 3, 7, 1000000, 3, 7, 5, {0, 2, 4}},
      {"read by an intersection", kind::kIntersection, subvalue::kInt, 3, 7, 1000000, 3, 7, 5, {0, 2, 4}},
      {"read by a union", kind::kUnion, subvalue::kInt, 3, 7, 1000000, 3, 7, 5, {0, 2, 4}},
      {"read only by a sum", kind::kSum, subvalue::kInt, 3, 7, 1000000, 3, 7, 0, {}},
      {"width at the limit", kind::kContains, subvalue::kBool, 3, 7, 4, 3, 7, 5, {0, 2, 4}},
      {"width above the limit", kind::kContains, subvalue::kBool, 3, 7, 3, 3, 7, 0, {}},
      {"empty bounds", kind::kContains, subvalue::kBool, 7, 3, 1000000, kIntPlusInfinity, kIntMinusInfinity, 0, {}},
      {"infinite bounds", kind::kContains, subvalue::kBool, -kInf, kInf, 1000000, kIntMinusInfinity,
       kIntPlusInfinity, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode array = dag.addNode(kind::kConstArray, subvalue::kInt);
    const std::vector<double> values = {3, 5, 7};
    array.appendCoefficients(values);
    // The bounds come from the case rather than from the constants, so that empty and infinite
    // bounds can be tested with the same three values.
    array.setBounds({c.lo, c.hi});
    addParent(dag, c.reader, c.readerSub, array);
    NodeStructureLimits limits;
    limits.maxConstArrayStructureSize = c.limit;
    const std::unique_ptr<NodeStructure> built = NodeStructureBuilder(dag, limits).buildStructure(array.index);
    const auto* s = dynamic_cast<const NodeConstArrayStructure*>(built.get());
    // ASSERT rather than EXPECT, because the lines below dereference the pointer; a wrong
    // descriptor class ends the test here instead of crashing it.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->node, array.index);
    EXPECT_EQ(s->lo, c.expectedLo);
    EXPECT_EQ(s->hi, c.expectedHi);
    EXPECT_EQ(s->members.bitCount, c.bitCount);
    EXPECT_EQ(setBits(s->members), c.bits);
  }
}

// The range of the void flag selects the presence mode: [0, 0] means present, [1, 1] absent and
// [0, 1] undecided. An interval that can be present keeps its restricted start, end and length.
TEST(NodeStructureBuilderTest, IntervalPresenceModes) {
  struct Case {
    std::string name;
    DoubleInterval voidRange;
    std::int32_t mode;
    DoubleInterval start, end, length;
  };
  // In the absent case the same restrictions are applied as in the others, yet the expected start
  // and end are unbounded and the length is [0, infinity): the dates of an absent interval carry
  // no information, so the narrower ranges must not reach the descriptor.
  const std::vector<Case> cases = {
      {"always present", {0, 0}, NodeIntervalStructure::kAlwaysPresent, {2, 5}, {4, 9}, {2, 4}},
      {"optional", {0, 1}, NodeIntervalStructure::kOptional, {2, 5}, {4, 9}, {2, 4}},
      {"always absent", {1, 1}, NodeIntervalStructure::kAlwaysAbsent, {-kInf, kInf}, {-kInf, kInf}, {0, kInf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode interval = dag.addNode(kind::kInterval, subvalue::kInt);
    auto* domain = dynamic_cast<IntervalDomain*>(interval.domain());
    ASSERT_NE(domain, nullptr);
    domain->restrictStart(interval, {2, 5});
    domain->restrictEnd(interval, {4, 9});
    domain->restrictLength(interval, {2, 4});
    // The void flag is restricted last, so the absent case shows that dates already narrowed are
    // dropped as well.
    domain->restrictVoid(interval, c.voidRange);
    const std::unique_ptr<NodeStructure> built = NodeStructureBuilder(dag, {}).buildStructure(interval.index);
    const auto* s = dynamic_cast<const NodeIntervalStructure*>(built.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->presenceMode, c.mode);
    EXPECT_EQ(s->start.lo, c.start.lo);
    EXPECT_EQ(s->start.hi, c.start.hi);
    EXPECT_EQ(s->end.lo, c.end.lo);
    EXPECT_EQ(s->end.hi, c.end.hi);
    EXPECT_EQ(s->length.lo, c.length.lo);
    EXPECT_EQ(s->length.hi, c.length.hi);
    // The builder used on its own leaves an interval without a slot, marked by -1. The kernel
    // model test at the end shows the numbering.
    EXPECT_EQ(s->decisionSlot(), -1);
  }
}

// Lists and sets share the collection descriptor: integer size bounds plus the needed and
// forbidden values. The cases cover how a fractional count range becomes integer sizes and how an
// extreme count settles each value.
TEST(NodeStructureBuilderTest, ListAndSetDescriptorsReadTheirDomains) {
  struct Case {
    std::string name;
    NodeKind decision;
    std::int64_t n;
    std::vector<std::int64_t> in, out;
    DoubleInterval count;
    std::int64_t minSize, maxSize;
    std::vector<std::int64_t> needed, forbidden;
  };
  // Sizes are rounded inward: [0.5, 6.5] becomes 1 to 6. A bound within a small tolerance of an
  // integer snaps to it, so 1.0000001 gives 1 and not 2, and 7.9999999 gives 8 and not 7. A count
  // of 3 out of 3 values makes them all needed, and a count of 0 makes them all forbidden. [2.5,
  // 2.7] holds no integer, which is expressed as the pair 1, -1.
  const std::vector<Case> cases = {
      {"list with sure values", kind::kList, 10, {4}, {1, 6}, {1.0000001, 7.9999999}, 1, 8, {4}, {1, 6}},
      {"set with fractional size", kind::kSet, 10, {}, {2}, {0.5, 6.5}, 1, 6, {}, {2}},
      {"every value needed", kind::kSet, 3, {}, {}, {3, 3}, 3, 3, {0, 1, 2}, {}},
      {"every value forbidden", kind::kList, 3, {}, {}, {0, 0}, 0, 0, {}, {0, 1, 2}},
      {"empty size range", kind::kList, 4, {}, {}, {2.5, 2.7}, 1, -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode decision = dag.addNode(c.decision, subvalue::kInt);
    auto* data = dynamic_cast<DomainSizeDataSet*>(decision.dataSet());
    ASSERT_NE(data, nullptr);
    data->domainSize = c.n;
    auto* domain = dynamic_cast<DecisionCollectionDomain*>(decision.domain());
    ASSERT_NE(domain, nullptr);
    // The domain must know its number of values before values are added or removed and before the
    // count is restricted, so init comes first.
    domain->init(c.n);
    for (const std::int64_t v : c.in) domain->addIn(decision, v);
    for (const std::int64_t v : c.out) domain->addOut(decision, v);
    domain->restrictCount(decision, c.count);
    const std::unique_ptr<NodeStructure> built = NodeStructureBuilder(dag, {}).buildStructure(decision.index);
    const auto* s = dynamic_cast<const NodeCollectionStructure*>(built.get());
    ASSERT_NE(s, nullptr);
    // Checks both directions: a list must yield the derived list descriptor, and a set must yield
    // a collection descriptor that is not one.
    EXPECT_EQ(dynamic_cast<const NodeListStructure*>(s) != nullptr, c.decision == kind::kList);
    EXPECT_EQ(s->node, decision.index);
    EXPECT_EQ(s->domainSize, static_cast<std::uint32_t>(c.n));
    EXPECT_EQ(s->minSize, c.minSize);
    EXPECT_EQ(s->maxSize, c.maxSize);
    EXPECT_EQ(s->neededValues, c.needed);
    EXPECT_EQ(s->forbiddenValues, c.forbidden);
    // No count node reads the decision in this graph, so there is none to record, and the size is
    // treated as limited.
    EXPECT_EQ(s->countNode, -1);
    EXPECT_EQ(s->sizeLimited, 1);
  }
}

// The tree over n steps has 2n - 1 nodes, and firstLeaf is the smallest power of two not below n,
// minus one. For 5 steps that gives 9 nodes and 8 - 1 = 7; for 4 steps, 7 nodes and 3; a single
// step is both root and leaf, at index 0.
TEST(NodeStructureBuilderTest, StockTreeSizesFollowTheSteps) {
  struct Case {
    std::size_t steps;
    std::int32_t treeSize, firstLeaf;
  };
  const std::vector<Case> cases = {{1, 1, 0}, {4, 7, 3}, {5, 9, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + " steps");
    PDag dag;
    const PNode stock = dag.addNode(kind::kStock, subvalue::kInt);
    auto& data = dynamic_cast<StockDataSet&>(*stock.dataSet());
    // Both bound vectors need one entry per step. Their values do not matter here, since the
    // expected sizes depend on the number of steps alone.
    data.lowerBounds.assign(c.steps, 0);
    data.upperBounds.assign(c.steps, 5);
    const std::unique_ptr<NodeStructure> built = NodeStructureBuilder(dag, {}).buildStructure(stock.index);
    const auto* s = dynamic_cast<const NodeStockStructure*>(built.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->treeSize, c.treeSize);
    EXPECT_EQ(s->firstLeaf, c.firstLeaf);
  }
}

// Stock bounds are copied as they are, while a compact array is turned into runs with prefix sums.
// Integer and floating-point arrays have different data set classes but end in the same descriptor
// class.
TEST(NodeStructureBuilderTest, StockAndCompactArrayDataSets) {
  PDag dag;
  const PNode stock = dag.addNode(kind::kStock, subvalue::kInt);
  auto* stockData = dynamic_cast<StockDataSet*>(stock.dataSet());
  ASSERT_NE(stockData, nullptr);
  stockData->lowerBounds = {0, 1, 0, 2, 0};
  stockData->upperBounds = {9, 9, 8, 9, 7};
  const PNode compact = dag.addNode(kind::kCompactArray, subvalue::kInt);
  auto* compactData = dynamic_cast<CompactArrayDataSet<std::int64_t>*>(compact.dataSet());
  ASSERT_NE(compactData, nullptr);
  // Arguments are the length of the step and then its value. The first two steps have the same
  // value 4 and are expected to come out as one run of length 5.
  compactData->array.appendStep(3, 4);
  compactData->array.appendStep(2, 4);
  compactData->array.appendStep(4, 2);
  const PNode floats = dag.addNode(kind::kCompactArray, subvalue::kFloat);
  auto* floatData = dynamic_cast<CompactArrayDataSet<double>*>(floats.dataSet());
  ASSERT_NE(floatData, nullptr);
  floatData->array.appendStep(2, 0.5);

  // One builder serves several nodes here, so a call to buildStructure must not depend on what was
  // built before it.
  NodeStructureBuilder builder(dag, {});
  const std::unique_ptr<NodeStructure> stockBuilt = builder.buildStructure(stock.index);
  const auto* s = dynamic_cast<const NodeStockStructure*>(stockBuilt.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->lowerBounds, stockData->lowerBounds);
  EXPECT_EQ(s->upperBounds, stockData->upperBounds);
  EXPECT_EQ(s->treeSize, 9);
  EXPECT_EQ(s->firstLeaf, 7);

  const std::unique_ptr<NodeStructure> compactBuilt = builder.buildStructure(compact.index);
  const auto* c = dynamic_cast<const NodeCompactArrayStructure*>(compactBuilt.get());
  ASSERT_NE(c, nullptr);
  using Runs = std::vector<NodeCompactArrayStructure::Run>;
  // A run is its start position and its value. The steps 3, 2 and 4 long cover positions 0 to 8,
  // so runs start at 0 and 5, and a closing run with value 0 marks the end at 9.
  EXPECT_EQ(c->runs, (Runs{{0, 4}, {5, 2}, {9, 0}}));
  // The sum of all entries before each run: 5 times 4 is 20, then 4 times 2 more is 28, the total.
  EXPECT_EQ(c->prefixSums, (std::vector<double>{0, 20, 28}));
  // The range covers the values of the real steps, 2 and 4. The 0 of the closing run must stay out
  // of it, or the lower end would be 0.
  EXPECT_EQ(c->range.lo, 2);
  EXPECT_EQ(c->range.hi, 4);

  const std::unique_ptr<NodeStructure> floatBuilt = builder.buildStructure(floats.index);
  const auto* f = dynamic_cast<const NodeCompactArrayStructure*>(floatBuilt.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->runs, (Runs{{0, 0.5}, {2, 0}}));
  // Two entries of 0.5 add up to 1, which sits at the closing run.
  EXPECT_EQ(f->prefixSums, (std::vector<double>{0, 1}));
}

// The least total size of a family is the sum of its members' lower count bounds, and the number
// of values and the occurrence range come from the family's own domain.
TEST(NodeStructureBuilderTest, CollectionFamilyAddsItsMembersLeastSizes) {
  PDag dag;
  std::vector<std::uint32_t> members;
  // The middle lower bound is fractional on purpose. Rounding it up to 2 would give a total of 4
  // instead of the expected 3.
  const std::vector<DoubleInterval> counts = {{2, 5}, {1.5, 4}, {0, 3}};
  for (const DoubleInterval& count : counts) {
    const PNode set = dag.addNode(kind::kSet, subvalue::kInt);
    auto* domain = dynamic_cast<DecisionCollectionDomain*>(set.domain());
    ASSERT_NE(domain, nullptr);
    domain->init(6);
    domain->restrictCount(set, count);
    members.push_back(set.index);
  }
  const PNode family = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
  family.appendOperands(members);
  auto* domain = dynamic_cast<CollectionFamilyDomain*>(family.domain());
  ASSERT_NE(domain, nullptr);
  domain->init(6);
  // An occurrence range of [0, 1] lets a value appear in at most one member of the family.
  domain->restrictGlobalOccurrence(family, {0, 1});

  const std::unique_ptr<NodeStructure> built = NodeStructureBuilder(dag, {}).buildStructure(family.index);
  const auto* s = dynamic_cast<const NodeCollectionFamilyStructure*>(built.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nbValues, 6u);
  EXPECT_EQ(s->globalOccurrence.lo, 0);
  EXPECT_EQ(s->globalOccurrence.hi, 1);
  EXPECT_EQ(s->minTotalSize, 3);  // 2 + 1.5 + 0, truncated
}

// External functions copy their native data set, integer or double by the
// data set's class; the structure-kind nodes copy theirs.
TEST(NodeStructureBuilderTest, ExternalAndStateDataSetsAreCopied) {
  PDag dag;
  const int token = 0;
  // The test needs only a distinct non-null address to see that the pointer is carried over; it
  // compares the pointer and does not call through it.
  const auto* function = reinterpret_cast<const BFunctionData*>(&token);
  struct Case {
    NodeKind kind;
    SubValueType sub;
    bool isArray;
  };
  // The array flag tells which descriptor class to expect. Whether it is the integer or the double
  // version is not listed, since the test derives that from the class of the node's data set.
  const std::vector<Case> cases = {{kind::kExternal, subvalue::kInt, false},
                                   {kind::kExternal, subvalue::kFloat, false},
                                   {kind::kArrayExternal, subvalue::kInt, true},
                                   {kind::kArrayExternal, subvalue::kFloat, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", sub value type " + std::to_string(c.sub));
    const PNode node = dag.addNode(c.kind, c.sub);
    // Fills whichever data set class the node has, then builds. EXPECT with an explicit null check
    // is used in here because ASSERT returns without a value, which does not compile in a lambda
    // that returns a pointer.
    const std::unique_ptr<NodeStructure> built = [&] {
      if (auto* ints = dynamic_cast<NativeDataSet<std::int64_t>*>(node.dataSet())) {
        ints->function = function;
        ints->bounds = {-4, 9};
        ints->failable = false;
      } else {
        auto* doubles = dynamic_cast<NativeDataSet<double>*>(node.dataSet());
        EXPECT_NE(doubles, nullptr);
        if (doubles != nullptr) {
          doubles->function = function;
          doubles->bounds = {-4, 9};
          doubles->failable = false;
        }
      }
      return NodeStructureBuilder(dag, {}).buildStructure(node.index);
    }();
    const bool isInt = dynamic_cast<NativeDataSet<std::int64_t>*>(node.dataSet()) != nullptr;
    // Both pointers use the common base class, so the checks below are the same for single
    // functions and arrays. At most one of them is non-null, as the descriptor is of one value
    // type.
    const NodeNativeFunctionStructure<std::int64_t>* i = nullptr;
    const NodeNativeFunctionStructure<double>* d = nullptr;
    if (c.isArray) {
      i = dynamic_cast<const NodeExternalArrayStructure<std::int64_t>*>(built.get());
      d = dynamic_cast<const NodeExternalArrayStructure<double>*>(built.get());
    } else {
      i = dynamic_cast<const NodeExternalStructure<std::int64_t>*>(built.get());
      d = dynamic_cast<const NodeExternalStructure<double>*>(built.get());
    }
    if (isInt) {
      ASSERT_NE(i, nullptr);
      EXPECT_EQ(i->function, function);
      EXPECT_EQ(i->range.lo, -4);
      EXPECT_EQ(i->range.hi, 9);
      EXPECT_FALSE(i->failable);
    } else {
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->function, function);
      EXPECT_EQ(d->range.lo, -4);
      EXPECT_EQ(d->range.hi, 9);
      EXPECT_FALSE(d->failable);
    }
    // External functions have slot 0 straight from the builder, unlike the -1 of intervals. It
    // stays 0 for each of the four nodes, although they share one graph, so it is not a running
    // number.
    EXPECT_EQ(built->decisionSlot(), 0);
  }

  const PNode cumulative = dag.addNode(kind::kFunCumulative, subvalue::kInt);
  auto* cumulativeData = dynamic_cast<CumulativeDataSet*>(cumulative.dataSet());
  ASSERT_NE(cumulativeData, nullptr);
  cumulativeData->profile.appendStep(2, 5);
  cumulativeData->profile.appendStep(3, 1);
  cumulativeData->secondFlag = 7;
  cumulativeData->value = 1.5;
  const std::unique_ptr<NodeStructure> cumulativeBuilt = NodeStructureBuilder(dag, {}).buildStructure(cumulative.index);
  const auto* f = dynamic_cast<const NodeFunCumulativeStructure*>(cumulativeBuilt.get());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->data.equals(*cumulativeData));
  // The starts of the two steps, at 0 and after the first step of length 2. There is no closing
  // entry at 5, in contrast to the runs of a compact array.
  EXPECT_EQ(f->runStarts, (std::vector<std::int64_t>{0, 2}));
  // The copy must hash like its source as well as compare equal to it, here and for the state node
  // below.
  EXPECT_EQ(f->hash(), cumulativeData->hash());

  const PNode state = dag.addNode(kind::kFunState, subvalue::kInt);
  auto* stateData = dynamic_cast<StateDataSet*>(state.dataSet());
  ASSERT_NE(stateData, nullptr);
  stateData->values = {3, 1};
  stateData->extraValues = std::vector<std::int64_t>{4};
  stateData->firstGroupSize = 2;
  const std::unique_ptr<NodeStructure> stateBuilt = NodeStructureBuilder(dag, {}).buildStructure(state.index);
  const auto* st = dynamic_cast<const NodeFunStateStructure*>(stateBuilt.get());
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(st->data.equals(*stateData));
  EXPECT_EQ(st->hash(), stateData->hash());
}

// The cumul kinds take the heights, the item and weight-child counts and
// their own vectors from their data sets.
TEST(NodeStructureBuilderTest, CumulDataSetsAreCopied) {
  PDag dag;
  const PNode intCumul = dag.addNode(kind::kIntCumul, subvalue::kInt);
  // These references are used for the comparisons after more nodes have been added, so the graph
  // must keep a data set at the same address while it grows.
  auto& intData = dynamic_cast<IntCumulDataSet&>(*intCumul.dataSet());
  intData.firstValues = {1};
  intData.secondValues = {0, 1};
  intData.thirdValues = {3, 4};
  // The first group size is the number of items and the second the number of weight children. The
  // third vector holds the heights; the first and second hold the start and end offsets.
  intData.firstGroupSize = 2;
  intData.secondGroupSize = 1;
  const PNode intervalCumul = dag.addNode(kind::kIntervalCumul, subvalue::kInt);
  auto& intervalData = dynamic_cast<IntervalCumulDataSet&>(*intervalCumul.dataSet());
  intervalData.values = {2.5};
  // The kind stored here is expected back as the rule for absent intervals. No second group size
  // is set for this node, and zero weight children are expected.
  intervalData.kind = kind::kContains;
  intervalData.firstGroupSize = 3;
  const PNode stepCumul = dag.addNode(kind::kStepCumul, subvalue::kInt);
  auto& stepData = dynamic_cast<StepCumulDataSet&>(*stepCumul.dataSet());
  stepData.firstValues = {1, -1};
  // The codes become the date kinds, the second values the date offsets and the marks the
  // directions, position by position, so the order within each vector must be kept.
  stepData.codes = {1, kind::kStart};
  stepData.secondValues = {0, 2};
  stepData.marks = {true, false};
  stepData.firstGroupSize = 2;
  stepData.secondGroupSize = 2;

  NodeStructureBuilder builder(dag, {});
  const std::unique_ptr<NodeStructure> intBuilt = builder.buildStructure(intCumul.index);
  const auto* i = dynamic_cast<const NodeIntCumulStructure*>(intBuilt.get());
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->coefficients, intData.thirdValues);
  EXPECT_EQ(i->nbItems, 2);
  EXPECT_EQ(i->nbWeightChildren, 1);
  EXPECT_EQ(i->startOffsets, intData.firstValues);
  EXPECT_EQ(i->endOffsets, intData.secondValues);

  const std::unique_ptr<NodeStructure> intervalBuilt = builder.buildStructure(intervalCumul.index);
  const auto* v = dynamic_cast<const NodeIntervalCumulStructure*>(intervalBuilt.get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->coefficients, intervalData.values);
  EXPECT_EQ(v->nbItems, 3);
  EXPECT_EQ(v->nbWeightChildren, 0);
  EXPECT_EQ(v->absentRule, kind::kContains);

  const std::unique_ptr<NodeStructure> stepBuilt = builder.buildStructure(stepCumul.index);
  const auto* t = dynamic_cast<const NodeStepCumulStructure*>(stepBuilt.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->coefficients, stepData.firstValues);
  EXPECT_EQ(t->nbItems, 2);
  EXPECT_EQ(t->nbWeightChildren, 2);
  EXPECT_EQ(t->dateKinds, stepData.codes);
  EXPECT_EQ(t->dateOffsets, stepData.secondValues);
  EXPECT_EQ(t->directions, stepData.marks);
  // None of the cumul kinds is a decision, so all three must keep the slot -1.
  for (const NodeStructure* s : {intBuilt.get(), intervalBuilt.get(), stepBuilt.get()}) {
    EXPECT_EQ(s->decisionSlot(), -1);
  }
}

// Intersections and unions hold their bounds recomputed from the operands
// alone: what the presolve wrote on them and on the nodes below is ignored,
// except on the scalar decisions, whose bounds stand. The graph is left as
// it was.
TEST(NodeStructureBuilderTest, BoundsOfIntersectionsAndUnionsComeFromTheOperands) {
  struct Case {
    std::string name;
    std::function<std::uint32_t(PDag&)> build;  // returns the node to describe
    double lower, upper;
  };
  // In each case the bounds set by hand are narrower than what the operands allow, as presolve
  // would leave them, except in the disjoint case. The first expects the hull of [0, 3] and [7,
  // 9], which is [0, 9], and not the [2, 3] written on the union. An empty intersection is
  // expected as the pair 1, -1.
  const std::vector<Case> cases = {
      {"union of a set and a constant array",
       [](PDag& dag) {
         const PNode set = setDecision(dag, 4);
         set.setBounds({1, 2});
         const PNode array = constArray(dag, {7, 9});
         array.setBounds({7, 7});
         const PNode u = nodeOver(dag, kind::kUnion, {set.index, array.index});
         u.setBounds({2, 3});
         return u.index;
       },
       0, 9},
      {"disjoint intersection",
       [](PDag& dag) {
         const PNode set = setDecision(dag, 4);
         const PNode array = constArray(dag, {7, 9});
         const PNode i = nodeOver(dag, kind::kIntersection, {set.index, array.index});
         return i.index;
       },
       1, -1},
      {"intersection with a range whose end is a decision",
       [](PDag& dag) {
         const PNode zero = dag.addIntConstant(0);
         const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
         // These bounds are on a scalar decision and therefore stand. The end of a range is
         // exclusive, so x at most 5 gives values 0 to 4, and meeting the set's [0, 9] leaves [0,
         // 4].
         x.setBounds({0, 5});
         const PNode range = nodeOver(dag, kind::kRange, {zero.index, x.index});
         range.setBounds({0, 1});
         const PNode set = setDecision(dag, 10);
         set.setBounds({0, 1});
         const PNode i = nodeOver(dag, kind::kIntersection, {range.index, set.index});
         i.setBounds({0, 0});
         return i.index;
       },
       0, 4},
      {"union of a union",
       [](PDag& dag) {
         const PNode a = constArray(dag, {1, 2});
         const PNode b = constArray(dag, {5});
         const PNode inner = nodeOver(dag, kind::kUnion, {a.index, b.index});
         // The inner union is a computed node, so its narrowed [1, 1] must be ignored at depth
         // too: its operands give [1, 5], and the hull with the set's [0, 2] is [0, 5].
         inner.setBounds({1, 1});
         const PNode set = setDecision(dag, 3);
         const PNode outer = nodeOver(dag, kind::kUnion, {inner.index, set.index});
         outer.setBounds({1, 1});
         return outer.index;
       },
       0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const std::uint32_t node = c.build(dag);
    // The snapshot is taken after the case has finished writing its bounds and before the builder
    // exists, so any difference later comes from the builder.
    const std::vector<std::string> before = graphTexts(dag);
    NodeStructureBuilder builder(dag, {});
    const std::unique_ptr<NodeStructure> built = builder.buildStructure(node);
    const auto* s = dynamic_cast<const NodeBoundStructure*>(built.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->lower, c.lower);
    EXPECT_EQ(s->upper, c.upper);
    EXPECT_EQ(graphTexts(dag), before);
  }
}

// Oracle: random graphs of unions and intersections over constant arrays
// and sets, every node carrying random bounds as if the presolve had
// narrowed them. Each descriptor equals the bounds computed bottom-up from
// the leaves' own values (a set of n values: [0, n - 1]; a constant array:
// the hull of its constants; a union: the hull of its operands, empty ones
// left out; an intersection: the intersection of its two operands), and
// building every descriptor leaves the graph as it was.
TEST(NodeStructureBuilderTest, BoundsMatchABottomUpRecomputationOnRandomGraphs) {
  // The fixed seed gives the same graphs on each run. Numbers are drawn with a remainder rather
  // than a standard distribution, whose results may differ between library implementations.
  std::mt19937_64 random(20261219);
  for (int round = 0; round < 200; ++round) {
    PDag dag;
    // Entry i belongs to node i. This holds because each step below adds exactly one node and one
    // reference entry, in the same order, starting from an empty graph.
    std::vector<DoubleInterval> reference;
    std::ostringstream shown;
    const int nbLeaves = 2 + static_cast<int>(random() % 3);
    for (int k = 0; k < nbLeaves; ++k) {
      if (random() % 2 == 0) {
        const auto n = static_cast<std::int64_t>(1 + random() % 6);
        setDecision(dag, n);
        reference.push_back({0, static_cast<double>(n - 1)});
        shown << "#" << k << " set(" << n << ") ";
      } else {
        std::vector<double> values;
        const std::uint64_t m = 1 + random() % 3;
        for (std::uint64_t v = 0; v < m; ++v) values.push_back(static_cast<double>(random() % 12));
        constArray(dag, values);
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        reference.push_back({*lo, *hi});
        shown << "#" << k << " const(" << *lo << ".." << *hi << ") ";
      }
    }
    const int nbOperators = 1 + static_cast<int>(random() % 5);
    for (int k = 0; k < nbOperators; ++k) {
      // Operands are drawn from the nodes that already exist, so the graph has no cycle and their
      // reference values are ready. The same node may be drawn twice, and an operand may itself be
      // an empty intersection.
      const auto a = static_cast<std::uint32_t>(random() % dag.nodeCount());
      const auto b = static_cast<std::uint32_t>(random() % dag.nodeCount());
      const bool isUnion = random() % 2 == 0;
      nodeOver(dag, isUnion ? kind::kUnion : kind::kIntersection, {a, b});
      reference.push_back(isUnion ? hullDoubleIntervals(reference[a], reference[b])
                                  : intersectDoubleIntervals(reference[a], reference[b]));
      shown << "#" << dag.nodeCount() - 1 << (isUnion ? " union(" : " intersection(") << a << ", " << b << ") ";
    }
    // Random bounds are written only after the references are complete. They range from [0, 0] to
    // [5, 7] and have no relation to the true values, so a builder that read them would soon give
    // a wrong result.
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      const double lo = static_cast<double>(random() % 6);
      dag.node(i).setBounds({lo, lo + static_cast<double>(random() % 3)});
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + shown.str());
    const std::vector<std::string> before = graphTexts(dag);
    const std::vector<std::unique_ptr<NodeStructure>> built = NodeStructureBuilder(dag, {}).buildAll();
    EXPECT_EQ(graphTexts(dag), before);
    // Leaves occupy the first indices and have descriptors of other classes, so the comparison
    // starts at the first operator.
    for (std::uint32_t i = static_cast<std::uint32_t>(nbLeaves); i < dag.nodeCount(); ++i) {
      const auto* s = dynamic_cast<const NodeBoundStructure*>(built[i].get());
      ASSERT_NE(s, nullptr) << "node " << i;
      // Empty intervals can have different end points, so an empty reference is replaced by the
      // one standard form before the ends are compared exactly.
      const DoubleInterval expected = reference[i].isEmpty() ? DoubleInterval::empty() : reference[i];
      EXPECT_EQ(s->lower, expected.lo) << "node " << i;
      EXPECT_EQ(s->upper, expected.hi) << "node " << i;
    }
  }
}

// A function applied by a fun_distinct gets the range of the arguments it
// can receive, recomputed without what the presolve derived; none when no
// fun_distinct applies it, when its body reads a decision or an argument
// of an enclosing function, or when the range is as wide as the limit.
TEST(NodeStructureBuilderTest, FunctionsAppliedByAFunDistinct) {
  // The function f(a) = a + 1 over the given first children, each applied
  // by its own fun_distinct; returns f.
  const auto functionOver = [](PDag& dag, const std::vector<std::uint32_t>& firsts, std::uint32_t extraRead) {
    const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
    const PNode one = dag.addIntConstant(1);
    std::vector<std::uint32_t> terms = {argument.index, one.index};
    if (extraRead != kNoNode) terms.push_back(extraRead);
    const PNode body = nodeOver(dag, kind::kSum, terms);
    const PNode f = nodeOver(dag, kind::kFunction, {argument.index, body.index});
    for (const std::uint32_t first : firsts) nodeOver(dag, kind::kFunDistinct, {first, f.index});
    return f.index;
  };
  // A range from the first constant up to but not including the second, so 0 and 10 give 0 to 9.
  const auto constantRange = [](PDag& dag, std::int64_t from, std::int64_t to) {
    const PNode a = dag.addIntConstant(from);
    const PNode b = dag.addIntConstant(to);
    const PNode range = nodeOver(dag, kind::kRange, {a.index, b.index});
    range.setBounds({2, 3});  // as if the presolve had narrowed it
    return range.index;
  };
  struct Case {
    std::string name;
    std::function<std::uint32_t(PDag&)> build;
    std::int64_t limit;
    bool built;
    std::int64_t lo, hi;
  };
  // The expected range is that of the argument a, not of the result a + 1. Its width must be
  // strictly below the limit: 0 to 9 has width 9, which passes with a limit of 10 and fails with
  // 9, unlike the inclusive limit of constant arrays. Two ranges, 0 to 3 and 6 to 7, give the hull
  // 0 to 7. Where no descriptor is expected, lo and hi are not read.
  const std::vector<Case> cases = {
      {"over a constant range", [&](PDag& dag) { return functionOver(dag, {constantRange(dag, 0, 10)}, kNoNode); },
       10000, true, 0, 9},
      {"width one below the limit", [&](PDag& dag) { return functionOver(dag, {constantRange(dag, 0, 10)}, kNoNode); },
       10, true, 0, 9},
      {"width at the limit", [&](PDag& dag) { return functionOver(dag, {constantRange(dag, 0, 10)}, kNoNode); }, 9,
       false, 0, 0},
      {"two fun_distinct, the hull of their ranges",
       [&](PDag& dag) { return functionOver(dag, {constantRange(dag, 0, 4), constantRange(dag, 6, 8)}, kNoNode); },
       10000, true, 0, 7},
      {"over a list decision",
       [&](PDag& dag) {
         const PNode list = dag.addNode(kind::kList, subvalue::kInt);
         dynamic_cast<DomainSizeDataSet&>(*list.dataSet()).domainSize = 5;
         auto& domain = dynamic_cast<DecisionCollectionDomain&>(*list.domain());
         domain.init(5);
         // Neither the forbidden value 3 nor the narrowed bounds [1, 2] shorten the range; a list
         // over 5 values is expected to give 0 to 4.
         domain.addOut(list, 3);
         domain.restrictCount(list, {1, 2});
         list.setBounds({1, 2});
         return functionOver(dag, {list.index}, kNoNode);
       },
       10000, true, 0, 4},
      {"the body reads a decision",
       [&](PDag& dag) {
         const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
         return functionOver(dag, {constantRange(dag, 0, 10)}, x.index);
       },
       10000, false, 0, 0},
      {"the body reads an argument of an enclosing function",
       [&](PDag& dag) {
         const PNode outer = dag.addNode(kind::kFunArg, subvalue::kInt);
         return functionOver(dag, {constantRange(dag, 0, 10)}, outer.index);
       },
       10000, false, 0, 0},
      {"no fun_distinct applies it",
       [&](PDag& dag) {
         const std::uint32_t f = functionOver(dag, {}, kNoNode);
         // The function is still applied, but by a fun_sum, which does not earn it a descriptor.
         nodeOver(dag, kind::kFunSum, {constantRange(dag, 0, 10), f});
         return f;
       },
       10000, false, 0, 0},
      {"an empty range of arguments",
       [&](PDag& dag) { return functionOver(dag, {constantRange(dag, 4, 4)}, kNoNode); }, 10000, true, 1, -1},
      // The scalar decisions below the arguments lose their bounds too, so
      // a range ending at a decision is unbounded.
      {"a range ending at a decision",
       [&](PDag& dag) {
         const PNode zero = dag.addIntConstant(0);
         const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
         x.setBounds({0, 5});
         return functionOver(dag, {nodeOver(dag, kind::kRange, {zero.index, x.index}).index}, kNoNode);
       },
       10000, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const std::uint32_t f = c.build(dag);
    const std::vector<std::string> before = graphTexts(dag);
    NodeStructureLimits limits;
    limits.maxFunDistinctSize = c.limit;
    NodeStructureBuilder builder(dag, limits);
    const std::unique_ptr<NodeStructure> built = builder.buildStructure(f);
    EXPECT_EQ(graphTexts(dag), before);
    // A refused function is a null result and not an error. The graph check above runs in this
    // case too, since a refusal must leave no changes either.
    if (!c.built) {
      EXPECT_EQ(built, nullptr);
      continue;
    }
    const auto* s = dynamic_cast<const NodeFunctionStructure*>(built.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->lo, c.lo);
    EXPECT_EQ(s->hi, c.hi);
    // Only the range is known at this stage. The value tables start empty and are marked as not
    // filled, but the hash map already has its load factor and at least 8 buckets.
    EXPECT_TRUE(s->valueRanks.empty());
    EXPECT_TRUE(s->sortedValues.empty());
    EXPECT_TRUE(s->rankOfValue.empty());
    EXPECT_EQ(s->rankOfValue.max_load_factor(), 1.0f);
    EXPECT_GE(s->rankOfValue.bucket_count(), 8u);
    EXPECT_EQ(s->tableFilled, 0);
  }
}

// Scalar decisions, sums, arrays and counts need no descriptor, and the builder answers null for
// them. The nodes have no operands, so the answer must not depend on reading any.
TEST(NodeStructureBuilderTest, OtherKindsGetNone) {
  PDag dag;
  const std::vector<NodeKind> kinds = {kind::kBoolean, kind::kInteger, kind::kSum, kind::kArray, kind::kCount};
  for (const NodeKind k : kinds) dag.addNode(k, subvalue::kInt);
  NodeStructureBuilder builder(dag, {});
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    EXPECT_EQ(builder.buildStructure(i), nullptr) << "kind " << int{dag.type(i)};
  }
}

// The kernel model built from a graph carries the descriptors, numbered and
// bound: a list whose count is the objective, with n = 10, two forbidden
// values and a size range [0, 8], is not size-limited; with [0, 7] it is.
TEST(NodeStructureBuilderTest, TheKernelModelTakesTheDescriptors) {
  // The two sizes sit on either side of the limit that matters: with 10 values and 2 forbidden, at
  // most 8 can be in the list. A maximum of 8 restricts nothing more, while 7 does.
  for (const double maxSize : {8.0, 7.0}) {
    SCOPED_TRACE("size range [0, " + std::to_string(maxSize) + "]");
    PDag dag;
    const PNode list = dag.addNode(kind::kList, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*list.dataSet()).domainSize = 10;
    auto& domain = dynamic_cast<DecisionCollectionDomain&>(*list.domain());
    domain.init(10);
    domain.addOut(list, 2);
    domain.addOut(list, 9);
    domain.restrictCount(list, {0, maxSize});
    const PNode set = dag.addNode(kind::kSet, subvalue::kInt);
    dynamic_cast<DomainSizeDataSet&>(*set.dataSet()).domainSize = 4;
    dynamic_cast<DecisionCollectionDomain&>(*set.domain()).init(4);
    const PNode interval = dag.addNode(kind::kInterval, subvalue::kInt);
    const PNode setUnion = nodeOver(dag, kind::kUnion, {set.index, list.index});
    setUnion.setBounds({1, 2});
    const PNode count = dag.addNode(kind::kCount, subvalue::kInt);
    const std::uint32_t operand = list.index;
    count.appendOperands({&operand, 1});
    // The count node is made an objective, so the list's size is what the model optimizes.
    dag.addObjective(count, 0);

    // From here on the test uses only node indices and the kernel model, and no longer reads the
    // graph, whose columns have been handed to the kernel.
    const KernelDag kernel(takeKernelColumns(dag, 1));
    const auto* listStructure = dynamic_cast<const NodeListStructure*>(kernel.structure(list.index));
    ASSERT_NE(listStructure, nullptr);
    EXPECT_EQ(listStructure->countNode, static_cast<std::int32_t>(count.index));
    EXPECT_EQ(listStructure->forbiddenValues, (std::vector<std::int64_t>{2, 9}));
    EXPECT_EQ(listStructure->sizeLimited, maxSize == 8 ? 0 : 1);
    // Slots number the decisions in node order: the list gets 0, the set 1 and the interval 2. The
    // union is computed and keeps -1.
    EXPECT_EQ(listStructure->decisionSlot(), 0);
    ASSERT_NE(kernel.structure(set.index), nullptr);
    EXPECT_EQ(kernel.structure(set.index)->decisionSlot(), 1);
    ASSERT_NE(kernel.structure(interval.index), nullptr);
    EXPECT_EQ(kernel.structure(interval.index)->decisionSlot(), 2);
    EXPECT_EQ(kernel.structure(count.index), nullptr);
    const auto* bound = dynamic_cast<const NodeBoundStructure*>(kernel.structure(setUnion.index));
    ASSERT_NE(bound, nullptr);
    // The hull of the set's [0, 3] and the list's [0, 9]. The list's upper end stays 9 although 9
    // is a forbidden value, because only the number of values counts here.
    EXPECT_EQ(bound->lower, 0);
    EXPECT_EQ(bound->upper, 9);
    EXPECT_EQ(bound->decisionSlot(), -1);
    // The kernel model keeps the presolve's bounds.
    EXPECT_EQ(kernel.minBound[setUnion.index], 1);
    EXPECT_EQ(kernel.maxBound[setUnion.index], 2);
  }
}

}  // namespace node_structure_builder_test
}  // namespace vorlan
