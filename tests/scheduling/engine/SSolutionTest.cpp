#include "scheduling/engine/SSolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace ssolution_test {

// Field by field equality of two snapshots' entries. Lists compare by what
// the state means (the head sequence, each element's block and flags), not
// by the order inside the unranked blocks.
std::string firstDifference(const SSolution& a, const SSolution& b) {
  if (a.intervals.size() != b.intervals.size()) return "interval count";
  for (std::size_t i = 0; i < a.intervals.size(); ++i) {
    const SIntervalDomain& x = a.intervals[i];
    const SIntervalDomain& y = b.intervals[i];
    if (x.absent != y.absent || (x.absent == 0 && (x.present != y.present || x.startMin != y.startMin ||
                                                   x.startMax != y.startMax || x.endMin != y.endMin ||
                                                   x.endMax != y.endMax || x.lengthMin != y.lengthMin ||
                                                   x.lengthMax != y.lengthMax))) {
      return "interval " + std::to_string(i) + ": " + x.toString() + " vs " + y.toString();
    }
  }
  if (a.integers.size() != b.integers.size()) return "integer count";
  for (std::size_t i = 0; i < a.integers.size(); ++i) {
    const auto& x = a.integers[i];
    const auto& y = b.integers[i];
    if (x.absent != y.absent || (x.absent == 0 && (x.present != y.present || x.min != y.min || x.max != y.max))) {
      return "integer " + std::to_string(i);
    }
  }
  if (a.booleans.size() != b.booleans.size()) return "boolean count";
  for (std::size_t i = 0; i < a.booleans.size(); ++i) {
    const auto& x = a.booleans[i];
    const auto& y = b.booleans[i];
    if (x.absent != y.absent ||
        (x.absent == 0 && (x.present != y.present || x.trueFlag != y.trueFlag || x.falseFlag != y.falseFlag))) {
      return "boolean " + std::to_string(i);
    }
  }
  if (a.enums.size() != b.enums.size()) return "enum count";
  for (std::size_t i = 0; i < a.enums.size(); ++i) {
    const auto& x = a.enums[i];
    const auto& y = b.enums[i];
    if (x.absent != y.absent || (x.absent == 0 && (x.present != y.present || x.domain.min != y.domain.min ||
                                                   x.domain.max != y.domain.max ||
                                                   x.domain.print() != y.domain.print()))) {
      return "enum " + std::to_string(i) + ": " + x.domain.print() + " vs " + y.domain.print();
    }
  }
  if (a.floats.size() != b.floats.size()) return "float count";
  for (std::size_t i = 0; i < a.floats.size(); ++i) {
    const auto& x = a.floats[i];
    const auto& y = b.floats[i];
    if (x.absent != y.absent || (x.absent == 0 && (x.present != y.present || x.min != y.min || x.max != y.max))) {
      return "float " + std::to_string(i);
    }
  }
  if (a.lists.size() != b.lists.size()) return "list count";
  for (std::size_t i = 0; i < a.lists.size(); ++i) {
    const SListDomain& x = a.lists[i].domain;
    const SListDomain& y = b.lists[i].domain;
    const std::string where = "list " + std::to_string(i) + ": " + x.toString() + " vs " + y.toString();
    if (a.lists[i].requiredCount != b.lists[i].requiredCount || x.size() != y.size()) return where;
    if (x.headSize() != y.headSize()) return where;
    for (std::uint32_t p = 0; p < x.headSize(); ++p) {
      if (x.elementAt(p) != y.elementAt(p)) return where;
    }
    for (std::uint32_t e = 0; e < x.size(); ++e) {
      if (x.blockOf(e) != y.blockOf(e) || x.isRequired(e) != y.isRequired(e) || x.isExcluded(e) != y.isExcluded(e)) {
        return where;
      }
    }
  }
  if (a.sets.size() != b.sets.size()) return "set count";
  for (std::size_t i = 0; i < a.sets.size(); ++i) {
    const auto& x = a.sets[i];
    const auto& y = b.sets[i];
    if (x.words != y.words || x.bitCount != y.bitCount || x.requiredCount != y.requiredCount ||
        x.excludedCount != y.excludedCount) {
      return "set " + std::to_string(i);
    }
  }
  if (a.allFixed != b.allFixed) return "allFixed";
  return "";
}

// Absent values compare equal whatever ranges they keep.

