/*
 * Runs the interval repair rules on a four-node model and checks the status, the tentative
 * interval and the satisfaction test they leave behind. A check builds a bench with a starting
 * interval, hands it the rules through start, writes a move into the dag, calls propagate on the
 * rule directly and rolls back. The first tests pin the plain and the collection-driven length
 * rule with hand-worked numbers. The last one draws random instances for both length rules and
 * both end-point rules and compares each outcome with an exhaustive search over whole end points.
 */
#include "localsearch/rules/collections/RuleLength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/rules/IntervalRuleBench.h"
#include "localsearch/rules/intervals/RuleEndPoint.h"
#include "localsearch/rules/RuleParameterBlock.h"

namespace vorlan {
namespace rule_length_test {

using testing_interval_rules::Domain;
using testing_interval_rules::IntervalBench;
using testing_interval_rules::sameCell;
using testing_interval_rules::Spec;
using testing_interval_rules::text;

constexpr std::int32_t kPresent = NodeIntervalStructure::kAlwaysPresent;
constexpr std::int32_t kOptional = NodeIntervalStructure::kOptional;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;

// Node 0 the interval, 1 a set over 0 .. 4, 2 an integer decision, 3 its
// sum (the objective).
Spec lengthModel(const Domain& domain) {
  // A row's position is its node index, so the {2} under the sum means the third row. The set row
  // carries no universe of its own; the benches supply it as {1, 5}, node 1 with 5 values.
  Spec spec{{{kind::kInterval}, {kind::kSet}, {kind::kInteger, {}, kInt, 0, 10}, {kind::kSum, {2}}}};
  spec.domains[0] = domain;
  spec.objective = 3;
  return spec;
}

std::unique_ptr<Rule> lengthRule(std::int32_t comparison, double target) {
  // The parameter lists are empty, so target is the whole right-hand side and the rule depends on
  // nothing but interval 0.
  return std::make_unique<RuleLength>(0, comparison, target, makeRuleParameterBlock(false, {}, {}, {}),
                                      std::vector<NodeIndex>{});
}

// A seed whose first split of an amount between end and start gives the
// start everything (the second of the four ways).
std::uint32_t seedGivingTheStartEverything() {
  // The loop has no upper limit and ends at the first seed whose first below(4) is 1. This
  // predicts the rule's choice only while the split is the first draw taken from a generator with
  // that seed.
  for (std::uint32_t seed = 1;; ++seed) {
    RandomGenerator probe(seed);
    if (probe.below(4) == 1) return seed;
  }
}

TEST(RuleLengthTest, TheIntervalStretchesOrShrinksByExactlyTheMissingAmount) {
  struct Case {
    const char* name;
    Domain domain;
    IntervalCell committed;
    // Written after start. Where it equals the committed cell, the rule may treat both end points
    // as untouched by the move.
    IntervalCell moved;
    std::int32_t comparison;
    double target;
    RuleStatus status;
    // In the failing cases this equals the moved cell: a repair that falls short leaves no partial
    // change.
    IntervalCell after;
  };
  const Domain wide{{0, 100}, {0, 100}, {0, 100}, kPresent};
  // First case: [9, 12) has length 3 and misses 2, the start cannot go below 9, so the end goes 12
  // to 14. Third case: length 12 misses 9, but the start has room 10 - 9 = 1 and the end 20 - 13 =
  // 7, together 8, so it fails. Last case: the move made the length 8, and taking 5 off the end
  // returns it from 18 to 13; this plain rule may undo a move.
  const std::vector<Case> cases = {
      {"geq 5 from [9, 12), the start at its minimum: the end alone", {{9, 100}, {0, 20}, {0, 100}, kPresent},
       {9, 12, true}, {9, 12, true}, kIntervalGeq, 5, RuleStatus::Holds, {9, 14, true}},
      {"geq 5 from [10, 13), the end at its maximum: the start alone", {{0, 100}, {0, 13}, {0, 100}, kPresent},
       {10, 13, true}, {10, 13, true}, kIntervalGeq, 5, RuleStatus::Holds, {8, 13, true}},
      {"geq 12, rooms 1 and 7 fall short of 9", {{9, 100}, {0, 20}, {0, 100}, kPresent}, {10, 13, true}, {10, 13, true},
       kIntervalGeq, 12, RuleStatus::Failed, {10, 13, true}},
      {"a target above the longest length", {{0, 100}, {0, 100}, {0, 6}, kPresent}, {10, 13, true}, {10, 13, true},
       kIntervalGeq, 7, RuleStatus::Failed, {10, 13, true}},
      {"leq above the longest length holds", {{0, 100}, {0, 100}, {0, 6}, kPresent}, {10, 13, true},
       {10, 13, true}, kIntervalLeq, 9, RuleStatus::Holds, {10, 13, true}},
      {"eq 3 holds", wide, {10, 13, true}, {10, 13, true}, kIntervalEq, 3, RuleStatus::Holds, {10, 13, true}},
      {"an absent interval", {{0, 100}, {0, 100}, {0, 100}, kOptional}, {10, 13, false}, {10, 13, false},
       kIntervalGeq, 5, RuleStatus::Failed, {10, 13, false}},
      {"pulls back the end the move pushed", {{10, 10}, {0, 100}, {0, 100}, kPresent}, {10, 13, true},
       {10, 18, true}, kIntervalLeq, 3, RuleStatus::Holds, {10, 13, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalBench bench(lengthModel(c.domain), {{1, 5}}, [&](Dag& dag) {
      dag.setIntervalValue(0, c.committed.start, c.committed.end, c.committed.present);
    });
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(lengthRule(c.comparison, c.target));
    bench.start(std::move(rules));
    // The move has to follow start, otherwise the rule would see it as the starting position and
    // not as a change.
    bench.dag.setIntervalValue(0, c.moved.start, c.moved.end, c.moved.present);
    EXPECT_EQ(bench.rule(0).propagate(*bench.network), c.status);
    EXPECT_TRUE(sameCell(bench.tentative(0), c.after)) << text(bench.tentative(0));
    // For the plain rule the satisfaction test after propagate must agree with the status, also
    // for the absent interval, which counts as not satisfied.
    EXPECT_EQ(bench.rule(0).isSatisfied(*bench.network), c.status == RuleStatus::Holds);
    bench.dag.rollback();
  }
}

TEST(RuleLengthTest, ASplitGivingTheStartEverythingMovesItByItsRoomAndPlacesTheEndAtTheLength) {
  // "geq" 5 from [10, 13) with startMin 9 and endMax 20: a = 2, rs = 1, re = 7.
  IntervalBench bench(lengthModel({{9, 100}, {0, 20}, {0, 100}, kPresent}), {{1, 5}},
                      [](Dag& dag) { dag.setIntervalValue(0, 10, 13, true); }, seedGivingTheStartEverything());
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(lengthRule(kIntervalGeq, 5));
  bench.start(std::move(rules));
  EXPECT_EQ(bench.rule(0).propagate(*bench.network), RuleStatus::Holds);
  // The start is offered both missing units but has room for one, so it goes 10 to 9. The end is
  // then placed at start plus target, 9 + 5 = 14, which gives the end the remaining unit and makes
  // the length exact.
  EXPECT_TRUE(sameCell(bench.tentative(0), {9, 14, true})) << text(bench.tentative(0));
  bench.dag.rollback();

  // Over many draws only the two exact repairs ever appear.
  bool sawEndOnly = false;
  bool sawStartRoom = false;
  // [10, 15) is the end taking both units, [9, 14) the start taking its one unit and the end the
  // other. Any split that offers the start 1 or 2 units ends in the second form.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    IntervalBench b(lengthModel({{9, 100}, {0, 20}, {0, 100}, kPresent}), {{1, 5}},
                    [](Dag& dag) { dag.setIntervalValue(0, 10, 13, true); }, seed);
    std::vector<std::unique_ptr<Rule>> r;
    r.push_back(lengthRule(kIntervalGeq, 5));
    b.start(std::move(r));
    ASSERT_EQ(b.rule(0).propagate(*b.network), RuleStatus::Holds);
    const IntervalCell got = b.tentative(0);
    sawEndOnly = sawEndOnly || sameCell(got, {10, 15, true});
    sawStartRoom = sawStartRoom || sameCell(got, {9, 14, true});
    EXPECT_TRUE(sameCell(got, {10, 15, true}) || sameCell(got, {9, 14, true})) << "seed " << seed << ": " << text(got);
    b.dag.rollback();
  }
  // Without this check a rule that picked the same repair for every seed would pass the loop.
  EXPECT_TRUE(sawEndOnly && sawStartRoom);
}

TEST(RuleLengthTest, TheAtRuleNeverMovesAnEndPointBackAgainstTheMove) {
  const std::map<std::int32_t, double> lengths = {{1, 3}};
  IntervalBench bench(lengthModel({{10, 10}, {0, 100}, {0, 100}, kPresent}), {{1, 5}},
                      [](Dag& dag) { dag.setIntervalValue(0, 10, 13, true); });
  std::vector<std::unique_ptr<Rule>> rules;
  // The target is not a constant here: it is looked up in the table for the elements that set node
  // 1 holds when the rule runs.
  rules.push_back(std::make_unique<RuleLengthAt>(0, kIntervalLeq, 1, lengths));
  bench.start(std::move(rules));
  const Rule& rule = bench.rule(0);
  EXPECT_EQ(rule.type(), RuleType::LengthAt);

  // Over an empty collection: nothing to do, nothing changes.
  bench.dag.setIntervalValue(0, 10, 18, true);
  EXPECT_EQ(rule.propagate(*bench.network), RuleStatus::Holds);
  EXPECT_TRUE(sameCell(bench.tentative(0), {10, 18, true}));
  EXPECT_TRUE(rule.isSatisfied(*bench.network));  // no entry: leq +inf

  // The move pushed the end and the start sits at its minimum: the end may
  // not come back and the start has no room.
  ASSERT_TRUE(bench.dag.addSetElement(1, 1));
  EXPECT_EQ(rule.propagate(*bench.network), RuleStatus::Failed);
  EXPECT_TRUE(sameCell(bench.tentative(0), {10, 18, true}));
  EXPECT_FALSE(rule.isSatisfied(*bench.network));
  bench.dag.rollback();

  EXPECT_EQ(rule.toString(), "      rule_length_at: intervalId: 0, comparisonType: leqsetId: 1, lengths: [1: 3; ]");
}

// ---- oracle ----

struct Instance {
  Domain domain;
  IntervalCell committed;
  IntervalCell moved;
  std::int32_t family;  // 0 end point, 1 end point at, 2 length, 3 length at
  // Affects families 0 and 1 only, though it is drawn and printed for the length families too.
  NodeKind endPoint;
  std::int32_t comparison;
  double target;
  bool emptyCollection;

