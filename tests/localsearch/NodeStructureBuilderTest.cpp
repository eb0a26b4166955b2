#include "localsearch/NodeStructureBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/kernel/NodeStructures.h"
#include "model/NodeKinds.h"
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

void addParent(PDag& dag, NodeKind parentKind, SubValueType sub, PNode child) {
  const PNode parent = dag.addNode(parentKind, sub);
  const std::uint32_t operand = child.index;
  parent.appendOperands({&operand, 1});
}

std::vector<std::uint32_t> setBits(const KernelBitset& bits) {
  std::vector<std::uint32_t> set;
  for (std::uint32_t i = 0; i < bits.bitCount; ++i) {
    if (bits.test(i)) set.push_back(i);
  }
  return set;
}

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
    array.setBounds({c.lo, c.hi});
    addParent(dag, c.reader, c.readerSub, array);
    NodeStructureLimits limits;
    limits.maxConstArrayStructureSize = c.limit;
    const std::unique_ptr<NodeStructure> built = NodeStructureBuilder(dag, limits).buildStructure(array.index);
    const auto* s = dynamic_cast<const NodeConstArrayStructure*>(built.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->node, array.index);
    EXPECT_EQ(s->lo, c.expectedLo);
    EXPECT_EQ(s->hi, c.expectedHi);
    EXPECT_EQ(s->members.bitCount, c.bitCount);
    EXPECT_EQ(setBits(s->members), c.bits);
  }
}

TEST(NodeStructureBuilderTest, IntervalPresenceModes) {
  struct Case {
    std::string name;
    DoubleInterval voidRange;
    std::int32_t mode;
    DoubleInterval start, end, length;
  };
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
    EXPECT_EQ(s->decisionSlot(), -1);
  }
}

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
    domain->init(c.n);
    for (const std::int64_t v : c.in) domain->addIn(decision, v);
    for (const std::int64_t v : c.out) domain->addOut(decision, v);
    domain->restrictCount(decision, c.count);
    const std::unique_ptr<NodeStructure> built = NodeStructureBuilder(dag, {}).buildStructure(decision.index);
    const auto* s = dynamic_cast<const NodeCollectionStructure*>(built.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dynamic_cast<const NodeListStructure*>(s) != nullptr, c.decision == kind::kList);
    EXPECT_EQ(s->node, decision.index);
    EXPECT_EQ(s->domainSize, static_cast<std::uint32_t>(c.n));
    EXPECT_EQ(s->minSize, c.minSize);
    EXPECT_EQ(s->maxSize, c.maxSize);
    EXPECT_EQ(s->neededValues, c.needed);
    EXPECT_EQ(s->forbiddenValues, c.forbidden);
    EXPECT_EQ(s->countNode, -1);
    EXPECT_EQ(s->sizeLimited, 1);
  }
}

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
  compactData->array.appendStep(3, 4);
  compactData->array.appendStep(2, 4);
  compactData->array.appendStep(4, 2);
  const PNode floats = dag.addNode(kind::kCompactArray, subvalue::kFloat);
  auto* floatData = dynamic_cast<CompactArrayDataSet<double>*>(floats.dataSet());
  ASSERT_NE(floatData, nullptr);
  floatData->array.appendStep(2, 0.5);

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
  EXPECT_EQ(c->runs, (Runs{{0, 4}, {5, 2}, {9, 0}}));
  EXPECT_EQ(c->prefixSums, (std::vector<double>{0, 20, 28}));
  EXPECT_EQ(c->range.lo, 2);
  EXPECT_EQ(c->range.hi, 4);

  const std::unique_ptr<NodeStructure> floatBuilt = builder.buildStructure(floats.index);
  const auto* f = dynamic_cast<const NodeCompactArrayStructure*>(floatBuilt.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->runs, (Runs{{0, 0.5}, {2, 0}}));
  EXPECT_EQ(f->prefixSums, (std::vector<double>{0, 1}));
}

TEST(NodeStructureBuilderTest, CollectionFamilyAddsItsMembersLeastSizes) {
  PDag dag;
  std::vector<std::uint32_t> members;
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
  const auto* function = reinterpret_cast<const BFunctionData*>(&token);
  struct Case {
    NodeKind kind;
    SubValueType sub;
    bool isArray;
  };
  const std::vector<Case> cases = {{kind::kExternal, subvalue::kInt, false},
                                   {kind::kExternal, subvalue::kFloat, false},
                                   {kind::kArrayExternal, subvalue::kInt, true},
                                   {kind::kArrayExternal, subvalue::kFloat, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", sub value type " + std::to_string(c.sub));
    const PNode node = dag.addNode(c.kind, c.sub);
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
  EXPECT_EQ(f->runStarts, (std::vector<std::int64_t>{0, 2}));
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
    const PNode count = dag.addNode(kind::kCount, subvalue::kInt);
    const std::uint32_t operand = list.index;
    count.appendOperands({&operand, 1});
    dag.addObjective(count, 0);

    const KernelDag kernel(takeKernelColumns(dag, 1));
    const auto* listStructure = dynamic_cast<const NodeListStructure*>(kernel.structure(list.index));
    ASSERT_NE(listStructure, nullptr);
    EXPECT_EQ(listStructure->countNode, static_cast<std::int32_t>(count.index));
    EXPECT_EQ(listStructure->forbiddenValues, (std::vector<std::int64_t>{2, 9}));
    EXPECT_EQ(listStructure->sizeLimited, maxSize == 8 ? 0 : 1);
    EXPECT_EQ(listStructure->decisionSlot(), 0);
    ASSERT_NE(kernel.structure(set.index), nullptr);
    EXPECT_EQ(kernel.structure(set.index)->decisionSlot(), 1);
    ASSERT_NE(kernel.structure(interval.index), nullptr);
    EXPECT_EQ(kernel.structure(interval.index)->decisionSlot(), 2);
    EXPECT_EQ(kernel.structure(count.index), nullptr);
  }
}

}  // namespace node_structure_builder_test
}  // namespace vorlan
