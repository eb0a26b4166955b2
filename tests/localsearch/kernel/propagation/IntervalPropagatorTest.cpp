/*
 * Checks how a move of an interval node reaches its contains(I, t) and interval_intersection(I,
 * range) parents through an IntervalPropagator. IntervalModel builds small kernels around I =
 * range(a, b), and moveInterval commits one interval and then evaluates another, so that the tests
 * can compare the marked parents with the expected ones. Intersections are evaluated by a handler
 * defined here, which intervalContextOf installs before the Dag is initialised. The second half is
 * a randomised oracle: Round draws models and moves from a seed, recomputes the results from the
 * children, and is compared with a run that has the interval propagators off.
 */
#include "localsearch/kernel/propagation/IntervalPropagator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/CollectionPropagatorModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/propagation/PropagatorOracle.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace interval_propagator_test {

using namespace testing_collection_propagator;
using namespace testing_propagator_oracle;
using Nodes = std::vector<NodeIndex>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bounds and presence of an interval node's tentative or committed
// state, read through its view.
struct Interval {
  double start = 0;
  double end = 0;
  bool present = true;
  // One NaN bound is enough to make the whole interval undefined, whatever the presence says.
  bool undefined() const { return std::isnan(start) || std::isnan(end); }
};
Interval intervalOf(const Dag& dag, NodeIndex node, bool committed) {
  const auto* view = collectionDataOf<double>(dag, node);
  // The view holds pointers to the bounds; the values are copied out here, so the result is a
  // snapshot that later moves do not change.
  const RangeFields& r = view->rangeFields();
  return committed ? Interval{*r.committedStart, *r.committedEnd, *r.committedPresent}
                   : Interval{*r.tentativeStart, *r.tentativeEnd, *r.tentativePresent};
}

// The intersection of two intervals: undefined when either is, absent at
// (+inf, -inf) when either is absent, else [max start, min end), absent
// when that is reversed.
Interval intersect(const Interval& a, const Interval& b) {
  // Undefined is tested before absent, so NaN wins when one side is undefined and the other
  // absent. The result is marked present, and checkIntersection compares that flag too.
  if (a.undefined() || b.undefined()) return {kNaN, kNaN, true};
  if (!a.present || !b.present) return {kInf, -kInf, false};
  const double s = std::max(a.start, b.start);
  const double e = std::min(a.end, b.end);
  // Equality counts as present: [0, 10) and [10, 20) meet in the present, empty [10, 10). [0, 5)
  // and [8, 12) give start 8 and end 5, which is absent but keeps those reversed bounds.
  return {s, e, e >= s};
}

// interval_intersection of two interval children, recomputed from their
// tentative states at every evaluation (the kernel has no handler of its
// own for it yet).
class IntersectionStandIn final : public NodeInterval {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  // Recomputes from scratch and keeps nothing between calls, so the result depends on the
  // children's tentative states alone. A missing mark therefore shows as an old value, not as a
  // wrong increment.
  void evaluate(Dag& dag, NodeIndex node) override {
    const KernelDag& k = dag.kernel();
    const Interval r = intersect(intervalOf(dag, k.child(node, 0), false), intervalOf(dag, k.child(node, 1), false));
    setTentative(r.start, r.end, r.present);
  }
  // Evaluates and commits at once, so that the tentative and committed states agree before the
  // first move. The children have to be initialised by then, since evaluate() reads them.
  void init(Dag& dag, NodeIndex node) override {
    evaluate(dag, node);
    commit(dag, node);
    bindView();
  }
};

std::unique_ptr<Dag> intervalContextOf(const KernelDag& kernel) {
  auto dag = std::make_unique<Dag>(kernel);
  // All nodes get their handler first, and initialize() runs after the loop, when the handlers of
  // all children exist.
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (kernel.kind[node] == kind::kIntervalIntersection) {
      dag->emplaceHandler<IntersectionStandIn>(node);
    } else {
      createNode(*dag, node);
    }
  }
  dag->commitEngine().initialize(*dag);
  return dag;
}