  std::string describe() const {
    std::ostringstream os;
    os << "start [" << domain.start.lo << ", " << domain.start.hi << "], end [" << domain.end.lo << ", "
       << domain.end.hi << "], length [" << domain.length.lo << ", " << domain.length.hi << "], presence "
       << domain.presenceMode << "; committed " << text(committed) << ", moved " << text(moved) << "; family "
       << family << ", end point " << kernelKindName(endPoint) << ", " << intervalComparisonName(comparison) << ' '
       << target << (emptyCollection ? ", empty collection" : "");
    return os.str();
  }
};

bool withinDomain(const Domain& d, double start, double end) {
  // Bounds are inclusive and the length is checked as well: [10, 13) is refused under a length
  // range [0, 2] even when both end points are in range.
  return d.start.lo <= start && start <= d.start.hi && d.end.lo <= end && end <= d.end.hi &&
         d.length.lo <= end - start && end - start <= d.length.hi;
}

// A move of one end point from `from` to `to` respects the move: none, or
// the way the move took it (either way when the move left it alone).
bool alongTheMove(double committed, double from, double to) {
  // With committed 13 and from 18, going to 15 is refused because the move went right, while 20 is
  // accepted. With from equal to committed both directions pass.
  if (to < from) return from <= committed;
  if (to > from) return from >= committed;
  return true;
}

bool relationHolds(const Instance& in, double start, double end) {
  const bool isLength = in.family >= 2;
  const double measured = isLength ? end - start : in.endPoint == kind::kStart ? start : end;
  return intervalComparisonHolds(in.comparison, in.target, measured);
}

// Whether some interval the rule may produce satisfies the relation: shifts
// for the end-point rules, any end points for the length rules, within the
// bounds and, except for the plain length rule, along the move.
bool repairExists(const Instance& in) {
  const double s0 = in.moved.start;
  const double e0 = in.moved.end;
  // Drawn starts lie within 0 .. 25 and ends within 0 .. 35, so this range covers each drawn
  // domain. Whole steps are enough because bounds and targets are whole numbers, and e can begin
  // at s because the least length is never negative.
  for (double s = -5; s <= 45; ++s) {
    for (double e = s; e <= 45; ++e) {
      // The end-point rules shift the interval as a whole, so candidates of another length are not
      // theirs to produce.
      if (in.family < 2 && e - s != e0 - s0) continue;
      if (!withinDomain(in.domain, s, e) || !relationHolds(in, s, e)) continue;
      if (in.family != 2 && !(alongTheMove(in.committed.start, s0, s) && alongTheMove(in.committed.end, e0, e))) {
        continue;
      }
      return true;
    }
  }
  return false;
}

Instance randomInstance(std::mt19937& rng) {
  // Both limits are included. The mapping from generator to number is left to the standard
  // library, so the same seed can give other instances on another platform.
  const auto draw = [&](int lo, int hi) { return static_cast<double>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  for (;;) {
    Instance in;
    const double sLo = draw(0, 10), eLo = draw(0, 15), lLo = draw(0, 4);
    in.domain = Domain{{sLo, sLo + draw(0, 15)}, {eLo, eLo + draw(0, 20)}, {lLo, lLo + draw(0, 12)},
                       draw(0, 5) == 0 ? kOptional : kPresent};
    const double cs = draw(0, 30), ce = cs + draw(0, 15);
    // A rejected draw restarts the whole instance, domain included, so a returned instance has its
    // committed and moved cells within bounds.
    if (!withinDomain(in.domain, cs, ce)) continue;
    in.committed = {cs, ce, true};
    in.moved = in.committed;
    if (draw(0, 2) != 0) {
      // Half of the moves shift the whole interval; the others change start and end independently
      // by up to 4. An end that lands before the start is refused by the length bound.
      const double ms = cs + draw(-4, 4), me = draw(0, 1) == 0 ? ms + (ce - cs) : ce + draw(-4, 4);
      if (!withinDomain(in.domain, ms, me)) continue;
      in.moved = {ms, me, true};
    }
    // Only the moved cell can become absent; the committed one stays present.
    if (in.domain.presenceMode == kOptional && draw(0, 1) == 0) in.moved.present = false;
    in.family = static_cast<std::int32_t>(draw(0, 3));
    in.endPoint = draw(0, 1) == 0 ? kind::kStart : kind::kEnd;
    in.comparison = static_cast<std::int32_t>(draw(0, 2));
    // The ranges reach past what the domains allow, lengths up to 16 and end points from 0 to 35,
    // so that some targets cannot be met.
    in.target = in.family >= 2 ? draw(0, 18) : draw(-2, 40);
    in.emptyCollection = draw(0, 6) == 0;
    return in;
  }
}

std::unique_ptr<Rule> ruleOf(const Instance& in, const std::map<std::int32_t, double>& table) {
  switch (in.family) {
    case 0:
      return std::make_unique<RuleEndPoint>(0, in.endPoint, in.comparison, in.target,
                                            makeRuleParameterBlock(false, {}, {}, {}), std::vector<NodeIndex>{});
    case 1: return std::make_unique<RuleEndPointAt>(0, in.endPoint, in.comparison, 1, table);
    case 2: return lengthRule(in.comparison, in.target);
    default: return std::make_unique<RuleLengthAt>(0, in.comparison, 1, table);
  }
}

TEST(RuleLengthTest, OracleRandomIntervalRepairsAreExactWithinBoundsAlongTheMoveOrFailWithNothingMoved) {
  std::mt19937 rng(20261231);
  int repaired = 0, failed = 0;
  for (int k = 0; k < 400; ++k) {
    const Instance in = randomInstance(rng);
    SCOPED_TRACE(in.describe());
    // The table's only entry is element 2, the one added to the set below, so an at rule sees the
    // same target as a plain rule.
    const std::map<std::int32_t, double> table = {{2, in.target}};
    IntervalBench bench(lengthModel(in.domain), {{1, 5}}, [&](Dag& dag) {
      dag.setIntervalValue(0, in.committed.start, in.committed.end, in.committed.present);
    }, static_cast<std::uint32_t>(k + 1));
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(ruleOf(in, table));
    bench.start(std::move(rules));
    bench.dag.setIntervalValue(0, in.moved.start, in.moved.end, in.moved.present);
    if (!in.emptyCollection) {
      ASSERT_TRUE(bench.dag.addSetElement(1, 2));
    }
    const bool atRule = in.family == 1 || in.family == 3;

    const RuleStatus status = bench.rule(0).propagate(*bench.network);
    const IntervalCell after = bench.tentative(0);
    if (atRule && in.emptyCollection) {
      // An at rule without elements holds whatever the interval, even one the move made absent.
      // These instances count neither as repaired nor as failed.
      EXPECT_EQ(status, RuleStatus::Holds);
      EXPECT_TRUE(sameCell(after, in.moved)) << text(after);
    } else if (status == RuleStatus::Failed) {
      ++failed;
      EXPECT_TRUE(sameCell(after, in.moved)) << text(after);
      EXPECT_FALSE(in.moved.present && relationHolds(in, in.moved.start, in.moved.end));
      // The search also tries the moved interval itself, so a failure on an already satisfied
      // relation would show up here too.
      EXPECT_FALSE(in.moved.present && repairExists(in)) << "a repair was possible";
    } else {
      ASSERT_EQ(status, RuleStatus::Holds);
      // Counts instances that needed no change as well as real repairs.
      ++repaired;
      EXPECT_TRUE(after.present);
      EXPECT_TRUE(relationHolds(in, after.start, after.end)) << text(after);
      EXPECT_TRUE(withinDomain(in.domain, after.start, after.end)) << text(after);
      if (in.family < 2) {
        EXPECT_EQ(after.end - after.start, in.moved.end - in.moved.start);
      }
      if (in.family != 2) {
        EXPECT_TRUE(alongTheMove(in.committed.start, in.moved.start, after.start)) << text(after);
        EXPECT_TRUE(alongTheMove(in.committed.end, in.moved.end, after.end)) << text(after);
      }
      // The repair is the least one: the measured quantity lands on the
      // target when the relation did not hold before.
      if (!relationHolds(in, in.moved.start, in.moved.end)) {
        // Different repairs can be equally small: for geq 5, [10, 15) and [9, 14) both measure 5.
        // So the test fixes the measured value and not the end points.
        const double measured = in.family >= 2 ? after.end - after.start
                                : in.endPoint == kind::kStart ? after.start
                                                              : after.end;
        EXPECT_EQ(measured, in.target);
      }
      EXPECT_TRUE(bench.rule(0).isSatisfied(*bench.network));
    }
    bench.dag.rollback();
  }
  // The instances exercise both outcomes.
  EXPECT_GT(repaired, 40);
  EXPECT_GT(failed, 40);
}

}  // namespace rule_length_test
}  // namespace vorlan
