// The reduction watch: range sizes, and the score of random decisions
// against the log-shrink computed from the domains before and after. The
// nogood pass: watch moves and refutations at the end of the fix-point.
#include "scheduling/search/SKernelWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "scheduling/constraints/networks/SNogood.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/search/decisions/SRestraint.h"
#include "scheduling/search/decisions/SVarGaps.h"

namespace vorlan::scheduling {
namespace kernel_watch_test {

double integerSize(const SIntegerVar* x) {
  return x->isAbsent() ? 1.0 : static_cast<double>(x->getMax() - x->getMin() + 1);
}
double intervalSize(const SIntervalVar* a) {
  const SIntervalDomain& d = a->domain;
  if (d.absent != 0) return 1.0;
  return static_cast<double>(d.startMax - d.startMin + 1) + static_cast<double>(d.lengthMax - d.lengthMin + 1);
}

}  // namespace kernel_watch_test

namespace kwt = kernel_watch_test;

TEST(SKernelWatchTest, RangeSizes) {
  struct Case {
    std::int64_t lo, hi;
    double size;
  };
  const std::int64_t plus = std::numeric_limits<std::int64_t>::max();
  const std::int64_t minus = std::numeric_limits<std::int64_t>::min() + 1;
  for (const Case& c : std::vector<Case>{{1, -1, -1},
                                         {5, 5, 1},
                                         {5, 4, -1},
                                         {0, 9, 10},
                                         {-3, 3, 7},
                                         {minus, plus, std::ldexp(1.0, 63)},
                                         {0, plus, std::ldexp(1.0, 63)},
                                         {0, plus - 3, std::ldexp(1.0, 63) - 2}}) {
    EXPECT_EQ(SReductionKernelWatch::rangeSize(c.lo, c.hi), c.size) << c.lo << ".." << c.hi;
  }
}

TEST(SKernelWatchTest, TextsAndPopList) {
  SModel model;
  model.createIntegerVar(false, 0, 10);
  SReductionKernelWatch watch(model);
  EXPECT_EQ(watch.print(), "kernel watch");
  ASSERT_EQ(watch.integerSizes.size(), model.integerVars.size());
  for (double s : watch.integerSizes) EXPECT_EQ(s, -std::numeric_limits<double>::infinity());
  const std::size_t before = model.popObservers.size();
  watch.start();
  watch.start();
  EXPECT_EQ(model.popObservers.size(), before + 1);
  watch.detach();
  EXPECT_EQ(model.popObservers.size(), before);
  EXPECT_FALSE(watch.isInPopList());
}

// Random decisions of one or two bound moves on independent variables: the
// score is the sum of ln(size before / size after) over the variables the
// decision changed, each noted once.
TEST(SKernelWatchTest, ScoreOracle) {
  std::mt19937_64 rng(1410);
  int narrowing = 0;
  for (int round = 0; round < 40; ++round) {
    SModel model;
    std::vector<SIntegerRangeVar*> xs;
    for (int i = 0; i < 3; ++i) xs.push_back(model.createIntegerVar(false, 0, 30));
    SIntegerBoolVar* b = model.createBoolVar(false, 0, 1);
    SIntervalVar* a = model.createIntervalVar(true, 0, 20, 0, 40, 0, 20);
    stest::openForPropagation(model);
    SReductionKernelWatch watch(model);
    std::ostringstream log;
    for (int decision = 0; decision < 6 && model.conflict == nullptr; ++decision) {
      std::vector<double> before;
      for (const SIntegerRangeVar* x : xs) before.push_back(kwt::integerSize(x));
      before.push_back(kwt::integerSize(b));
      before.push_back(kwt::intervalSize(a));
      watch.start();
      const int moves = 1 + static_cast<int>(rng() % 2);
      for (int m = 0; m < moves && model.conflict == nullptr; ++m) {
        const int what = static_cast<int>(rng() % 6);
        const auto v = static_cast<std::int64_t>(rng() % 25);
        log << "d" << decision << ":" << what << "/" << v << " ";
        if (what < 3) {
          rng() % 2 == 0 ? xs[static_cast<std::size_t>(what)]->setMin(v) : xs[static_cast<std::size_t>(what)]->setMax(v);
        } else if (what == 3) {
          b->setMin(v % 2);
        } else if (what == 4) {
          a->setStartMin(v);
        } else {
          v % 3 == 0 ? a->setAbsent() : a->setLengthMax(v);
        }
      }
      if (model.conflict != nullptr) break;
      std::vector<double> after;
      for (const SIntegerRangeVar* x : xs) after.push_back(kwt::integerSize(x));
      after.push_back(kwt::integerSize(b));
      after.push_back(kwt::intervalSize(a));
      double expected = 0;
      for (std::size_t i = 0; i < before.size(); ++i) {
        if (after[i] < before[i]) expected += std::log(before[i]) - std::log(after[i]);
      }
      EXPECT_NEAR(watch.score(), expected, 1e-9) << log.str();
      if (expected > 0) ++narrowing;
      // Each changed variable once, all marked until the watch is cleared.
      std::vector<SVar*> seen = *watch.changed;
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << log.str();
      for (SVar* v : *watch.changed) EXPECT_TRUE(v->hasFlag(sflag::kMark)) << log.str();
      const std::vector<SVar*> noted = *watch.changed;
      watch.clear();
      EXPECT_TRUE(watch.changed->empty());
      for (SVar* v : noted) EXPECT_FALSE(v->hasFlag(sflag::kMark)) << log.str();
      for (double s : watch.integerSizes) EXPECT_EQ(s, -std::numeric_limits<double>::infinity());
      watch.detach();
    }
  }
  // The decisions did narrow domains, not only leave them.
  EXPECT_GT(narrowing, 60);
}

TEST(SKernelWatchTest, NothingIsNotedOutsideADecision) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 30);
  stest::openForPropagation(model);
  SReductionKernelWatch watch(model);
  watch.start();
  x->setMax(9);
  ASSERT_EQ(watch.changed->size(), 1u);
  EXPECT_NEAR(watch.score(), std::log(31.0) - std::log(10.0), 1e-12);
  watch.clear();
  watch.detach();
  x->setMax(4);
  EXPECT_TRUE(watch.changed->empty());
  EXPECT_EQ(watch.score(), 0.0);
}

}  // namespace vorlan::scheduling

