// Bounds of a function over an interval's window: the window scan, the
// settling at close, the bound by a constant function only where it is
// defined, the bound by an integer variable in both directions, the
// incremental enforcement over the compulsory part, the posting flags and
// the listing text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/intervals/SIntervalFunctionConstantBoundCts.h"
#include "scheduling/constraints/intervals/SIntervalFunctionIntCts.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace sfunction_bound_test {

using Pieces = std::vector<SkipList::Piece>;
constexpr std::int64_t kMinusInf = SkipList::kMinusInfinity;
constexpr std::int64_t kPlusInf = SkipList::kPlusInfinity;

Pieces pieces(const SkipList& list) { return Pieces(list.begin(), list.end()); }

struct Step {
  std::int64_t from;
  std::int64_t to;
  std::int64_t value;
};

// A function variable between the tails lo and hi, with pieces set by hand.
SFunctionVar* makeFunction(SModel& m, std::int64_t lo, std::int64_t hi, const std::vector<Step>& lower,
                           const std::vector<Step>& upper) {
  SFunctionVar* f = m.createFunctionVar(lo, hi, 16);
  for (const Step& s : lower) f->lower.assign(s.from, s.to, s.value);
  for (const Step& s : upper) f->upper.assign(s.from, s.to, s.value);
  return f;
}

bool rootInconsistent(const SModel& m) { return (m.rootFlags & SModel::kRootInconsistent) != 0; }

// Closes `m`, running `beforeClose` first, and checks that the close leaves
// the model consistent, the last posted constraint settled (inactive) or
// still active as `settled` says, and F's upper profile at `upper` on the
// whole line.
template <class BeforeClose>
void expectCloseSettles(SModel& m, const SFunctionVar* f, bool settled, std::int64_t upper, BeforeClose beforeClose) {
  auto* ct = m.constraints.back();
  beforeClose();
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_EQ(ct->isInactive(), settled);
  EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, kPlusInf, upper}}));
}

void expectCloseSettles(SModel& m, const SFunctionVar* f, bool settled, std::int64_t upper) {
  expectCloseSettles(m, f, settled, upper, [] {});
}

// --- window scan ---------------------------------------------------------------------------

enum class Kind { kValue, kFunction, kInteger };

struct ScanCase {
  const char* name;
  bool leq;
  Kind kind;
  std::int64_t value;  // the value, or y's max (Leq) / min (Geq)
  bool yOptional;
  std::vector<Step> lower;  // lower tail 0
  std::vector<Step> upper;  // upper tail 100
  std::int64_t sMin, sMax, eMin, eMax, lMin, lMax;
  std::int64_t expectedStartMin;
  std::int64_t expectedEndMax;
};

class SIntervalFunctionScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SIntervalFunctionScanTest, MovesTheWindowOffWhereTheBoundSurelyBreaks) {
  const ScanCase& c = GetParam();
  SModel m;
  SFunctionVar* f = makeFunction(m, 0, 100, c.lower, c.upper);
  SIntervalVar* x = m.createIntervalVar(false, c.sMin, c.sMax, c.eMin, c.eMax, c.lMin, c.lMax);
  if (c.kind == Kind::kValue) {
    c.leq ? m.postFunctionLeqValueOver(x, f, c.value) : m.postFunctionGeqValueOver(x, f, c.value);
  } else if (c.kind == Kind::kFunction) {
    // The value on [0, 100): the bound where the function is defined.
    SConstantFunction* g = m.createConstantFunction(SStepFunction{{{0, c.value}, {100, 0}}});
    c.leq ? m.postFunctionLeqFunctionOver(x, f, g) : m.postFunctionGeqFunctionOver(x, f, g);
  } else {
    SIntegerRangeVar* y = c.leq ? m.createIntegerVar(c.yOptional, 0, c.value)
                                : m.createIntegerVar(c.yOptional, c.value, 100);
    c.leq ? m.postFunctionLeqIntOver(x, f, y) : m.postFunctionGeqIntOver(x, f, y);
  }
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_EQ(x->domain.startMin, c.expectedStartMin);
  EXPECT_EQ(x->domain.endMax, c.expectedEndMax);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SIntervalFunctionScanTest,
    ::testing::Values(
        // F's lower profile 7 on [10, 20): x surely covers [8, 12), so it
        // cannot start before 20.
        ScanCase{"LeqValueStart", true, Kind::kValue, 5, false, {{10, 20, 7}}, {}, 8, 30, 12, 40, 4, 10, 20, 40},
        // Starting by 5 and lasting 4, x covers 9 at least: it must end by 10.
        ScanCase{"LeqValueEnd", true, Kind::kValue, 5, false, {{10, 20, 7}}, {}, 0, 5, 4, 22, 4, 22, 0, 10},
        // An interval of length min 0 covers nothing for sure.
        ScanCase{"LengthZero", true, Kind::kValue, 5, false, {{10, 20, 7}}, {}, 8, 30, 8, 40, 0, 10, 8, 40},
        ScanCase{"GeqValueStart", false, Kind::kValue, 3, false, {}, {{10, 20, 1}}, 8, 30, 12, 40, 4, 10, 20, 40},
        ScanCase{"LeqFunctionStart", true, Kind::kFunction, 5, false, {{10, 20, 7}}, {}, 8, 30, 12, 40, 4, 10, 20,
                 40},
        ScanCase{"GeqFunctionEnd", false, Kind::kFunction, 3, false, {}, {{10, 20, 1}}, 0, 5, 4, 22, 4, 22, 0, 10},
        ScanCase{"LeqIntegerStart", true, Kind::kInteger, 5, false, {{10, 20, 7}}, {}, 8, 30, 12, 40, 4, 10, 20, 40},
        ScanCase{"GeqIntegerEnd", false, Kind::kInteger, 3, false, {}, {{10, 20, 1}}, 0, 5, 4, 22, 4, 22, 0, 10},
        // An optional bound may still leave: the window stays.
        ScanCase{"OptionalIntegerBlocksNothing", true, Kind::kInteger, 5, true, {{10, 20, 7}}, {}, 8, 30, 12, 40, 4,
                 10, 8, 40},
        // Two blocking segments jumped in one scan: [10, 12) then [13, 15).
        ScanCase{"SeveralSegments", true, Kind::kValue, 5, false, {{10, 12, 7}, {13, 15, 6}}, {}, 8, 30, 12, 40, 3, 10,
                 15, 40}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// --- settling at close -----------------------------------------------------------------------

TEST(SIntervalFunctionBoundCtTest, AnEntailedBoundSettlesWithoutPropagation) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 0, 5, {}, {});
  SIntervalVar* x = m.createIntervalVar(true, 0, 10, 2, 14, 2, 4);
  m.postFunctionLeqValueOver(x, f, 5);
  ASSERT_NO_FATAL_FAILURE(expectCloseSettles(m, f, true, 5));
  EXPECT_TRUE(f->minListeners.empty());
  EXPECT_TRUE(x->boundsListeners.empty());
  EXPECT_EQ(x->domain.startMin, 0);
  EXPECT_EQ(x->domain.endMax, 14);
}

TEST(SIntervalFunctionBoundCtTest, ABoundBrokenOnTheWholeWindowForcesLengthZero) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 3, 10, {}, {});
  SIntervalVar* x = m.createIntervalVar(true, 0, 10, 0, 14, 0, 4);
  m.postFunctionLeqValueOver(x, f, 2);
  ASSERT_NO_FATAL_FAILURE(expectCloseSettles(m, f, true, 10));
  EXPECT_EQ(x->domain.lengthMax, 0);
  EXPECT_FALSE(x->isAbsent());
}

TEST(SIntervalFunctionBoundCtTest, AWindowOfLengthMaxZeroSettlesWithoutEffect) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 3, 10, {}, {});
  SIntervalVar* x = m.createIntervalVar(false, 0, 10, 0, 10, 0, 0);
  SIntegerRangeVar* y = m.createIntegerVar(false, 0, 5);
  m.postFunctionLeqIntOver(x, f, y);
  ASSERT_NO_FATAL_FAILURE(expectCloseSettles(m, f, true, 10));
  EXPECT_EQ(y->getMin(), 0);
}

TEST(SIntervalFunctionBoundCtTest, AnIntervalAbsentAtCloseIsAttachedAndChangesNothing) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 0, 10, {{0, 5, 8}}, {});
  SIntervalVar* x = m.createIntervalVar(true, 0, 10, 2, 14, 2, 4);
  m.postFunctionLeqValueOver(x, f, 3);
  ASSERT_NO_FATAL_FAILURE(expectCloseSettles(m, f, false, 10, [x] { x->setAbsent(); }));
  EXPECT_EQ(f->minListeners.size(), 1u);
  // A later change of the function wakes it; nothing moves.
  f->raiseMin(6, 8, 9);
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, kPlusInf, 10}}));
}

