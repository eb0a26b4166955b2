/*
 * Builds small models, closes them, lets SCtOverlapIndexManager index the result and checks which
 * pairs of intervals it reports as unable to overlap. The answers come from disjunctions, states
 * and bounded cumuls posted before the close, so building the manager is the last step. Where
 * constraints are posted, the tests first assert that closing raised no conflict. The last test
 * needs no manager and checks presencesLinked directly on interval pairs.
 */
#include "scheduling/constraints/disjunctive/SCtOverlapIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SListTransitionCt.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

TEST(SCtOverlapIndexTest, EmptyModelHasOnlyTheNetworkIndex) {
  SModel m;
  m.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  m.close();
  SCtOverlapIndexManager manager;
  manager.build(m);
  // One index exists even when no constraint was posted, so the number of indices does not tell
  // whether an interval is held.
  EXPECT_EQ(manager.indices.size(), 1u);
  EXPECT_TRUE(manager.indexedIntervals().empty());
}

TEST(SCtOverlapIndexTest, DisjunctiveStateAndNetworkIndices) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 0, 50, 0, 60, 2, 2);
  SIntervalVar* b = m.createIntervalVar(false, 0, 50, 0, 60, 2, 2);
  SIntervalVar* c = m.createIntervalVar(false, 0, 50, 0, 60, 2, 2);
  SIntervalVar* optional = m.createIntervalVar(true, 0, 50, 0, 60, 2, 2);
  m.postDisjoint({a, b, c, optional}, nullptr, nullptr, nullptr);
  SIntervalVar* p = m.createIntervalVar(false, 0, 50, 0, 60, 2, 2);
  SIntervalVar* q = m.createIntervalVar(false, 0, 50, 0, 60, 2, 2);
  SIntervalVar* r = m.createIntervalVar(false, 0, 50, 0, 60, 2, 2);
  // p and q ask for state 1 and r for state 2, which gives both a compatible and an excluded pair
  // inside one constraint.
  m.postState({p, q, r}, {m.getIntegerConstant(1), m.getIntegerConstant(1), m.getIntegerConstant(2)}, nullptr, nullptr);
  SIntervalVar* x = m.createIntervalVar(false, 0, 50, 0, 60, 2, 2);
  SIntervalVar* y = m.createIntervalVar(false, 0, 50, 0, 60, 2, 2);
  SIntervalVar* z = m.createIntervalVar(false, 0, 50, 0, 60, 2, 2);
  m.postDisjoint({x, y}, nullptr, nullptr, nullptr);  // a pair of the disjunction network
  m.close();
  ASSERT_EQ(m.conflict, nullptr);
  SCtOverlapIndexManager manager;
  manager.build(m);
  EXPECT_TRUE(manager.forbidsOverlap(*a, *b));
  EXPECT_FALSE(manager.forbidsOverlap(*a, *optional));  // optional intervals are not indexed
  EXPECT_FALSE(manager.forbidsOverlap(*p, *q));         // one state
  EXPECT_TRUE(manager.forbidsOverlap(*p, *r));          // two states
  EXPECT_TRUE(manager.forbidsOverlap(*x, *y));
  EXPECT_FALSE(manager.forbidsOverlap(*x, *z));
  EXPECT_FALSE(manager.forbidsOverlap(*a, *p));  // no shared index
  const std::vector<std::uint32_t> held = manager.indexedIntervals();
  // Three intervals of the first disjunction, three of the state and two of the network pair make
  // 8; optional and z are left out.
  EXPECT_EQ(held.size(), 8u);
  EXPECT_EQ(std::count(held.begin(), held.end(), optional->intervalIndex), 0);
  for (const auto& index : manager.indices) {
    for (std::uint32_t k : index->intervals()) EXPECT_NE(index->positionOf(k), SCtOverlapIndex::kNoPosition);
    EXPECT_EQ(index->positionOf(optional->intervalIndex), SCtOverlapIndex::kNoPosition);
  }
}

TEST(SCtOverlapIndexTest, CumulOperandsOverlapWhenTheLevelAllowsBoth) {
  struct Case {
    std::int64_t ha, hb, capacity;
    bool overlap;
  };
  // The minimum heights decide: 2 + 3 = 5 exceeds capacity 4 and forbids the overlap, 5 just fits
  // capacity 5, and 0 + 3 fits 3. The maximum of 9 is above every capacity here and must not
  // forbid anything by itself.
  for (const Case c : {Case{2, 3, 4, false}, Case{2, 3, 5, true}, Case{0, 3, 3, true}}) {
    SCOPED_TRACE("heights " + std::to_string(c.ha) + ", " + std::to_string(c.hb) + " capacity " +
                 std::to_string(c.capacity));
    SModel m;
    SIntervalVar* a = m.createIntervalVar(false, 0, 20, 0, 30, 3, 3);
    SIntervalVar* b = m.createIntervalVar(false, 0, 20, 0, 30, 3, 3);
    SFunctionVar* f = m.createIntervalCumul({a, b}, {m.createIntegerVar(false, c.ha, 9), m.createIntegerVar(false, c.hb, 9)});
    m.postFunctionLeqValue(f, c.capacity);
    m.close();
    ASSERT_EQ(m.conflict, nullptr);
    SCtOverlapIndexManager manager;
    manager.build(m);
    EXPECT_EQ(manager.forbidsOverlap(*a, *b), !c.overlap);
  }
}

TEST(SCtOverlapIndexTest, PresencesLinked) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(true, 0, 20, 0, 30, 3, 3);
  SIntervalVar* b = m.createIntervalVar(true, 0, 20, 0, 30, 3, 3);
  SIntervalVar* c = m.createIntervalVar(false, 0, 20, 0, 30, 3, 3);
  m.close();
  // Two optional intervals without any implication are not linked, while c, which is present, is
  // linked with either of them in either argument position.
  EXPECT_FALSE(presencesLinked(*a, *b));
  EXPECT_TRUE(presencesLinked(*a, *c));
  EXPECT_TRUE(presencesLinked(*c, *b));
}

}  // namespace vorlan