Row integerRow(double lo, double hi) { return {kind::kInteger, kInt, lo, hi}; }
// An optional interval decision over starts and ends in [lo, hi].
Row intervalDecisionRow(double lo, double hi) {
  // The lambda captures lo and hi by copy because it is stored in the row and runs after this
  // function has returned.
  return {kind::kInterval, kInt, -kInf, kInf, {}, {}, 0, [=]() -> std::unique_ptr<NodeStructure> {
            auto s = std::make_unique<NodeIntervalStructure>();
            s->start = {lo, hi};
            s->end = {lo, hi};
            s->length = {0, hi - lo};
            // Optional, so that moves can make the decision absent as well as move its bounds.
            s->presenceMode = NodeIntervalStructure::kOptional;
            return s;
          }};
}
Row readerRow(NodeKind k, NodeIndex interval) { return {k, k == kind::kPresence ? kBool : kInt, -kInf, kInf, {interval}}; }
Row rangeRow(NodeIndex a, NodeIndex b) { return {kind::kRange, kInt, -kInf, kInf, {a, b}}; }
Row containsRow(NodeIndex interval, NodeIndex t) { return {kind::kContains, kBool, 0, 1, {interval, t}}; }
Row intersectionRow(NodeIndex a, NodeIndex b) { return {kind::kIntervalIntersection, kInt, -kInf, kInf, {a, b}}; }
Row countRow(NodeIndex c) { return {kind::kCount, kInt, -kInf, kInf, {c}}; }

// Integer decisions a (0) and b (1), I = range(a, b) (2), then rows added
// by the test; the objective sums the scalar nodes it lists.
struct IntervalModel {
  // These numbers match the order of the first three rows below; add() appends, so they stay valid
  // as a test extends the model.
  static constexpr NodeIndex kA = 0;
  static constexpr NodeIndex kB = 1;
  static constexpr NodeIndex kI = 2;
  std::vector<Row> rows = {integerRow(-100, 100), integerRow(-100, 100), rangeRow(kA, kB)};
  Nodes summed;

  NodeIndex add(Row row) {
    rows.push_back(std::move(row));
    return static_cast<NodeIndex>(rows.size() - 1);
  }
  NodeIndex constant(double c) { return add(constantRow(c)); }
  // Returns the contains node, not the constant, so tests can look for it among the marked nodes.
  NodeIndex contains(double t) {
    const NodeIndex constantNode = constant(t);
    const NodeIndex p = add(containsRow(kI, constantNode));
    summed.push_back(p);
    return p;
  }
  // interval_intersection(I, range(c1, c2)), the range first when asked.
  NodeIndex intersection(double c1, double c2, bool rangeFirst = false) {
    const NodeIndex a = constant(c1);
    const NodeIndex b = constant(c2);
    const NodeIndex range = add(rangeRow(a, b));
    const NodeIndex p = add(rangeFirst ? intersectionRow(range, kI) : intersectionRow(kI, range));
    // An intersection is not a scalar and cannot go into the sum itself, so its count stands there
    // instead. The caller still gets the intersection.
    summed.push_back(add(countRow(p)));
    return p;
  }
  std::unique_ptr<KernelDag> kernel(const PropagatorSettings& settings = {}) const {
    // Works on a copy of the rows, so the sum is not added to the model and kernel() can be called
    // again after more rows are added.
    std::vector<Row> all = rows;
    all.push_back(sumRow(summed));
    return kernelOf(all, {static_cast<NodeIndex>(all.size() - 1)}, settings);
  }
};

const IntervalPropagator* intervalPropagatorOf(const KernelDag& kernel, NodeIndex node) {
  return dynamic_cast<const IntervalPropagator*>(kernel.propagator(node));
}

// Sets I to [s1, e1) and commits, then to [s2, e2) and evaluates every
// level.
void moveInterval(Dag& dag, double s1, double e1, double s2, double e2) {
  // An end below the start makes range(a, b) absent, which is how the tests write an absent
  // interval, for example (20, 10).
  dag.setScalarValue(IntervalModel::kA, s1);
  dag.setScalarValue(IntervalModel::kB, e1);
  dag.commit();
  dag.setScalarValue(IntervalModel::kA, s2);
  dag.setScalarValue(IntervalModel::kB, e2);
  // A failed assertion here leaves just this helper, so the calling test goes on and reports its
  // own comparisons.
  ASSERT_TRUE(dag.evaluateUpToLevel({dag.kernel().nbPriorities, false}));
}

