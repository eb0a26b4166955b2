// The engine cumul functions of condenser cumul expressions and the bounds
// of cumul constraint nodes: hand-built condensers over a small graph of
// interval, integer and list nodes, translated, and the engine objects
// they give read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/cumulative/SCumulCt.h"
#include "scheduling/condenser/cumulative/SCumulExpr.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/intervals/SContainsCts.h"
#include "scheduling/constraints/intervals/SIntervalFunctionConstantBoundCts.h"
#include "scheduling/constraints/intervals/SIntervalFunctionIntCts.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalSuspendedCumulExpr.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_cumuls_test {

using Expr = SCondenser::CumulExpr;

// A graph of three intervals, an integer and a list over 6 elements, with
// their condenser variables: the intervals present, starts in [0, 10] and
// lengths [2, 4]; the integer in [0, 3].
struct Fixture {
  PDag dag;
  PNode x, y, window, h, list;
  std::uint32_t xv = 0, yv = 0, windowVar = 0;
  SCondenser condenser;
  std::unique_ptr<SModel> model = std::make_unique<SModel>();

  Fixture() {
    x = dag.addNode(kind::kInterval, subvalue::kInt);
    y = dag.addNode(kind::kInterval, subvalue::kInt);
    window = dag.addNode(kind::kInterval, subvalue::kInt);
    h = dag.addNode(kind::kInteger, subvalue::kInt);
    h.setBounds({0, 3});
    list = dag.addNode(kind::kList, subvalue::kInt);
    xv = addInterval(SCondenser::VarKey(x), true);
    yv = addInterval(SCondenser::VarKey(y), true);
    windowVar = addInterval(SCondenser::VarKey(window), true);
    SCondenser::IntegerVar& hv = condenser.integerVars[condenser.createIntegerVar(SCondenser::VarKey(h))];
    hv.present = 1;
    hv.valueRange = {0, 3};
  }

  std::uint32_t addInterval(const SCondenser::VarKey& key, bool present) {
    const std::uint32_t i = condenser.createIntervalVar(key);
    SCondenser::IntervalVar& v = condenser.intervalVars[i];
    v.present = present ? 1 : 0;
    v.start = {0, 10};
    v.end = {2, 14};
    v.length = {2, 4};
    return i;
  }

  // The list variable over n elements, none decided.
  void addList(std::int64_t n) {
    SCondenser::ListVar& v = condenser.listVars[condenser.createListVar(list)];
    v.universeSize = n;
    v.size = {0, n};
    v.required.allocate(n);
    v.excluded.allocate(n);
    v.requiredCount = 0;
    v.possibleCount = n;
  }

  // Interns the normalised expression; `clearPulses` clears the
  // positive-pulses flag as a lower side above 0 does.
  std::uint32_t intern(Expr e, bool clearPulses = false) {
    Expr::normalize(e);
    if (clearPulses) {
      e.flags &= static_cast<std::uint8_t>(~(Expr::kPositivePulses | Expr::kHashValid));
      e.computeHash();
    }
    return condenser.internCumulExpr(e);
  }

  void addNode(std::uint32_t windowIndex, std::uint32_t expression, const CumulBound& lower, const CumulBound& upper) {
    condenser.cpNodes.push_back(std::make_unique<CPNodeCumulCt>(condenser, windowIndex, expression, lower, upper));
  }
};

CumulHeight height(std::int64_t c, PNode variable = PNode(), std::int32_t function = -1) {
  return CumulHeight{c, variable, function};
}

CumulBound constantBound(std::int64_t c) { return CumulBound{c, PNode(), -1, true}; }

template <class T>
std::vector<T*> constraintsOf(const SModel& m) {
  std::vector<T*> found;
  for (SConstraint* ct : m.constraints) {
    if (auto* t = dynamic_cast<T*>(ct)) found.push_back(t);
  }
  return found;
}

template <class T>
T* expressionOf(const SModel& m) {
  const std::vector<T*> found = constraintsOf<T>(m);
  return found.size() == 1 ? found.front() : nullptr;
}