// A model with a few unconstrained variables of every kind, opened for
// propagation, and a random narrowing of them recorded as text.
struct RandomModel {
  explicit RandomModel(std::mt19937& rng) {
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    for (std::uint32_t k = below(3); k > 0; --k) {
      intervals.push_back(model.createIntervalVar(below(2) == 0, 0, 20, 0, 40, 0, 20));
    }
    for (std::uint32_t k = below(3); k > 0; --k) integers.push_back(model.createIntegerVar(below(2) == 0, -5, 5));
    for (std::uint32_t k = below(3); k > 0; --k) booleans.push_back(model.createBoolVar(below(2) == 0, 0, 1));
    for (std::uint32_t k = below(3); k > 0; --k) enums.push_back(model.createEnumVar(below(2) == 0, 0, 9));
    for (std::uint32_t k = below(3); k > 0; --k) floats.push_back(model.createFloatVar(below(2) == 0, -1.5, 2.5));
    for (std::uint32_t k = below(3); k > 0; --k) lists.push_back(model.createListVar(1 + below(5)));
    for (std::uint32_t k = below(3); k > 0; --k) sets.push_back(model.createSetVar(1 + below(6)));
    stest::openForPropagation(model);
    for (int step = static_cast<int>(below(12)); step > 0 && model.conflict == nullptr; --step) {
      narrow(rng);
    }
  }

  void narrow(std::mt19937& rng) {
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const std::uint32_t kind = below(7);
    const std::uint32_t action = below(4);
    const auto v = static_cast<std::int64_t>(below(21));
    if (kind == 0 && !intervals.empty()) {
      SIntervalVar* x = intervals[below(static_cast<std::uint32_t>(intervals.size()))];
      log << " e" << x->intervalIndex << ":" << action << "/" << v;
      if (action == 0) x->setPresent();
      if (action == 1 && below(3) == 0) x->setAbsent();
      if (action == 2) x->setStartMin(v);
      if (action == 3) x->setEndMax(v + 10);
    } else if (kind == 1 && !integers.empty()) {
      SIntegerRangeVar* x = integers[below(static_cast<std::uint32_t>(integers.size()))];
      log << " i" << x->integerIndex << ":" << action << "/" << v;
      if (action == 0) x->setPresent();
      if (action == 1 && below(3) == 0) x->setAbsent();
      if (action == 2) x->setMin(v / 4 - 5);
      if (action == 3) x->setMax(v / 4);
    } else if (kind == 2 && !booleans.empty()) {
      SIntegerBoolVar* x = booleans[below(static_cast<std::uint32_t>(booleans.size()))];
      log << " b" << x->boolIndex << ":" << action;
      if (action == 0) x->setPresent();
      if (action == 1 && below(3) == 0) x->setAbsent();
      if (action == 2) x->setMin(1);
      if (action == 3) x->setMax(0);
    } else if (kind == 3 && !enums.empty()) {
      SIntegerEnumVar* x = enums[below(static_cast<std::uint32_t>(enums.size()))];
      log << " n" << x->enumIndex << ":" << action << "/" << v;
      if (action == 0) x->setPresent();
      if (action == 1 && below(3) == 0) x->setAbsent();
      if (action == 2) x->setMin(v / 3);
      if (action == 3) x->setMax(v / 2);
    } else if (kind == 4 && !floats.empty()) {
      SFloatRangeVar* x = floats[below(static_cast<std::uint32_t>(floats.size()))];
      log << " f" << x->floatIndex << ":" << action << "/" << v;
      if (action == 0) x->setPresent();
      if (action == 1 && below(3) == 0) x->setAbsent();
      if (action == 2) x->setMin(static_cast<double>(v) / 10.0 - 1.0);
      if (action == 3) x->setMax(static_cast<double>(v) / 8.0);
    } else if (kind == 5 && !lists.empty()) {
      SListVar* x = lists[below(static_cast<std::uint32_t>(lists.size()))];
      const std::uint32_t e = below(x->domain.size());
      log << " l" << x->listIndex << ":" << action << "/" << e;
      if (action == 0 && x->domain.isCandidate(e)) x->appendHead(e);
      if (action == 1 && !x->domain.isRequired(e) && !x->isRanked(e)) x->exclude(e);
      if (action == 2 && !x->domain.isExcluded(e)) x->require(e);
      if (action == 3 && x->domain.isCandidate(e) && !x->domain.isRequired(e)) x->removeCandidate(e);
    } else if (kind == 6 && !sets.empty()) {
      SSetVar* x = sets[below(static_cast<std::uint32_t>(sets.size()))];
      const std::uint32_t e = below(x->universeSize());
      log << " s" << x->setIndex << ":" << action << "/" << e;
      if (action < 2 && !x->isExcluded(e)) x->require(e);
      if (action >= 2 && !x->isRequired(e)) x->exclude(e);
    }
    model.propagate();
  }

