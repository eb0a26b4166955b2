/*
 * Checks the search decisions over integer, float, interval and list variables, plus one that has
 * no variable, from three sides: their printed text, their type queries and accessors, and when
 * they count as fixed. Decisions are built directly on a model's variables and hold no domain of
 * their own, so the fixed tests change the variables, propagate, and then ask the same decision
 * objects again. One further case builds a job-shop through the shared harness and checks its
 * makespan objective at the root.
 */
#include "scheduling/search/decisions/SDec.h"

#include <gtest/gtest.h>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan::scheduling {
namespace sdec_test {

// The padding is the digits of the largest index, less the digits of this index, plus one
// separator. For 1000000 (7 digits), index 0 gets 7 - 1 + 1 = 7 spaces and index 12 gets 7 - 2 + 1
// = 6.
TEST(SDecTest, TextAlignsIndicesUpToTheLargest) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntervalSDec start(a);
  const std::string name = a->print(false);
  start.index = 0;
  EXPECT_EQ(start.toString(false, 1000000), "d0");
  EXPECT_EQ(start.toString(true, 1000000), "d0" + std::string(7, ' ') + "S_" + name);
  start.index = 12;
  EXPECT_EQ(start.toString(true, 1000000), "d12" + std::string(6, ' ') + "S_" + name);
  start.fixesEnd = 1;
  EXPECT_EQ(start.toString(true, 1000000), "d12" + std::string(6, ' ') + "SE_" + name);
  // A width below the index's digits writes no space.
  EXPECT_EQ(start.toString(true, 5), "d12SE_" + name);
  // This decision has no variable behind it, so its text ends at the kind and both accessors give
  // null.
  SFixSoftDec soft;
  soft.index = 3;
  EXPECT_EQ(soft.toString(true, 9), "d3 FS");
  EXPECT_EQ(soft.intervalVar(), nullptr);
  EXPECT_EQ(soft.integerVar(), nullptr);
}

// The start range is the single value 4, yet the start stays undecided while the interval may
// still become absent.
TEST(SDecTest, StartDecisionOfAnOptionalIntervalIsNotFixedBeforeItsPresence) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 4, 4, 0, 20, 1, 5);
  SIntervalSDec start(a);
  SIntervalEDec end(a);
  EXPECT_FALSE(start.isFixed());
  EXPECT_FALSE(end.isFixed());
  EXPECT_TRUE(start.isStart());
  EXPECT_TRUE(start.isInterval());
  EXPECT_FALSE(start.isEnd());
  EXPECT_TRUE(end.isEnd());
  EXPECT_FALSE(end.isStartEnd());
}

TEST(SDecTest, JobShopWithMakespanClosesWithItsObjective) {
  sjobshop::JobShopEngineModel js(sjobshop::jobShopFt06(), 1000, sjobshop::JobShopPropagation::kDisjointConstraint,
                                  true);
  // Both checks are assertions because the lines below read through these pointers; going on after
  // a failure could dereference null.
  ASSERT_TRUE(js.rootConsistent);
  ASSERT_NE(js.makespan, nullptr);
  EXPECT_EQ(js.model.objective->terms.size(), 1u);
  EXPECT_GE(js.makespan->getMin(), 43);  // the longest job
}


// The type queries of a decision as a string of letters, one per query
// answering true, in declaration order.
std::string queries(const SDec& d) {
  // The two arrays run in parallel, so a new query needs its letter at the same position in both.
  // The loop bound is a byte count, which equals the number of answers where bool takes one byte.
  std::string out;
  const bool answers[] = {d.isPresence(), d.isValue(),   d.isInteger(),        d.isIntegerPresence(),
                          d.isIntegerValue(), d.isFloat(), d.isFloatPresence(), d.isFloatValue(),
                          d.isInterval(), d.isIntervalPresence(), d.isStart(),  d.isEnd(),
                          d.isStartEnd(), d.isList(),    d.isListHead(),       d.isFixSoft()};
  const char* names = "PVIiuFfgTtSEXLHZ";
  for (std::size_t k = 0; k < sizeof(answers); ++k) {
    if (answers[k]) out += names[k];
  }
  return out;
}