TEST(STranslatorCumulsTest, PulsesUnderAnUpperConstantGiveTheIntervalFormAndOneUpperBoundOverTheWindow) {
  Fixture f;
  Expr e;
  Expr::addTerm(e, SCondenser::VarKey(f.x), height(3), 0, CumulTermKind::pulse);
  Expr::addTerm(e, SCondenser::VarKey(f.y), height(2), 0, CumulTermKind::pulse);
  const std::uint32_t index = f.intern(e);
  // A lower side of 0 under positive pulses bounds nothing.
  f.addNode(f.windowVar, index, constantBound(0), constantBound(4));
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  ASSERT_TRUE(t.succeeded);
  EXPECT_EQ(t.liftedCount, 0);
  const SModel& m = *f.model;
  ASSERT_EQ(m.intervalCumuls.size(), 1u);
  auto* cumul = expressionOf<SFunctionPositiveIntervalCumulExpr>(m);
  ASSERT_NE(cumul, nullptr);
  ASSERT_EQ(t.engineCumuls().size(), 1u);
  EXPECT_EQ(t.engineCumuls()[0], cumul->result);
  const std::vector<SIntervalVar*> intervals = {t.intervalVarOf(f.xv), t.intervalVarOf(f.yv)};
  EXPECT_EQ(cumul->intervals, intervals);
  ASSERT_EQ(cumul->heights.size(), 2u);
  EXPECT_EQ(cumul->heights[0], f.model->getIntegerConstant(3));
  EXPECT_EQ(cumul->heights[1], f.model->getIntegerConstant(2));
  const auto uppers = constraintsOf<SIntervalFunctionLeqValueCt>(m);
  ASSERT_EQ(uppers.size(), 1u);
  EXPECT_EQ(uppers[0]->value, 4);
  EXPECT_EQ(uppers[0]->interval, t.intervalVarOf(f.windowVar));
  EXPECT_EQ(uppers[0]->function, cumul->result);
  EXPECT_TRUE(constraintsOf<SIntervalFunctionGeqValueCt>(m).empty());
  // The same expression again is the same engine function.
  EXPECT_EQ(t.cumulExprOf(index), cumul->result);
}

TEST(STranslatorCumulsTest, APulseAmongStepsIsAStepUpAtItsStartAndDownAtItsEnd) {
  Fixture f;
  f.condenser.intervalVars[f.xv].start = {2, 2};
  f.condenser.intervalVars[f.xv].length = {4, 4};
  f.condenser.intervalVars[f.xv].end = {6, 6};
  Expr e;
  Expr::addTerm(e, SCondenser::VarKey(f.x), height(3), 0, CumulTermKind::pulse);
  Expr::addTerm(e, SCondenser::VarKey(f.y), height(1), 5, CumulTermKind::stepAtEnd);
  // A lower side of 1 makes the function one of steps.
  const std::uint32_t index = f.intern(e, true);
  f.addNode(CPNodeCumulCt::kNoWindow, index, constantBound(1), constantBound(4));
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  ASSERT_TRUE(t.succeeded);
  EXPECT_EQ(t.liftedCount, 0);
  const SModel& m = *f.model;
  EXPECT_TRUE(m.intervalCumuls.empty());
  ASSERT_EQ(m.integerCumuls.size(), 1u);
  auto* cumul = expressionOf<SFunctionIntegerCumulExpr>(m);
  ASSERT_NE(cumul, nullptr);
  // Terms in their canonical order: x's pulse, then y's end step.
  ASSERT_EQ(cumul->positions.size(), 3u);
  ASSERT_EQ(cumul->heights.size(), 3u);
  EXPECT_EQ(cumul->positions[0]->getMin(), 2);
  EXPECT_EQ(cumul->positions[0]->getMax(), 2);
  EXPECT_EQ(cumul->positions[1]->getMin(), 6);
  EXPECT_EQ(cumul->positions[1]->getMax(), 6);
  const std::int64_t heights[] = {3, -3, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cumul->heights[i]->getMin(), heights[i]) << i;
    EXPECT_EQ(cumul->heights[i]->getMax(), heights[i]) << i;
  }
  // end(y) + 5 with end(y) in [2, 14].
  EXPECT_EQ(cumul->positions[2]->getMin(), 7);
  EXPECT_EQ(cumul->positions[2]->getMax(), 19);
  // Both sides are posted, over the whole time line.
  const auto uppers = constraintsOf<SIntervalFunctionLeqValueCt>(m);
  const auto lowers = constraintsOf<SIntervalFunctionGeqValueCt>(m);
  ASSERT_EQ(uppers.size(), 1u);
  ASSERT_EQ(lowers.size(), 1u);
  EXPECT_EQ(uppers[0]->interval, nullptr);
  EXPECT_EQ(lowers[0]->value, 1);
  EXPECT_EQ(lowers[0]->function, cumul->result);
}