  SModel model;
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerRangeVar*> integers;
  std::vector<SIntegerBoolVar*> booleans;
  std::vector<SIntegerEnumVar*> enums;
  std::vector<SFloatRangeVar*> floats;
  std::vector<SListVar*> lists;
  std::vector<SSetVar*> sets;
  std::ostringstream log;
};

bool everyVariableFixed(const SModel& model) {
  bool fixed = true;
  auto visit = [&](const auto& vars) {
    for (const auto* v : vars) fixed = fixed && v->isFixed();
  };
  visit(model.intervalVars);
  visit(model.integerVars);
  visit(model.boolVars);
  visit(model.enumVars);
  visit(model.floatVars);
  visit(model.listVars);
  visit(model.setVars);
  return fixed;
}

TEST(SSolutionTest, CaptureThenRestoreFromTheRootGivesBackTheSameDomains) {
  std::mt19937 rng(4242);
  int restoredSomething = 0;
  for (int trial = 0; trial < 400; ++trial) {
    RandomModel m(rng);
    if (m.model.conflict != nullptr) continue;
    const SSolution captured(m.model);
    ASSERT_EQ(captured.allFixed, everyVariableFixed(m.model)) << m.log.str();

    ASSERT_TRUE(m.model.propagateFromScratch(false)) << m.log.str();
    const SSolution root(m.model);
    captured.restore(m.model);
    ASSERT_EQ(m.model.conflict, nullptr) << "trial " << trial << m.log.str();
    const SSolution again(m.model);
    ASSERT_EQ(firstDifference(captured, again), "") << "trial " << trial << m.log.str();
    if (!firstDifference(captured, root).empty()) ++restoredSomething;

    // A copy restores the same state, also once the original is gone.
    auto copy = std::make_unique<SSolution>(captured);
    const SSolution second = *copy;
    copy.reset();
    ASSERT_TRUE(m.model.propagateFromScratch(false));
    second.restore(m.model);
    ASSERT_EQ(firstDifference(captured, SSolution(m.model)), "") << "trial " << trial << m.log.str();
  }
  // The narrowing moved the state away from the root in most trials.
  EXPECT_GT(restoredSomething, 200);
}

TEST(SSolutionTest, RestoringTwiceChangesNothingMore) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 100; ++trial) {
    RandomModel m(rng);
    if (m.model.conflict != nullptr) continue;
    const SSolution captured(m.model);
    captured.restore(m.model);
    ASSERT_EQ(m.model.conflict, nullptr) << m.log.str();
    ASSERT_EQ(firstDifference(captured, SSolution(m.model)), "") << m.log.str();
  }
}

TEST(SSolutionTest, UnboundedOpenIntegerIsNeitherSetNorRestored) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(true, kSMinusInf, kSPlusInf);
  stest::openForPropagation(model);
  SSolution s(model);
  ASSERT_EQ(s.integers.size(), 1u);
  EXPECT_FALSE(s.hasIntegers());
  EXPECT_EQ(s.toString().find("Integers:"), std::string::npos);
  EXPECT_FALSE(s.allFixed);
  s.integers[0].present = 0;
  s.restore(model);
  EXPECT_FALSE(x->isPresenceFixed());

  s.integers[0].min = 3;
  EXPECT_TRUE(s.hasIntegers());
  s.restore(model);
  EXPECT_EQ(x->getMin(), 3);
  EXPECT_FALSE(x->isPresenceFixed());
}

