/*
 * Exercises the measurement of how far variables can still move as the objective is forced down.
 * An SLandscapeItem gathers samples of level, lo and hi; compress() turns them into a curve that
 * level() and rangeAtLevel() read in opposite directions. SObjectiveLandscape::build() collects
 * the items, bisects the objective range with propagation at each level and drops the items that
 * do not move. SSearchBuildLandscape runs this and hands the landscape, a guide and, if
 * configured, a dump file to its master, which must be set before run().
 */
#include "scheduling/search/strategies/SObjectiveLandscape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {
namespace sobjective_landscape_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A search that only lends its bounds to the landscape.
class BoundsSearch final : public SSearch {
 public:
  explicit BoundsSearch(const SSearchArgs& args) : SSearch(args) {}
  bool run() override { return false; }
  const char* tag() const override { return "bounds"; }
};

// Passes on raw pointers, so the model, store and bounds must outlive the search. store may be
// null in tests that call build() directly; those that run the landscape search supply one.
SSearchArgs argsFor(SModel& model, SSolution* store, SObjectiveValues* bounds) {
  SSearchArgs args;
  args.model = &model;
  args.rng = &model.randomB;
  args.solutionStore = store;
  args.bounds = bounds;
  args.options = SSearchArgs::kObjectiveCut;
  return args;
}

// Records the upper end of var each time the fix-point takes it from the
// queue: the levels the sweeps post on that term.
void recordPops(SModel& model, SIntegerVar* var, std::vector<std::int64_t>& out) {
  // The observer stays registered and holds references to model and out, so out must stay alive
  // for as long as the model is propagated.
  model.popObservers.push_back([&model, var, &out] {
    if (model.poppedVar == var) out.push_back(var->getMax());
  });
}

std::string joined(const std::vector<std::int64_t>& values) {
  std::string text;
  for (std::int64_t v : values) text += std::to_string(v) + " ";
  return text;
}

std::string describeItems(const SObjectiveLandscape& landscape) { return landscape.toString(); }

// x in [0, 100] is minimised; y in [0, 5] never moves.
struct FreeModel {
  FreeModel() {
    x = model.createIntegerVar(false, 0, 100);
    y = model.createIntegerVar(false, 0, 5);
    model.objective->addTerm(0, x);
    model.close();
  }
  SModel model;
  SIntegerRangeVar* x = nullptr;
  SIntegerRangeVar* y = nullptr;
};

// Three intervals of length 30 on one machine within [0, 130]; the
// objective minimises the largest end minus 30, so its root range is
// [0, 100] while only 60 and above are feasible.
struct MachineModel {
  MachineModel() {
    std::vector<SIntegerVar*> ends;
    for (int k = 0; k < 3; ++k) {
      ops.push_back(model.createIntervalVar(false, 0, 130, 0, 130, 30, 30));
      ends.push_back(model.createIntervalEnd(ops.back()));
    }
    model.postDisjoint(ops, nullptr, nullptr, nullptr);
    // Budgets this large keep the machine's propagators from being cut short, so that the levels
    // expected to fail do not hinge on a budget running out.
    model.disjointNFNLBudget = INT64_MAX / 2;
    model.disjointEFBudget = INT64_MAX / 2;
    model.addStrongPropagators();
    makespan = model.createMaxPresent(ends);
    shifted = model.createPlusConstant(makespan, -30);
    model.objective->addTerm(0, shifted);
    model.close();
  }
  SModel model;
  std::vector<SIntervalVar*> ops;
  SIntegerVar* makespan = nullptr;
  SIntegerVar* shifted = nullptr;
};

// The hand-made samples of a start aspect, recorded out of level order.
SLandscapeItem handMadeItem(SVar* var) {
  SLandscapeItem item(var, SVarAspect::Start);
  item.samples = {{4, 20, 80}, {10, 0, 100}, {2, 30, 60}, {8, 0, 100}, {6, 10, 90}};
  item.compress();
  return item;
}

