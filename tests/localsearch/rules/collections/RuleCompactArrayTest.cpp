/*
 * Checks the rules that bound an aggregate (sum, min, max, "and", "or") over a span of an array,
 * in the form on an interval node and in the form on two integer end points. Bench carries the
 * state they share: a repair case commits a first state, writes the move into the dag, then calls
 * start to build a network over the single rule. Repairs depend on that order, since the way each
 * end point went from its committed to its moved value decides where it may still go. The outcome
 * is read back from the dag, after a direct call to propagate or through the network's
 * beforeEvaluation. Tables of fixed cases come first; two random tests then check the same
 * properties on generated instances.
 */
#include "localsearch/rules/collections/RuleCompactArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/ProfileModel.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/TestRule.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_compact_array_test {

using testing_interval::Domain;
using testing_interval::kBool;
using testing_interval::kInf;
using testing_interval::kInt;
using testing_interval::Row;
using testing_interval::Spec;
using testing_profile::compactOf;
using Values = std::vector<std::int64_t>;

// These mark a side that has no bound. They are ordinary 64-bit values: the text test at the end
// of the bounds section prints kNoUpper as 9223372036854775807.
constexpr std::int64_t kNoLower = RuleCompactArray::kNoLowerBound;
constexpr std::int64_t kNoUpper = RuleCompactArray::kNoUpperBound;
constexpr NodeIndex kInterval = 0;

// The nodes of the interval model: the interval, the index constant, an
// integer and a 0/1 array, then one aggregate of each kind (sum, min, max
// over the integer array; "and", "or" over the 0/1 array).
constexpr NodeIndex kIndex = 1;
constexpr NodeIndex kInts = 2;
constexpr NodeIndex kBits = 3;
// Relies on the kinds being consecutive, starting at kSum, in the same order as the aggregate rows
// of intervalSpec: kSum gives node 4, the next kind node 5. Adding a kind or a row before node 4
// means changing both places.
NodeIndex aggregateOf(std::uint8_t kind) { return 4 + (kind - RuleCompactArrayBase::kSum); }

// A kernel model, a Dag committed to a first state before any rule exists,
// and a network over the one rule under test.
struct Bench {
  // setUp runs once the dag exists and writes the first state, which is then evaluated and
  // committed. Whatever a test writes afterwards stays tentative and so counts as the move.
  Bench(Spec spec, testing_interval::Structures structures, const std::function<void(Dag&)>& setUp)
      : kernel(testing_interval::kernelOf(testing_interval::allFailable(std::move(spec)), std::move(structures))),
        dag(*kernel, nullptr, DagSettings{}) {
    setUp(dag);
    dag.evaluateUpToLevel({kernel->nbPriorities, false});
    dag.commit();
  }
  // Takes ownership of the rule and hands it on to the fixed fields, so the returned reference
  // lives as long as this bench. Each test calls it once per bench, after writing the move if it
  // has one. The network is built last because it reads both the fixed fields and the dag.
  const RuleCompactArray& start(std::unique_ptr<RuleCompactArray> rule) {
    DetectedRules detected;
    detected.rules.push_back(std::move(rule));
    fixedFields = std::make_unique<RulesNetworkFixedFields>(*kernel, parameters, std::move(detected));
    network = std::make_unique<RulesNetwork>(*fixedFields, dag, random, false);
    return static_cast<const RuleCompactArray&>(*fixedFields->rules()[0]);
  }
  // The interval as the move and any repair have left it. An absent interval still reports its end
  // points.
  IntervalCell tentative() const {
    const auto& h = static_cast<const NodeInterval&>(dag.handler(kInterval));
    return {h.tentativeStart(), h.tentativeEnd(), h.tentativePresent()};
  }
  IntervalCell committed() const {
    const auto& h = static_cast<const NodeInterval&>(dag.handler(kInterval));
    return {h.committedStart(), h.committedEnd(), h.committedPresent()};
  }

  // The order of these members matters. The dag is built from *kernel, and the network from the
  // fixed fields, the dag and the random generator; members are destroyed in reverse, so the
  // network goes before anything it was built on.
  std::unique_ptr<KernelDag> kernel;
  Dag dag;
  // A fixed seed keeps the runs repeatable.
  RandomGenerator random{31};
  RulesNetworkParameters parameters = testing_rules::defaultParameters();
  std::unique_ptr<RulesNetworkFixedFields> fixedFields;
  std::unique_ptr<RulesNetwork> network;
};

// A row's position is its node number, and the braces after a kind list its children: {0, 1, 2} is
// the interval, the index and the integer array, while {0, 1, 3} takes the 0/1 array instead. The
// domain is attached to the interval node.
Spec intervalSpec(const Domain& domain) {
  return Spec{{{kind::kInterval},
               testing_interval::constant(0),
               {kind::kCompactArray, {}, kInt},
               {kind::kCompactArray, {}, kBool},
               {kind::kCompactArraySum, {0, 1, 2}},
               {kind::kCompactArrayMin, {0, 1, 2}},
               {kind::kCompactArrayMax, {0, 1, 2}},
               {kind::kCompactArrayAnd, {0, 1, 3}, kBool},
               {kind::kCompactArrayOr, {0, 1, 3}, kBool}},
              {{kInterval, domain}},
              4};
}

testing_interval::Structures arraysOf(const Values& ints, const Values& bits) {
  // One slot per row of intervalSpec, so the 9 has to follow the number of rows there. The slots
  // of nodes other than the two arrays keep their default.
  testing_interval::Structures s(9);
  s[kInts] = compactOf(ints);
  s[kBits] = compactOf(bits);
  return s;
}

// The interval model committed at `committed`.
std::unique_ptr<Bench> intervalBench(const Values& ints, const Values& bits, const Domain& domain,
                                     IntervalCell committed) {
  // The lambda captures by reference, which is fine because Bench calls it inside its constructor,
  // while the arguments are still alive.
  return std::make_unique<Bench>(intervalSpec(domain), arraysOf(ints, bits), [&](Dag& dag) {
    (void)dag.setIntervalValue(kInterval, committed.start, committed.end, committed.present);
  });
}