TEST(SIntervalFunctionBoundCtTest, ABoundByAnAbsentVariableSettlesAtClose) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 0, 10, {}, {});
  SIntervalVar* x = m.createIntervalVar(false, 0, 10, 2, 14, 2, 4);
  SIntegerRangeVar* y = m.createIntegerVar(true, 0, 3);
  m.postFunctionLeqIntOver(x, f, y);
  ASSERT_NO_FATAL_FAILURE(expectCloseSettles(m, f, true, 10, [y] { y->setAbsent(); }));
}

// --- constant functions ---------------------------------------------------------------------

TEST(SIntervalFunctionBoundCtTest, AConstantFunctionBoundsOnlyWhereItIsDefined) {
  struct Case {
    std::vector<std::pair<std::int64_t, std::int64_t>> breakpoints;
    Pieces expectedUpper;
  };
  const std::vector<Case> cases = {
      // g = 3 on [0, 100): nothing before 0 nor from 100 on.
      {{{0, 3}, {100, 0}}, {{kMinusInf, 0, 10}, {0, 100, 3}, {100, kPlusInf, 10}}},
      // A first breakpoint before 0: negative times stay free.
      {{{-20, 2}, {10, 4}, {30, 0}}, {{kMinusInf, 0, 10}, {0, 10, 2}, {10, 30, 4}, {30, kPlusInf, 10}}},
      // A first breakpoint at 20: [0, 20) stays free.
      {{{20, 3}, {40, 5}, {60, 0}}, {{kMinusInf, 20, 10}, {20, 40, 3}, {40, 60, 5}, {60, kPlusInf, 10}}},
  };
  for (const Case& c : cases) {
    SModel m;
    SFunctionVar* f = makeFunction(m, 0, 10, {}, {});
    // A fixed present window over [-50, 150).
    SIntervalVar* x = m.createIntervalVar(false, -50, -50, 150, 150, 200, 200);
    m.postFunctionLeqFunctionOver(x, f, m.createConstantFunction(SStepFunction{c.breakpoints}));
    m.close();
    ASSERT_FALSE(rootInconsistent(m));
    EXPECT_EQ(pieces(f->upper), c.expectedUpper) << f->upper.toString();
  }
}

TEST(SIntervalFunctionBoundCtTest, AWindowReachingBeforeAConstantFunctionKeepsItsLength) {
  SModel m;
  // F is 9 everywhere, g = 3 on [0, 100): x may only lie before 0.
  SFunctionVar* f = makeFunction(m, 9, 20, {}, {});
  SIntervalVar* x = m.createIntervalVar(true, -10, 49, -9, 50, 1, 60);
  m.postFunctionLeqFunctionOver(x, f, m.createConstantFunction(SStepFunction{{{0, 3}, {100, 0}}}));
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_FALSE(x->isAbsent());
  EXPECT_EQ(x->domain.startMin, -10);
  EXPECT_EQ(x->domain.endMax, 0);
  EXPECT_EQ(x->domain.lengthMax, 10);
}

TEST(SIntervalFunctionBoundCtTest, AGeqConstantFunctionBlocksStepByStep) {
  SModel m;
  // F at most 2 on [10, 20); g asks 4 on [12, 15) only: x, which surely
  // covers [s, s + 3), cannot meet [12, 15).
  SFunctionVar* f = makeFunction(m, 0, 10, {}, {{10, 20, 2}});
  SIntervalVar* x = m.createIntervalVar(false, 10, 30, 13, 40, 3, 10);
  m.postFunctionGeqFunctionOver(x, f,
                                m.createConstantFunction(SStepFunction{{{0, 1}, {12, 4}, {15, 1}, {100, 0}}}));
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_EQ(x->domain.startMin, 15);
}

// --- bounds by an integer variable -----------------------------------------------------------