TEST(SObjectiveLandscapeTest, CompressKeepsTheLastOfEachRunAndTheBends) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 200, 1, 100);
  const SLandscapeItem item = handMadeItem(a);
  EXPECT_TRUE(item.samples.empty());
  ASSERT_EQ(item.points.size(), 5u);
  // Levels 10 and 8 both span 0 to 100, so only the lower one, 8, is kept. On the left, 10 at
  // level 6 and 20 at level 4 lie on the line from 0 at 8 to 30 at 2 and vanish. On the right, 90
  // at level 6 vanishes too, but 80 at level 4 stays, because the slope changes there from 5 to 10
  // values per level.
  const double expected[5][2] = {{0, 8}, {30, 2}, {60, 2}, {80, 4}, {100, 8}};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(item.points[k].value, expected[k][0]) << k;
    EXPECT_EQ(item.points[k].level, expected[k][1]) << k;
  }
  // bottom is the left end of the lowest segment: points 1 and 2 both have level 2 and enclose 30
  // to 60.
  EXPECT_EQ(item.bottom, 1u);
}

TEST(SObjectiveLandscapeTest, LevelOfAValue) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 200, 1, 100);
  const SLandscapeItem item = handMadeItem(a);
  // Values between two points are interpolated: 15 lies halfway from (0, 8) to (30, 2) and gives
  // 5, and 70 halfway from (60, 2) to (80, 4) gives 3. Outside the curve no level is low enough to
  // exclude nor high enough to admit the value, so the answer is infinity.
  const double cases[][2] = {{-1, kInf}, {101, kInf}, {0, 8},  {15, 5},  {30, 2},  {45, 2},
                             {60, 2},    {70, 3},     {80, 4}, {90, 6},  {100, 8}, {-kInf, kInf}};
  for (const auto& c : cases) EXPECT_EQ(item.level(c[0]), c[1]) << "x=" << c[0];
  EXPECT_TRUE(std::isnan(item.level(std::nan(""))));
}

TEST(SObjectiveLandscapeTest, ValuesAtALevel) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 100, 0, 200, 1, 100);
  const SLandscapeItem item = handMadeItem(a);
  struct Case {
    double y;
    double lo;
    double hi;
  };
  // The bottom level gives the bottom interval; below it nothing qualifies.
  const Case cases[] = {{2, 30, 60}, {3, 25, 70},  {5, 15, 85},   {8, 0, 100},
                        {20, 0, 100}, {1.5, 1, -1}, {-kInf, 1, -1}, {std::nan(""), 1, -1}};
  // At level 3 the left side gives 30 - 5 = 25 and the right side 60 + 10 = 70. Levels above the
  // top are clamped to the ends, 0 and 100. A range with lo above hi, here 1 to -1, says that no
  // value qualifies; a NaN level yields it as well.
  for (const Case& c : cases) {
    const auto r = item.rangeAtLevel(c.y);
    EXPECT_EQ(r.first, c.lo) << "y=" << c.y;
    EXPECT_EQ(r.second, c.hi) << "y=" << c.y;
  }
}

TEST(SObjectiveLandscapeTest, RandomCurvesGiveBackTheirValuesAtTheirLevels) {
  // Monotone measurements as the sweeps produce them: as the level falls,
  // lo rises and hi falls. The range at the level of a value of the curve
  // must hold that value.
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 1000, 0, 2000, 1, 100);
  std::mt19937 rng(20261229);
  for (int round = 0; round < 200; ++round) {
    SLandscapeItem item(a, SVarAspect::Start);
    double lo = 0;
    double hi = 1000;
    double level = 500;
    const int n = 2 + static_cast<int>(rng() % 12);
    std::ostringstream text;
    for (int k = 0; k < n; ++k) {
      item.samples.push_back({level, lo, hi});
      text << "(" << level << "," << lo << "," << hi << ") ";
      level -= 1 + static_cast<double>(rng() % 40);
      if (rng() % 3 != 0) lo += static_cast<double>(rng() % 30);
      if (rng() % 3 != 0) hi -= static_cast<double>(rng() % 30);
      if (hi < lo) hi = lo;
    }
    // compress() must not depend on the order in which samples arrive, so they are mixed first;
    // the trace text keeps them by falling level.
    std::shuffle(item.samples.begin(), item.samples.end(), rng);
    item.compress();
    SCOPED_TRACE("samples " + text.str());
    ASSERT_GE(item.points.size(), 2u);
    // The lowest level is stored as a segment of two points, so bottom needs a right neighbour at
    // the same level.
    ASSERT_LT(item.bottom + 1, item.points.size());
    EXPECT_EQ(item.points[item.bottom].level, item.points[item.bottom + 1].level);
    for (std::size_t k = 1; k < item.points.size(); ++k) EXPECT_LE(item.points[k - 1].value, item.points[k].value);
    const double first = item.points.front().value;
    const double last = item.points.back().value;
    for (double v = first; v <= last; v += 0.5) {
      const double y = item.level(v);
      ASSERT_TRUE(std::isfinite(y)) << v;
      EXPECT_GE(y, item.points[item.bottom].level) << v;
      // The range must contain v, not equal it: values on a flat part share one level, as 30 to 60
      // do in the hand-made curve, and get the whole part back. The 1e-7 absorbs the rounding of
      // interpolating there and back.
      const auto r = item.rangeAtLevel(y);
      EXPECT_LE(r.first, v + 1e-7) << "v=" << v << " y=" << y;
      EXPECT_GE(r.second, v - 1e-7) << "v=" << v << " y=" << y;
    }
  }
}