TEST(SSolutionTest, EachKindTellsItsSetEntries) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, kSMinusInf, kSPlusInf, kSMinusInf, kSPlusInf, 0, kSPlusInf);
  model.createBoolVar(true, 0, 1);
  model.createFloatVar(true, -kSInf, kSInf);
  model.createListVar(3);
  model.createSetVar(3);
  model.createEnumVar(true, 0, 3);
  stest::openForPropagation(model);
  SSolution empty;
  EXPECT_FALSE(empty.hasRestrictions());
  SSolution s(model);
  // Captured lists, sets and enumerated domains are set even when open;
  // the other kinds hold their defaults. The model's own absent interval
  // is a set interval entry.
  ASSERT_EQ(s.intervals.size(), 2u);
  const std::size_t ai = a->intervalIndex;
  EXPECT_EQ(s.intervals[1 - ai].absent, 1);
  EXPECT_TRUE(s.hasIntervals());
  EXPECT_FALSE(s.hasBooleans());
  EXPECT_FALSE(s.hasFloats());
  EXPECT_TRUE(s.hasLists());
  EXPECT_TRUE(s.hasSets());
  EXPECT_TRUE(s.hasEnums());
  SSolution sized(model);
  sized.intervals[1 - ai] = SIntervalDomain();
  sized.lists[0].requiredCount = -1;
  sized.sets[0].requiredCount = -1;
  sized.enums[0].domain.base = SSolution::kUnsetEnumBase;
  EXPECT_FALSE(sized.hasRestrictions());
  sized.booleans[0].falseFlag = 1;
  EXPECT_TRUE(sized.hasBooleans());
  EXPECT_TRUE(sized.hasRestrictions());
  sized.booleans[0].falseFlag = 0;
  sized.intervals[ai].endMax = 9;
  EXPECT_TRUE(sized.hasIntervals());
  sized.intervals[ai].endMax = kSPlusInf;
  sized.intervals[ai].lengthMin = 4;  // the length range is not looked at
  EXPECT_FALSE(sized.hasIntervals());
  sized.floats[0].absent = 1;
  EXPECT_TRUE(sized.hasFloats());
}

// A model still being built stays suspended: the restore records the
// narrowings for the first propagation instead of opening the model.
TEST(SSolutionTest, RestoreIntoAModelBeingBuiltKeepsItSuspended) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 9);
  SSolution s(model);
  s.integers[x->integerIndex].min = 4;
  ASSERT_TRUE(model.isSuspended());
  s.restore(model);
  EXPECT_TRUE(model.isSuspended());
  EXPECT_EQ(x->getMin(), 4);
  EXPECT_EQ(model.conflict, nullptr);

  stest::openForPropagation(model);
  s.integers[x->integerIndex].min = 6;
  s.restore(model);
  EXPECT_FALSE(model.isSuspended());
  EXPECT_EQ(x->getMin(), 6);
}

TEST(SSolutionTest, BooleanWithBothFlagsLeavesTheModelInConflict) {
  SModel model;
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
  stest::openForPropagation(model);
  SSolution s(model);
  s.booleans[0].trueFlag = 1;
  s.booleans[0].falseFlag = 1;
  s.restore(model);
  EXPECT_NE(model.conflict, nullptr);
  (void)b;
}

TEST(SSolutionTest, EnumeratedEntryRestoresOnlyItsBounds) {
  SModel model;
  SIntegerEnumVar* x = model.createEnumVar(false, 0, 9);
  stest::openForPropagation(model);
  x->removeValue(4);
  x->setMin(2);
  x->setMax(7);
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  const SSolution s(model);
  EXPECT_EQ(s.enums[0].domain.print(), "{2..3, 5..7}");
  ASSERT_TRUE(model.propagateFromScratch(false));
  s.restore(model);
  EXPECT_EQ(x->getMin(), 2);
  EXPECT_EQ(x->getMax(), 7);
  EXPECT_EQ(x->domain().print(), "{2..7}");
}

TEST(SSolutionTest, DifferentListHeadIsAConflict) {
  SModel model;
  SListVar* list = model.createListVar(4);
  stest::openForPropagation(model);
  list->appendHead(2);
  list->appendHead(0);
  model.propagate();
  const SSolution s(model);
  ASSERT_TRUE(model.propagateFromScratch(false));
  list->appendHead(1);
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  s.restore(model);
  EXPECT_EQ(model.conflict, list);

  // A head that is a prefix of the stored one is extended.
  ASSERT_TRUE(model.propagateFromScratch(false));
  list->appendHead(2);
  model.propagate();
  s.restore(model);
  ASSERT_EQ(model.conflict, nullptr);
  ASSERT_EQ(list->domain.headSize(), 2u);
  EXPECT_EQ(list->domain.elementAt(0), 2u);
  EXPECT_EQ(list->domain.elementAt(1), 0u);
}

TEST(SSolutionTest, SetRequirementAgainstExclusionIsAConflict) {
  SModel model;
  SSetVar* set = model.createSetVar(3);
  stest::openForPropagation(model);
  set->require(1);
  set->exclude(2);
  model.propagate();
  const SSolution s(model);
  ASSERT_TRUE(model.propagateFromScratch(false));
  set->exclude(1);
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  s.restore(model);
  EXPECT_EQ(model.conflict, set);
}