TEST(SIntervalFunctionBoundCtTest, TheIntegerIsBoundedByTheProfileOverTheCompulsoryPart) {
  struct Case {
    const char* name;
    bool leq;
    bool yOptional;
    std::vector<Step> lower;
    std::vector<Step> upper;
    std::int64_t sMin, sMax, eMin, eMax, lMin, lMax;
    std::int64_t expectedYMin, expectedYMax;
  };
  const std::vector<Case> cases = {
      {"LeqFixedWindow", true, false, {{0, 10, 3}}, {}, 2, 2, 8, 8, 6, 6, 3, 10},
      {"GeqCompulsoryPart", false, false, {}, {{0, 10, 4}}, 4, 5, 7, 9, 2, 5, 0, 4},
      // An optional y: F and x stay, y is still bounded.
      {"LeqOptional", true, true, {{0, 10, 3}}, {}, 4, 5, 7, 8, 2, 4, 3, 10},
      // No compulsory part: y stays.
      {"NoCompulsoryPart", true, false, {{0, 10, 3}}, {}, 0, 8, 2, 10, 2, 2, 0, 10},
  };
  for (const Case& c : cases) {
    SModel m;
    SFunctionVar* f = makeFunction(m, 0, 100, c.lower, c.upper);
    SIntervalVar* x = m.createIntervalVar(false, c.sMin, c.sMax, c.eMin, c.eMax, c.lMin, c.lMax);
    SIntegerRangeVar* y = m.createIntegerVar(c.yOptional, 0, 10);
    c.leq ? m.postFunctionLeqIntOver(x, f, y) : m.postFunctionGeqIntOver(x, f, y);
    m.close();
    ASSERT_FALSE(rootInconsistent(m)) << c.name;
    EXPECT_EQ(y->getMin(), c.expectedYMin) << c.name;
    EXPECT_EQ(y->getMax(), c.expectedYMax) << c.name;
    if (c.yOptional) {
      EXPECT_FALSE(y->isPresenceFixed()) << c.name;
      EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, kPlusInf, 100}})) << c.name;
      EXPECT_EQ(x->domain.startMin, c.sMin) << c.name;
    }
  }
}

TEST(SIntervalFunctionBoundCtTest, LoweringTheIntegerLowersTheFunctionOverTheCompulsoryPart) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 0, 10, {}, {});
  // Start 4..5, length 5: compulsory part [5, 9).
  SIntervalVar* x = m.createIntervalVar(false, 4, 5, 9, 10, 5, 5);
  SIntegerRangeVar* y = m.createIntegerVar(false, 0, 10);
  m.postFunctionLeqIntOver(x, f, y);
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, kPlusInf, 10}}));
  y->setMax(2);
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, 5, 10}, {5, 9, 2}, {9, kPlusInf, 10}}));
  // The function's lower profile rising over the compulsory part pulls y.
  f->raiseMin(6, 7, 2);
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_EQ(y->getMin(), 2);
}

TEST(SIntervalFunctionBoundCtTest, AnOptionalIntegerBecomingPresentBoundsTheWholeLine) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 0, 10, {}, {});
  SIntegerRangeVar* y = m.createIntegerVar(true, 1, 6);
  m.postFunctionGeqInt(f, y);
  EXPECT_TRUE(f->needsFixing());
  EXPECT_TRUE(f->hasLowerBound());
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_EQ(pieces(f->lower), (Pieces{{kMinusInf, kPlusInf, 0}}));
  y->setPresent();
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_EQ(pieces(f->lower), (Pieces{{kMinusInf, kPlusInf, 1}}));
  y->setMin(4);
  EXPECT_EQ(pieces(f->lower), (Pieces{{kMinusInf, kPlusInf, 4}}));
}

// --- incremental enforcement ------------------------------------------------------------------

TEST(SIntervalFunctionBoundCtTest, TheCompulsoryPartIsEnforcedAsItGrows) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 0, 10, {}, {});
  // Start 0..4, length 5: compulsory part [4, 5).
  SIntervalVar* x = m.createIntervalVar(true, 0, 4, 5, 9, 5, 5);
  m.postFunctionLeqValueOver(x, f, 3);
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  // Optional: nothing enforced yet.
  EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, kPlusInf, 10}}));
  x->setPresent();
  EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, 4, 10}, {4, 5, 3}, {5, kPlusInf, 10}}));
  x->setStartMax(2);
  EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, 2, 10}, {2, 5, 3}, {5, kPlusInf, 10}}));
  x->setStartMin(1);
  EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, 2, 10}, {2, 6, 3}, {6, kPlusInf, 10}}));
  EXPECT_TRUE(f->needsFixing());
  // The function's lower profile rising above 3 at 6: a start at 2 would
  // cover it, so x starts at 1 and its compulsory part grows with it.
  f->raiseMin(6, 7, 4);
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_EQ(x->domain.endMax, 6);
  EXPECT_EQ(x->domain.startMax, 1);
  EXPECT_EQ(pieces(f->upper), (Pieces{{kMinusInf, 1, 10}, {1, 6, 3}, {6, kPlusInf, 10}}));
}

