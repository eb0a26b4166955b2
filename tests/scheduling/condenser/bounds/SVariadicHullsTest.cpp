// The variadic hull recogniser: hull(S, i => T[a * i + b]) over a list or
// set S gives one node over an interval per element value of S (the plain
// interval when S surely holds the value or its presence is equivalent to
// the membership, else the membership copy); constant indices, negative
// indices, arrays too short and optional intervals the membership does not
// imply give none. A descending index (a < 0) reads the array from its low
// end. The built node is the engine hull of the present intervals.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserTestGraph.h"
#include "scheduling/condenser/bounds/SVariadicHulls.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace svariadic_hulls_test {

using Graph = condenser_test::LiteralGraph;
using VarKey = SCondenser::VarKey;

const CPNodeVariadicHullExpr* onlyHull(const SCondenser& c) {
  const CPNodeVariadicHullExpr* found = nullptr;
  for (const auto& n : c.cpNodes) {
    if (const auto* h = dynamic_cast<const CPNodeVariadicHullExpr*>(n.get())) {
      if (found != nullptr) return nullptr;
      found = h;
    }
  }
  return found;
}

// How the intervals of the array relate to the membership of their index
// in S (for the element i reading T[j], the literal is contains(S, i)).
enum class Tie { Present, Equivalent, Implied, None };

struct HullGraph {
  Graph g;
  PNode collection;
  PNode argument;
  std::vector<PNode> items;
  PNode array;
  PNode root;

  // hull(collection, x => T[index(x)]) over `count` intervals; `tie` says how
  // each interval T[j] is tied to the membership of element `elementOf(j)`.
  HullGraph(NodeKind collectionKind, std::int64_t n, std::size_t count, Tie tie, std::int64_t coef,
            std::int64_t offset) {
    collection = g.collection(collectionKind, n);
    argument = g.dag.addNode(kind::kFunArg, subvalue::kInt);
    for (std::size_t j = 0; j < count; ++j) {
      items.push_back(tie == Tie::Present ? g.presentInterval() : g.interval());
      // Decisions never fail, as presolve finds.
      items.back().setFailable(false);
    }
    array = g.node(kind::kIntervalArray, subvalue::kInt, items);
    PNode index = argument;
    if (coef == 0) {
      index = g.constant(offset);
    } else if (coef != 1 || offset != 0) {
      index = g.scalarSum({argument}, {static_cast<double>(coef)}, static_cast<double>(offset));
    }
    const PNode element = g.node(kind::kAtInterval, subvalue::kInt, {array, index});
    const PNode function = g.node(kind::kIntervalFunction, subvalue::kInt, {argument, element});
    root = g.node(kind::kFunHull, subvalue::kInt, {collection, function});
    if (tie != Tie::Equivalent && tie != Tie::Implied) return;
    for (std::int64_t i = 0; i < n && coef != 0; ++i) {
      const std::int64_t j = coef * i + offset;
      if (j < 0 || static_cast<std::size_t>(j) >= count) continue;
      const PNode in = g.contains(collection, i);
      const PNode present = g.presence(items[static_cast<std::size_t>(j)]);
      g.constraint(g.boolean(tie == Tie::Equivalent ? kind::kEq : kind::kLeq, {in, present}));
    }
  }
};