TEST(SObjectiveLandscapeTest, CurrentAndSolutionRanges) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 10, 5, 20, 5, 7);
  SIntegerRangeVar* x = model.createIntegerVar(true, -3, 4);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
  model.close();
  using Range = std::pair<double, double>;
  EXPECT_EQ(SLandscapeItem(a, SVarAspect::Presence).currentRange(), Range(0, 1));
  EXPECT_EQ(SLandscapeItem(a, SVarAspect::Start).currentRange(), Range(0, 10));
  // The end maximum of 20 is cut to 17, the latest start 10 plus the greatest length 7.
  EXPECT_EQ(SLandscapeItem(a, SVarAspect::End).currentRange(), Range(5, 17));
  EXPECT_EQ(SLandscapeItem(a, SVarAspect::Length).currentRange(), Range(5, 7));
  // Asking for an aspect that the variable does not have gives the empty range 1 to -1.
  EXPECT_EQ(SLandscapeItem(a, SVarAspect::Value).currentRange(), Range(1, -1));
  EXPECT_EQ(SLandscapeItem(x, SVarAspect::Value).currentRange(), Range(-3, 4));
  EXPECT_EQ(SLandscapeItem(x, SVarAspect::Start).currentRange(), Range(1, -1));
  EXPECT_EQ(SLandscapeItem(b, SVarAspect::Value).currentRange(), Range(0, 1));

  // snapshot is made before the domains change and later after, so the expectations below show
  // that solutionRange() reads the solution and not the live domain.
  SSolution snapshot(model);
  a->setPresent();
  a->setStartMin(3);
  b->setMin(1);
  x->setAbsent();
  ASSERT_EQ(model.conflict, nullptr);
  SSolution later(model);
  later.capture(model, false);
  EXPECT_EQ(SLandscapeItem(a, SVarAspect::Presence).solutionRange(snapshot), Range(0, 1));
  EXPECT_EQ(SLandscapeItem(a, SVarAspect::Presence).solutionRange(later), Range(1, 1));
  EXPECT_EQ(SLandscapeItem(a, SVarAspect::Start).solutionRange(later), Range(3, 10));
  EXPECT_EQ(SLandscapeItem(b, SVarAspect::Value).solutionRange(snapshot), Range(0, 1));
  EXPECT_EQ(SLandscapeItem(b, SVarAspect::Value).solutionRange(later), Range(1, 1));
  EXPECT_EQ(SLandscapeItem(x, SVarAspect::Presence).solutionRange(later), Range(0, 0));
  // Absent now: the value is empty whatever the snapshot holds.
  EXPECT_EQ(SLandscapeItem(x, SVarAspect::Value).solutionRange(snapshot), Range(1, -1));
  EXPECT_EQ(SLandscapeItem(x, SVarAspect::Value).currentRange(), Range(1, -1));
  EXPECT_EQ(SLandscapeItem(x, SVarAspect::Presence).currentRange(), Range(0, 0));
}