// A step at the value of an integer: the time point is the integer plus
// the offset.
TEST(STranslatorCumulsTest, AStepAtAnIntegerValueIsAtTheIntegerPlusItsOffset) {
  Fixture f;
  Expr e;
  Expr::addTerm(e, SCondenser::VarKey(f.h), height(2), 1, CumulTermKind::stepAtValue);
  Expr::addTerm(e, SCondenser::VarKey(f.x), height(-1), 0, CumulTermKind::stepAtStart);
  const std::uint32_t index = f.intern(e);
  ASSERT_FALSE(f.condenser.cumulExprs[index]->hasFlag(Expr::kPositivePulses));
  f.addNode(CPNodeCumulCt::kNoWindow, index, constantBound(-1), constantBound(2));
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  ASSERT_TRUE(t.succeeded);
  EXPECT_EQ(t.liftedCount, 0);
  auto* cumul = expressionOf<SFunctionIntegerCumulExpr>(*f.model);
  ASSERT_NE(cumul, nullptr);
  ASSERT_EQ(cumul->positions.size(), 2u);
  // Terms in the order of their time nodes.
  const bool integerFirst = f.h.index < f.x.index;
  SIntegerVar* atValue = cumul->positions[integerFirst ? 0 : 1];
  SIntegerVar* atStart = cumul->positions[integerFirst ? 1 : 0];
  // h in [0, 3], plus 1.
  EXPECT_EQ(atValue->getMin(), 1);
  EXPECT_EQ(atValue->getMax(), 4);
  EXPECT_EQ(cumul->heights[integerFirst ? 0 : 1]->getMin(), 2);
  // start(x) in [0, 10] with height -1.
  EXPECT_EQ(atStart->getMin(), 0);
  EXPECT_EQ(atStart->getMax(), 10);
  EXPECT_EQ(cumul->heights[integerFirst ? 1 : 0]->getMax(), -1);
  EXPECT_EQ(constraintsOf<SIntervalFunctionGeqValueCt>(*f.model).size(), 1u);
}

TEST(STranslatorCumulsTest, AHeightNodeIsScaledByTheCoefficient) {
  Fixture f;
  Expr e;
  Expr::addTerm(e, SCondenser::VarKey(f.x), height(2, f.h), 0, CumulTermKind::pulse);
  Expr::addTerm(e, SCondenser::VarKey(f.y), height(2), 0, CumulTermKind::pulse);
  f.addNode(f.windowVar, f.intern(e), CumulBound{}, constantBound(5));
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  ASSERT_TRUE(t.succeeded);
  auto* cumul = expressionOf<SFunctionPositiveIntervalCumulExpr>(*f.model);
  ASSERT_NE(cumul, nullptr);
  ASSERT_EQ(cumul->heights.size(), 2u);
  // 2 * h with h in [0, 3]; without a height node the constant 2.
  SIntegerVar* scaled = cumul->heights[0];
  EXPECT_EQ(scaled->getMin(), 0);
  EXPECT_EQ(scaled->getMax(), 6);
  EXPECT_FALSE(scaled->isFixed());
  EXPECT_EQ(cumul->heights[1], f.model->getIntegerConstant(2));
}