TEST(SVariadicHullsTest, FormsAndDeclinedVariants) {
  struct Case {
    const char* name;
    NodeKind collection;
    std::int64_t n;
    std::size_t count;  // array length
    Tie tie;
    std::int64_t coef, offset;
    bool node;
    bool plain;  // the keys are the plain intervals rather than copies
  };
  const Case cases[] = {
      {"set, T[i], present intervals", kind::kSet, 4, 4, Tie::Present, 1, 0, true, false},
      {"list, T[2i + 1]", kind::kList, 3, 7, Tie::Present, 2, 1, true, false},
      {"list, T[2i + 1] over a six-element array", kind::kList, 3, 6, Tie::Present, 2, 1, false, false},
      {"constant index", kind::kSet, 3, 3, Tie::Present, 0, 1, false, false},
      {"T[i - 1]", kind::kSet, 3, 4, Tie::Present, 1, -1, false, false},
      {"optional intervals, presence equivalent", kind::kSet, 3, 3, Tie::Equivalent, 1, 0, true, true},
      {"optional intervals, presence implied", kind::kList, 3, 3, Tie::Implied, 1, 0, true, false},
      {"optional intervals, untied", kind::kSet, 3, 3, Tie::None, 1, 0, false, false},
      {"empty set", kind::kSet, 0, 2, Tie::Present, 1, 0, true, false},
      {"list, T[9 - i]", kind::kList, 5, 10, Tie::Present, -1, 9, true, false},
      {"list, T[4 - i], down to index 0", kind::kList, 5, 5, Tie::Present, -1, 4, true, false},
      {"list, T[3 - i], below index 0", kind::kList, 5, 5, Tie::Present, -1, 3, false, false},
      {"list, T[9 - 2i]", kind::kList, 4, 10, Tie::Present, -2, 9, true, false},
      {"list, T[9 - i] over a nine-element array", kind::kList, 5, 9, Tie::Present, -1, 9, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HullGraph h(c.collection, c.n, c.count, c.tie, c.coef, c.offset);
    h.root.setFailable(true);
    SCondenser condenser(h.g.dag, {});
    ASSERT_TRUE(condenser.run());
    const CPNodeVariadicHullExpr* node = onlyHull(condenser);
    EXPECT_FALSE(condenser.isCondensed(h.root));
    // A hull whose every read lies within the array cannot fail.
    EXPECT_EQ(h.root.isFailable(), !c.node);
    if (!c.node) {
      EXPECT_EQ(node, nullptr);
      continue;
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind(), 16);
    EXPECT_EQ(node->toString(condenser), "hull");
    EXPECT_EQ(node->defined, (std::vector<PNode>{h.root}));
    ASSERT_EQ(node->intervals.size(), static_cast<std::size_t>(c.n));
    std::vector<PNode> read;
    for (std::int64_t i = 0; i < c.n; ++i) {
      const PNode item = h.items[static_cast<std::size_t>(c.coef * i + c.offset)];
      read.push_back(item);
      const VarKey key = c.plain ? VarKey(item) : VarKey(item, h.collection, static_cast<std::int32_t>(i));
      ASSERT_TRUE(condenser.hasIntervalVar(key)) << "element " << i;
      EXPECT_EQ(node->intervals[static_cast<std::size_t>(i)], condenser.findIntervalVar(key)) << "element " << i;
    }
    EXPECT_EQ(node->read, read);
  }
}

// A value S surely holds reads the plain interval; the others their copies.
TEST(SVariadicHullsTest, AValueSurelyHeldReadsThePlainInterval) {
  HullGraph h(kind::kSet, 4, 4, Tie::Present, 1, 0);
  dynamic_cast<DecisionCollectionDomain&>(*h.collection.domain()).addIn(h.collection, 2);
  SCondenser condenser(h.g.dag, {});
  ASSERT_TRUE(condenser.run());
  const CPNodeVariadicHullExpr* node = onlyHull(condenser);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->intervals.size(), 4u);
  for (std::int32_t i = 0; i < 4; ++i) {
    const PNode item = h.items[static_cast<std::size_t>(i)];
    const VarKey key = i == 2 ? VarKey(item) : VarKey(item, h.collection, i);
    EXPECT_EQ(node->intervals[static_cast<std::size_t>(i)], condenser.findIntervalVar(key)) << "element " << i;
  }
}

// The hull's readers are inferred again once it holds: the end of a hull
// that is surely present cannot fail either.
TEST(SVariadicHullsTest, TheReadersOfAHullThatHoldsAreInferredAgain) {
  HullGraph h(kind::kSet, 3, 3, Tie::Present, 1, 0);
  dynamic_cast<DecisionCollectionDomain&>(*h.collection.domain()).addIn(h.collection, 0);
  dynamic_cast<IntervalDomain&>(*h.root.domain()).requirePresent(h.root);
  h.root.setFailable(true);
  const PNode end = h.g.integer(kind::kEnd, {h.root});
  end.setFailable(true);
  SCondenser condenser(h.g.dag, {});
  ASSERT_TRUE(condenser.run());
  ASSERT_NE(onlyHull(condenser), nullptr);
  EXPECT_FALSE(h.root.isFailable());
  EXPECT_FALSE(end.isFailable());
}