// Integer variables come before intervals, whatever the order of creation. For a variable that
// must be present, only aspects with more than one value are open, so fixedLength has no Length
// item and fixedInterval and fixedX have none at all. The optional interval contributes all four
// aspects although its start, end and length are single values.
TEST(SObjectiveLandscapeTest, CollectsTheOpenAspectsOfDecisionVariablesInListOrder) {
  SModel model;
  SIntervalVar* fixedLength = model.createIntervalVar(false, 0, 10, 0, 20, 4, 4);
  SIntervalVar* optional = model.createIntervalVar(true, 2, 2, 5, 5, 3, 3);
  SIntervalVar* fixedInterval = model.createIntervalVar(false, 1, 1, 3, 3, 2, 2);
  SIntegerRangeVar* x = model.createIntegerVar(true, 0, 3);
  SIntegerRangeVar* fixedX = model.createIntegerVar(false, 2, 2);
  SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
  model.close();
  SObjectiveLandscape landscape(&model);
  landscape.collectItems();
  std::vector<std::pair<SVar*, SVarAspect>> got;
  for (const auto& item : landscape.items) got.emplace_back(item->variable, item->aspect);
  const std::vector<std::pair<SVar*, SVarAspect>> expected = {
      {x, SVarAspect::Presence},
      {x, SVarAspect::Value},
      {b, SVarAspect::Value},
      {fixedLength, SVarAspect::Start},
      {fixedLength, SVarAspect::End},
      {optional, SVarAspect::Presence},
      {optional, SVarAspect::Start},
      {optional, SVarAspect::End},
      {optional, SVarAspect::Length},
  };
  EXPECT_EQ(got, expected);
  (void)fixedInterval;
  (void)fixedX;
}

TEST(SObjectiveLandscapeTest, FirstSweepHalvesTheRangeOfAnIntegerObjective) {
  FreeModel m;
  ASSERT_EQ(m.model.conflict, nullptr);
  std::vector<std::int64_t> posted;
  recordPops(m.model, m.x, posted);
  SObjectiveValues bounds(m.model);
  BoundsSearch search(argsFor(m.model, nullptr, &bounds));
  SObjectiveLandscape landscape(&m.model);
  EXPECT_TRUE(landscape.build(search));
  const std::vector<std::int64_t> firstSweep = {50, 25, 12, 6, 3, 1, 0};
  ASSERT_GE(posted.size(), firstSweep.size()) << joined(posted);
  // Each level that propagates without a conflict becomes the new upper end, so the next is half
  // of it rounded down: 50, 25, 12, 6, 3, 1, 0. Further sweeps add more pops, hence only the first
  // seven are compared.
  EXPECT_EQ(std::vector<std::int64_t>(posted.begin(), posted.begin() + 7), firstSweep) << joined(posted);
  // The never-moving y is gone; x's value curve is about the identity and
  // bottoms out at [0, 0].
  ASSERT_EQ(landscape.items.size(), 1u) << describeItems(landscape);
  const SLandscapeItem& item = *landscape.items[0];
  EXPECT_EQ(item.variable, m.x);
  EXPECT_EQ(item.aspect, SVarAspect::Value);
  EXPECT_GE(item.points.size(), 3u);
  EXPECT_EQ(item.points[item.bottom].level, 0.0);
  EXPECT_EQ(item.rangeAtLevel(0.0), std::make_pair(0.0, 0.0));
  for (int v = 0; v <= 100; ++v) {
    // Between sampled levels the curve is interpolated, so a deviation of 1 from the identity is
    // allowed.
    EXPECT_GE(item.level(v), v - 1.0) << v;
    EXPECT_LE(item.level(v), v + 1.0) << v;
  }
  EXPECT_EQ(item.level(-1), kInf);
  EXPECT_EQ(item.level(101), kInf);
}

