// The homogeneity test of a routing problem: which nodes the routing
// implies (counts and positions within the structure's ranges, nodes
// without bounds of their own), the walk over what the recorded terms
// depend on, and the bounds over the per-route data.
#include "presolve/routing/RoutingHomogeneity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {
namespace routing_homogeneity_test {

using rewrite_test::Builder;
using rewrite_test::kInf;
using rewrite_test::kNaN;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kF = subvalue::kFloat;

// One problem of two lists over 10 items.
struct Problem {
  // Declared ahead of b on purpose: members are initialised in declaration order, and b is
  // constructed from this graph.
  PDag dag;
  Builder b{dag};
  RoutingProblemData data;
  PNode family;

  // Builds the loosest problem the cases start from: two lists below one family, whose operands
  // are the same nodes as data.lists. With 10 items a list holds 0 to 10 of them, so a position
  // runs from 0 to 9. Cases that need tighter ranges overwrite these fields afterwards.
  Problem() {
    for (int l = 0; l < 2; ++l) data.lists.push_back(rewrite_test::namedList(b, "L" + std::to_string(l), 10));
    family = addCollectionFamily(dag, 10);
    for (const PNode l : data.lists) family.addOperand(l);
    data.nbRoutes = 2;
    data.nbItems = 10;
    data.countRange = {0, 10};
    data.positionIntervals.assign(10, Int64Interval{0, 9});
  }
  // A node without bounds of its own over the operands.
  PNode free(NodeKind k, SubValueType s, const std::vector<PNode>& operands) {
    // PNode is a handle into the graph, so the calls below change the stored node even though n is
    // const. The marks are cleared last, which wipes whatever adding the node, its operands or its
    // bounds may have left there.
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    n.setBounds({-kInf, kInf});
    dag.setRestrictionMarks(n.index, 0);
    dag.setKeepMarks(n.index, 0);
    return n;
  }
  // Narrows the bounds after free() has cleared the marks and returns the same handle, so that
  // calls can be nested. The marks stay as they are: the bounds alone tell the cases apart.
  PNode withBounds(PNode n, DoubleInterval bounds) {
    n.setBounds(bounds);
    return n;
  }
  // A route reached through the family at a constant index instead of as a list of its own. The
  // position cases use it because the two forms have different rules for the value -1.
  PNode atList() { return free(kind::kAtList, kI, {family, b.constant(0)}); }
};

// Each case gives a recipe for a node, an optional edit of the structure's ranges and the expected
// answer. A count or position is implied when its bounds leave out no value the structure allows;
// other kinds are judged by their marks.
TEST(RoutingHomogeneityTest, CountsAndPositionsAreImpliedWithinTheStructuresRanges) {
  struct Case {
    std::string shape;
    std::function<PNode(Problem&)> node;
    std::function<void(Problem&)> setUp;
    bool implied;
  };
  // Returns a recipe, not a node, because the Problem does not exist yet when the table is built.
  // The bounds are captured by value since the recipe outlives this call.
  const auto count = [](DoubleInterval bounds) {
    return [bounds](Problem& p) { return p.withBounds(p.free(kind::kCount, kI, {p.data.lists[0]}), bounds); };
  };
  // The item is signed and unchecked so that the cases can ask for items 10 and -1, just outside
  // the 0 to 9 of the problem. Such a node must be refused even with infinite bounds.
  const auto position = [](std::int64_t item, DoubleInterval bounds, bool onAtList) {
    return [=](Problem& p) {
      const PNode holder = onAtList ? p.atList() : p.data.lists[0];
      return p.withBounds(p.free(kind::kIndexOf, kI, {holder, p.b.constant(double(item))}), bounds);
    };
  };
  const auto countRange = [](Int64Interval r) { return [r](Problem& p) { p.data.countRange = r; }; };
  // Edits the interval of item 3, the item that the in-range position cases ask for.
  const auto item3 = [](Int64Interval r) { return [r](Problem& p) { p.data.positionIntervals[3] = r; }; };
  // Worked examples: the count range [1, 4] fits in [0, 5] but not in [2, 5], which cuts off 1,
  // nor in [0, 3.5], which cuts off 4. With positions [0, 6], index_of on a list must also admit
  // -1, so [-1, 7] passes and [0, 7] does not; on a route read from the family [0, 6] is enough.
  // An empty structure range passes with any non-empty bounds tried here, as there is no value to
  // cut off.
  const std::vector<Case> cases = {
      {"count [0, 5] of range [1, 4]", count({0, 5}), countRange({1, 4}), true},
      {"count [2, 5] of range [1, 4]", count({2, 5}), countRange({1, 4}), false},
      {"count [1, 4] of range [1, 4]", count({1, 4}), countRange({1, 4}), true},
      {"count [0, 3.5] of range [1, 4]", count({0, 3.5}), countRange({1, 4}), false},
      {"count with empty bounds", count({1, -1}), countRange({1, 4}), false},
      {"count of an empty range", count({2, 3}), countRange(Int64Interval::empty()), true},
      {"index_of(L, 3) [-1, 7] of interval [0, 6]", position(3, {-1, 7}, false), item3({0, 6}), true},
      {"index_of(L, 3) [0, 7] of interval [0, 6]", position(3, {0, 7}, false), item3({0, 6}), false},
      {"index_of(L, 3) [-1, 5] of interval [0, 6]", position(3, {-1, 5}, false), item3({0, 6}), false},
      {"index_of(L, 3) of no possible position", position(3, {-1, -1}, false), item3(Int64Interval::empty()), true},
      {"index_of(route, 3) [0, 6] of interval [0, 6]", position(3, {0, 6}, true), item3({0, 6}), true},
      {"index_of(route, 3) [1, 6] of interval [0, 6]", position(3, {1, 6}, true), item3({0, 6}), false},
      {"index_of(route, 3) of an empty interval", position(3, {4, 5}, true), item3(Int64Interval::empty()), true},
      {"index_of(L, 10): no such item", position(10, {-kInf, kInf}, false), nullptr, false},
      {"index_of(L, -1): no such item", position(-1, {-kInf, kInf}, false), nullptr, false},
      {"index_of(route, 10): no such item", position(10, {-kInf, kInf}, true), nullptr, false},
      {"a free sum", [](Problem& p) { return p.free(kind::kSum, kF, {p.b.constant(1)}); }, nullptr, true},
      {"a sum with a bound of its own",
       [](Problem& p) {
         const PNode n = p.free(kind::kSum, kF, {p.b.constant(1)});
         p.dag.setRestrictionMarks(n.index, 2);
         return n;
       },
       nullptr, false},
      {"a sum with a kept bound",
       [](Problem& p) {
         const PNode n = p.free(kind::kSum, kF, {p.b.constant(1)});
         // The restriction marks stay 0, so this case fails only if the keep marks are read as
         // well.
         p.dag.setKeepMarks(n.index, 1);
         return n;
       },
       nullptr, false},
      {"a sum with only the non-failability mark",
       [](Problem& p) {
         const PNode n = p.free(kind::kSum, kF, {p.b.constant(1)});
         // The counterpart of the case with mark 2: a nonzero restriction mark is not enough to
         // block, so the test must look at which mark is set.
         p.dag.setRestrictionMarks(n.index, 4);
         return n;
       },
       nullptr, true},
      {"a count of a bounded integer (not a list)",
       [](Problem& p) {
         // The bounds are infinite and would hold the count range [0, 10], but the operand is an
         // integer decision and the marks are set, so the node has to block.
         const PNode n = p.free(kind::kCount, kI, {p.b.integer("x", 0, 3)});
         p.dag.setRestrictionMarks(n.index, 3);
         return n;
       },
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // A new Problem for each case keeps marks and narrowed ranges from leaking into the next one.
    Problem p;
    // A nullptr in the table becomes an empty std::function, and calling that would throw.
    if (c.setUp) c.setUp(p);
    const PNode node = c.node(p);
    EXPECT_EQ(isImpliedByRouting(node, p.data), c.implied);
  }
}

TEST(RoutingHomogeneityTest, TheWalkReportsTheFirstBlockingNode) {
  Problem p;
  // term = sum(a, b), a = sum(L0 count, c), b = sum(c); c free; the list
  // a stop node (decisions carry their bounds).
  const PNode listCount = p.withBounds(p.free(kind::kCount, kI, {p.data.lists[0]}), {0, 10});
  // Reached through both a and b, which makes the graph a diamond: a walk without marks would
  // visit c and its constant twice.
  const PNode c = p.free(kind::kSum, kF, {p.b.constant(2)});
  const PNode a = p.free(kind::kSum, kF, {listCount, c});
  const PNode bNode = p.free(kind::kSum, kF, {c});
  const PNode term = p.free(kind::kSum, kF, {a, bNode});
  // The same walk object serves all the runs below, so each run has to start afresh: a node
  // visited earlier must still be able to block later.
  RoutingNodeWalk walk;
  const std::vector<PNode> roots = {term};
  // An empty node is the answer for "nothing blocks".
  EXPECT_TRUE(walk.run(roots, p.data.lists, p.data).isEmpty());
  // Each node once: term, a, b, count, c, its constant, and the two lists,
  // marked but never expanded.
  std::vector<std::uint32_t> visited = walk.visited();
  std::sort(visited.begin(), visited.end());
  EXPECT_TRUE(std::adjacent_find(visited.begin(), visited.end()) == visited.end());
  // Six nodes are reached by expanding from term, and the stop nodes make eight. L1 is not below
  // term at all; it counts because the stop nodes are marked too.
  EXPECT_EQ(visited.size(), 8u);
  // Without the stop node the list (with bounds of its own) blocks.
  p.dag.setRestrictionMarks(p.data.lists[0].index, 3);
  EXPECT_EQ(walk.run(roots, {}, p.data), p.data.lists[0]);
  // A constraint below blocks, but not as a stop node, even as a root.
  p.dag.addConstraint(c);
  EXPECT_EQ(walk.run(roots, p.data.lists, p.data), c);
  const std::vector<PNode> cAsRoot = {c};
  // Here the list plays no part even without stop nodes, since only a constant lies below c.
  EXPECT_EQ(walk.run(cAsRoot, {}, p.data), c);
  EXPECT_TRUE(walk.run(cAsRoot, cAsRoot, p.data).isEmpty());
  // From the operands of term: a and b are the roots.
  p.dag.removeConstraint(c);
  // The roots themselves are skipped, and the walk starts at what they read. This is the form
  // needed when a root is a recorded constraint that would block by itself.
  EXPECT_TRUE(walk.runFromOperands(roots, p.data.lists, p.data).isEmpty());
  EXPECT_TRUE(walk.run({}, {}, p.data).isEmpty());
}

// A problem whose descriptors hold free terms over its lists, to which
// each case adds one obstacle.
struct HomogeneityCase {
  std::string shape;
  // Runs on a newly built Problem and may add nodes, marks and descriptors. Whatever it records in
  // p.data is what the check then sees.
  std::function<void(Problem&)> edit;
  bool fits;
};

// Starts from a problem that fits and adds one descriptor at a time. A case fits when the data of
// that descriptor is shared by the routes and the nodes behind it say nothing beyond the
// structure.
TEST(RoutingHomogeneityTest, TheHomogeneousFormulationNeedsUniformDataAndImpliedNodes) {
  // Shared data sits under key 0 with the flag set; the lambdas below follow the same layout for
  // vectors and single numbers.
  const auto uniformMatrix = [] {
    FleetData<DoubleMatrix> m;
    m.uniform = true;
    m.entries[0] = DoubleMatrix(10, std::vector<double>(10, 1.0));
    return m;
  };
  const auto uniformVector = [] {
    FleetData<std::vector<double>> v;
    v.uniform = true;
    v.entries[0] = std::vector<double>(10, 1.0);
    return v;
  };
  const auto uniformDouble = [](double x) {
    FleetData<double> v;
    v.uniform = true;
    v.entries[0] = x;
    return v;
  };
  // One free term for each list, hence two, in the order of the lists.
  const auto routeTerms = [](Problem& p) {
    std::vector<PNode> terms;
    for (const PNode l : p.data.lists) terms.push_back(p.free(kind::kListAdjSum, kF, {l}));
    return terms;
  };
  // Records one free sum per route, with no parent and no objective, and returns a reference into
  // p.data.itemSums so that a case can spoil it in place. The reference holds until the next
  // push_back on that vector, so a case must not add a second item sum while using it.
  const auto addItemSum = [=](Problem& p) -> ItemSumDescriptor& {
    ItemSumDescriptor s;
    for (const PNode l : p.data.lists) s.sumNodes.push_back(p.free(kind::kFunSum, kF, {l}));
    s.upperBounds = uniformDouble(4);
    s.lowerBounds = uniformDouble(0);
    p.data.itemSums.push_back(s);
    return p.data.itemSums.back();
  };
  const std::vector<HomogeneityCase> cases = {
      {"nothing recorded", [](Problem&) {}, true},
      {"uniform distances over free terms",
       [=](Problem& p) {
         p.data.arcDistances.push_back({p.free(kind::kSum, kF, {}), routeTerms(p), uniformMatrix()});
       },
       true},
      {"distances differing between two route classes",
       [=](Problem& p) {
         ArcDistanceDescriptor a{p.free(kind::kSum, kF, {}), routeTerms(p), uniformMatrix()};
         a.distances.uniform = false;
         // Key 7 gets a copy of the matrix under key 0, so the two classes hold equal numbers. The
         // refusal therefore cannot come from comparing values.
         a.distances.entries[7] = a.distances.entries[0];
         p.data.arcDistances.push_back(a);
       },
       false},
      {"a distance term with a bound of its own",
       [=](Problem& p) {
         ArcDistanceDescriptor a{p.free(kind::kSum, kF, {}), routeTerms(p), uniformMatrix()};
         // The mark goes on the second term, so a check that looks at the first route alone would
         // miss it.
         p.dag.setRestrictionMarks(a.terms[1].index, 1);
         p.data.arcDistances.push_back(a);
       },
       false},
      {"depot legs uniform one way only",
       [=](Problem& p) {
         DepotDistanceDescriptor d{p.free(kind::kSum, kF, {}), routeTerms(p), uniformVector(), uniformVector()};
         // The legs out stay uniform: each direction has to be checked separately.
         d.toDepot.uniform = false;
         p.data.depotDistances.push_back(d);
       },
       false},
      {"a free item sum", [=](Problem& p) { addItemSum(p); }, true},
      {"an item sum that is an objective",
       [=](Problem& p) { p.dag.addObjective(addItemSum(p).sumNodes[0], 0); }, false},
      {"an item sum with a parent",
       [=](Problem& p) { p.free(kind::kSum, kF, {addItemSum(p).sumNodes[1]}); }, false},
      {"an item sum over one route of two",
       [=](Problem& p) { addItemSum(p).sumNodes.pop_back(); }, false},
      {"an item sum whose limits differ",
       [=](Problem& p) { addItemSum(p).upperBounds.uniform = false; }, false},
      {"a blocking node below an item sum",
       [=](Problem& p) {
         ItemSumDescriptor& s = addItemSum(p);
         const PNode x = p.b.integer("x", 0, 5);
         // The sum node itself stays free; the obstacle is one level down, so the check must also
         // walk what the sums read.
         p.dag.setRestrictionMarks(x.index, 3);
         s.sumNodes[0].addOperand(x);
       },
       false},
      {"a time window without returns",
       [=](Problem& p) {
         // No return terms are recorded and the times back to the depot are left unset. That is
         // accepted, because nothing here depends on the return.
         TimeWindowDescriptor w;
         w.latenessTerms = routeTerms(p);
         w.travelTimes = uniformMatrix();
         w.fromDepotTimes = uniformVector();
         p.data.timeWindows.push_back(w);
       },
       true},
      {"returns with their own legs back",
       [=](Problem& p) {
         TimeWindowDescriptor w;
         w.returnTerms = routeTerms(p);
         w.travelTimes = uniformMatrix();
         w.fromDepotTimes = uniformVector();
         // The times back to the depot are unset here too, but now return terms and a depot due
         // time depend on them, so the problem must be refused.
         w.hasDepotDue = true;
         p.data.timeWindows.push_back(w);
       },
       false},
      {"a used-route indicator that is a constraint",
       [](Problem& p) {
         const PNode used = p.free(kind::kGt, subvalue::kBool, {p.data.lists[0]});
         p.data.usedRouteIndicators = {used};
         p.dag.addConstraint(used);
       },
       false},
      {"a precedence over positions the structure implies",
       [](Problem& p) {
         // The positions [0, 9] plus -1 for an item that is elsewhere give exactly [-1, 9]. The
         // constraint on top does not block, because it is recorded as a precedence and only what
         // it reads is judged.
         const PNode before = p.withBounds(p.free(kind::kIndexOf, kI, {p.data.lists[0], p.b.constant(5)}), {-1, 9});
         const PNode after = p.withBounds(p.free(kind::kIndexOf, kI, {p.data.lists[0], p.b.constant(2)}), {-1, 9});
         const PNode constraint = p.free(kind::kLt, subvalue::kBool, {before, after});
         p.dag.addConstraint(constraint);
         p.data.precedenceConstraints = {constraint};
       },
       true},
      {"a precedence over a narrowed position",
       [](Problem& p) {
         // The lower bound 0 excludes -1, which ties item 5 to this one list. Identical routes
         // cannot express that.
         const PNode before = p.withBounds(p.free(kind::kIndexOf, kI, {p.data.lists[0], p.b.constant(5)}), {0, 9});
         const PNode after = p.withBounds(p.free(kind::kIndexOf, kI, {p.data.lists[0], p.b.constant(2)}), {-1, 9});
         const PNode constraint = p.free(kind::kLt, subvalue::kBool, {before, after});
         p.dag.addConstraint(constraint);
         p.data.precedenceConstraints = {constraint};
       },
       false},
      {"a same-route constraint naming an item beyond n",
       [](Problem& p) {
         // The structure has intervals for items 0 to 9 only, so item 12 must be refused and not
         // looked up.
         const PNode a = p.withBounds(p.free(kind::kIndexOf, kI, {p.data.lists[0], p.b.constant(12)}), {-1, 9});
         const PNode constraint = p.free(kind::kEq, subvalue::kBool, {a, a});
         p.data.sameRouteConstraints = {constraint};
       },
       false},
      {"a running-load constraint over a count in range",
       [](Problem& p) {
         // The count's bounds equal the count range [0, 10], so it adds nothing of its own.
         const PNode count = p.withBounds(p.free(kind::kCount, kI, {p.data.lists[1]}), {0, 10});
         const PNode constraint = p.free(kind::kAnd, subvalue::kBool, {count});
         p.dag.addConstraint(constraint);
         p.data.incrementalCapacities.push_back({0, {constraint}, {}, 0, 0});
       },
       true},
  };
  for (const HomogeneityCase& c : cases) {
    SCOPED_TRACE(c.shape);
    Problem p;
    // Constants carry no bounds of their own.
    c.edit(p);
    // Has to run after the edit, because the edit creates constants as well. Without it a mark on
    // a constant could block and a case would fail for the wrong reason.
    for (std::uint32_t i = 0; i < p.dag.nodeCount(); ++i) {
      if (p.dag.type(i) == kind::kConstant) p.dag.setRestrictionMarks(i, 0);
    }
    RoutingNodeWalk walk;
    EXPECT_EQ(p.data.fitsHomogeneousReformulation(walk), c.fits);
  }
}

// No entries give the neutral values: +inf for the least and -inf for the greatest. NaN entries
// are skipped: component 0 holds 1, 4 and NaN, so its bounds are 1 and 4, and component 1 holds 9,
// NaN and 2, giving 2 and 9.
TEST(RoutingHomogeneityTest, BoundsOverTheRouteClasses) {
  FleetData<std::vector<double>> vectors;
  EXPECT_EQ(minOverRouteClasses(vectors, 0), kInf);
  EXPECT_EQ(maxOverRouteClasses(vectors, 0), -kInf);
  vectors.entries = {{3, {1, 9}}, {5, {4, kNaN}}, {8, {kNaN, 2}}};
  EXPECT_EQ(minOverRouteClasses(vectors, 0), 1);
  EXPECT_EQ(maxOverRouteClasses(vectors, 0), 4);
  EXPECT_EQ(minOverRouteClasses(vectors, 1), 2);
  EXPECT_EQ(maxOverRouteClasses(vectors, 1), 9);
  vectors.uniform = true;
  // Once the data is uniform only key 0 counts: both bounds of component 1 are 8, although the
  // other entries still hold 9 and 2.
  vectors.entries[0] = {7, 8};
  EXPECT_EQ(minOverRouteClasses(vectors, 1), 8);
  EXPECT_EQ(maxOverRouteClasses(vectors, 1), 8);

  FleetData<DoubleMatrix> matrices;
  matrices.entries = {{1, {{0, 5}, {1, 0}}}, {2, {{0, 2}, {6, 0}}}};
  // Cell (0, 1) holds 5 and 2, so the least is 2; cell (1, 0) holds 1 and 6, so the greatest is 6.
  EXPECT_EQ(minOverRouteClasses(matrices, 0, 1), 2);
  EXPECT_EQ(maxOverRouteClasses(matrices, 1, 0), 6);
  matrices.uniform = true;
  // Keys 1 and 2 exist but key 0 does not. Uniform data without its shared entry must throw, not
  // fall back to another class.
  EXPECT_THROW(minOverRouteClasses(matrices, 0, 0), std::out_of_range);
}

// Adds just a name to Reformulator and inherits its constructors, which gives the test an instance
// to hand to addNonFailableNode.
class NamedReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;
  std::string name() const override { return "NamedReformulator"; }
};

TEST(RoutingHomogeneityTest, AddedNodesAreNotFailable) {
  BModel model;
  Preprocessor preprocessor{model};
  PDag dag;
  NamedReformulator reformulator(preprocessor, dag);
  // The kinds include a boolean asked for with a float sub-value: the helper must keep the type it
  // is given and not derive one from the kind.
  for (const NodeKind k : {kind::kScalarSum, kind::kBoolean, kind::kMax}) {
    const PNode n = addNonFailableNode(reformulator, k, kF);
    EXPECT_EQ(n.type(), k);
    EXPECT_EQ(n.subValueType(), kF);
    EXPECT_FALSE(n.isFailable());
  }
}

}  // namespace routing_homogeneity_test
}  // namespace vorlan