// --- posting -------------------------------------------------------------------------------------

TEST(SIntervalFunctionBoundCtTest, PostingCreatesTheBoundsAndMarksTheFunction) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 0, 10, {}, {});
  SFunctionVar* g = makeFunction(m, 0, 10, {}, {});
  SIntervalVar* x = m.createIntervalVar(true, 0, 10, 2, 14, 2, 4);
  SIntegerRangeVar* y = m.createIntegerVar(false, 0, 3);
  SConstantFunction* c = m.createConstantFunction(SStepFunction{{{0, 3}, {10, 0}}});
  const std::size_t before = m.constraints.size();
  m.postFunctionLeqValueOver(x, f, 3);
  EXPECT_TRUE(f->hasUpperBound());
  EXPECT_FALSE(f->hasLowerBound());
  EXPECT_FALSE(f->needsFixing());
  m.postFunctionLeqFunctionOver(x, f, c);
  m.postFunctionGeqIntOver(x, g, y);
  EXPECT_TRUE(g->hasLowerBound());
  EXPECT_FALSE(g->hasUpperBound());
  EXPECT_TRUE(g->needsFixing());
  m.postFunctionLeqValueOver(m.absentInterval, f, 3);
  m.postFunctionGeqFunctionOver(m.absentInterval, f, c);
  ASSERT_EQ(m.constraints.size(), before + 3);
  EXPECT_EQ(m.constraints[before]->classCode(), 37);
  EXPECT_EQ(m.constraints[before + 1]->classCode(), 38);
  EXPECT_EQ(m.constraints[before + 2]->classCode(), 42);
  m.postFunctionGeqValue(f, 1);
  EXPECT_EQ(m.constraints.back()->classCode(), 40);
  m.postFunctionGeqFunctionOver(x, f, c);
  EXPECT_EQ(m.constraints.back()->classCode(), 41);
  m.postFunctionLeqInt(f, y);
  EXPECT_EQ(m.constraints.back()->classCode(), 39);
}

// --- listing ------------------------------------------------------------------------------------

TEST(SIntervalFunctionBoundCtTest, PrintShowsTheWindowTheFunctionAndTheBound) {
  SModel m;
  SFunctionVar* f = makeFunction(m, 0, 10, {}, {});
  SIntervalVar* x = m.createIntervalVar(true, 0, 10, 2, 14, 2, 4);
  SIntegerRangeVar* y = m.createIntegerVar(false, 0, 3);
  SConstantFunction* g = m.createConstantFunction(SStepFunction{{{0, 3}, {10, 0}}});
  m.postFunctionLeqValueOver(x, f, 4);
  const SConstraint* leqValue = m.constraints.back();
  m.postFunctionGeqIntOver(x, f, y);
  const SConstraint* geqInt = m.constraints.back();
  m.postFunctionGeqFunctionOver(x, f, g);
  const SConstraint* geqFunction = m.constraints.back();
  m.postFunctionLeqValue(f, 7);
  const SConstraint* leqLine = m.constraints.back();
  const std::string pad = sObjectPrintPadding(*leqValue);
  // Object counts below 1000 and ids of two or three digits: one or two
  // spaces of padding.
  ASSERT_GE(pad.size(), 1u);
  EXPECT_EQ(leqValue->print(false), "c" + std::to_string(leqValue->id));
  EXPECT_EQ(leqValue->print(true), "c" + std::to_string(leqValue->id) + pad + x->print(false) + " : " +
                                       f->print(false) + " <= 4");
  EXPECT_EQ(geqInt->print(true), "c" + std::to_string(geqInt->id) + sObjectPrintPadding(*geqInt) + x->print(false) +
                                     " : " + y->print(false) + " <= " + f->print(false));
  EXPECT_EQ(geqFunction->print(true), "c" + std::to_string(geqFunction->id) + sObjectPrintPadding(*geqFunction) +
                                          x->print(false) + " : " + g->print(false) + " <= " + f->print(false));
  EXPECT_EQ(leqLine->print(true),
            "c" + std::to_string(leqLine->id) + sObjectPrintPadding(*leqLine) + f->print(false) + " <= 7");
}

}  // namespace sfunction_bound_test
}  // namespace vorlan