// Maximising x is measured as minimising -x over [-100, 0], so a level L demands x >= -L.
// Midpoints round towards minus infinity: the middle of -100 and -75 is -87.5 and becomes -88, not
// -87. The sweep ends at -100, where x is fixed to 100.
TEST(SObjectiveLandscapeTest, MaximisedTermIsMeasuredNegated) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 100);
  model.objective->addTerm(1, x);
  model.close();
  std::vector<std::int64_t> mins;
  model.popObservers.push_back([&] {
    if (model.poppedVar == x) mins.push_back(x->getMin());
  });
  SObjectiveValues bounds(model);
  BoundsSearch search(argsFor(model, nullptr, &bounds));
  SObjectiveLandscape landscape(&model);
  ASSERT_TRUE(landscape.build(search));
  // Levels -50, -75, -88, -94, -97, -99, -100 bound x from below.
  const std::vector<std::int64_t> firstSweep = {50, 75, 88, 94, 97, 99, 100};
  ASSERT_GE(mins.size(), firstSweep.size()) << joined(mins);
  EXPECT_EQ(std::vector<std::int64_t>(mins.begin(), mins.begin() + 7), firstSweep) << joined(mins);
  ASSERT_EQ(landscape.items.size(), 1u);
  const SLandscapeItem& item = *landscape.items[0];
  EXPECT_EQ(item.points[item.bottom].level, -100.0);
  EXPECT_EQ(item.rangeAtLevel(-100.0), std::make_pair(100.0, 100.0));
  EXPECT_EQ(item.points.front().value, 0.0);
  // An equality test would accept -0.0 as 0.0, so a zero that came out of a negation shows up only
  // in its sign bit and in the printed text.
  EXPECT_FALSE(std::signbit(item.points.front().level));
  EXPECT_EQ(landscape.toString().find("-0\n"), std::string::npos) << landscape.toString();
}

TEST(SObjectiveLandscapeTest, ConflictsRaiseTheInfeasibleLevel) {
  MachineModel m;
  ASSERT_EQ(m.model.conflict, nullptr);
  ASSERT_EQ(m.shifted->getMin(), 0);
  ASSERT_EQ(m.shifted->getMax(), 100);
  std::vector<std::int64_t> posted;
  recordPops(m.model, m.makespan, posted);
  SObjectiveValues bounds(m.model);
  BoundsSearch search(argsFor(m.model, nullptr, &bounds));
  SObjectiveLandscape landscape(&m.model);
  EXPECT_TRUE(landscape.build(search));
  // Root restorations pop the full range again; the levels are the rest.
  std::vector<std::int64_t> levels;
  for (std::int64_t v : posted) {
    // The makespan is the objective plus 30, so a popped 80 stands for level 50, and 130 is the
    // upper end of the root range.
    if (v < 130) levels.push_back(v - 30);
  }
  // 50 fails (three lengths of 30 need 90), so 51 becomes the lower end
  // and 75 follows; then 63, 57 (fails), 60, 59 (fails): the bottom is 60.
  ASSERT_GE(levels.size(), 6u) << joined(posted);
  const std::vector<std::int64_t> firstSweep = {50, 75, 63, 57, 60, 59};
  EXPECT_EQ(std::vector<std::int64_t>(levels.begin(), levels.begin() + 6), firstSweep) << joined(posted);
  ASSERT_FALSE(landscape.items.empty());
  for (const auto& item : landscape.items) {
    EXPECT_EQ(item->points[item->bottom].level, 60.0) << describeItems(landscape);
    EXPECT_EQ(item->points[item->bottom + 1].level, 60.0);
  }
  // Back at the root afterwards.
  m.model.propagateFromScratch(true);
  // Propagating from scratch gives the objective its full range again, so no level posted by the
  // sweeps has stuck in the root.
  EXPECT_EQ(m.shifted->getMax(), 100);
}

TEST(SObjectiveLandscapeTest, BottomLevelIsALowerBoundOfTheJobShopOptimum) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 6; ++round) {
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 3, 9);
    std::ostringstream text;
    for (const auto& op : inst.ops) text << op.machine << ":" << op.duration << " ";
    SCOPED_TRACE("instance " + text.str());
    // The horizon is the sum of all durations, enough to run the operations one after another, so
    // it does not cut off the optimum.
    sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint, true);
    ASSERT_TRUE(js.rootConsistent);
    const std::int64_t optimum = sjobshop::jobShopBruteForce(inst);
    const std::int64_t rootMin = js.makespan->getMin();
    SObjectiveValues bounds(js.model);
    BoundsSearch search(argsFor(js.model, nullptr, &bounds));
    SObjectiveLandscape landscape(&js.model);
    // A makespan already fixed at the root leaves no range to sweep, and build() would return
    // false.
    if (rootMin == js.makespan->getMax()) continue;
    ASSERT_TRUE(landscape.build(search));
    for (const auto& item : landscape.items) {
      const double bottom = item->points[item->bottom].level;
      EXPECT_GE(bottom, static_cast<double>(rootMin));
      // Sound propagation refutes only levels that no schedule reaches, so the lowest level left
      // standing cannot exceed the brute-force optimum. It may lie below it, which is why equality
      // is not asked for.
      EXPECT_LE(bottom, static_cast<double>(optimum));
    }
  }
}