// A rule with a single bound pair. The -1 says that no selector node chooses among several pairs,
// so vmin and vmax apply whatever the rest of the model holds.
std::unique_ptr<RuleCompactArray> intervalRule(std::uint8_t kind, std::int64_t vmin, std::int64_t vmax,
                                               bool usesEndPoints = false) {
  return std::make_unique<RuleIntervalCompactArray>(aggregateOf(kind), kind, Values{vmin}, Values{vmax}, -1,
                                                    kInterval, usesEndPoints);
}

// Used in failure messages; an absent interval reads like "[2, 4) absent".
std::string text(const IntervalCell& c) {
  std::ostringstream os;
  os << '[' << c.start << ", " << c.end << ')' << (c.present ? "" : " absent");
  return os.str();
}

// End points are compared even when both cells are absent, so a repair that shifted an absent
// interval would be noticed. Exact comparison of doubles works here because the positions are
// whole numbers.
bool sameCell(const IntervalCell& a, const IntervalCell& b) {
  return a.start == b.start && a.end == b.end && a.present == b.present;
}

// Far wider than the ten elements or fewer of the arrays used with it, so in those cases it is the
// array's ends and the move that limit a repair, not the domain. It is optional, which the test on
// absent intervals needs.
const Domain kWide{{-100, 100}, {-100, 100}, {0, 100}, NodeIntervalStructure::kOptional};

// --- Satisfaction ---