TEST(STranslatorCumulsTest, SuspendedPulsesWithoutAFunctionShareTheUnitFunction) {
  Fixture f;
  const std::uint32_t z = f.addInterval(SCondenser::VarKey(f.dag.addNode(kind::kInterval, subvalue::kInt)), true);
  const std::int32_t half = static_cast<std::int32_t>(f.condenser.internValueList({1, 1, 2, 2}));
  Expr e;
  Expr::addTerm(e, SCondenser::VarKey(f.x), height(1, PNode(), half), 0, CumulTermKind::pulse);
  Expr::addTerm(e, SCondenser::VarKey(f.y), height(2), 0, CumulTermKind::pulse);
  Expr::addTerm(e, f.condenser.intervalVars[z].key, height(1), 0, CumulTermKind::pulse);
  f.addNode(f.windowVar, f.intern(e), CumulBound{}, constantBound(3));
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  ASSERT_TRUE(t.succeeded);
  EXPECT_EQ(t.liftedCount, 0);
  ASSERT_EQ(f.model->suspendedCumuls.size(), 1u);
  auto* cumul = expressionOf<SFunctionPositiveIntervalSuspendedCumulExpr>(*f.model);
  ASSERT_NE(cumul, nullptr);
  ASSERT_EQ(cumul->intensities.size(), 3u);
  SConstantFunction* unit = t.unitFunction();
  EXPECT_EQ(cumul->intensities[0], t.engineFunctions().at(static_cast<std::size_t>(half)));
  EXPECT_EQ(cumul->intensities[1], unit);
  EXPECT_EQ(cumul->intensities[2], unit);
  // One run of 1 over every finite time.
  ASSERT_EQ(unit->breakpoints.size(), 2u);
  EXPECT_EQ(unit->breakpoints[0], std::make_pair(std::int64_t{0}, std::int64_t{1}));
  EXPECT_EQ(unit->breakpoints[1].first, INT64_MAX - 1);
  EXPECT_EQ(unit->minValue, 1);
  EXPECT_EQ(unit->maxValue, 1);
}

// A constant function on a step has no engine form: the node is counted
// among the lifted constraints, its capacity root among the lifted
// capacities, and nothing is posted.
TEST(STranslatorCumulsTest, AConstantFunctionOnAStepIsRefusedAndTheNodeLifted) {
  Fixture f;
  const std::int32_t g = static_cast<std::int32_t>(f.condenser.internValueList({1, 2, 3}));
  Expr e;
  Expr::addTerm(e, SCondenser::VarKey(f.x), height(2, PNode(), g), 0, CumulTermKind::stepAtStart);
  Expr::addTerm(e, SCondenser::VarKey(f.y), height(1), 0, CumulTermKind::pulse);
  const std::uint32_t index = f.intern(e);
  ASSERT_TRUE(f.condenser.cumulExprs[index]->hasFlag(Expr::kFunctionHeight));
  ASSERT_FALSE(f.condenser.cumulExprs[index]->hasFlag(Expr::kPositivePulses));
  f.addNode(f.windowVar, index, CumulBound{}, constantBound(3));
  const PNode root = f.dag.addNode(kind::kFunCumulative, subvalue::kBool);
  static_cast<CPNodeCumulCt&>(*f.condenser.cpNodes.back()).keepRoot(root);
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  ASSERT_TRUE(t.succeeded);
  EXPECT_EQ(t.liftedCount, 1);
  ASSERT_EQ(t.liftedConstraints.size(), 1u);
  EXPECT_EQ(t.liftedConstraints[0], "cumul");
  // The capacity it was recognised from is a lifted capacity, which the
  // lane restriction may still replace.
  EXPECT_EQ(t.liftedCapacities, std::vector<PNode>{root});
  EXPECT_EQ(t.engineCumuls()[0], nullptr);
  EXPECT_EQ(t.cumulExprOf(index), nullptr);
  const SModel& m = *f.model;
  EXPECT_TRUE(m.intervalCumuls.empty());
  EXPECT_TRUE(m.suspendedCumuls.empty());
  EXPECT_TRUE(m.integerCumuls.empty());
  EXPECT_TRUE(constraintsOf<SIntervalFunctionLeqValueCt>(m).empty());
}