TEST(SSolutionTest, SnapshotOfAModelInConflictHoldsNothing) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 5);
  model.createIntervalVar(false, 0, 0, 3, 3, 3, 3);
  stest::openForPropagation(model);
  x->setRange(7, 9);
  ASSERT_NE(model.conflict, nullptr);
  const SSolution s(model);
  EXPECT_FALSE(s.hasRestrictions());
  EXPECT_FALSE(s.allFixed);
  EXPECT_EQ(s.toString().rfind("Partial solution\nObjective value: ", 0), 0u);
}

TEST(SSolutionTest, TextFormListsTheSetEntriesByKind) {
  {
    // Only the model's own absent interval.
    SModel model;
    stest::openForPropagation(model);
    const SSolution s(model);
    ASSERT_EQ(model.intervalVars.size(), 1u);
    EXPECT_EQ(s.toString(),
              "Fixed solution\nIntervals:\n   e0 absent\nObjective value: " + s.objectiveValues.toString() + "\n");
  }
  EXPECT_EQ(SSolution().toString(), "Partial solution\nObjective value: " + SObjectiveValues().toString() + "\n");

  SModel model;
  model.createIntervalVar(false, 3, 3, 5, 5, 2, 2);
  model.createIntervalVar(true, 0, 4, 0, 9, 1, 5);
  model.createBoolVar(false, 1, 1);
  model.createEnumVar(true, 0, 3);
  SFloatRangeVar* f = model.createFloatVar(false, 1.0, 1.0000001);
  model.createSetVar(3)->require(0);
  stest::openForPropagation(model);
  model.setVars[0]->require(0);
  model.setVars[0]->exclude(2);
  model.propagate();
  const SSolution s(model);
  EXPECT_FALSE(s.allFixed);
  std::string expected = "Partial solution\n";
  expected += "Intervals:\n";
  expected += "   e0 absent\n";
  expected += "   e1 start=3, length=2, end=5\n";
  expected += " P e2 optional, start=0..4, length=1..5, end=1..9\n";
  expected += "Integers:\n";
  expected += "   e0 true\n";
  expected += " P e0 optional, {0..3}\n";
  expected += "Floats:\n";
  expected += "   e0 " + formatFloatRange(f->getMin(), f->getMax()) + "\n";
  expected += "Sets:\n";
  expected += " P e0 { 0 (1) }\n";
  expected += "Objective value: " + s.objectiveValues.toString() + "\n";
  EXPECT_EQ(s.toString(), expected);
}

TEST(SSolutionTest, ValuesOfVariablesInTheSnapshot) {
  SModel model;
  SIntegerRangeVar* fixed = model.createIntegerVar(false, 4, 4);
  SIntegerRangeVar* open = model.createIntegerVar(false, 0, 4);
  SIntegerRangeVar* optional = model.createIntegerVar(true, 2, 2);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 0);
  SIntegerEnumVar* e = model.createEnumVar(false, 6, 6);
  SFloatRangeVar* x = model.createFloatVar(false, 0.5, 0.5);
  SFloatRangeVar* y = model.createFloatVar(false, 0.5, 0.75);
  stest::openForPropagation(model);
  const SSolution s(model);
  std::int64_t value = -1;
  EXPECT_TRUE(s.integerValue(*fixed, value));
  EXPECT_EQ(value, 4);
  EXPECT_FALSE(s.integerValue(*open, value));
  EXPECT_FALSE(s.integerValue(*optional, value));
  EXPECT_TRUE(s.integerValue(*b, value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(s.integerValue(*e, value));
  EXPECT_EQ(value, 6);
  double real = 0;
  EXPECT_TRUE(s.floatValue(*x, real));
  EXPECT_EQ(real, 0.5);
  EXPECT_FALSE(s.floatValue(*y, real));
  EXPECT_FALSE(SSolution().integerValue(*fixed, value));
}

TEST(SSolutionTest, ValuesThroughViewsOfListedVariables) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntegerVar* end = model.createIntervalEnd(a);
  SIntegerVar* length = model.createIntervalLength(a);
  SIntegerRangeVar* x = model.createIntegerVar(false, -3, 9);
  SIntegerVar* minus = SIntegerVarProxyCstMinus::create(model, 10, *x);
  SIntegerVar* times = SIntegerVarProxyPosCstTimes::create(model, 4, *minus);
  SIntegerVar* plus = SIntegerVarProxyCstPlus::create(model, *times, 2);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
  SIntegerVar* notB = model.createNot(b);
  stest::openForPropagation(model);
  std::int64_t value = 0;
  {
    const SSolution open(model);
    EXPECT_FALSE(open.integerValue(*end, value));
    EXPECT_FALSE(open.integerValue(*plus, value));
    EXPECT_FALSE(open.integerValue(*notB, value));
  }
  a->setStartRange(3, 3);
  a->setEndRange(7, 7);
  x->setRange(-3, -3);
  b->setRange(1, 1);
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  const SSolution s(model);
  struct Row {
    SIntegerVar* var;
    std::int64_t expected;
  };
  for (const Row& row : {Row{end, 7}, Row{length, 4}, Row{minus, 13}, Row{times, 52}, Row{plus, 54}, Row{notB, 0}}) {
    value = -100;
    EXPECT_TRUE(s.integerValue(*row.var, value)) << row.var->print(false);
    EXPECT_EQ(value, row.expected) << row.var->print(false);
  }
}


