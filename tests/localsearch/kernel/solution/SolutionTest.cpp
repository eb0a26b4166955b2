/*
 * Exercises a chain of solution layers. A root stores a value for each decision and tracked
 * position; an incremental layer overrides its parent just where the two views differ. A layer
 * that changes a value tells its children, which go on showing the old one, so an edit does not
 * alter the layers stacked on it. Reports of changed positions walk from a layer towards a given
 * ancestor, and SolutionLoader uses such differences to make one layer show what another does. The
 * last test compares three stacked layers with full copies of their views.
 */
#include "localsearch/kernel/solution/Solution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/solution/IntervalSolution.h"
#include "localsearch/kernel/solution/ListSolution.h"
#include "localsearch/kernel/solution/SetSolution.h"
#include "localsearch/kernel/solution/SolutionLoader.h"

#include "localsearch/kernel/LayerFixture.h"

namespace vorlan {
namespace solution_test {

using testing_layers::LayerModel;
using testing_layers::makeLayerKernel;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Booleans 0 and 3, integer 1, float 2; the former decisions 4 (float, the
// sum of 1 and 2) and 5 (integer, the sum of 0 and 3) are tracked.
// Decision positions: 0 -> node 0, 1 -> node 3, 2 -> node 1, 3 -> node 2.
// Tracked positions: 0 -> node 4, 1 -> node 5.
KernelDag layerKernel() {
  // A row gives kind, value type, bounds and, for the sums, children. The bounds of the sums
  // follow from their children: node 4 spans 0 - 5 to 10 + 5, node 5 spans 0 to 2.
  return makeLayerKernel(LayerModel{
      .rows = {{kind::kBoolean, 0, 0, 1},
               {kind::kInteger, 1, 0, 10},
               {kind::kFloat, 2, -5, 5},
               {kind::kBoolean, 0, 0, 1},
               {kind::kSum, 2, -5, 15, {1, 2}},
               {kind::kSum, 1, 0, 2, {0, 3}}},
      .objectives = {5},
      .directions = {0},
      .formerDecisions = {4, 5},
  });
}

// Keeps the positions in the order visited, repeats included, since the tests check both. A null
// ancestor asks for the whole chain, the root included.
std::vector<std::uint32_t> changedDecisions(const Solution& layer, const Solution* ancestor) {
  std::vector<std::uint32_t> out;
  layer.forEachChangedDecision(ancestor, [&out](std::uint32_t p) { out.push_back(p); });
  return out;
}

std::vector<std::uint32_t> changedTracked(const Solution& layer, const Solution* ancestor) {
  std::vector<std::uint32_t> out;
  layer.forEachChangedTracked(ancestor, [&out](std::uint32_t p) { out.push_back(p); });
  return out;
}

// For expectations: unlike sameFloatValue it takes two NaNs as equal, and it still tells -0.0 from
// 0.0.
bool sameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || sameFloatValue(a, b); }

// The three comparisons part ways on a single row, -0.0 against 0.0, where just the float one sees
// a change.
TEST(SolutionTest, ValueComparisons) {
  struct Case {
    double a;
    double b;
    bool integer;
    bool floating;
    bool listElement;
  };
  // 2^53, from where neighbouring doubles are 2 apart: two53 + 1 would round back to two53, so + 2
  // is the smallest step up that exists.
  const double two53 = 9007199254740992.0;
  const Case cases[] = {
      {0.0, 0.0, true, true, true},
      {-0.0, 0.0, true, false, true},
      {kNaN, kNaN, false, false, false},  // NaN always counts as a change
      {kNaN, 1.0, false, false, false},
      {1.0, 2.0, false, false, false},
      {500000.0, 500001.0, false, false, false},
      {-700000.0, -700001.0, false, false, false},
      {1e6, 1e6 + 1, false, false, false},
      {two53, two53 + 2, false, false, false},
      {1234567.0, 1234567.0, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameIntegerValue(c.a, c.b), c.integer) << c.a << " vs " << c.b;
    EXPECT_EQ(sameFloatValue(c.a, c.b), c.floating) << c.a << " vs " << c.b;
    EXPECT_EQ(sameListElement(c.a, c.b), c.listElement) << c.a << " vs " << c.b;
  }
  // The tolerant comparison would take these elements for one: the list
  // comparison must not.
  EXPECT_TRUE(approxEqual(500000.0, 500001.0, 1e-6));
  EXPECT_FALSE(sameListElement(500000.0, 500001.0));
}

TEST(SolutionTest, PositionsFollowTheModelCategories) {
  const KernelDag k = layerKernel();
  const RootSolution root(k);
  EXPECT_EQ(root.nbDecisions(), 4u);
  EXPECT_EQ(root.nbTracked(), 2u);
  // Positions are grouped by type: booleans, then the integer, then the float, and node order
  // decides between the booleans. Node 3 therefore comes before node 1, and the float decision,
  // node 2, takes position 3.
  const NodeIndex decisions[] = {0, 3, 1, 2};
  for (std::uint32_t p = 0; p < 4; ++p) {
    EXPECT_EQ(root.decisionNode(p), decisions[p]);
    EXPECT_EQ(root.isFloatDecision(p), p == 3);
    EXPECT_EQ(root.decisionValue(p), 0.0);
  }
  EXPECT_EQ(root.trackedNode(0), 4u);
  EXPECT_EQ(root.trackedNode(1), 5u);
  EXPECT_TRUE(root.isFloatTracked(0));
  EXPECT_FALSE(root.isFloatTracked(1));
  EXPECT_EQ(root.snapshot().summary.violatedCount, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(root.snapshot().objectiveValues.size(), 1u);
}

// List, set and interval decisions each get the node solution of their
// kind, in every layer.
TEST(SolutionTest, EveryCollectionDecisionGetsTheNodeSolutionOfItsKind) {
  struct Case {
    NodeKind kind;
    bool (*isOfKind)(NodeSolution*);
  };
  const Case cases[] = {
      {kind::kSet, [](NodeSolution* s) { return asSetSolution(s) != nullptr; }},
      {kind::kInterval, [](NodeSolution* s) { return asIntervalSolution(s) != nullptr; }},
      {kind::kList, [](NodeSolution* s) { return s->asList() != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.kind});
    const KernelDag k = makeLayerKernel(LayerModel{
        .rows = {{kind::kInteger, 1, 0, 3}, {c.kind, 1, 0, 5}, {kind::kSum, 1, 0, 3, {0}}},
        .objectives = {2},
        .directions = {0},
    });
    RootSolution root(k);
    IncrementalSolution child(root);
    // Stops the test on null, because the list check calls a method through this pointer.
    ASSERT_NE(root.nodeSolution(1), nullptr);
    EXPECT_TRUE(c.isOfKind(root.nodeSolution(1)));
    EXPECT_TRUE(c.isOfKind(child.nodeSolution(1)));
  }
}

TEST(SolutionTest, RootStoresNewValuesByValueType) {
  const KernelDag k = layerKernel();
  RootSolution root(k);
  struct Step {
    std::uint32_t position;
    double value;
    double stored;
    bool notified;  // the root's view changed and its children were told
  };
  const Step steps[] = {
      {2, 7.0, 7.0, true},
      {2, 7.0, 7.0, false},
      {2, -0.0, -0.0, true},  // integer position: 7 -> -0 changes
      {2, 0.0, -0.0, false},  // integer position: -0 and 0 are one value
      {3, -0.0, -0.0, true},  // float position: 0 -> -0 changes
      {3, 0.0, 0.0, true},
      {3, kNaN, kNaN, true},
      {3, kNaN, kNaN, true},  // NaN is never the same value
      {0, 1.0, 1.0, true},
  };
  for (const Step& s : steps) {
    // A fresh layer starts without overrides, so a modified position after the call can come from
    // this step alone: the child keeps the old value, which then differs from the root's.
    IncrementalSolution child(root);  // told of the change when it happens
    root.decisionChanged(s.position, 12345.0, s.value);  // the old value is not used
    EXPECT_TRUE(sameBits(root.decisionValue(s.position), s.stored)) << s.position << " " << s.value;
    EXPECT_EQ(child.isDecisionModified(s.position), s.notified) << s.position << " " << s.value;
  }
  IncrementalSolution child(root);
  root.trackedChanged(0, 0.0, -0.0);
  EXPECT_TRUE(std::signbit(root.trackedValue(0)));
  root.trackedChanged(1, 0.0, 2.0);
  EXPECT_EQ(root.trackedValue(1), 2.0);
  EXPECT_EQ(changedTracked(child, &root), (std::vector<std::uint32_t>{0, 1}));
  // The child still shows the value from before the change. Since -0.0 == 0.0, the equality check
  // cannot see the sign, hence the signbit check after it.
  EXPECT_EQ(child.trackedValue(0), 0.0);
  EXPECT_FALSE(std::signbit(child.trackedValue(0)));
}

TEST(SolutionTest, IncrementalOverridesAndReleasesPositions) {
  const KernelDag k = layerKernel();
  RootSolution root(k);
  root.setDecisionValue(2, 4.0);
  IncrementalSolution child(root);
  EXPECT_EQ(child.decisionValue(2), 4.0);
  EXPECT_TRUE(changedDecisions(child, &root).empty());

  child.setDecisionValue(2, 6.0);
  EXPECT_EQ(child.decisionValue(2), 6.0);
  EXPECT_EQ(root.decisionValue(2), 4.0);
  EXPECT_EQ(changedDecisions(child, &root), (std::vector<std::uint32_t>{2}));

  // Set back to the parent's value: no longer reported.
  child.setDecisionValue(2, 4.0);
  EXPECT_FALSE(child.isDecisionModified(2));
  EXPECT_TRUE(changedDecisions(child, &root).empty());

  // The parent changes a value the child does not override: the child keeps
  // showing the old one and reports the position.
  root.setDecisionValue(1, 1.0);
  EXPECT_EQ(child.decisionValue(1), 0.0);
  EXPECT_EQ(changedDecisions(child, &root), (std::vector<std::uint32_t>{1}));
  // The parent comes to the child's value: the override is dropped.
  root.setDecisionValue(1, 0.0);
  EXPECT_FALSE(child.isDecisionModified(1));

  // A float override of -0.0 survives the parent moving to 0.0 and back.
  child.setDoubleDecisionValue(3, -0.0);
  root.setDoubleDecisionValue(3, 5.0);
  root.setDoubleDecisionValue(3, 0.0);
  // On a float position 0.0 and -0.0 differ, so the root's return to 0.0 does not drop the
  // override. On an integer position they are one value, and it would be dropped.
  EXPECT_TRUE(child.isDecisionModified(3));
  EXPECT_TRUE(std::signbit(child.decisionValue(3)));
}

TEST(SolutionTest, IncrementalChildrenUnregisterOnDestruction) {
  const KernelDag k = layerKernel();
  RootSolution root(k);
  root.snapshot().summary.violatedCount = 3;
  root.snapshot().objectiveValues[0] = 9.5;
  auto first = std::make_unique<IncrementalSolution>(root);
  auto second = std::make_unique<IncrementalSolution>(root);
  EXPECT_EQ(first->snapshot().summary.violatedCount, 3);
  EXPECT_EQ(first->snapshot().objectiveValues[0], 9.5);
  EXPECT_EQ(root.children().size(), 2u);
  // The destructor must take the child off the root's list; otherwise the write to position 0
  // below would notify a destroyed object.
  first.reset();
  ASSERT_EQ(root.children().size(), 1u);
  EXPECT_EQ(root.children()[0], second.get());
  root.setDecisionValue(0, 1.0);  // tells the remaining child only
  EXPECT_EQ(second->decisionValue(0), 0.0);
}

TEST(SolutionTest, EnumerationsStopAtTheAncestor) {
  const KernelDag k = layerKernel();
  RootSolution root(k);
  IncrementalSolution child(root);
  IncrementalSolution grandChild(child);
  // This also gives the grandchild an entry: told of the change, it keeps 0.0 for position 0,
  // which now differs from the child's 1.0.
  child.setDecisionValue(0, 1.0);
  grandChild.setDecisionValue(2, 3.0);
  grandChild.setTrackedValue(1, 2.0);
  EXPECT_TRUE(changedDecisions(root, &root).empty());
  EXPECT_EQ(changedDecisions(root, nullptr), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  // The grandchild kept its view of position 0 when the child changed it.
  EXPECT_EQ(grandChild.decisionValue(0), 0.0);
  EXPECT_EQ(changedDecisions(grandChild, &child), (std::vector<std::uint32_t>{0, 2}));
  // The walk goes from the nearest layer to the farthest and does not merge: 0 and 2 come from the
  // grandchild, the second 0 from the child.
  EXPECT_EQ(changedDecisions(grandChild, &root), (std::vector<std::uint32_t>{0, 2, 0}));
  EXPECT_EQ(changedDecisions(grandChild, nullptr), (std::vector<std::uint32_t>{0, 2, 0, 0, 1, 2, 3}));
  EXPECT_EQ(changedTracked(grandChild, &root), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(changedTracked(root, nullptr), (std::vector<std::uint32_t>{0, 1}));
}

TEST(SolutionTest, CommonAncestor) {
  const KernelDag k = layerKernel();
  RootSolution root(k);
  RootSolution other(k);
  IncrementalSolution a(root);
  IncrementalSolution b(root);
  IncrementalSolution aa(a);
  struct Case {
    const Solution* x;
    const Solution* y;
    const Solution* expected;
  };
  // A layer counts as its own ancestor, so aa and a give a, in either order. The two roots share a
  // kernel but no layer, so pairs across them give null.
  const Case cases[] = {
      {&a, &b, &root}, {&aa, &b, &root}, {&aa, &a, &a}, {&a, &aa, &a},
      {&aa, &aa, &aa}, {&root, &other, nullptr}, {&aa, &other, nullptr}, {&aa, nullptr, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(Solution::commonAncestor(c.x, c.y), c.expected);
}

TEST(SolutionTest, LoaderCopiesOnlyWhatChangedSinceTheAncestor) {
  const KernelDag k = layerKernel();
  RootSolution root(k);
  // Written before both layers exist, so they start from 5.0 and the value is no difference
  // between them.
  root.setDecisionValue(2, 5.0);
  IncrementalSolution from(root);
  IncrementalSolution to(root);
  from.setDecisionValue(0, 1.0);
  from.setDoubleDecisionValue(3, -2.5);
  from.setDoubleTrackedValue(0, 7.25);
  to.setDecisionValue(2, 9.0);
  to.setDecisionValue(0, 1.0);  // on both sides: listed once
  from.snapshot().objectiveValues[0] = 4.0;

  SolutionLoader loader(k);
  // Gathers the positions either side changed since the root: 0 and 3 from the source, then 2 from
  // the target, whose 0 is already listed. Position 2 has to be listed, or the target would keep
  // its 9.0.
  loader.collectDifferences(from, to);
  EXPECT_EQ(loader.decisions(), (std::vector<std::uint32_t>{0, 3, 2}));
  EXPECT_EQ(loader.tracked(), (std::vector<std::uint32_t>{0}));
  loader.apply(from, to);
  for (std::uint32_t p = 0; p < 4; ++p) EXPECT_EQ(to.decisionValue(p), from.decisionValue(p)) << p;
  EXPECT_EQ(to.trackedValue(0), 7.25);
  EXPECT_EQ(to.snapshot().objectiveValues[0], 4.0);
  EXPECT_FALSE(to.isDecisionModified(2));  // back to the root's value

  loader.clear();
  EXPECT_TRUE(loader.decisions().empty());
  loader.collectDifferences(from, to);  // the bitsets were cleared with the lists
  // Both layers now show the same values, but 0 and 3 are still listed: the collection goes by
  // what a layer overrides relative to the root, without comparing the two sides.
  EXPECT_EQ(loader.decisions(), (std::vector<std::uint32_t>{0, 3}));
}

// Two separate roots have no layer in common, so the loader falls back to the full range of
// positions; the lists still hold a position once.
TEST(SolutionTest, LoaderWithoutCommonAncestorVisitsEveryPosition) {
  const KernelDag k = layerKernel();
  RootSolution from(k);
  RootSolution to(k);
  from.setDecisionValue(1, 1.0);
  from.setTrackedValue(1, 2.0);
  SolutionLoader loader(k);
  loader.collectDifferences(from, to);
  EXPECT_EQ(loader.decisions(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(loader.tracked(), (std::vector<std::uint32_t>{0, 1}));
  loader.apply(from, to);
  EXPECT_EQ(to.decisionValue(1), 1.0);
  EXPECT_EQ(to.trackedValue(1), 2.0);
}

// Three stacked layers under random edits against full copies of each
// layer's view: an edit changes the view of its own layer only, and a
// position is reported as modified exactly when the layer's view differs
// from its parent's (NaN always differs, float positions by sign too).
TEST(SolutionTest, StackedLayersAgreeWithFullCopies) {
  const KernelDag k = layerKernel();
  // Both zeros and NaN are there for their special comparisons. With so few values, layers often
  // meet and part again, which is what drops and creates overrides.
  const double values[] = {0.0, -0.0, 1.0, 2.0, kNaN};
  RandomGenerator rng(2024);
  for (int instance = 0; instance < 40; ++instance) {
    RootSolution root(k);
    IncrementalSolution child(root);
    IncrementalSolution grandChild(child);
    LoadableSolution* layers[] = {&root, &child, &grandChild};
    std::vector<std::vector<double>> views(3, std::vector<double>(4, 0.0));
    std::ostringstream trace;
    for (int step = 0; step < 60; ++step) {
      const std::uint32_t layer = rng.below(3);
      const std::uint32_t p = rng.below(4);
      const double x = values[rng.below(5)];
      trace << "layer " << layer << " pos " << p << " = " << x << "; ";
      // Both ways to write must lead to the same view. The old value passed here is often not the
      // real one, so the outcome must not depend on it.
      if (rng.below(2) == 0) {
        layers[layer]->decisionChanged(p, 0.0, x);
      } else if (root.isFloatDecision(p)) {
        layers[layer]->setDoubleDecisionValue(p, x);
      } else {
        layers[layer]->setDecisionValue(p, x);
      }
      const bool floating = root.isFloatDecision(p);
      const bool same = floating ? sameFloatValue(views[layer][p], x) : sameIntegerValue(views[layer][p], x);
      // Updates the row of the written layer alone. If the root goes from 0 to 2, the rows above
      // it keep 0, so the child has to gain an override at that position.
      if (!same) views[layer][p] = x;
      for (std::uint32_t l = 0; l < 3; ++l) {
        for (std::uint32_t q = 0; q < 4; ++q) {
          // When an integer override is dropped, the layer shows its parent's zero, whose sign may
          // differ from the one in the row; fabs takes the sign out of the comparison there.
          const double seen = layers[l]->decisionValue(q);
          // An integer position keeps whichever zero it was given first.
          const bool agrees = root.isFloatDecision(q) ? sameBits(seen, views[l][q])
                                                      : sameBits(std::fabs(seen), std::fabs(views[l][q]));
          ASSERT_TRUE(agrees) << "layer " << l << " pos " << q << " after " << trace.str();
        }
      }
      for (std::uint32_t l = 1; l < 3; ++l) {
        const IncrementalSolution& inc = l == 1 ? child : grandChild;
        std::set<std::uint32_t> expected;
        for (std::uint32_t q = 0; q < 4; ++q) {
          const double mine = views[l][q];
          const double theirs = views[l - 1][q];
          const bool differs =
              root.isFloatDecision(q) ? !sameFloatValue(mine, theirs) : !sameIntegerValue(mine, theirs);
          if (differs) expected.insert(q);
          ASSERT_EQ(inc.isDecisionModified(q), differs) << "layer " << l << " pos " << q << " after " << trace.str();
        }
        const std::vector<std::uint32_t> reported = changedDecisions(inc, layers[l - 1]);
        ASSERT_EQ(std::set<std::uint32_t>(reported.begin(), reported.end()), expected) << trace.str();
        // The set comparison hides repeats, so the size check makes sure that no position was
        // reported twice.
        ASSERT_EQ(reported.size(), expected.size()) << trace.str();
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