TEST(SObjectiveLandscapeTest, NoTermWithAGapGivesAnEmptyLandscape) {
  FreeModel m;
  SObjectiveValues bounds(m.model);
  // 100 is also the root maximum of x, so this closes the gap of the only term.
  ASSERT_TRUE(bounds.setLowerBound(0, 100.0));
  BoundsSearch search(argsFor(m.model, nullptr, &bounds));
  SObjectiveLandscape landscape(&m.model);
  EXPECT_FALSE(landscape.build(search));
  EXPECT_TRUE(landscape.items.empty());
  EXPECT_EQ(landscape.toString(), "");
}

TEST(SObjectiveLandscapeTest, FlatItemsAreRemoved) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 9);
  SObjectiveLandscape landscape(&model);
  landscape.items.push_back(std::make_unique<SLandscapeItem>(x, SVarAspect::Value));  // never changes
  landscape.items.push_back(std::make_unique<SLandscapeItem>(x, SVarAspect::Presence));  // one sample
  landscape.items.push_back(std::make_unique<SLandscapeItem>(x, SVarAspect::Length));  // no sample
  landscape.items.push_back(std::make_unique<SLandscapeItem>(x, SVarAspect::Start));  // moves
  landscape.items[0]->samples = {{9, 0, 9}, {5, 0, 9}, {1, 0, 9}};
  landscape.items[1]->samples = {{9, 1, 1}};
  landscape.items[3]->samples = {{9, 0, 9}, {5, 0, 5}, {1, 0, 1}};
  landscape.finalize();
  ASSERT_EQ(landscape.items.size(), 1u);
  EXPECT_EQ(landscape.items[0]->aspect, SVarAspect::Start);
  // The samples leave the points 0, 1 and 9: lo stays at 0 down to level 1, and hi = 5 at level 5
  // lies on the line from 9 at level 9 to 1 at level 1, so it is dropped. Each line holds a value
  // and then its level.
  EXPECT_EQ(landscape.toString(), "\"start(" + x->print(false) + ")\"\n0 1\n1 1\n9 9\n\n\n");
}

// --- the landscape search ---------------------------------------------------

// A dump directory of its own under the system's temporary directory,
// removed with the object, so that no run leaves files behind or meets the
// files of another run.
class LandscapeDumpDir {
 public:
  LandscapeDumpDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlan-landscape-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and returns null on failure; path_ then stays
    // empty, which the tests check before they use the directory.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~LandscapeDumpDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  LandscapeDumpDir(const LandscapeDumpDir&) = delete;
  LandscapeDumpDir& operator=(const LandscapeDumpDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(SObjectiveLandscapeTest, SearchPublishesTheGuideAndRestoresTheModes) {
  FreeModel m;
  // Sets a known state before the run: lazy mode and strong propagation on, the cut strict and not
  // pending. The expectations after run() are measured against it.
  m.model.setFlag(SModel::kLazyMode);
  m.model.options = static_cast<std::uint8_t>(m.model.options | SModel::kStrongPropagation);
  m.model.objectiveCut->strict = 1;
  m.model.objectiveCut->pending = 0;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  SSearchSettings settings;
  const LandscapeDumpDir dumpDir;
  ASSERT_FALSE(dumpDir.path().empty());
  settings.dumpDir = dumpDir.path().string();
  SSearchMaster master(m.model, nullptr, &store, &bounds, settings);
  SSearchBuildLandscape search(argsFor(m.model, &store, &bounds));
  search.master = &master;
  EXPECT_STREQ(search.tag(), "landscp");
  // run() returns false although a landscape was built; its result is what it leaves in master.
  EXPECT_FALSE(search.run());
  EXPECT_TRUE(m.model.isLazyMode());
  EXPECT_EQ(m.model.flags & SModel::kSearchBit5, 0);
  EXPECT_NE(m.model.options & SModel::kStrongPropagation, 0);
  EXPECT_EQ(m.model.objectiveCut->strict, 1);
  // Unlike strict, pending does not go back to its earlier value: the search leaves the cut marked
  // as pending.
  EXPECT_EQ(m.model.objectiveCut->pending, 1);
  ASSERT_NE(master.landscape, nullptr);
  ASSERT_EQ(master.landscape->items.size(), 1u);
  ASSERT_NE(master.guide(2), nullptr);
  EXPECT_EQ(master.guide(2)->size(), 1u);
  // The guide holds the range of x at the bottom level of its curve, 0 to 0, under the variable
  // and its aspect.
  EXPECT_EQ(master.guide(2)->get(m.x, static_cast<std::uint8_t>(SVarAspect::Value)), std::make_pair(0.0, 0.0));
  std::ifstream in(std::filesystem::path(settings.dumpDir) / "landscapes.dat");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), master.landscape->toString());
  // rfind from position 0 can match only at the very start, so this is a prefix test: the title
  // line, then the first point, value 0 at level 0.
  EXPECT_EQ(text.str().rfind("\"value(" + m.x->print(false) + ")\"\n0 0\n", 0), 0u) << text.str();
}