namespace vorlan::scheduling {
namespace nogood_pass_test {

// Three variables over [0, 10] and the nogood {x <= 4, y <= 4, z <= 4},
// watched by the end-of-fix-point pass.
struct PassFixture {
  PassFixture() {
    x = model.createIntegerVar(false, 0, 10);
    y = model.createIntegerVar(false, 0, 10);
    z = model.createIntegerVar(false, 0, 10);
    stest::openForPropagation(model);
    std::vector<std::unique_ptr<SRestraint>> literals;
    for (SIntegerRangeVar* v : {x, y, z}) literals.push_back(std::make_unique<SIntegerRangeRestraint>(v, 0, 4));
    nogood = std::make_unique<SNogood>(std::move(literals), store);
    nogood->initWatches();
    pass.start();
    store.nogoodPass = 1;
  }
  ~PassFixture() {
    nogood->detachWatches();
    pass.detach();
  }
  SModel model;
  SNogoodStore store;
  SNogoodKernelWatch pass{model, store};
  std::unique_ptr<SNogood> nogood;
  SIntegerRangeVar* x = nullptr;
  SIntegerRangeVar* y = nullptr;
  SIntegerRangeVar* z = nullptr;
};

}  // namespace nogood_pass_test

namespace npt = nogood_pass_test;

TEST(SNogoodKernelWatchTest, TheWatchMovesThenTheLastLiteralIsRefuted) {
  npt::PassFixture f;
  EXPECT_EQ(f.pass.print(), "nogood kernel watch");
  f.x->setMax(3);
  // The pass moved watch 0 from x to z, which does not hold.
  EXPECT_EQ(f.nogood->watch0.index, 2);
  EXPECT_EQ(f.nogood->watch1.index, 1);
  EXPECT_TRUE(f.store.queue.empty());
  EXPECT_EQ(f.z->getMin(), 0);
  f.y->setMax(2);
  // x and y hold, so z may not: z > 4, posted and propagated in the same
  // fix-point.
  EXPECT_EQ(f.model.conflict, nullptr);
  EXPECT_EQ(f.z->getMin(), 5);
  EXPECT_EQ(f.store.propagationCount, 1u);
  EXPECT_EQ(f.store.nogoodPass, 1);
  EXPECT_TRUE(f.store.queue.empty());
  EXPECT_EQ(f.nogood->watch0.index, -1);
}

TEST(SNogoodKernelWatchTest, AnUnwatchedTrueLiteralLeavesNoReplacement) {
  npt::PassFixture f;
  f.z->setMax(3);
  f.x->setMax(3);
  // Watch 0 finds no literal to move to: the other watched one, y, is
  // refuted.
  EXPECT_EQ(f.model.conflict, nullptr);
  EXPECT_EQ(f.y->getMin(), 5);
  EXPECT_EQ(f.store.propagationCount, 1u);
}

TEST(SNogoodKernelWatchTest, NothingHappensWithThePassOffOrOutOfTheList) {
  for (int variant = 0; variant < 2; ++variant) {
    npt::PassFixture f;
    if (variant == 0) {
      f.store.nogoodPass = 0;
    } else {
      f.pass.detach();
    }
    f.x->setMax(3);
    // The nogood waits in the queue with its watch pending.
    EXPECT_EQ(f.store.queue.size(), 1u) << variant;
    EXPECT_EQ(f.nogood->watch0.index, 0) << variant;
    EXPECT_EQ(f.nogood->watch0.pending, 1) << variant;
    f.store.clearQueue();
  }
}

}  // namespace vorlan::scheduling