// A hull reading an interval that may fail may fail too.
TEST(SVariadicHullsTest, AFailableElementLeavesTheHullFailable) {
  HullGraph h(kind::kSet, 3, 3, Tie::Present, 1, 0);
  h.items[1].setFailable(true);
  h.root.setFailable(true);
  SCondenser condenser(h.g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_NE(onlyHull(condenser), nullptr);
  EXPECT_TRUE(h.root.isFailable());
}

// A non-constant second index makes the read unresolvable.
TEST(SVariadicHullsTest, AVaryingSecondIndexIsDeclined) {
  Graph g;
  const PNode s = g.collection(kind::kSet, 2);
  const PNode x = g.dag.addNode(kind::kFunArg, subvalue::kInt);
  const PNode row0 = g.node(kind::kIntervalArray, subvalue::kInt, {g.presentInterval(), g.presentInterval()});
  const PNode row1 = g.node(kind::kIntervalArray, subvalue::kInt, {g.presentInterval(), g.presentInterval()});
  const PNode table = g.node(kind::kArrayOfArrays, subvalue::kInt, {row0, row1});
  const PNode k = g.dag.addNode(kind::kInteger, subvalue::kInt);
  k.setBounds({0, 1});
  const PNode element = g.node(kind::kAtInterval, subvalue::kInt, {table, k, x});
  g.node(kind::kFunHull, subvalue::kInt, {s, g.node(kind::kIntervalFunction, subvalue::kInt, {x, element})});
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_EQ(onlyHull(condenser), nullptr);
}

// Built over a set surely holding every value: the hull of [0, 2), [5, 7)
// and [3, 9) is [0, 9); an empty set gives the model's absent interval.
TEST(SVariadicHullsTest, TheBuiltHullCoversThePresentIntervals) {
  HullGraph h(kind::kSet, 3, 3, Tie::Present, 1, 0);
  for (std::int64_t v = 0; v < 3; ++v) {
    dynamic_cast<DecisionCollectionDomain&>(*h.collection.domain()).addIn(h.collection, v);
  }
  SCondenser condenser(h.g.dag, {});
  ASSERT_TRUE(condenser.run());
  std::unique_ptr<SModel> model = std::make_unique<SModel>();
  for (std::uint32_t i = 0; i < h.g.dag.nodeCount(); ++i) h.g.dag.setRestrictionMarks(i, 0);
  SchedulingTranslator translator(nullptr, condenser, model, STranslatorSettings{});
  ASSERT_TRUE(translator.succeeded);
  ASSERT_TRUE(translator.translateNode(h.root).second);
  auto* hull = dynamic_cast<SIntervalVar*>(translator.engineObjectOf(h.root));
  ASSERT_NE(hull, nullptr);
  const std::int64_t bounds[3][2] = {{0, 2}, {5, 7}, {3, 9}};
  std::vector<SIntervalVar*> items;
  for (const PNode item : h.items) items.push_back(translator.intervalVarOf(condenser.intervalVarOf(VarKey(item))));
  model->close();
  ASSERT_EQ(model->rootFlags & SModel::kRootInconsistent, 0);
  for (std::size_t j = 0; j < 3; ++j) {
    items[j]->setStartRange(bounds[j][0], bounds[j][0]);
    items[j]->setEndRange(bounds[j][1], bounds[j][1]);
  }
  model->propagate();
  EXPECT_TRUE(hull->isPresent());
  EXPECT_EQ(hull->domain.startMin, 0);
  EXPECT_EQ(hull->domain.startMax, 0);
  EXPECT_EQ(hull->domain.endMin, 9);
  EXPECT_EQ(hull->domain.endMax, 9);

  HullGraph empty(kind::kList, 0, 2, Tie::Present, 1, 0);
  SCondenser emptyCondenser(empty.g.dag, {});
  ASSERT_TRUE(emptyCondenser.run());
  std::unique_ptr<SModel> emptyModel = std::make_unique<SModel>();
  SchedulingTranslator emptyTranslator(nullptr, emptyCondenser, emptyModel, STranslatorSettings{});
  ASSERT_TRUE(emptyTranslator.succeeded);
  ASSERT_TRUE(emptyTranslator.translateNode(empty.root).second);
  EXPECT_EQ(emptyTranslator.engineObjectOf(empty.root), emptyModel->absentInterval);
}

}  // namespace svariadic_hulls_test
}  // namespace vorlan