TEST(SDecTest, EachKindAnswersItsTypeQueriesAndAccessors) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 5);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 1.0);
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  SListVar* l = model.createListVar(3);
  SIntegerPDec ip(x);
  SIntegerVDec iv(x);
  SFloatPDec fp(f);
  SFloatVDec fv(f);
  SIntervalPDec ap(a);
  SIntervalSDec as(a);
  SIntervalSDec ase(a);
  // Fixing the end too adds X to the answers but keeps S and does not add E, so code that tests
  // isEnd() will not catch this decision.
  ase.fixesEnd = 1;
  SIntervalEDec ae(a);
  SListHDec lh(l, 2);
  SFixSoftDec soft;
  struct Row {
    const SDec* d;
    const char* expected;
    bool integer, floating, interval, list;
  };
  // Start, end and list head decisions answer neither P nor V: those two letters belong to the
  // presence and value decisions.
  const Row rows[] = {
      {&ip, "PIi", true, false, false, false},   {&iv, "VIu", true, false, false, false},
      {&fp, "PFf", false, true, false, false},   {&fv, "VFg", false, true, false, false},
      {&ap, "PTt", false, false, true, false},   {&as, "TS", false, false, true, false},
      {&ase, "TSX", false, false, true, false},  {&ae, "TE", false, false, true, false},
      {&lh, "LH", false, false, false, true},    {&soft, "Z", false, false, false, false},
  };
  // Each accessor must be null for every other variable sort, so a caller may use a non-null
  // result as the test of the sort.
  for (const Row& row : rows) {
    EXPECT_EQ(queries(*row.d), row.expected);
    EXPECT_EQ(row.d->integerVar() != nullptr, row.integer) << row.expected;
    EXPECT_EQ(row.d->floatVar() != nullptr, row.floating) << row.expected;
    EXPECT_EQ(row.d->intervalVar() != nullptr, row.interval) << row.expected;
    EXPECT_EQ(row.d->listVar() != nullptr, row.list) << row.expected;
  }
  EXPECT_EQ(ip.integerVar(), x);
  EXPECT_EQ(fv.floatVar(), f);
  EXPECT_EQ(ae.intervalVar(), a);
  EXPECT_EQ(lh.listVar(), l);
  EXPECT_EQ(lh.toString(true, 1), "d0 H_" + l->print(false) + "=2");
  EXPECT_EQ(fp.toString(true, 10), "d0  P_" + f->print(false));
  EXPECT_EQ(iv.toString(true, 0), "d0V_" + x->print(false));
}

TEST(SDecTest, FixedTestsFollowTheDecidedAspect) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 5);
  SFloatRangeVar* f = model.createFloatVar(true, 0.0, 1.0);
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  SIntervalVar* b = model.createIntervalVar(true, 0, 10, 0, 20, 1, 5);
  SListVar* l = model.createListVar(3);
  stest::openForPropagation(model);
  SIntegerPDec ip(x);
  SIntegerVDec iv(x);
  SFloatPDec fp(f);
  SFloatVDec fv(f);
  SIntervalPDec ap(a);
  SIntervalSDec as(a);
  SIntervalSDec ase(a);
  ase.fixesEnd = 1;
  SIntervalEDec ae(a);
  SIntervalSDec bs(b);
  SListHDec h0(l, 0);
  SListHDec h1(l, 1);
  SListHDec h2(l, 2);
  // With presence open and ranges wide, nothing is decided yet. This baseline shows that the later
  // true answers come from the changes below.
  for (const SDec* d : std::initializer_list<const SDec*>{&ip, &iv, &fp, &fv, &ap, &as, &ase, &ae, &bs, &h0, &h1, &h2}) {
    EXPECT_FALSE(d->isFixed()) << d->toString(true, 1);
  }
  // Presence alone settles the presence decisions; the ranges 0..5 and 0.0..1.0 still leave the
  // value decisions open.
  x->setPresent();
  f->setPresent();
  model.propagate();
  EXPECT_TRUE(ip.isFixed());
  EXPECT_FALSE(iv.isFixed());
  EXPECT_TRUE(fp.isFixed());
  EXPECT_FALSE(fv.isFixed());
  x->setRange(3, 3);
  f->setRange(0.5, 0.5);
  model.propagate();
  EXPECT_TRUE(iv.isFixed());
  EXPECT_TRUE(fv.isFixed());

  // A single start value with the presence open is not fixed.
  a->setStartRange(4, 4);
  model.propagate();
  EXPECT_FALSE(as.isFixed());
  // With the start at 4 and a length of 1 to 5, the end can still be 5 to 9, so the decisions that
  // cover the end stay open.
  a->setPresent();
  model.propagate();
  EXPECT_TRUE(ap.isFixed());
  EXPECT_TRUE(as.isFixed());
  EXPECT_FALSE(ae.isFixed());
  EXPECT_FALSE(ase.isFixed());
  a->setEndRange(7, 7);
  model.propagate();
  EXPECT_TRUE(ae.isFixed());
  EXPECT_TRUE(ase.isFixed());
  // Absence settles a start decision even though no start value was chosen.
  b->setAbsent();
  model.propagate();
  EXPECT_TRUE(bs.isFixed());

  // Element 1 is settled by being ranked and element 2 by being excluded; element 0 is neither, so
  // its head decision stays open.
  l->appendHead(1);
  l->exclude(2);
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  EXPECT_FALSE(h0.isFixed());
  EXPECT_TRUE(h1.isFixed());
  EXPECT_TRUE(h2.isFixed());

  SFixSoftDec soft;
  soft.completed = 1;
  soft.setDone();
  EXPECT_TRUE(soft.isFixed());
  soft.reset();
  EXPECT_FALSE(soft.isFixed());
  EXPECT_FALSE(soft.isDone());
  // The done mark is separate from the domain: reset() clears it although the list still has
  // element 1 ranked.
  h1.setDone();
  h1.reset();
  EXPECT_FALSE(h1.isDone());
}

}  // namespace sdec_test
}  // namespace vorlan::scheduling