TEST(RuleCompactArrayTest, SumBoundsReadAsTheirKindSays) {
  // For a sum, the upper bound counts when it equals the lower one, which makes the rule an exact
  // sum. Otherwise the lower bound alone decides: with bounds 2 and 3 a sum of 7 holds because 7
  // >= 2, and with no lower bound at all a sum of 7 passes "at most 3".
  struct Case {
    const char* name;
    std::int64_t vmin, vmax;
    double end;  // the interval is [0, end) over ones: the sum is end
    bool holds;
  };
  const std::vector<Case> cases = {
      {"at least 5, sum 4", 5, kNoUpper, 4, false}, {"at least 5, sum 5", 5, kNoUpper, 5, true},
      {"at least 5, sum 6", 5, kNoUpper, 6, true},  {"exactly 5, sum 4", 5, 5, 4, false},
      {"exactly 5, sum 5", 5, 5, 5, true},          {"exactly 5, sum 6", 5, 5, 6, false},
      {"only at most 3, sum 7", kNoLower, 3, 7, true}, {"between 2 and 3, sum 7", 2, 3, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = intervalBench(Values(10, 1), {1}, kWide, {0, c.end, true});
    const RuleCompactArray& rule = b->start(intervalRule(RuleCompactArrayBase::kSum, c.vmin, c.vmax));
    EXPECT_EQ(rule.isSatisfied(*b->network), c.holds);
  }
}

// Without end points, an absent interval makes the aggregate read 0, and that 0 is tested against
// the bounds. When the rule uses the end points, absence fails it even though 0 lies in [0, 5].
TEST(RuleCompactArrayTest, AnAbsentIntervalIsNeutralOnlyWithoutEndPoints) {
  struct Case {
    const char* name;
    std::int64_t vmin, vmax;
    bool usesEndPoints;
    bool holds;
  };
  // If the interval [2, 4) were present, its sum over ones would be 2, which is within [1, 5]. The
  // second row fails, so the end points of an absent interval are not read.
  const std::vector<Case> cases = {
      {"0 within the bounds", 0, 5, false, true},
      {"0 below the bounds", 1, 5, false, false},
      {"read through its end points", 0, 5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = intervalBench(Values(10, 1), {1}, kWide, {2, 4, false});
    const RuleCompactArray& rule = b->start(intervalRule(RuleCompactArrayBase::kSum, c.vmin, c.vmax, c.usesEndPoints));
    EXPECT_EQ(rule.isSatisfied(*b->network), c.holds);
    EXPECT_EQ(rule.propagate(*b->network), c.holds ? RuleStatus::Holds : RuleStatus::Failed);
    // Neither outcome may make the interval present or move its end points.
    EXPECT_TRUE(sameCell(b->tentative(), {2, 4, false}));
  }
}

TEST(RuleCompactArrayTest, AnIntegerIndexConstantSelectsTheFirstElement) {
  // The index constant becomes 1 and the sum gets two elements, yet elementIndex is expected to be
  // 0: the integer index counts from one. Both elements are the same array, so the sum of 3 + 3 =
  // 6 could not tell them apart, and elementIndex is checked on its own.
  Spec spec = intervalSpec(kWide);
  spec.rows[kIndex] = testing_interval::constant(1);
  spec.rows[aggregateOf(RuleCompactArrayBase::kSum)].children = {0, 1, 2, 2};
  Bench b(std::move(spec), arraysOf({3, 3, 3}, {1}), [](Dag& dag) { (void)dag.setIntervalValue(0, 0, 2, true); });
  const RuleCompactArray& rule = b.start(intervalRule(RuleCompactArrayBase::kSum, 6, 6));
  EXPECT_EQ(rule.elementIndex(b.dag), 0);
  EXPECT_TRUE(rule.isSatisfied(*b.network));
}

// Node 0 the interval, 1 to 3 sets over 0 .. 3, 4 their family, 5 the
// constant 2, 6 find(4, 5), 7 an array of ones, 8 the sum over element
// find (three elements). The rule has two bound pairs, "at least 3" and
// "at least 5"; the interval [0, 4) sums to 4.
TEST(RuleCompactArrayTest, TheSelectorPicksTheBoundsOfTheCollectionHoldingTheValue) {
  struct Case {
    const char* name;
    std::vector<NodeIndex> holders;  // the sets holding 2
    bool satisfied;
    RuleStatus status;
    IntervalCell after;
  };
  // satisfied is read before the repair and status after it, which is why they differ in the
  // second row: the sum of 4 misses "at least 5", then the end moves from 4 to 5 and the rule
  // holds. In the last row the selector gives 2 while the pairs are numbered 0 and 1, so there is
  // no bound to aim for and nothing moves.
  const std::vector<Case> cases = {
      {"set 0 holds it: at least 3", {1}, true, RuleStatus::Holds, {0, 4, true}},
      {"set 1 holds it: at least 5, the end moves", {2}, false, RuleStatus::Holds, {0, 5, true}},
      {"no set holds it", {}, false, RuleStatus::Failed, {0, 4, true}},
      {"set 2 holds it, beyond the bound pairs", {3}, false, RuleStatus::Failed, {0, 4, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Node 6 serves twice: as the element index of the sum and as the selector of the bound pair.
    // The sum lists the same array three times, so whichever set holds the value, the summed data
    // is the same and only the bounds change.
    const Spec spec{{{kind::kInterval},
                     {kind::kSet},
                     {kind::kSet},
                     {kind::kSet},
                     {kind::kCollectionFamily, {1, 2, 3}},
                     testing_interval::constant(2),
                     {kind::kFind, {4, 5}},
                     {kind::kCompactArray, {}, kInt},
                     {kind::kCompactArraySum, {0, 6, 7, 7, 7}}},
                    {{kInterval, kWide}},
                    8};
    // Nine slots for the nine rows; the three sets and the array get a structure.
    testing_interval::Structures s(9);
    for (NodeIndex set = 1; set <= 3; ++set) s[set] = testing_profile::collectionOf(set, 4);
    s[7] = compactOf(Values(10, 1));
    Bench b(spec, std::move(s), [&](Dag& dag) { (void)dag.setIntervalValue(0, 0, 4, true); });
    // The value is added after the first state was committed, so which set holds it is part of the
    // move. With no holder the selector has no collection to point at, and the rule fails.
    for (const NodeIndex set : c.holders) (void)b.dag.addSetElement(set, 2);
    const RuleCompactArray& rule = b.start(std::make_unique<RuleIntervalCompactArray>(
        8, RuleCompactArrayBase::kSum, Values{3, 5}, Values{kNoUpper, kNoUpper}, 6, kInterval, false));
    EXPECT_EQ(rule.isSatisfied(*b.network), c.satisfied);
    EXPECT_EQ(rule.propagate(*b.network), c.status);
    EXPECT_TRUE(sameCell(b.tentative(), c.after)) << text(b.tentative());
  }
}

// --- Repairs on tables of cases ---

// Each case: the arrays, the committed interval, the move's interval, the
// rule; the interval after the propagation and its status.
struct RepairCase {
  const char* name;
  Values ints;
  Values bits;
  IntervalCell committed;
  IntervalCell moved;
  std::uint8_t kind;
  std::int64_t vmin, vmax;
  RuleStatus status;
  IntervalCell after;
};

// Commits one state, applies the move, then runs the rule once by calling propagate directly,
// without the network's queue. A reported Holds is confirmed by a separate isSatisfied call. Rows
// that expect Failed give the moved interval as the result, because a failed repair must leave it
// as the move put it.
void runRepairCases(const std::vector<RepairCase>& cases, const Domain& domain = kWide) {
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = intervalBench(c.ints, c.bits, domain, c.committed);
    (void)b->dag.setIntervalValue(kInterval, c.moved.start, c.moved.end, c.moved.present);
    const RuleCompactArray& rule = b->start(intervalRule(c.kind, c.vmin, c.vmax));
    EXPECT_EQ(rule.propagate(*b->network), c.status);
    EXPECT_TRUE(sameCell(b->tentative(), c.after)) << text(b->tentative());
    if (c.status == RuleStatus::Holds) {
      EXPECT_TRUE(rule.isSatisfied(*b->network));
    }
  }
}

// Repairs for min, max, "and" and "or" keep the length and slide the interval further the way it
// was moved. In the first row [1, 3) covers the zero at 2; [2, 4) still does, so the first window
// with a minimum of 5 is [3, 5).
TEST(RuleCompactArrayTest, ShiftRepairsMoveTheIntervalToTheNearestWindowAlongTheMove) {
  using B = RuleCompactArrayBase;
  // Segments of {5, 5, 0, 5, 5, 5, 5}: [0, 2) 5, [2, 3) 0, [3, 7) 5.
  const Values ints = {5, 5, 0, 5, 5, 5, 5};
  // Segments of {1, 1, 0, 0, 1, 1, 1}: [0, 2) 1, [2, 4) 0, [4, 7) 1.
  const Values bits = {1, 1, 0, 0, 1, 1, 1};
  // In the "or = 0" row the move left to [1, 3) picks up the one at position 1. The only window
  // further left, [0, 2), holds two ones, and going back to [2, 4) would undo the move, so the
  // repair fails.
  const std::vector<RepairCase> cases = {
      // Moved right into the zero: only right is open, to the window at 3.
      {"min moved right", ints, bits, {0, 2, true}, {1, 3, true}, B::kMin, 5, kNoUpper, RuleStatus::Holds,
       {3, 5, true}},
      // Moved left into the zero: only left is open, back to [0, 2).
      {"min moved left", ints, bits, {3, 5, true}, {2, 4, true}, B::kMin, 5, kNoUpper, RuleStatus::Holds,
       {0, 2, true}},
      // Nothing of length 3 left of the zero: the left shift finds none.
      {"min, no window left", ints, bits, {4, 7, true}, {2, 5, true}, B::kMin, 5, kNoUpper, RuleStatus::Failed,
       {2, 5, true}},
      {"max moved right", {0, 0, 5, 0, 0, 0}, bits, {0, 2, true}, {1, 3, true}, B::kMax, kNoLower, 0,
       RuleStatus::Holds, {3, 5, true}},
      // "and" = 1 needs ones throughout: the run at 4.
      {"and moved right", ints, bits, {0, 2, true}, {1, 3, true}, B::kAnd, 1, 1, RuleStatus::Holds, {4, 6, true}},
      // "or" = 1 needs a single one: the shift takes one position of the
      // segment after the zeros.
      {"or moved right", ints, bits, {2, 3, true}, {3, 4, true}, B::kOr, 1, 1, RuleStatus::Holds, {4, 5, true}},
      // "or" = 1 moved left: the last position of the ones before.
      {"or moved left", ints, bits, {3, 4, true}, {2, 3, true}, B::kOr, 1, 1, RuleStatus::Holds, {1, 2, true}},
      // "or" = 1 at the very start of the array: no position before it.
      {"or moved left at the start", {1}, {0, 0, 1}, {1, 2, true}, {0, 1, true}, B::kOr, 1, 1,
       RuleStatus::Failed, {0, 1, true}},
      // "or" = 0 needs zeros throughout.
      {"or = 0 moved left", ints, bits, {2, 4, true}, {1, 3, true}, B::kOr, 0, 0, RuleStatus::Failed,
       {1, 3, true}},
      // "and" = 1 over an empty span already holds; "or" = 1 over one fails.
      {"and over an empty span", ints, bits, {3, 3, true}, {2, 2, true}, B::kAnd, 1, 1, RuleStatus::Holds,
       {2, 2, true}},
      {"or over an empty span", ints, bits, {3, 3, true}, {2, 2, true}, B::kOr, 1, 1, RuleStatus::Failed,
       {2, 2, true}},
  };
  runRepairCases(cases);
}

TEST(RuleCompactArrayTest, ShiftRepairsStayWithinTheIntervalsBounds) {
  using B = RuleCompactArrayBase;
  const Values ints = {5, 5, 0, 5, 5, 5, 5};
  // Starting at 0 would satisfy both the bound and this domain, but the move took the start from 0
  // to 1, so a shift back is not open. The remaining direction runs into startMax.
  const Domain tight{{0, 2}, {0, 100}, {0, 100}, NodeIntervalStructure::kAlwaysPresent};
  runRepairCases({{"the window at 3 lies past startMax 2", ints, {1}, {0, 2, true}, {1, 3, true}, B::kMin, 5,
                   kNoUpper, RuleStatus::Failed, {1, 3, true}}},
                 tight);
}

// The sum repair moves the end point the move left alone; an end point the
// move took one way is never taken back the other way.
TEST(RuleCompactArrayTest, SumRepairsResizeWithoutUndoingTheMove) {
  using B = RuleCompactArrayBase;
  const Values ones(10, 1);
  // Summed from the start, these give 0, 1, 2, 5, 8, 8, 8, 10, 12, 14, 16. From 0 an exact 5
  // exists at end 3 but an exact 6 does not, as the sum jumps from 5 to 8. From 2, a sum of 8
  // needs the entry 10, at end 7.
  const Values steps = {1, 1, 3, 3, 0, 0, 2, 2, 2, 2};
  const std::vector<RepairCase> cases = {
      {"start moved right: the end follows", ones, {1}, {0, 5, true}, {2, 5, true}, B::kSum, 5, kNoUpper,
       RuleStatus::Holds, {2, 7, true}},
      {"end moved left: the start follows", ones, {1}, {3, 8, true}, {3, 6, true}, B::kSum, 5, kNoUpper,
       RuleStatus::Holds, {1, 6, true}},
      // The start cannot go before 0 and the end may not go back right.
      {"end moved left, no room before", ones, {1}, {0, 5, true}, {0, 3, true}, B::kSum, 5, kNoUpper,
       RuleStatus::Failed, {0, 3, true}},
      // The sum from 0 first reaches 6 at 3 (1 + 1 + 3 + 3 = 8): over 6.
      {"an exact sum out of reach", steps, {1}, {0, 1, true}, {0, 2, true}, B::kSum, 6, 6, RuleStatus::Failed,
       {0, 2, true}},
      {"an exact sum within reach", steps, {1}, {0, 1, true}, {0, 2, true}, B::kSum, 5, 5, RuleStatus::Holds,
       {0, 3, true}},
      // Crossing the zeros: from 2, 3 + 3 = 6, then 2 more after 6.
      {"a sum over zeros", steps, {1}, {0, 3, true}, {2, 3, true}, B::kSum, 8, kNoUpper, RuleStatus::Holds,
       {2, 7, true}},
  };
  runRepairCases(cases);
}

TEST(RuleCompactArrayTest, SumRepairsKeepTheLengthBounds) {
  using B = RuleCompactArrayBase;
  // Over ones the sum equals the length, so with a length of at most 4 no interval can reach 5.
  // The repair has to fail outright, not grow part of the way to [1, 5).
  const Domain shortOnes{{-100, 100}, {-100, 100}, {0, 4}, NodeIntervalStructure::kAlwaysPresent};
  runRepairCases({{"a length of 5 is too long", Values(10, 1), {1}, {0, 4, true}, {1, 4, true}, B::kSum, 5,
                   kNoUpper, RuleStatus::Failed, {1, 4, true}}},
                 shortOnes);
}

// --- The integer form ---

// Node 0 the integer start, 1 the integer end (or constants), 2 range(0,
// 1), 3 the index 0, 4 the array, 5 the sum.
struct SpanBounds {
  // Domains of the two integer nodes. The struct stands outside IntSpan because a default argument
  // there builds a SpanBounds{}, and the member initialisers of a nested type could not yet be
  // used at that point.
  double startLo = -20, startHi = 20, endLo = -20, endHi = 20;
};

// A Bench whose span is given by two integer nodes instead of one interval node. Start and end are
// independent variables here, with no length bound and no presence.
struct IntSpan {
  using Bounds = SpanBounds;
  // With constantStart, committedStart becomes the value of the constant in node 0, and the set-up
  // leaves that node alone; only the end is then written as a variable.
  explicit IntSpan(const Values& values, double committedStart, double committedEnd, bool constantStart = false,
                   const Bounds& bounds = SpanBounds{})
      : bench(specOf(constantStart, committedStart, bounds), structuresOf(values), [&](Dag& dag) {
          if (!constantStart) (void)dag.setScalarValue(0, committedStart);
          (void)dag.setScalarValue(1, committedEnd);
        }) {}

  // Static because it is called to build bench, before any member exists. A constant start takes
  // no domain, so startLo and startHi then play no part.
  static Spec specOf(bool constantStart, double start, const Bounds& b) {
    Row first = constantStart ? testing_interval::constant(start) : Row{kind::kInteger, {}, kInt, b.startLo, b.startHi};
    return Spec{{first,
                 {kind::kInteger, {}, kInt, b.endLo, b.endHi},
                 {kind::kRange, {0, 1}},
                 testing_interval::constant(0),
                 {kind::kCompactArray, {}, kInt},
                 {kind::kCompactArraySum, {2, 3, 4}}},
                {},
                5};
  }
  static testing_interval::Structures structuresOf(const Values& values) {
    testing_interval::Structures s(6);
    s[4] = compactOf(values);
    return s;
  }
  // The rule watches sum node 5 without a selector (-1) and has nodes 0 and 1 as its start and
  // end.
  const RuleCompactArray& start(std::int64_t vmin, std::int64_t vmax) {
    return bench.start(std::make_unique<RuleIntCompactArray>(5, Values{vmin}, Values{vmax}, -1, 0, 1));
  }

  Bench bench;
};

// Moving the start to 2 leaves three ones in [2, 5), so the end goes on to 7. When both ends move
// right, [1, 6) already sums to 5 and stays as it is.
TEST(RuleCompactArrayTest, TheIntegerFormResizesItsSpanAlongTheMove) {
  struct Case {
    const char* name;
    double movedStart, movedEnd;
    RuleStatus status;
    double start, end;
  };
  // Committed [0, 5) over ones, at least 5.
  const std::vector<Case> cases = {
      {"start moved right: the end follows", 2, 5, RuleStatus::Holds, 2, 7},
      {"end moved left: no room before 0, and the end may not go back", 0, 3, RuleStatus::Failed, 0, 3},
      {"both moved right", 1, 6, RuleStatus::Holds, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntSpan s(Values(10, 1), 0, 5);
    Dag& dag = s.bench.dag;
    (void)dag.setScalarValue(0, c.movedStart);
    (void)dag.setScalarValue(1, c.movedEnd);
    const RuleCompactArray& rule = s.start(5, kNoUpper);
    // Through the evaluation: the network records which node changed.
    s.bench.network->beforeEvaluation(dag, 1);
    EXPECT_EQ(dag.tValue(0), c.start);
    EXPECT_EQ(dag.tValue(1), c.end);
    EXPECT_EQ(rule.isSatisfied(*s.bench.network), c.status == RuleStatus::Holds);
    // A new bench is built for each case, so the counter covers this one rule: a failed repair
    // counts once, anything else leaves it at 0.
    EXPECT_EQ(s.bench.network->totalNbFailures(), c.status == RuleStatus::Failed ? 1 : 0);
  }
}

// The integer form keeps its working state in a structure of the network, found by the rule's
// structureId, and not in the rule itself. There, -1 means that no changed node has been recorded.
TEST(RuleCompactArrayTest, TheIntegerFormRecordsTheChangedNodeInItsStructure) {
  IntSpan s(Values(10, 1), 0, 5);
  const RuleCompactArray& rule = s.start(5, kNoUpper);
  RulesNetwork& network = *s.bench.network;
  ASSERT_EQ(network.nbStructures(), 1u);
  auto& structure = static_cast<RuleCompactArrayStructure&>(network.structure(rule.structureId()));
  EXPECT_EQ(structure.toString(), "rule_compact_array_structure: ");
  EXPECT_EQ(structure.lastChangedNode, -1);
  (void)s.bench.dag.setScalarValue(1, 4);
  network.beforeEvaluation(s.bench.dag, 1);
  // Node 1 is the end, which the move lowered from 5 to 4. This repair cannot succeed, since the
  // end may not go back up and the start is already at 0, so the record names the node the move
  // changed and not one a repair wrote.
  EXPECT_EQ(structure.lastChangedNode, 1);
  structure.resetForPass();
  EXPECT_EQ(structure.lastChangedNode, -1);
}

// moveSide returns whether it changed a value. It refuses the start because node 0 is a constant,
// and the end at 5 because that is its current value; neither refusal alters the dag. Moving the
// end to 7 goes through.
TEST(RuleCompactArrayTest, TheIntegerFormMovesNoConstantAndNoValueItHolds) {
  IntSpan s(Values(10, 1), 2, 5, true);
  const RuleCompactArray& rule = s.start(5, kNoUpper);
  RulesNetwork& network = *s.bench.network;
  EXPECT_FALSE(rule.moveSide(network, RuleCompactArray::kStartSide, 0));
  EXPECT_FALSE(rule.moveSide(network, RuleCompactArray::kEndSide, 5));
  EXPECT_EQ(s.bench.dag.tValue(0), 2);
  EXPECT_EQ(s.bench.dag.tValue(1), 5);
  EXPECT_TRUE(rule.moveSide(network, RuleCompactArray::kEndSide, 7));
  EXPECT_EQ(s.bench.dag.tValue(1), 7);
}

// An interval rule reports its repair with no source, so the network runs
// it once more (and finds the bound holding); the integer form reports as
// itself and is not queued again.
TEST(RuleCompactArrayTest, OnlyTheIntervalFormIsQueuedAgainByItsOwnRepair) {
  auto b = intervalBench({5, 5, 0, 5, 5, 5, 5}, {1}, kWide, {0, 2, true});
  (void)b->dag.setIntervalValue(kInterval, 1, 3, true);
  // The minimum over the moved interval [1, 3) is 0, so the first run has a real shift to make.
  const RuleCompactArray& interval = b->start(intervalRule(RuleCompactArrayBase::kMin, 5, kNoUpper));
  b->network->beforeEvaluation(b->dag, 1);
  EXPECT_TRUE(sameCell(b->tentative(), {3, 5, true})) << text(b->tentative());
  EXPECT_TRUE(interval.isSatisfied(*b->network));
  EXPECT_EQ(b->network->totalNbPropagatedRules(), 2);

  // The start moved to 2 leaves a sum of 3, and a single run extends the end to 7.
  IntSpan s(Values(10, 1), 0, 5);
  (void)s.bench.dag.setScalarValue(0, 2);
  (void)s.start(5, kNoUpper);
  s.bench.network->beforeEvaluation(s.bench.dag, 1);
  EXPECT_EQ(s.bench.dag.tValue(1), 7);
  EXPECT_EQ(s.bench.network->totalNbPropagatedRules(), 1);
}

// --- Bounds folding and text ---

TEST(RuleCompactArrayTest, MergingFoldsTheTighterBounds) {
  // The defaults stand for "no selector" and interval node 0, so a row spells these out only where
  // they matter.
  struct Side {
    NodeIndex aggregate;
    Values vmin, vmax;
    std::int32_t find = -1;
    NodeIndex interval = 0;
  };
  struct Case {
    const char* name;
    Side a, b;
    bool merged;
    Values vmin, vmax;
    std::int32_t find;
  };
  const std::vector<Case> cases = {
      {"same target, no selector", {5, {2}, {kNoUpper}}, {5, {4}, {9}}, true, {4}, {9}, -1},
      {"a selector and a single pair", {5, {1, 6}, {8, 8}, 3}, {5, {4}, {7}}, true, {4, 6}, {7, 7}, 3},
      {"a single pair and a selector", {5, {4}, {7}}, {5, {1, 6}, {8, 8}, 3}, true, {4, 6}, {7, 7}, 3},
      {"the same selector", {5, {1, 6}, {8, 8}, 3}, {5, {2, 2}, {9, 7}, 3}, true, {2, 6}, {8, 7}, 3},
      {"two selectors", {5, {1, 6}, {8, 8}, 3}, {5, {1, 6}, {8, 8}, 4}, false, {1, 6}, {8, 8}, 3},
      {"another aggregate", {5, {2}, {9}}, {6, {4}, {9}}, false, {2}, {9}, -1},
      {"another interval", {5, {2}, {9}}, {5, {4}, {9}, -1, 1}, false, {2}, {9}, -1},
  };
  // The aggregate kind is the same for both sides, so it is never what makes a merge refuse.
  const auto rule = [](const Side& s) {
    return RuleIntervalCompactArray(s.aggregate, RuleCompactArrayBase::kMin, s.vmin, s.vmax, s.find, s.interval,
                                    false);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleIntervalCompactArray a = rule(c.a);
    const RuleIntervalCompactArray b = rule(c.b);
    EXPECT_EQ(a.mergeBounds(b), c.merged);
    // Checked for refused merges too: they must leave the left rule with its own bounds and
    // selector. In the third row the left rule has a single pair and takes over both the selector
    // 3 and the second pair of the other one.
    EXPECT_EQ(a.vmin(), c.vmin);
    EXPECT_EQ(a.vmax(), c.vmax);
    EXPECT_EQ(a.targetFind(), c.find);
  }
}

TEST(RuleCompactArrayTest, TextNamesTheTargetSelectorAggregateAndBounds) {
  const RuleIntervalCompactArray interval(5, RuleCompactArrayBase::kOr, {1, 0}, {1, 1}, 3, 0, true);
  EXPECT_EQ(interval.toString(),
            "      rule_compact_array_interval_or: intervalId: 0, usesEndPoints_: 1, targetFind: 3, compactArray: 5, "
            "vmin [1 0 ], vmax [1 1 ]");
  RuleIntCompactArray span(6, {5}, {kNoUpper}, -1, 0, 1);
  // The integer form prints its structure id, so the id is set before the text is taken. A missing
  // upper bound is printed as the plain number, not as a word.
  span.setStructureId(0);
  EXPECT_EQ(span.toString(),
            "   S  rule_compact_array_int_sum: structureId_: 0, start: 0, end: 1, targetFind: -1, compactArray: 6, "
            "vmin [5 ], vmax [9223372036854775807 ]");
}

// The interval form derives its type from the aggregate kind, whereas the integer form takes no
// kind and is a sum.
TEST(RuleCompactArrayTest, EachAggregateKindGivesItsRuleType) {
  using B = RuleCompactArrayBase;
  const std::vector<std::pair<std::uint8_t, const char*>> kinds = {
      {B::kSum, "rule_compact_array_interval_sum"}, {B::kMin, "rule_compact_array_interval_min"},
      {B::kMax, "rule_compact_array_interval_max"}, {B::kAnd, "rule_compact_array_interval_and"},
      {B::kOr, "rule_compact_array_interval_or"}};
  for (const auto& [k, name] : kinds) {
    const RuleIntervalCompactArray rule(4, k, {0}, {0}, -1, 0, false);
    EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(rule.type())), name);
  }
  EXPECT_EQ(ruleTypeName(static_cast<std::uint32_t>(RuleIntCompactArray(4, {0}, {0}, -1, 0, 1).type())),
            "rule_compact_array_int_sum");
  // 102 is not one of the kinds, and the constructor itself refuses it, so no rule without a type
  // can come into being.
  EXPECT_THROW(RuleIntervalCompactArray(4, 102, {0}, {0}, -1, 0, false), std::invalid_argument);
}

// --- Oracle ---

int pick(std::mt19937& gen, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }

Values drawValues(std::mt19937& gen, int n, int lo, int hi) {
  Values v;
  // Seven times out of ten the previous value is repeated, which gives the arrays runs of equal
  // values and so longer segments. The test i > 0 comes first because v.back() on an empty vector
  // would be undefined.
  for (int i = 0; i < n; ++i) v.push_back(i > 0 && pick(gen, 0, 9) < 7 ? v.back() : pick(gen, lo, hi));
  return v;
}

// Writes out all that is needed to rebuild a failing instance by hand as a row of a case table.
std::string describe(const Values& ints, const Values& bits, const Domain& d, const IntervalCell& committed,
                     const IntervalCell& moved, std::uint8_t kind, std::int64_t vmin, std::int64_t vmax) {
  std::ostringstream os;
  os << "ints:";
  for (const auto x : ints) os << ' ' << x;
  os << "\nbits:";
  for (const auto x : bits) os << ' ' << x;
  // kind is cast to int because a std::uint8_t would be streamed as a character.
  os << "\nstart [" << d.start.lo << ", " << d.start.hi << "] end [" << d.end.lo << ", " << d.end.hi << "] length ["
     << d.length.lo << ", " << d.length.hi << "]\ncommitted " << text(committed) << " moved " << text(moved)
     << " kind " << int(kind) << " bounds [" << vmin << ", " << vmax << "]";
  return os.str();
}

// The first offence of a repair against the domain and the move's
// directions; empty when there is none.
std::string checkRepair(const Domain& d, const IntervalCell& committed, const IntervalCell& before,
                        const IntervalCell& after, bool shift) {
  // before is the moved interval, not the committed one. An untouched interval has no offence to
  // report.
  if (sameCell(before, after)) return {};
  if (after.present != before.present) return "the presence changed";
  // Written as a negated "within" test so that a NaN, for which every comparison is false, also
  // counts as out of bounds.
  if (!(after.start >= d.start.lo && after.start <= d.start.hi)) return "start out of bounds";
  if (!(after.end >= d.end.lo && after.end <= d.end.hi)) return "end out of bounds";
  const double length = after.end - after.start;
  if (!(length >= d.length.lo && length <= d.length.hi)) return "length out of bounds";
  if (shift && length != before.end - before.start) return "a shift changed the length";
  // With a committed start of 3 moved to 1, a result of 2 is an offence, as it takes back part of
  // the move, while 0 is allowed. An end point the move left alone equals its committed value, so
  // none of these four tests restricts it.
  if (after.start > before.start && before.start < committed.start) return "start raised against the move";
  if (after.start < before.start && before.start > committed.start) return "start lowered against the move";
  if (after.end > before.end && before.end < committed.end) return "end raised against the move";
  if (after.end < before.end && before.end > committed.end) return "end lowered against the move";
  if (after.start != std::floor(after.start) || after.end != std::floor(after.end)) return "a fractional position";
  return {};
}

// Each round draws a domain, a committed interval and a move that fit it, and a rule. The
// properties are then checked without computing the right answer: a rule that held changes
// nothing, a reported repair really holds, and a failed one leaves the moved interval alone.
TEST(RuleCompactArrayTest, RandomRepairsRespectBoundsAndDirectionsAndHoldOrMoveNothing) {
  using B = RuleCompactArrayBase;
  std::mt19937 gen(27150);
  int repaired = 0;
  int failed = 0;
  for (int round = 0; round < 1500; ++round) {
    const int n = pick(gen, 1, 200);
    const Values ints = drawValues(gen, n, -3, 5);
    const Values bits = drawValues(gen, n, 0, 1);
    // Lower bounds start at -3 and upper bounds may pass n, so intervals that reach outside the
    // array are among the instances.
    Domain d;
    d.start.lo = pick(gen, -3, n / 2);
    d.start.hi = d.start.lo + pick(gen, 0, n + 3);
    d.end.lo = pick(gen, -3, n / 2);
    d.end.hi = d.end.lo + pick(gen, 0, n + 5);
    d.length.lo = pick(gen, 0, 3);
    d.length.hi = d.length.lo + pick(gen, 0, 25);
    d.presenceMode = NodeIntervalStructure::kAlwaysPresent;
    const auto fits = [&](double s, double e) {
      return s >= d.start.lo && s <= d.start.hi && e >= d.end.lo && e <= d.end.hi && e - s >= d.length.lo &&
             e - s <= d.length.hi;
    };
    IntervalCell committed{0, 0, true};
    bool found = false;
    // The length is drawn within its own bounds and the end derived from it, so a draw can be
    // rejected only for its end. After 20 misses the round is skipped, because a domain may allow
    // no interval at all.
    for (int t = 0; t < 20 && !found; ++t) {
      committed.start = pick(gen, static_cast<int>(d.start.lo), static_cast<int>(d.start.hi));
      committed.end = committed.start + pick(gen, static_cast<int>(d.length.lo), static_cast<int>(d.length.hi));
      found = fits(committed.start, committed.end);
    }
    if (!found) continue;
    // Stays equal to the committed interval if none of the 20 draws fits, or if case 0 is drawn.
    // Such rounds test a rule that is broken without any move, where both directions are open.
    IntervalCell moved = committed;
    for (int t = 0; t < 20; ++t) {
      IntervalCell m = committed;
      switch (pick(gen, 0, 3)) {
        case 0: break;
        // A pure shift: the comma operator finishes the new start before the end is computed from
        // it, which keeps the committed length.
        case 1: m.start += pick(gen, -6, 6), m.end = m.start + (committed.end - committed.start); break;
        case 2: m.start += pick(gen, -6, 6); break;
        default: m.end += pick(gen, -6, 6); break;
      }
      if (fits(m.start, m.end)) {
        moved = m;
        break;
      }
    }
    const auto kind = static_cast<std::uint8_t>(pick(gen, B::kSum, B::kOr));
    // Each kind gets the bounds that suit it: a lower one for min, an upper one for max, an exact
    // 0 or 1 for "and" and "or". A sum has no upper bound, an exact value or a range at most 5
    // wide, each about a third of the time.
    std::int64_t vmin = kNoLower;
    std::int64_t vmax = kNoUpper;
    if (kind == B::kSum) {
      vmin = pick(gen, -5, 30);
      const int upper = pick(gen, 0, 2);
      vmax = upper == 0 ? kNoUpper : upper == 1 ? vmin : vmin + pick(gen, 0, 5);
    } else if (kind == B::kMin) {
      vmin = pick(gen, -3, 5);
    } else if (kind == B::kMax) {
      vmax = pick(gen, -3, 5);
    } else {
      vmin = vmax = pick(gen, 0, 1);
    }
    const std::string instance = describe(ints, bits, d, committed, moved, kind, vmin, vmax);
    SCOPED_TRACE(instance);
    auto b = intervalBench(ints, bits, d, committed);
    (void)b->dag.setIntervalValue(kInterval, moved.start, moved.end, true);
    const RuleCompactArray& rule = b->start(intervalRule(kind, vmin, vmax));
    // Has to be read before propagate, which may change the interval.
    const bool heldBefore = rule.isSatisfied(*b->network);
    const RuleStatus status = rule.propagate(*b->network);
    const IntervalCell after = b->tentative();
    if (heldBefore) {
      EXPECT_EQ(status, RuleStatus::Holds);
      EXPECT_TRUE(sameCell(after, moved)) << text(after);
      continue;
    }
    if (status == RuleStatus::Holds) {
      ++repaired;
      EXPECT_TRUE(rule.isSatisfied(*b->network)) << "reported repaired: " << text(after);
    } else {
      ++failed;
      EXPECT_TRUE(sameCell(after, moved)) << "failed but moved: " << text(after);
    }
    // Any kind but the sum is repaired by a shift, so its length must not change.
    const std::string offence = checkRepair(d, committed, moved, after, kind != B::kSum);
    EXPECT_TRUE(offence.empty()) << offence << ": " << text(after);
    // Stops at the first failing instance, so that its description is not buried under hundreds
    // more. The two counts below are then cut short and may fail as well.
    if (::testing::Test::HasFailure()) break;
  }
  // Both outcomes occur: the instances are neither all easy nor all hopeless.
  EXPECT_GT(repaired, 100);
  // The seed is fixed, but a standard distribution may give different numbers on another library,
  // so these limits are loose minimums, not exact counts.
  EXPECT_GT(failed, 100);
}

// The integer form through the network's propagation: the rule is queued
// by the changed end points, and the network counts a failure.
TEST(RuleCompactArrayTest, RandomIntegerSpanRepairsRespectBoundsAndDirectionsAndHoldOrMoveNothing) {
  std::mt19937 gen(27151);
  int repaired = 0;
  int failed = 0;
  for (int round = 0; round < 1500; ++round) {
    const int n = pick(gen, 1, 200);
    const Values ints = drawValues(gen, n, -3, 5);
    IntSpan::Bounds b;
    b.startLo = pick(gen, -3, n / 2);
    b.startHi = b.startLo + pick(gen, 0, n + 3);
    b.endLo = pick(gen, -3, n / 2);
    b.endHi = b.endLo + pick(gen, 0, n + 5);
    const auto in = [](double x, double lo, double hi) { return x >= lo && x <= hi; };
    // Start and end are drawn independently of each other, so a span whose end lies before its
    // start can occur.
    const double cs = pick(gen, static_cast<int>(b.startLo), static_cast<int>(b.startHi));
    const double ce = pick(gen, static_cast<int>(b.endLo), static_cast<int>(b.endHi));
    double ms = cs;
    double me = ce;
    // Repeats until at least one end point really differs from its committed value. Every try
    // starts again from cs and ce, and clamping keeps the result in the domain but may also cancel
    // the step.
    while (ms == cs && me == ce) {
      if (pick(gen, 0, 2) != 1) ms = std::clamp(cs + pick(gen, -6, 6), b.startLo, b.startHi);
      if (pick(gen, 0, 2) != 0) me = std::clamp(ce + pick(gen, -6, 6), b.endLo, b.endHi);
      // When both domains are single values nothing can ever move, and without this exit the loop
      // would not end. The round is then skipped just below.
      if (b.startLo == b.startHi && b.endLo == b.endHi) break;
    }
    if (ms == cs && me == ce) continue;
    const std::int64_t vmin = pick(gen, -5, 30);
    // Half of the rules have no upper bound, the others ask for an exact sum.
    const std::int64_t vmax = pick(gen, 0, 1) ? kNoUpper : vmin;
    std::ostringstream instance;
    instance << "ints:";
    for (const auto x : ints) instance << ' ' << x;
    instance << "\nstart [" << b.startLo << ", " << b.startHi << "] end [" << b.endLo << ", " << b.endHi
             << "] committed " << cs << " " << ce << " moved " << ms << " " << me << " bounds [" << vmin << ", "
             << vmax << "]";
    SCOPED_TRACE(instance.str());
    IntSpan span(ints, cs, ce, false, b);
    Dag& dag = span.bench.dag;
    (void)dag.setScalarValue(0, ms);
    (void)dag.setScalarValue(1, me);
    const RuleCompactArray& rule = span.start(vmin, vmax);
    RulesNetwork& network = *span.bench.network;
    // Read before the network runs, since beforeEvaluation carries out the repair.
    const bool heldBefore = rule.isSatisfied(network);
    network.beforeEvaluation(dag, 1);
    const double as = dag.tValue(0);
    const double ae = dag.tValue(1);
    // The network is new in each round, so any failure counted belongs to this rule.
    const bool failure = network.totalNbFailures() > 0;
    if (heldBefore) {
      EXPECT_FALSE(failure);
      EXPECT_TRUE(as == ms && ae == me) << as << " " << ae;
      continue;
    }
    if (failure) {
      ++failed;
      EXPECT_TRUE(as == ms && ae == me) << "failed but moved: " << as << " " << ae;
    } else {
      ++repaired;
      EXPECT_TRUE(rule.isSatisfied(network)) << "reported repaired: " << as << " " << ae;
    }
    EXPECT_TRUE(in(as, b.startLo, b.startHi) && in(ae, b.endLo, b.endHi)) << as << " " << ae;
    // The same direction rules as in checkRepair, applied to each integer on its own: an end point
    // that the move took one way may go further or stay, but not come back.
    EXPECT_FALSE(as > ms && ms < cs) << "start raised against the move";
    EXPECT_FALSE(as < ms && ms > cs) << "start lowered against the move";
    EXPECT_FALSE(ae > me && me < ce) << "end raised against the move";
    EXPECT_FALSE(ae < me && me > ce) << "end lowered against the move";
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(repaired, 100);
  EXPECT_GT(failed, 100);
}

}  // namespace rule_compact_array_test
}  // namespace vorlan