TEST(STranslatorCumulsTest, ABoundExpressionPlusItsConstantBoundsTheFunction) {
  struct Case {
    std::int64_t constant;
    bool window;
  };
  const Case cases[] = {{1, true}, {0, true}, {-2, false}, {0, false}};
  for (const Case& c : cases) {
    Fixture f;
    Expr e;
    Expr::addTerm(e, SCondenser::VarKey(f.x), height(1), 0, CumulTermKind::pulse);
    f.addNode(c.window ? f.windowVar : CPNodeCumulCt::kNoWindow, f.intern(e), CumulBound{},
              CumulBound{c.constant, f.h, -1, true});
    SchedulingTranslator t(nullptr, f.condenser, f.model, {});
    ASSERT_TRUE(t.succeeded) << c.constant;
    const auto uppers = constraintsOf<SIntervalFunctionLeqIntCt>(*f.model);
    ASSERT_EQ(uppers.size(), 1u) << c.constant;
    SIntegerVar* hv = static_cast<SIntegerVar*>(t.integerVarOf(f.h));
    if (c.constant == 0) {
      EXPECT_EQ(uppers[0]->bound, hv);
    } else {
      EXPECT_NE(uppers[0]->bound, hv);
      EXPECT_EQ(uppers[0]->bound->getMin(), c.constant);
      EXPECT_EQ(uppers[0]->bound->getMax(), 3 + c.constant);
    }
    EXPECT_EQ(uppers[0]->interval, c.window ? t.intervalVarOf(f.windowVar) : nullptr);
  }
}

// Point evaluations: both sides are constant functions of time over the
// whole time line.
TEST(STranslatorCumulsTest, FunctionSidesAreBoundsByConstantFunctions) {
  Fixture f;
  const std::int32_t lower = static_cast<std::int32_t>(f.condenser.internValueList({0, 1, 1}));
  const std::int32_t upper = static_cast<std::int32_t>(f.condenser.internValueList({5, 5, 2}));
  Expr e;
  Expr::addTerm(e, SCondenser::VarKey(f.x), height(2), 0, CumulTermKind::pulse);
  f.addNode(CPNodeCumulCt::kNoWindow, f.intern(e, true), CumulBound{0, PNode(), lower, true},
            CumulBound{0, PNode(), upper, true});
  SchedulingTranslator t(nullptr, f.condenser, f.model, {});
  ASSERT_TRUE(t.succeeded);
  EXPECT_EQ(t.liftedCount, 0);
  const auto uppers = constraintsOf<SIntervalFunctionLeqCFunctionCt>(*f.model);
  const auto lowers = constraintsOf<SIntervalFunctionGeqCFunctionCt>(*f.model);
  ASSERT_EQ(uppers.size(), 1u);
  ASSERT_EQ(lowers.size(), 1u);
  EXPECT_EQ(uppers[0]->bound, t.engineFunctions().at(static_cast<std::size_t>(upper)));
  EXPECT_EQ(lowers[0]->bound, t.engineFunctions().at(static_cast<std::size_t>(lower)));
  EXPECT_EQ(uppers[0]->interval, nullptr);
  EXPECT_EQ(lowers[0]->interval, nullptr);
}

