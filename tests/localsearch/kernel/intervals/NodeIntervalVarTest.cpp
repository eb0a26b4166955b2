/*
 * Checks how an interval decision gets its initial value, how a proposed interval is clamped into
 * the domain, how values pass from tentative to committed, and when an undefined interval counts
 * as a violation. Each test builds the small model of decisionSpec, changes or queries node 0
 * through the Dag, and reads the result back from the handler that decision() returns. Tentative
 * and committed cells are compared separately, because a change must stay invisible on the
 * committed side until commit() and disappear on rollback().
 */
#include "localsearch/kernel/intervals/NodeIntervalVar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"

namespace vorlan {
namespace node_interval_var_test {

using testing_interval::committedOf;
using testing_interval::Domain;
using testing_interval::kInf;
using testing_interval::kNaN;
using testing_interval::Model;
using testing_interval::Row;
using testing_interval::sameCell;
using testing_interval::Spec;
using testing_interval::tentativeOf;

constexpr std::int32_t kPresent = NodeIntervalStructure::kAlwaysPresent;
constexpr std::int32_t kAbsent = NodeIntervalStructure::kAlwaysAbsent;
constexpr std::int32_t kOptional = NodeIntervalStructure::kOptional;

// Node 0 the interval decision (with `domain` when given), node 1 an
// integer decision and node 2 its sum, the objective.
Spec decisionSpec(std::optional<Domain> domain, bool failable = false) {
  // The sum reads node 1 alone, so the objective does not depend on the interval under test.
  Spec spec{{{kind::kInterval}, {kind::kInteger, {}, testing_interval::kInt, 0, 3}, {kind::kSum, {1}}}};
  // Without a domain node 0 gets no entry at all, which is the "no descriptor" case below.
  if (domain) spec.domains[0] = *domain;
  spec.objective = 2;
  if (failable) spec.failable = {0};
  return spec;
}

std::string text(const IntervalCell& c) {
  return "(" + std::to_string(c.start) + ", " + std::to_string(c.end) + ", " + (c.present ? "present" : "absent") + ")";
}

// The cast holds because decisionSpec puts the interval row at index 0.
const NodeIntervalVar& decision(const Model& m) { return static_cast<const NodeIntervalVar&>(m.dag->handler(0)); }

TEST(NodeIntervalVarTest, InitTakesTheDomainsIntervalNearestToAnAbsentZeroInterval) {
  struct Case {
    const char* name;
    std::optional<Domain> domain;
    IntervalCell expected;
  };
  // A domain lists the start range, end range, length range and presence. In the first case start
  // 0 is raised to 2, then end 0 is raised to 2 + 3 = 5. The maximum end wins over the minimum
  // length: start 0 with length 4 would end at 4, but the cap gives 1. An always absent interval
  // spans from the smallest start to the largest end, whatever its length limits say.
  const std::vector<Case> cases = {
      {"optional", Domain{{2, 9}, {0, 100}, {3, 10}, kOptional}, {2, 5, false}},
      {"always absent", Domain{{-5, 9}, {0, 100}, {3, 10}, kAbsent}, {-5, 100, false}},
      {"always absent, unbounded", Domain{{-kInf, kInf}, {-kInf, kInf}, {0, kInf}, kAbsent}, {-kInf, kInf, false}},
      {"always present", Domain{{3, 7}, {0, 50}, {1, 10}, kPresent}, {3, 4, true}},
      {"start above zero, long minimum", Domain{{-4, -1}, {0, 8}, {2, 3}, kPresent}, {-1, 1, true}},
      {"end capped by the maximum end", Domain{{0, 5}, {0, 1}, {4, 9}, kOptional}, {0, 1, false}},
      {"no descriptor", std::nullopt, {0, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(decisionSpec(c.domain));
    EXPECT_TRUE(sameCell(tentativeOf(decision(m)), c.expected)) << text(tentativeOf(decision(m)));
    EXPECT_TRUE(sameCell(committedOf(decision(m)), c.expected));
    const CollectionData<double>& view = decision(m).view();
    ASSERT_EQ(view.representation(), CollectionRepresentation::Range);
    EXPECT_EQ(*view.rangeFields().tentativeStart, c.expected.start);
    EXPECT_EQ(*view.rangeFields().committedEnd, c.expected.end);
    EXPECT_EQ(*view.rangeFields().tentativePresent, c.expected.present);
    EXPECT_EQ(decision(m).dimension(*m.dag, 0), 1u);
    EXPECT_TRUE(decision(m).holdsNumbers());
  }
}

TEST(NodeIntervalVarTest, TheDefaultOfAProposedIntervalIsClampedIntoTheDomain) {
  struct Case {
    Domain domain;
    IntervalCell proposed;
    IntervalCell expected;
  };
  // The start is clamped first and the end follows from it: (4, 6) has length 2, so the end moves
  // to 4 + 3 = 7, and (4, 30) is cut to 4 + 10 = 14. A NaN proposal falls back to the bounds of
  // the initial value, 2 and 5, but keeps the proposed presence.
  const std::vector<Case> cases = {
      {{{2, 9}, {0, 100}, {3, 10}, kOptional}, {4, 6, true}, {4, 7, true}},     // too short: min length
      {{{2, 9}, {0, 100}, {3, 10}, kOptional}, {4, 30, true}, {4, 14, true}},   // too long: max length
      {{{2, 9}, {0, 100}, {3, 10}, kOptional}, {12, 15, false}, {9, 15, false}},  // start above its range
      {{{2, 9}, {0, 12}, {3, 10}, kPresent}, {8, 20, false}, {8, 12, true}},     // max end; present anyway
      {{{2, 9}, {0, 12}, {3, 10}, kAbsent}, {8, 20, true}, {2, 12, false}},      // always absent
      {{{2, 9}, {0, 100}, {3, 10}, kOptional}, {kNaN, kNaN, true}, {2, 5, true}},  // undefined proposal
  };
  for (const Case& c : cases) {
    Model m(decisionSpec(c.domain));
    const IntervalCell got = m.dag->intervalDefault(0, c.proposed.start, c.proposed.end, c.proposed.present);
    EXPECT_TRUE(sameCell(got, c.expected)) << text(c.proposed) << " gave " << text(got);
    // Asking for the default is a pure query, so the node must stay clean.
    EXPECT_FALSE(m.dag->isDirty(0));
  }
}

TEST(NodeIntervalVarTest, SetIntervalValueStoresTheTentativeIntervalAndMarksOnlyARealChange) {
  Model m(decisionSpec(Domain{{0, 20}, {0, 30}, {0, 10}, kOptional}));
  Dag& dag = *m.dag;
  EXPECT_FALSE(dag.setIntervalValue(0, 0, 0, false));  // the current interval
  EXPECT_FALSE(dag.isDirty(0));
  EXPECT_TRUE(dag.setIntervalValue(0, 3, 8, true));
  EXPECT_TRUE(dag.isDirty(0));
  EXPECT_TRUE(sameCell(tentativeOf(decision(m)), {3, 8, true}));
  // The committed cell keeps the old interval until commit().
  EXPECT_TRUE(sameCell(committedOf(decision(m)), {0, 0, false}));
  dag.rollback();
  EXPECT_FALSE(dag.isDirty(0));
  EXPECT_TRUE(sameCell(tentativeOf(decision(m)), {0, 0, false}));
  EXPECT_TRUE(dag.setIntervalValue(0, 3, 8, false));  // a presence change alone
  dag.commit();
  EXPECT_TRUE(sameCell(committedOf(decision(m)), {3, 8, false}));
  EXPECT_TRUE(dag.setIntervalValue(0, kNaN, 8, false));
  dag.commit();
  EXPECT_FALSE(dag.setIntervalValue(0, kNaN, 8, false));  // NaN is NaN: no change
  EXPECT_TRUE(dag.setIntervalValue(0, 3, 8, false));
  // The check must hold even with a change pending: the committed start is NaN here while the
  // tentative start is 3.
  EXPECT_TRUE(dag.handler(0).isCorrectlyCommitted(dag, 0));
}

TEST(NodeIntervalVarTest, AnUndefinedIntervalIsViolatedUnlessTheDecisionIsFailable) {
  for (const bool failable : {false, true}) {
    Model m(decisionSpec(Domain{}, failable));
    Dag& dag = *m.dag;
    EXPECT_FALSE(decision(m).isViolatedTentative(dag, 0));
    // One NaN bound is enough to make the interval undefined.
    dag.setIntervalValue(0, 1, kNaN, true);
    EXPECT_EQ(decision(m).isViolatedTentative(dag, 0), !failable);
    EXPECT_FALSE(decision(m).isViolatedCommitted(dag, 0));
    dag.commit();
    EXPECT_EQ(decision(m).isViolatedCommitted(dag, 0), !failable);
    // The numeric violations stay 0 in both rounds; undefinedness shows up only in the isViolated
    // answers.
    EXPECT_EQ(decision(m).intViolation(dag, 0), 0);
    EXPECT_EQ(decision(m).doubleTentativeViolation(dag, 0), 0);
  }
}

TEST(NodeIntervalVarTest, ResetDecisionsPutsAnIntervalBackToItsDefault) {
  Model m(decisionSpec(Domain{{2, 9}, {0, 100}, {3, 10}, kOptional}));
  Dag& dag = *m.dag;
  dag.setIntervalValue(0, 6, 12, true);
  dag.commit();
  dag.resetDecisions();
  EXPECT_TRUE(dag.isDirty(0));
  EXPECT_TRUE(sameCell(tentativeOf(decision(m)), {2, 5, false}));
  // The reset wrote only the tentative side, so it is committed before the second reset can find
  // nothing to change.
  dag.commit();
  dag.resetDecisions();
  EXPECT_FALSE(dag.isDirty(0));  // already at its default
}

}  // namespace node_interval_var_test
}  // namespace vorlan