TEST(IntervalPropagatorTest, TenParentsOfATrackedShapeGetAPropagatorUnderTheSwitches) {
  struct Case {
    const char* name;
    int contains;
    int intersections;
    bool PropagatorSettings::*off;
    bool built;
  };
  // The threshold of ten holds for each shape by itself: nine of both are 18 parents and still get
  // nothing. In the two cases that switch off one shape, the other stays at nine, so it cannot
  // bring in the propagator alone.
  const Case cases[] = {
      {"9 contains, 9 intersections", 9, 9, nullptr, false},
      {"10 contains", 10, 0, nullptr, true},
      {"10 intersections", 0, 10, nullptr, true},
      {"10 contains, contains switch off", 10, 9, &PropagatorSettings::intervalContainsConstant, false},
      {"10 intersections, intersection switch off", 9, 10, &PropagatorSettings::intervalIntersectionConstantRange,
       false},
      {"10 of each, interval switch off", 10, 10, &PropagatorSettings::interval, false},
  };
  for (const Case& c : cases) {
    IntervalModel m;
    for (int t = 0; t < c.contains; ++t) m.contains(t);
    for (int r = 0; r < c.intersections; ++r) m.intersection(r, r + 2, r % 2 == 0);
    PropagatorSettings settings;
    // c.off points to the member to clear; null leaves all the switches at their defaults.
    if (c.off != nullptr) settings.*c.off = false;
    const auto kernel = m.kernel(settings);
    EXPECT_EQ(intervalPropagatorOf(*kernel, IntervalModel::kI) != nullptr, c.built) << c.name;
  }
}

TEST(IntervalPropagatorTest, ParentsThatCannotBePlacedStayGeneric) {
  IntervalModel m;
  Nodes contains;
  // These ten reach the threshold, so the propagator exists although there are just four
  // intersections, fewer than ten.
  for (int t = 0; t < 10; ++t) contains.push_back(m.contains(t));
  const NodeIndex second = m.contains(3);
  const NodeIndex undefined = m.contains(kNaN);
  const NodeIndex tracked = m.intersection(0, 10);
  const NodeIndex empty = m.intersection(5, 5);
  const NodeIndex reversed = m.intersection(8, 2, true);
  const NodeIndex nanRange = m.intersection(kNaN, 4);
  const auto kernel = m.kernel();
  const IntervalPropagator* p = intervalPropagatorOf(*kernel, IntervalModel::kI);
  ASSERT_NE(p, nullptr);
  // Node numbers grow in the order of creation, so the expected list is ascending and sorting is
  // enough to compare.
  Nodes generic = p->genericParents();
  std::sort(generic.begin(), generic.end());
  EXPECT_EQ(generic, (Nodes{second, undefined, empty, reversed, nanRange}));
  // The second contains at 3 is in both lists: it counts as a contains parent, but the map has one
  // place per value and keeps the first, so the generic list has to serve it.
  Nodes all = contains;
  all.push_back(second);
  EXPECT_EQ(p->containsParents(), all);
  ASSERT_EQ(p->containsMap().size(), 10u);
  EXPECT_EQ(p->containsMap().at(3), contains[3]);
  const auto segments = p->intersectionSegments();
  // Of the four ranges, only [0, 10) has a positive length and defined bounds, so the map is one
  // segment with one parent.
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].parents, Nodes{tracked});
}

TEST(IntervalPropagatorTest, AMoveMarksTheContainsParentsOfTheSymmetricDifference) {
  struct Case {
    const char* name;
    double s1, e1, s2, e2;
    Nodes marked;  // the t whose contains parent is evaluated
  };
  const auto span = [](int from, int to) {
    Nodes out;
    for (int t = from; t < to; ++t) out.push_back(static_cast<NodeIndex>(t));
    return out;
  };
  // From [10, 20) to [15, 25) the times 10 to 14 are left and 20 to 24 are entered. 15 to 19 are
  // inside both times, keep the value 1 and need no evaluation.
  Nodes shifted = span(10, 15);
  const Nodes tail = span(20, 25);
  shifted.insert(shifted.end(), tail.begin(), tail.end());
  Nodes apart = span(2, 5);
  const Nodes later = span(8, 11);
  apart.insert(apart.end(), later.begin(), later.end());
  // Reversed bounds stand for an absent interval. It covers no time, so going absent marks the
  // whole old interval, and going from (9, 1) to (7, 2) marks nothing although both bounds
  // changed.
  const Case cases[] = {
      {"[10, 20) to [15, 25)", 10, 20, 15, 25, shifted},
      {"[10, 20) to absent", 10, 20, 20, 10, span(10, 20)},
      {"absent to [3, 6)", 9, 1, 3, 6, span(3, 6)},
      {"[2, 5) to [8, 11): apart", 2, 5, 8, 11, apart},
      {"[4, 4) to [4, 7)", 4, 4, 4, 7, span(4, 7)},
      {"absent to absent", 9, 1, 7, 2, {}},
  };
  for (const Case& c : cases) {
    IntervalModel m;
    Nodes contains;
    for (int t = 0; t < 30; ++t) contains.push_back(m.contains(t));
    const auto kernel = m.kernel();
    ASSERT_NE(intervalPropagatorOf(*kernel, IntervalModel::kI), nullptr);
    const auto dag = intervalContextOf(*kernel);
    moveInterval(*dag, c.s1, c.e1, c.s2, c.e2);
    Nodes want;
    // c.marked holds times and not node numbers; contains[t] turns each into its parent.
    for (NodeIndex t : c.marked) want.push_back(contains[t]);
    EXPECT_EQ(dirtyAmong(*dag, contains), want) << c.name;
    for (int t = 0; t < 30; ++t) {
      // The formula also covers an absent target: with (20, 10) no t satisfies both comparisons,
      // so 0 is expected throughout.
      EXPECT_EQ(dag->tValue(contains[static_cast<std::size_t>(t)]), c.s2 <= t && t < c.e2 ? 1 : 0) << c.name << " t " << t;
    }
  }
}