// Terms on elements of a list count while the element is in the list. The
// two terms on element 4 share its membership; an element no term uses is
// out. The cumul is the interval form over the element intervals under one
// membership constraint of the list, nothing lifted; propagation then ties
// each element's state to the presence of its terms' intervals.
TEST(STranslatorCumulsTest, TermsOnUndecidedListElementsCountWhileTheElementIsInTheList) {
  enum class Decide { FirstPresent, SecondAbsent, ElementRequired, ElementExcluded };
  const struct {
    const char* name;
    Decide decide;
    bool in;
  } cases[] = {{"the first interval present", Decide::FirstPresent, true},
               {"the second interval absent", Decide::SecondAbsent, false},
               {"element 4 required", Decide::ElementRequired, true},
               {"element 4 excluded", Decide::ElementExcluded, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.addList(6);
    const std::uint32_t xa = f.addInterval(SCondenser::VarKey(f.x, f.list, 4), false);
    const std::uint32_t ya = f.addInterval(SCondenser::VarKey(f.y, f.list, 4), false);
    ASSERT_NE(xa, f.xv);
    ASSERT_NE(ya, f.yv);
    Expr e;
    Expr::addTerm(e, SCondenser::VarKey(f.x, f.list, 4), height(1), 0, CumulTermKind::pulse);
    Expr::addTerm(e, SCondenser::VarKey(f.y, f.list, 4), height(2), 0, CumulTermKind::pulse);
    const std::uint32_t index = f.intern(e);
    f.addNode(f.windowVar, index, CumulBound{}, constantBound(3));
    const PNode root = f.dag.addNode(kind::kFunCumulative, subvalue::kBool);
    static_cast<CPNodeCumulCt&>(*f.condenser.cpNodes.back()).keepRoot(root);
    // The node reads the window, then the list once, after the first time
    // node that names it.
    const std::vector<PNode> read = {f.window, f.x, f.list, f.y};
    EXPECT_EQ(f.condenser.cpNodes.back()->read, read);
    SchedulingTranslator t(nullptr, f.condenser, f.model, {});
    ASSERT_TRUE(t.succeeded);
    EXPECT_EQ(t.liftedCount, 0);
    EXPECT_TRUE(t.liftedConstraints.empty());
    EXPECT_TRUE(t.liftedCapacities.empty());
    SModel& m = *f.model;
    auto* cumul = expressionOf<SFunctionPositiveIntervalCumulExpr>(m);
    ASSERT_NE(cumul, nullptr);
    EXPECT_EQ(t.engineCumuls()[index], cumul->result);
    SIntervalVar* a = t.intervalVarOf(xa);
    SIntervalVar* b = t.intervalVarOf(ya);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(cumul->intervals, (std::vector<SIntervalVar*>{a, b}));
    const auto uppers = constraintsOf<SIntervalFunctionLeqValueCt>(m);
    ASSERT_EQ(uppers.size(), 1u);
    EXPECT_EQ(uppers[0]->value, 3);
    EXPECT_EQ(uppers[0]->function, cumul->result);
    EXPECT_EQ(constraintsOf<SCollectionContainsCt<SListVar>>(m).size(), 1u);
    SListVar* list = t.listVarOf(f.list);
    ASSERT_NE(list, nullptr);
    m.close();
    ASSERT_EQ(m.rootFlags & SModel::kRootInconsistent, 0);
    m.propagate();
    ASSERT_EQ(m.conflict, nullptr);
    // The elements no term uses are out; element 4 and both intervals
    // stay open.
    for (std::uint32_t k = 0; k < 6; ++k) {
      if (k != 4) {
        EXPECT_TRUE(list->domain.isExcluded(k)) << k;
      }
    }
    EXPECT_FALSE(list->domain.isRequired(4) || list->domain.isExcluded(4));
    EXPECT_FALSE(a->isPresent() || a->isAbsent());
    switch (c.decide) {
      case Decide::FirstPresent: a->setPresent(); break;
      case Decide::SecondAbsent: b->setAbsent(); break;
      case Decide::ElementRequired: list->require(4); break;
      case Decide::ElementExcluded: list->exclude(4); break;
    }
    m.propagate();
    ASSERT_EQ(m.conflict, nullptr);
    EXPECT_EQ(list->domain.isRequired(4), c.in);
    EXPECT_EQ(list->domain.isExcluded(4), !c.in);
    for (SIntervalVar* v : {a, b}) {
      EXPECT_EQ(v->isPresent(), c.in);
      EXPECT_EQ(v->isAbsent(), !c.in);
    }
  }
}

}  // namespace stranslator_cumuls_test
}  // namespace vorlan