// The closed ft06 model: the objective range is captured on request, and an
// optimal schedule survives a capture, a restore of the root and a restore
// of the snapshot.
TEST(SSolutionTest, JobShopScheduleRoundTripWithItsObjective) {
  const sjobshop::JobShopInstance inst = sjobshop::jobShopFt06();
  sjobshop::JobShopEngineModel js(inst, 1000, sjobshop::JobShopPropagation::kDisjointConstraint, true);
  ASSERT_TRUE(js.rootConsistent);
  SModel& model = js.model;
  SSolution open(model);
  EXPECT_EQ(open.objectiveValues.unfixedCount, 1);
  open.objectiveValues.integerRanges[0] = {0, 0, 1, 2};
  open.capture(model, true);
  ASSERT_EQ(open.objectiveValues.integerRanges.size(), 1u);
  EXPECT_EQ(open.objectiveValues.integerRanges[0].lo, js.makespan->getMin());
  EXPECT_EQ(open.objectiveValues.integerRanges[0].hi, js.makespan->getMax());
  EXPECT_EQ(open.objectiveValues.integerRanges[0].present, 1);
  EXPECT_EQ(open.objectiveValues.unfixedCount, 1);
  EXPECT_FALSE(open.allFixed);

  const std::vector<std::int64_t> starts = sjobshop::jobShopFt06OptimalStarts();
  for (std::size_t a = 0; a < js.ops.size(); ++a) js.ops[a]->setStartRange(starts[a], starts[a]);
  model.propagate();
  ASSERT_EQ(model.conflict, nullptr);
  SSolution fixed(model);
  fixed.capture(model, true);
  EXPECT_TRUE(fixed.allFixed);
  EXPECT_EQ(fixed.objectiveValues.unfixedCount, 0);
  EXPECT_EQ(fixed.objectiveValues.integerRanges[0].lo, 55);
  EXPECT_EQ(fixed.objectiveValues.integerRanges[0].hi, 55);
  EXPECT_EQ(fixed.toString().rfind("Fixed solution\nIntervals:\n", 0), 0u);

  ASSERT_TRUE(model.propagateFromScratch(false));
  ASSERT_FALSE(js.ops[5]->isFixed());
  fixed.restore(model);
  ASSERT_EQ(model.conflict, nullptr);
  std::vector<std::int64_t> restored;
  for (SIntervalVar* op : js.ops) {
    ASSERT_TRUE(op->isFixed());
    restored.push_back(op->domain.startMin);
  }
  EXPECT_EQ(restored, starts);
  EXPECT_EQ(sjobshop::jobShopCheckedMakespan(inst, restored), 55);
  EXPECT_EQ(js.makespan->getMin(), 55);
  EXPECT_EQ(js.makespan->getMax(), 55);

  // An empty snapshot has no entry to fill and no position to index: it
  // takes the objective values and changes nothing when restored.
  SSolution working;
  working.capture(model, true);
  EXPECT_TRUE(working.intervals.empty());
  EXPECT_FALSE(working.hasRestrictions());
  ASSERT_EQ(working.objectiveValues.integerRanges.size(), 1u);
  EXPECT_EQ(working.objectiveValues.integerRanges[0].lo, 55);
  EXPECT_EQ(working.objectiveValues.unfixedCount, 0);
  ASSERT_TRUE(model.propagateFromScratch(false));
  working.restore(model);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_FALSE(js.ops[5]->isFixed());
  working = fixed;
  EXPECT_EQ(firstDifference(working, fixed), "");
}

}  // namespace ssolution_test
}  // namespace vorlan