// The same moves of an interval decision, set through the Dag.
TEST(IntervalPropagatorTest, AMoveOfAnIntervalDecisionMarksTheContainsParentsOfTheSymmetricDifference) {
  struct Case {
    const char* name;
    bool present;  // of the tentative [15, 25)
    // Two half-open spans of t; {0, 0} is an empty one that fills the unused place.
    std::pair<int, int> marked[2];
  };
  const Case cases[] = {
      {"[10, 20) to [15, 25)", true, {{10, 15}, {20, 25}}},
      {"[10, 20) to absent", false, {{10, 20}, {0, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows = {intervalDecisionRow(0, 40)};
    Nodes contains;
    for (int t = 0; t < 30; ++t) {
      rows.push_back(constantRow(t));
      // The constant has just been appended, so the size is the number of the contains node that
      // follows, and size - 1 in the next line is the constant.
      contains.push_back(static_cast<NodeIndex>(rows.size()));
      rows.push_back(containsRow(0, static_cast<NodeIndex>(rows.size() - 1)));
    }
    rows.push_back(sumRow(contains));
    const auto kernel = kernelOf(rows, {static_cast<NodeIndex>(rows.size() - 1)});
    ASSERT_NE(intervalPropagatorOf(*kernel, 0), nullptr);
    const auto dag = intervalContextOf(*kernel);
    ASSERT_TRUE(dag->setIntervalValue(0, 10, 20, true));
    dag->commit();
    // In the second case the bounds are still 15 and 25, and the flag alone makes the interval
    // absent. All of [10, 20) must then be marked, and not just the times outside [15, 25).
    ASSERT_TRUE(dag->setIntervalValue(0, 15, 25, c.present));
    ASSERT_TRUE(dag->evaluateUpToLevel({kernel->nbPriorities, false}));
    Nodes want;
    for (const auto& [from, to] : c.marked) {
      for (int t = from; t < to; ++t) want.push_back(contains[static_cast<std::size_t>(t)]);
    }
    EXPECT_EQ(dirtyAmong(*dag, contains), want) << c.name;
    for (int t = 0; t < 30; ++t) {
      EXPECT_EQ(dag->tValue(contains[static_cast<std::size_t>(t)]), c.present && 15 <= t && t < 25 ? 1 : 0) << c.name;
    }
  }
}

TEST(IntervalPropagatorTest, TheIntersectionMapJoinsTheRangesIntoSegments) {
  IntervalModel m;
  const NodeIndex first = m.intersection(0, 10);
  const NodeIndex second = m.intersection(5, 15, true);
  // Two intersections are too few for a propagator; these ten contains parents bring it in and do
  // not touch the intersection map.
  for (int t = 0; t < 10; ++t) m.contains(100 + t);
  const auto kernel = m.kernel();
  const IntervalPropagator* p = intervalPropagatorOf(*kernel, IntervalModel::kI);
  ASSERT_NE(p, nullptr);
  const auto segments = p->intersectionSegments();
  ASSERT_EQ(segments.size(), 3u);
  // The bounds 0, 5, 10 and 15 cut the line into three pieces, and the overlap [5, 10) lists both
  // parents. Segments are closed below and open above, so 5 belongs to the second piece alone.
  const double bounds[][2] = {{0, 5}, {5, 10}, {10, 15}};
  const Nodes parents[] = {{first}, {first, second}, {second}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(segments[i].lower, bounds[i][0]) << i;
    EXPECT_EQ(segments[i].upper, bounds[i][1]) << i;
    EXPECT_TRUE(segments[i].lowerClosed) << i;
    EXPECT_FALSE(segments[i].upperClosed) << i;
    EXPECT_EQ(segments[i].parents, parents[i]) << i;
  }
}

TEST(IntervalPropagatorTest, AMoveMarksTheIntersectionsOfTheSegmentsItMeets) {
  struct Case {
    const char* name;
    double s1, e1, s2, e2;
    std::vector<int> marked;  // indices into the ranges below
  };
  // Ranges [0, 10), [5, 15), [20, 30), [30, 40), [50, 60) and nine more
  // far away, so that the map alone decides.
  const Case cases[] = {
      {"[12, 13) to [12, 14): the walk starts a segment before", 12, 13, 12, 14, {0, 1}},
      {"[16, 18) to [16, 19): only the segment before", 16, 18, 16, 19, {1}},
      {"[25, 26) to [25, 27): the segment before too", 25, 26, 25, 27, {1, 2}},
      {"[40, 42) to [41, 42): a range ending at the start", 40, 42, 41, 42, {3}},
      {"present [12, 12) to absent", 12, 12, 13, 11, {0, 1}},
      {"absent to absent", 13, 11, 45, 44, {}},
  };
  for (const Case& c : cases) {
    IntervalModel m;
    Nodes ranges;
    for (const auto& [c1, c2] : {std::pair{0, 10}, {5, 15}, {20, 30}, {30, 40}, {50, 60}}) {
      ranges.push_back(m.intersection(c1, c2, ranges.size() % 2 == 1));
    }
    Nodes far;
    // With the five above they make 14 intersections, which passes the threshold of ten.
    for (int r = 0; r < 9; ++r) far.push_back(m.intersection(1000 + 10 * r, 1005 + 10 * r));
    const auto kernel = m.kernel();
    ASSERT_NE(intervalPropagatorOf(*kernel, IntervalModel::kI), nullptr);
    const auto dag = intervalContextOf(*kernel);
    moveInterval(*dag, c.s1, c.e1, c.s2, c.e2);
    Nodes want;
    for (int r : c.marked) want.push_back(ranges[static_cast<std::size_t>(r)]);
    EXPECT_EQ(dirtyAmong(*dag, ranges), want) << c.name;
    // The far ranges lie beyond the walk in all cases, so a mark among them would mean that it
    // runs past the end of the move.
    EXPECT_EQ(dirtyAmong(*dag, far), Nodes{}) << c.name;
  }
}

// The interval's start is at(A, i), undefined when i lies outside the
// array: turning undefined and defined again marks every tracked parent.
TEST(IntervalPropagatorTest, AnUndefinedSideMarksEveryTrackedParent) {
  IntervalModel m;
  const NodeIndex array = m.add(constArrayRow({3, 4, 5}));
  const NodeIndex i = m.add(integerRow(-5, 5));
  const NodeIndex start = m.add({kind::kAt, kInt, -kInf, kInf, {array, i}});
  const NodeIndex interval = m.add(rangeRow(start, IntervalModel::kB));
  Nodes tracked;
  // Times from 20 and ranges from 100 lie away from the interval, which ends at 8. Marks found
  // here come from the undefined side and not from what the move covers.
  for (int t = 0; t < 10; ++t) tracked.push_back(m.add(containsRow(interval, m.constant(20 + t))));
  for (int r = 0; r < 10; ++r) {
    const NodeIndex range = m.add(rangeRow(m.constant(100 + r), m.constant(101 + r)));
    tracked.push_back(m.add(intersectionRow(interval, range)));
  }
  // A contains is a scalar and goes straight into the sum; an intersection goes in through its
  // count.
  for (NodeIndex p : tracked) m.summed.push_back(m.kernel()->kind[p] == kind::kContains ? p : m.add(countRow(p)));
  const auto kernel = m.kernel();
  ASSERT_NE(intervalPropagatorOf(*kernel, interval), nullptr);
  const auto dag = intervalContextOf(*kernel);
  struct Step {
    double index;
    bool marksAll;
  };
  // The array has three entries. Index 7 turns the start from defined to undefined and marks all;
  // -1 goes from undefined to undefined and marks nothing; 1 gives the start 4, so the interval
  // becomes [4, 8) and all are marked again.
  for (const Step& step : {Step{7, true}, Step{-1, false}, Step{1, true}}) {
    dag->setScalarValue(IntervalModel::kB, 8);
    dag->commit();
    dag->setScalarValue(i, step.index);
    ASSERT_TRUE(dag->evaluateUpToLevel({kernel->nbPriorities, false}));
    EXPECT_EQ(dirtyAmong(*dag, tracked), step.marksAll ? tracked : Nodes{}) << "index " << step.index;
    // The steps build on each other: this makes the state just checked the committed side of the
    // next one.
    dag->commit();
  }
}

// --- the oracle ---

constexpr std::uint32_t kSeed = 20261222;
constexpr int kRounds = 150;
constexpr int kMovesPerRound = 50;

// Random models: one or two intervals, interval decisions or range(x, y)
// over integer decisions with the start sometimes at(A, i) (undefined when
// i is out of range), each with 3 to 30 contains(I, t) parents (t
// repeated, 2.5, NaN, infinite) and 3 to 25 intersections with range(c1,
// c2) of constants (empty, reversed and NaN ranges among them, the range
// first or second), each read by a count, a contains and a presence, start
// or end. The scalars go into sums at random levels, some are constraints.
// Moves set one to three decisions (interval decisions to any bounds,
// NaN ones included, present or absent), evaluate partly then
// fully, and commit or roll back. Every contains, count and intersection
// equals its recomputation from the children (an intersection: its
// presence, and its bounds when present and defined), and the values read
// match those of the same run with the interval propagators off.
class Round : public OracleRound<Round> {
public:
  // As the settings are not used until the rows are complete, rounds with the same seed share one
  // model whatever is switched off. The context needs the handler for intersections, hence
  // intervalContextOf.
  Round(std::uint32_t seed, const PropagatorSettings& settings) : OracleRound(seed) {
    build();
    kernel_ = kernelOf(rows_, objectives_, settings);
    dag_ = intervalContextOf(*kernel_);
  }

  std::uint32_t nbPropagators() const { return countPropagators<IntervalPropagator>(); }

  // The 3 is the largest number of decisions set in one move.
  std::string run() { return runMoves(kMovesPerRound, 3); }

private:
  friend class OracleRound<Round>;
  static std::string name(NodeIndex n) { return "n" + std::to_string(n); }

  double drawTime() {
    switch (below(40)) {
      case 0: return 2.5;
      case 1: return kNaN;
      case 2: return kInf;
      case 3: return -kInf;
      // Gives -3 to 22, the range of the decisions, so that the constants often fall on a bound of
      // the interval.
      default: return static_cast<double>(static_cast<int>(below(26)) - 3);
    }
  }
  NodeIndex constant(double c) { return add(constantRow(c), number(c)); }
  NodeIndex decision() {
    const NodeIndex d = add(integerRow(-3, 22), "integer [-3, 22]");
    decisions_.push_back(d);
    return d;
  }

  void build() {
    const std::uint32_t levels = 1 + below(3);
    std::vector<Nodes> groups(levels);
    // A constraint is left out of the sums; the other scalars go to a random level, so that a
    // partial evaluation leaves some of them waiting.
    const auto place = [&](NodeIndex node) {
      if (rows_[node].constraint) return;
      groups[below(levels)].push_back(node);
    };
    for (std::uint32_t k = 0, count = 1 + below(2); k < count; ++k) {
      NodeIndex interval = 0;
      if (below(3) == 0) {
        interval = add(intervalDecisionRow(-3, 22), "interval over [-3, 22]");
        intervalDecisions_.push_back(interval);
      } else {
        interval = rangeOfDecisions();
      }
      addParents(interval, place);
    }
    // Keeps a level that received no node from having an empty sum.
    const NodeIndex zero = constant(0);
    for (std::uint32_t o = 0; o < levels; ++o) {
      groups[o].push_back(zero);
      std::string text = "objective " + std::to_string(o) + ": sum(";
      for (NodeIndex g : groups[o]) text += " " + name(g);
      objectives_.push_back(add(sumRow(groups[o]), text + " )"));
    }
  }

  // range(x, y) of integer decisions, x sometimes at(A, i), undefined when
  // i lies outside A.
  NodeIndex rangeOfDecisions() {
    // When an array is drawn, this decision becomes the index and the at takes its place as the
    // start. The index runs from -3 to 22 over three to seven entries, so the start is often
    // undefined.
    NodeIndex start = decision();
    if (below(3) == 0) {
      std::vector<double> values(3 + below(5));
      std::string text = "const_array [";
      for (double& w : values) {
        w = static_cast<double>(static_cast<int>(below(22)) - 2);
        text += " " + number(w);
      }
      const NodeIndex array = add(constArrayRow(values), text + " ]");
      start = add({kind::kAt, kInt, -kInf, kInf, {array, start}}, "at(" + name(array) + ", " + name(start) + ")");
    }
    const NodeIndex end = decision();
    return add(rangeRow(start, end), "range(" + name(start) + ", " + name(end) + ")");
  }

  // The interval gets 3 to 30 contains parents and 3 to 25 intersections, counts on both sides of
  // the threshold of ten, so that rounds occur with and without a propagator.
  template <class Place>
  void addParents(NodeIndex interval, const Place& place) {
    for (std::uint32_t c = 0, nb = 3 + below(28); c < nb; ++c) {
      const NodeIndex t = constant(drawTime());
      Row row = containsRow(interval, t);
      // Set on the row before add(), because place() reads the flag from the stored row.
      row.constraint = below(8) == 0;
      place(add(row, "contains(" + name(interval) + ", " + name(t) + ")" + (row.constraint ? " constraint" : "")));
    }
    for (std::uint32_t r = 0, nb = 3 + below(23); r < nb; ++r) {
      const double c1 = below(30) == 0 ? kNaN : static_cast<double>(static_cast<int>(below(26)) - 3);
      // The offset runs from -2 to 9: two of the twelve draws reverse the range and one makes it
      // empty, besides the one in eight that copies c1. A NaN c1 makes c2 NaN too.
      const double c2 = below(8) == 0 ? c1 : c1 + static_cast<double>(static_cast<int>(below(12)) - 2);
      const NodeIndex a = constant(c1);
      const NodeIndex b = constant(c2);
      const NodeIndex range = add(rangeRow(a, b), "range(" + name(a) + ", " + name(b) + ")");
      const bool rangeFirst = below(2) == 0;
      const NodeIndex p = add(intersectionRow(rangeFirst ? range : interval, rangeFirst ? interval : range),
                              "interval_intersection(" + name(rangeFirst ? range : interval) + ", " +
                                  name(rangeFirst ? interval : range) + ")");
      intersections_.push_back(p);
      // Each intersection gets three scalar readers, so that an intersection left with an old
      // value also shows in the nodes above it.
      place(add(countRow(p), "count(" + name(p) + ")"));
      const NodeIndex t = constant(drawTime());
      place(add(containsRow(p, t), "contains(" + name(p) + ", " + name(t) + ")"));
      const NodeKind readers[] = {kind::kPresence, kind::kStart, kind::kEnd};
      const NodeKind reader = readers[below(3)];
      const char* readerName = reader == kind::kPresence ? "presence" : reader == kind::kStart ? "start" : "end";
      place(add(readerRow(reader, p), std::string(readerName) + "(" + name(p) + ")"));
    }
  }

  void edit() {
    // Falls back to interval decisions when the model has no scalar ones, since picking from an
    // empty list would index out of range.
    if (!intervalDecisions_.empty() && (decisions_.empty() || below(2) == 0)) {
      const NodeIndex d = intervalDecisions_[below(static_cast<std::uint32_t>(intervalDecisions_.size()))];
      const auto bound = [&] { return below(25) == 0 ? kNaN : static_cast<double>(static_cast<int>(below(26)) - 3); };
      const double s = bound();
      // In a third of the draws both bounds are equal, which gives empty intervals far more often
      // than independent draws would. Otherwise the end may lie below the start.
      const double e = below(3) == 0 ? s : bound();
      const bool present = below(3) != 0;
      log_ << " " << name(d) << " = (" << s << ", " << e << ", " << present << ")";
      dag_->setIntervalValue(d, s, e, present);
      return;
    }
    const NodeIndex d = decisions_[below(static_cast<std::uint32_t>(decisions_.size()))];
    const double x = static_cast<double>(static_cast<int>(below(26)) - 3);
    log_ << " " << name(d) << " = " << x;
    dag_->setScalarValue(d, x);
  }

  // The value of a contains or count node recomputed from its child's
  // interval; false for other nodes.
  bool expectedScalar(NodeIndex n, bool committed, double& out) const {
    // For other kinds out is left untouched, so the caller must not read it after a false.
    const std::uint8_t k = kernel_->kind[n];
    if (k != kind::kContains && k != kind::kCount && k != kind::kPresence && k != kind::kStart && k != kind::kEnd) {
      return false;
    }
    const Interval i = intervalOf(*dag_, kernel_->child(n, 0), committed);
    // Comes first, so an undefined interval gives NaN for all five kinds, presence and count
    // included.
    if (i.undefined()) {
      out = kNaN;
    } else if (k == kind::kPresence) {
      out = i.present ? 1 : 0;
    } else if (k == kind::kStart || k == kind::kEnd) {
      // An absent interval has no bounds to report, so start and end are NaN, whereas its count is
      // 0.
      out = !i.present ? kNaN : k == kind::kStart ? i.start : i.end;
    } else if (k == kind::kCount) {
      out = i.present ? i.end - i.start : 0;
    } else {
      const double t = committed ? dag_->value(kernel_->child(n, 1)) : dag_->tValue(kernel_->child(n, 1));
      // A NaN time gives NaN even when the interval is absent. The end is excluded: for [3, 6) the
      // times 3 and 5 give 1, and 6 gives 0.
      out = std::isnan(t) ? kNaN : (i.present && i.start <= t && t < i.end ? 1 : 0);
    }
    return true;
  }

  std::string checkIntersection(NodeIndex p, bool committed) {
    const Interval got = intervalOf(*dag_, p, committed);
    const Interval want = intersect(intervalOf(*dag_, kernel_->child(p, 0), committed),
                                    intervalOf(*dag_, kernel_->child(p, 1), committed));
    // The bounds of an absent intersection are read by nobody.
    const bool shown = got.present && !got.undefined();
    // Hidden bounds are recorded as 0, so that two runs which keep different leftover bounds in an
    // absent intersection still have equal traces.
    trace_.insert(trace_.end(), {got.undefined() ? 1.0 : 0.0, got.present ? 1.0 : 0.0, shown ? got.start : 0,
                                 shown ? got.end : 0});
    // The flags have to agree in all cases, the bounds just when they can be read. For an
    // undefined result intersect() says present, so the node must say so too.
    if (got.undefined() != want.undefined() || got.present != want.present ||
        (shown && (got.start != want.start || got.end != want.end))) {
      std::ostringstream os;
      os << name(p) << " holds (" << got.start << ", " << got.end << ", " << got.present << "), expected ("
         << want.start << ", " << want.end << ", " << want.present << ")";
      return os.str();
    }
    return "";
  }

  std::string check(const std::string& when, bool committed, std::uint32_t level = 0) {
    for (NodeIndex n = 0; n < kernel_->nbNodes; ++n) {
      if (committed && !dag_->handler(n).isCorrectlyCommitted(*dag_, n)) return when + ": " + name(n) + " not correctly committed";
      // Nodes above the evaluated level may not be up to date yet. For a committed state the level
      // plays no part.
      if (!committed && kernel_->priority[n] > level) continue;
      if (kernel_->kind[n] == kind::kIntervalIntersection) {
        if (std::string e = checkIntersection(n, committed); !e.empty()) return when + ": " + e;
        continue;
      }
      // Ranges, arrays and interval decisions hold no scalar value to read. A wrong one would show
      // through the scalars that are computed from it.
      if (kernel_->valueClass[n] != static_cast<std::uint8_t>(NodeValueType::Scalar)) continue;
      const double got = committed ? dag_->value(n) : dag_->tValue(n);
      trace_.push_back(got);
      double want = 0;
      // Sums and integer decisions have no expected value here; they are recorded in the trace and
      // compared with the other run alone.
      if (expectedScalar(n, committed, want) && !same(got, want)) {
        return when + ": " + name(n) + " holds " + number(got) + ", expected " + number(want);
      }
    }
    return "";
  }

  Nodes intervalDecisions_;
  Nodes intersections_;
};

TEST(IntervalPropagatorTest, OracleMarkedParentsHoldTheRecomputedValuesAsWithoutPropagator) {
  PropagatorSettings off;
  // Turning off the interval switch is enough, as it overrides the two switches for the single
  // shapes.
  off.interval = false;
  OracleCounts counts;
  ASSERT_NO_FATAL_FAILURE(compareWithSwitchesOff<Round>(kSeed, kRounds, off, counts));
  // Minimum amounts of work, so that the test fails if the drawn models stop producing propagators
  // or the moves stop being compared.
  EXPECT_GT(counts.built, 100u);
  EXPECT_GT(counts.checked, 300000u);
}

}  // namespace interval_propagator_test
}  // namespace vorlan