namespace vorlan::scheduling {

// Random nogoods over four variables and random bound moves: after every
// fix-point without conflict, no nogood has all its literals true, and none
// is left with every literal but one true and none false or recorded as a
// gap (the pass would have refuted the last one) unless it has only one
// literal.
TEST(SNogoodKernelWatchTest, PropagationOracle) {
  std::mt19937_64 rng(3414);
  int refuted = 0;
  for (int round = 0; round < 400; ++round) {
    SModel model;
    std::vector<SIntegerRangeVar*> vars;
    for (int i = 0; i < 4; ++i) vars.push_back(model.createIntegerVar(false, 0, 6));
    // A refuted range inside a domain cannot be cut out of it: the gap
    // objects record it and keep the bounds off it.
    SVarGapsSet gaps(model);
    stest::openForPropagation(model);
    gaps.resetAll();
    SNogoodStore store;
    std::vector<std::unique_ptr<SNogood>> nogoods;
    std::ostringstream log;
    const int count = 4 + static_cast<int>(rng() % 8);
    for (int k = 0; k < count; ++k) {
      std::vector<std::unique_ptr<SRestraint>> literals;
      const int size = 1 + static_cast<int>(rng() % 4);
      log << "{";
      for (int l = 0; l < size; ++l) {
        SIntegerRangeVar* v = vars[rng() % vars.size()];
        const auto lo = static_cast<std::int64_t>(rng() % 5);
        const std::int64_t hi = lo + static_cast<std::int64_t>(rng() % 2);
        log << " x" << v->integerIndex << " in " << lo << ".." << hi;
        literals.push_back(std::make_unique<SIntegerRangeRestraint>(v, lo, hi));
      }
      log << " } ";
      nogoods.push_back(std::make_unique<SNogood>(std::move(literals), store));
      nogoods.back()->gaps = &gaps;
      nogoods.back()->initWatches();
    }
    SNogoodKernelWatch pass(model, store);
    pass.start();
    store.nogoodPass = 1;
    for (int step = 0; step < 10 && model.conflict == nullptr; ++step) {
      SIntegerRangeVar* v = vars[rng() % vars.size()];
      // Small moves, so that many literals come to hold before a conflict.
      const bool min = rng() % 2 == 0;
      const auto by = 1 + static_cast<std::int64_t>(rng() % 2);
      const std::int64_t value = min ? v->getMin() + by : v->getMax() - by;
      log << (min ? "min x" : "max x") << v->integerIndex << "=" << value << " ";
      min ? v->setMin(value) : v->setMax(value);
      if (model.conflict != nullptr) break;
      for (const auto& nogood : nogoods) {
        std::size_t holding = 0, failing = 0;
        for (const auto& literal : nogood->literals) {
          holding += literal->isTrue() ? 1 : 0;
          const auto& range = static_cast<const SIntegerRangeRestraint&>(*literal);
          const auto* x = static_cast<const SIntegerRangeVar*>(range.var());
          const std::int64_t lo = std::max(range.lo, x->getMin());
          const std::int64_t hi = std::min(range.hi, x->getMax());
          const bool excluded = gaps.integerGaps(x->integerIndex).nextAllowed(lo) > hi;
          failing += literal->isFalse() || excluded ? 1 : 0;
        }
        ASSERT_LT(holding, nogood->size()) << log.str();
        // A nogood of one literal waits for it to hold.
        if (failing == 0 && nogood->size() >= 2) {
          ASSERT_LT(holding + 1, nogood->size()) << log.str();
        }
      }
    }
    refuted += static_cast<int>(store.propagationCount);
    for (const auto& nogood : nogoods) nogood->detachWatches();
    store.clearQueue();
    pass.detach();
  }
  EXPECT_GT(refuted, 80);
}

}  // namespace vorlan::scheduling