TEST(SObjectiveLandscapeTest, OnlyTheFirstTaskWithADumpDirectoryWritesTheFile) {
  struct Case {
    std::uint32_t task;
    bool withDir;
    bool written;
  };
  // Writing takes both task index 0 and a dump directory; the second and third cases each lack one
  // of the two.
  const Case cases[] = {{0, true, true}, {1, true, false}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "task " << c.task << " dir " << c.withDir);
    FreeModel m;
    SSolution store(m.model);
    SObjectiveValues bounds(m.model);
    const LandscapeDumpDir dumpDir;
    ASSERT_FALSE(dumpDir.path().empty());
    const std::filesystem::path& dir = dumpDir.path();
    SSearchSettings settings;
    settings.taskIndex = c.task;
    if (c.withDir) settings.dumpDir = dir.string();
    SSearchMaster master(m.model, nullptr, &store, &bounds, settings);
    SSearchBuildLandscape search(argsFor(m.model, &store, &bounds));
    search.master = &master;
    search.run();
    EXPECT_EQ(std::filesystem::exists(dir / "landscapes.dat"), c.written);
    // Landscape and guide are published either way.
    ASSERT_NE(master.landscape, nullptr);
    EXPECT_EQ(master.landscape->items.size(), 1u);
    EXPECT_EQ(master.guide(2)->size(), 1u);
  }
}

TEST(SObjectiveLandscapeTest, EmptyLandscapeStillReplacesTheGuideAndWritesAnEmptyFile) {
  FreeModel m;
  SSolution store(m.model);
  SObjectiveValues bounds(m.model);
  ASSERT_TRUE(bounds.setLowerBound(0, 100.0));
  SSearchSettings settings;
  const LandscapeDumpDir dumpDir;
  ASSERT_FALSE(dumpDir.path().empty());
  settings.dumpDir = dumpDir.path().string();
  SSearchMaster master(m.model, nullptr, &store, &bounds, settings);
  // Plants an old entry for y. A guide of size 0 after run() then shows that it was replaced even
  // though there was nothing to publish.
  master.resetGuide(2)->set(m.y, 1, {2.0, 3.0});
  SSearchBuildLandscape search(argsFor(m.model, &store, &bounds));
  search.master = &master;
  search.run();
  ASSERT_NE(master.landscape, nullptr);
  EXPECT_TRUE(master.landscape->items.empty());
  EXPECT_EQ(master.guide(2)->size(), 0u);
  const std::filesystem::path file = std::filesystem::path(settings.dumpDir) / "landscapes.dat";
  ASSERT_TRUE(std::filesystem::exists(file));
  // An empty landscape prints as empty text, so the file is still created, with zero bytes.
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

}  // namespace sobjective_landscape_test
}  // namespace vorlan::scheduling
