// The view tests and the recognition of objective shapes: which variables
// the resource relaxations can bound, and what they read of them.
#include "scheduling/relax/SObjectiveShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/relax/SRelaxationFramework.h"
#include "scheduling/search/SRecognisers.h"

namespace vorlan::scheduling {
namespace sobjective_shape_test {

using Cast = std::function<SObject*(SObject*)>;

// Runs each cast over each object, so a cast that accepts a foreign view fails here just as one
// that rejects its own does. The rows without a keeper matter as much as the others: a
// constant-minus view, plain variables, an interval and a constant must get null from all five
// casts.
TEST(SObjectiveShapeTest, ViewTestsKeepExactlyTheirOwnViews) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntegerVar* x = model.createIntegerVar(false, 0, 9);
  SFloatVar* f = model.createFloatVar(false, 0.0, 3.0);
  SIntegerVar* plus = model.createCstPlusView(x, 4);
  SIntegerVar* minus = model.createConstantMinusView(x, 5);
  SFloatVar* cast = model.createIntegerToFloat(x);
  SFloatVar* fplus = model.createFloatPlusConstant(f, 1.5);
  SIntegerVar* start = model.createIntervalStart(a);
  SIntegerVar* end = model.createIntervalEnd(a);
  SIntegerVar* constant = model.getIntegerConstant(7);
  ASSERT_EQ(integerViewKind(plus), 7);
  const std::vector<std::pair<const char*, Cast>> casts = {
      {"cstPlus", [](SObject* o) -> SObject* { return asIntegerVarProxyCstPlus(o); }},
      {"castInteger", [](SObject* o) -> SObject* { return asFloatVarProxyCastInteger(o); }},
      {"floatCstPlus", [](SObject* o) -> SObject* { return asFloatVarProxyCstPlus(o); }},
      {"start", [](SObject* o) -> SObject* { return asIntegerVarProxyIntervalStart(o); }},
      {"end", [](SObject* o) -> SObject* { return asIntegerVarProxyIntervalEnd(o); }},
  };
  // Each object and the one cast that keeps it (none for the others).
  const std::vector<std::pair<SObject*, std::string>> rows = {
      {plus, "cstPlus"}, {cast, "castInteger"}, {fplus, "floatCstPlus"}, {start, "start"}, {end, "end"},
      {minus, ""},       {x, ""},               {f, ""},                  {a, ""},         {constant, ""},
      {model.precNet, ""},
  };
  for (const auto& [object, keeper] : rows) {
    for (const auto& [name, c] : casts) {
      // This compares pointers, so the cast must hand back the same object and not an equal one.
      // EXPECT rather than ASSERT lets the loops go on and report every wrong pair in one run.
      EXPECT_EQ(c(object), keeper == name ? object : nullptr) << name << " of " << object->print(false);
    }
  }
  // The casts must accept a null pointer and pass it on as null, so callers may chain them without
  // a test of their own.
  for (const auto& [name, c] : casts) EXPECT_EQ(c(nullptr), nullptr) << name;
  // The views give back what they view.
  EXPECT_EQ(asIntegerVarProxyCstPlus(plus)->underlying(), x);
  EXPECT_EQ(asIntegerVarProxyCstPlus(plus)->constant(), 4);
  EXPECT_EQ(asFloatVarProxyCastInteger(cast)->underlying(), x);
  EXPECT_EQ(asFloatVarProxyCstPlus(fplus)->constant(), 1.5);
  // The accessor returns a reference, so its address is compared to show that the view refers to
  // the very interval it was created from.
  EXPECT_EQ(&asIntegerVarProxyIntervalEnd(end)->interval(), a);
}

// A manager without relaxations, to receive descriptions.
struct Fixture {
  SModel model;
  std::vector<SIntervalVar*> as;
  Fixture() {
    // Minimum and maximum length are equal, which gives the fixed lengths 2, 3 and 4.
    for (int i = 0; i < 3; ++i) as.push_back(model.createIntervalVar(false, 0, 100, 0, 100, 2 + i, 2 + i));
  }
  // The index must be 0, 1 or 2, since it is not range-checked.
  SIntegerVar* end(int i) { return model.createIntervalEnd(as[static_cast<std::size_t>(i)]); }
};

// With the relaxations disabled, the manager serves as a plain receiver: the tests call the
// description functions themselves and count exactly what those calls add.
SRelaxParameters disabled() {
  SRelaxParameters p;
  p.enabled = false;
  return p;
}

// Each row pairs an objective with the full description expected of it: mode, kind, weights,
// offsets and constant. The second part shows how one foreign term changes the classification of a
// whole sum.
TEST(SObjectiveShapeTest, ShapesOfSumsAndMaximaAreDescribed) {
  Fixture fx;
  SModel& m = fx.model;
  SIntervalVar* opt = m.createIntervalVar(true, 0, 100, 0, 100, 1, 1);
  SIntervalVar* opt2 = m.createIntervalVar(true, 0, 100, 0, 100, 1, 1);
  SIntegerVar* makespan = m.createMaxPresent({fx.end(0), fx.end(1), fx.end(2)});
  SIntegerVar* weighted = m.createSum({m.createTimesConstant(fx.end(0), 3), m.createTimesConstant(fx.end(1), 2)});
  // This is max(end0 - 5, end1 + 2, 7). Offsets are stored as the amount subtracted from the end,
  // so -5 becomes 5 and +2 becomes -2. The constant 7 is no term of its own: it goes into the
  // description's constant, which leaves two weights for three arguments.
  SIntegerVar* lateness =
      m.createMaxPresent({m.createPlusConstant(fx.end(0), -5), m.createPlusConstant(fx.end(1), 2), static_cast<SIntegerVar*>(m.getIntegerConstant(7))});
  SIntegerVar* y = m.createIntegerVar(true, 0, 5);
  SIntegerVar* absences = m.createSum({m.createConstantMinus(m.createPresence(y), 1),
                                       m.createNot(opt->makePresenceVar()), m.createNot(opt2->makePresenceVar())});
  SRelaxManager manager(m, nullptr, disabled());
  struct Row {
    SIntegerVar* var;
    std::int32_t mode;
    std::int32_t kind;
    std::vector<double> weights;
    std::vector<std::int64_t> offsets;
    double constant;
  };
  // Without a constant argument the constant is the neutral value of the mode: minus infinity for
  // a maximum, 0 for a sum. Plain ends leave the offsets empty instead of filling them with zeros.
  const std::vector<Row> rows = {
      {makespan, srelaxmode::kMax, srelaxkind::kEnd, {1.0, 1.0, 1.0}, {}, -INFINITY},
      {weighted, srelaxmode::kSum, srelaxkind::kEnd, {3.0, 2.0}, {}, 0.0},
      {lateness, srelaxmode::kMax, srelaxkind::kEndPlus, {1.0, 1.0}, {5, -2}, 7.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.var->print(false));
    EXPECT_EQ(classifyIntegerTerms(manager, r.var), r.kind);
    // Descriptions accumulate in the manager, so the list is emptied first; otherwise front()
    // would still be the previous row's description.
    manager.objectives.clear();
    describeIntegerObjective(manager, r.var);
    // This has to be an ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(manager.objectives.size(), 1U);
    const SRelaxObjective& d = *manager.objectives.front();
    EXPECT_EQ(d.objective, r.var);
    EXPECT_EQ(d.mode, r.mode);
    EXPECT_EQ(d.kind, r.kind);
    EXPECT_EQ(d.weights, r.weights);
    EXPECT_EQ(d.offsets, r.offsets);
    EXPECT_EQ(d.constant, r.constant);
    EXPECT_TRUE(d.results.empty());
  }
  // 1 - presence over optional intervals counts absences; the presence of
  // an integer variable is no absence term.
  EXPECT_EQ(classifyIntegerTerms(manager, absences), srelaxkind::kNone);
  // The same two absence terms without the one built on the integer variable are recognised, so
  // that single term was what spoiled the sum above.
  SIntegerVar* pureAbsences = m.createSum({m.createNot(opt->makePresenceVar()), m.createNot(opt2->makePresenceVar())});
  EXPECT_EQ(classifyIntegerTerms(manager, pureAbsences), srelaxkind::kAbsent);
  manager.objectives.clear();
  describeIntegerObjective(manager, pureAbsences);
  ASSERT_EQ(manager.objectives.size(), 1U);
  // The terms are the intervals themselves, in the order of the sum, not their presence variables.
  EXPECT_EQ(manager.objectives.front()->terms, (std::vector<SIntervalVar*>{opt, opt2}));
}

TEST(SObjectiveShapeTest, MixedOrUnknownShapesAreNotDescribed) {
  Fixture fx;
  SModel& m = fx.model;
  SIntegerVar* late = m.createGreaterOrEqualConstant(fx.end(1), 10);
  // An end and a 0/1 indicator are each recognisable alone, but a sum needs one common kind for
  // its terms.
  SIntegerVar* mixed = m.createSum({fx.end(0), late});
  SIntegerVar* x = m.createIntegerVar(false, 0, 10);
  SIntegerVar* lates = m.createSum({late, m.createTimesConstant(m.createGreaterOrEqualConstant(fx.end(2), 8), 4)});
  SRelaxManager manager(m, nullptr, disabled());
  EXPECT_EQ(classifyIntegerTerms(manager, mixed), srelaxkind::kNone);
  describeIntegerObjective(manager, mixed);
  describeIntegerObjective(manager, x);
  // The list is not cleared between these three calls, so the single check below covers them all:
  // a mixed sum, a bare variable and null each add nothing.
  describeIntegerObjective(manager, nullptr);
  EXPECT_TRUE(manager.objectives.empty());
  // Late indicators: end >= 10 is late after 9.
  describeIntegerObjective(manager, lates);
  ASSERT_EQ(manager.objectives.size(), 1U);
  EXPECT_EQ(manager.objectives.front()->kind, srelaxkind::kLate);
  // Ends are integers, so end >= c means end > c - 1: the bounds 10 and 8 are stored as 9 and 7.
  // The factor 4 on the second indicator becomes its weight.
  EXPECT_EQ(manager.objectives.front()->offsets, (std::vector<std::int64_t>{9, 7}));
  EXPECT_EQ(manager.objectives.front()->weights, (std::vector<double>{1.0, 4.0}));
}

// A start can be rewritten as end minus length, but only a fixed length turns that into a constant
// shift.
TEST(SObjectiveShapeTest, StartsCountOnlyWithTheirLength) {
  SModel m;
  SIntervalVar* fixed = m.createIntervalVar(false, 0, 100, 0, 100, 3, 3);
  SIntervalVar* loose = m.createIntervalVar(false, 0, 100, 0, 100, 1, 4);
  SIntervalVar* other = m.createIntervalVar(false, 0, 100, 0, 100, 1, 1);
  SIntegerVar* fixedShift = m.createMaxPresent({m.createPlusConstant(m.createIntervalStart(fixed), 2),
                                                m.createPlusConstant(m.createIntervalEnd(other), 1)});
  // With a length between 1 and 4, start + 2 lies anywhere from end - 2 to end + 1. No single
  // offset describes that, so the whole maximum is rejected, although its other term is a valid
  // shifted end.
  SIntegerVar* looseShift = m.createMaxPresent({m.createPlusConstant(m.createIntervalStart(loose), 2),
                                                m.createPlusConstant(m.createIntervalEnd(other), 1)});
  SRelaxManager manager(m, nullptr, disabled());
  EXPECT_EQ(classifyIntegerTerms(manager, fixedShift), srelaxkind::kEndPlus);
  EXPECT_EQ(classifyIntegerTerms(manager, looseShift), srelaxkind::kNone);
  describeIntegerObjective(manager, fixedShift);
  ASSERT_EQ(manager.objectives.size(), 1U);
  // start + 2 = end - (3 - 2).
  EXPECT_EQ(manager.objectives.front()->offsets, (std::vector<std::int64_t>{1, -1}));
}

// A sum may mix max(0, end - c) with a bare end - c if the bare term cannot be negative, because
// clipping it at 0 would then change nothing.
TEST(SObjectiveShapeTest, ClippedTermsAndConstantSums) {
  // max(0, end(a) - 5) + (end(b) - 3): clipped when b cannot end before 3.
  for (const auto& [bEndMin, kind] : std::vector<std::pair<std::int64_t, std::int32_t>>{
           {4, srelaxkind::kClipped}, {2, srelaxkind::kNone}}) {
    SModel m;
    SIntervalVar* a = m.createIntervalVar(false, 0, 100, 0, 100, 1, 1);
    // Only the earliest end of b differs between the rounds. From 4 on, end - 3 is at least 1 and
    // counts as clipped; from 2 on, it can be -1 and the sum has no common kind.
    SIntervalVar* b = m.createIntervalVar(false, 0, 100, bEndMin, 100, 1, 1);
    SIntegerVar* sum = m.createSum({m.createMaxConstant(m.createPlusConstant(m.createIntervalEnd(a), -5), 0),
                                    m.createPlusConstant(m.createIntervalEnd(b), -3)});
    SRelaxManager manager(m, nullptr, disabled());
    EXPECT_EQ(classifyIntegerTerms(manager, sum), kind) << bEndMin;
    describeIntegerObjective(manager, sum);
    // The rejected round must add no description at all, and the accepted one exactly one, which
    // also makes front() valid below.
    ASSERT_EQ(manager.objectives.size(), kind == srelaxkind::kNone ? 0U : 1U);
    if (kind != srelaxkind::kNone) {
      EXPECT_EQ(manager.objectives.front()->offsets, (std::vector<std::int64_t>{5, 3}));
    }
  }
  // Unclipped shifted ends are end-plus-constant terms even when never
  // negative.
  SModel m;
  // Both ends are at least 10, so the terms are at least 5 and 7. Without an explicit maximum in
  // the sum, the simpler kind takes precedence over the clipped one.
  SIntervalVar* a = m.createIntervalVar(false, 0, 100, 10, 100, 1, 1);
  SIntervalVar* b = m.createIntervalVar(false, 0, 100, 10, 100, 1, 1);
  SIntegerVar* sum = m.createSum({m.createPlusConstant(m.createIntervalEnd(a), -5), m.createPlusConstant(m.createIntervalEnd(b), -3)});
  SRelaxManager manager(m, nullptr, disabled());
  EXPECT_EQ(classifyIntegerTerms(manager, sum), srelaxkind::kEndPlus);
}

}  // namespace sobjective_shape_test
}  // namespace vorlan::scheduling
