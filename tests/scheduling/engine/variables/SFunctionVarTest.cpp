// Function variables: batched narrowings merged by the notification, the
// listeners it calls, conflicts and their undoing by restore, the listing
// text, and random narrowing sequences against per-time arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../STestModel.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace sfunction_var_test {

using Pieces = std::vector<SkipList::Piece>;
constexpr std::int64_t kMinusInf = SkipList::kMinusInfinity;
constexpr std::int64_t kPlusInf = SkipList::kPlusInfinity;

// Copies the pieces into a vector, so that a whole profile can be compared with a literal list.
Pieces fnPieces(const SkipList& list) { return Pieces(list.begin(), list.end()); }

// Counts its calls.
SListener* fnCounter(SModel& model, int& count) {
  // The counter is held by reference and must live as long as the model can propagate. The
  // listener returns false, so counting never looks like a narrowing.
  return stest::makeListener(
      model,
      [&count] {
        ++count;
        return false;
      },
      "counter");
}

// Two equal raises asked before the propagation end as one merged change and one call of the min
// listener. Once merged, the lower profile is 5 on [0, 10), so the third identical request finds
// nothing to raise and answers false.
TEST(SFunctionVarTest, RaiseMinOnAZeroFunctionIsMergedOnceByTheNotification) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 100, 8);
  int minCalls = 0, maxCalls = 0;
  f->minListeners.push_back(fnCounter(model, minCalls));
  f->maxListeners.push_back(fnCounter(model, maxCalls));
  EXPECT_TRUE(f->raiseMin(0, 10, 5));
  // Before the notification the lower profile is still 0: the same request
  // is recorded again and changes nothing more.
  EXPECT_TRUE(f->raiseMin(0, 10, 5));
  EXPECT_EQ(fnPieces(f->lower), (Pieces{{kMinusInf, kPlusInf, 0}}));
  model.propagate();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(fnPieces(f->lower), (Pieces{{kMinusInf, 0, 0}, {0, 10, 5}, {10, kPlusInf, 0}}));
  EXPECT_EQ(fnPieces(f->upper), (Pieces{{kMinusInf, kPlusInf, 100}}));
  EXPECT_EQ(minCalls, 1);
  EXPECT_EQ(maxCalls, 0);
  EXPECT_FALSE(f->raiseMin(0, 10, 5));
}

// A request is dropped when its range is empty (5 to 5) or reversed (7 to 2), when its amount is
// zero or the "no raise" mark, or when the profile already satisfies it. None of these may queue
// the variable, which the last check verifies.
TEST(SFunctionVarTest, IgnoredRequestsAnswerFalse) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 3, 4);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(f->raiseMin(5, 5, 3));
  EXPECT_FALSE(f->raiseMin(0, 10, SFunctionVar::kNoRaise));
  EXPECT_FALSE(f->raiseMin(0, 10, 0));  // already reached
  EXPECT_FALSE(f->lowerMax(0, 10, 3));  // upper is 3 there already
  EXPECT_FALSE(f->lowerMax(0, 10, kMax - 1));
  EXPECT_FALSE(f->lowerMax(7, 2, 1));
  EXPECT_FALSE(f->addToMin(0, 5, 0));
  EXPECT_FALSE(f->addToMin(5, 0, 1));
  EXPECT_FALSE(f->subtractFromMax(0, 5, 0));
  EXPECT_FALSE(f->hasFlag(sflag::kQueued));
}

// Unlike raises, repeated adds sum up: 2 + 2 gives 4 on [0, 5), and 100 - 10 gives 90 on [3, 8).
// At time 4 both steps apply, and stepsAt returns the upper piece first and the lower one second.
TEST(SFunctionVarTest, AddsAccumulateBeforeTheNotification) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 100, 4);
  EXPECT_TRUE(f->addToMin(0, 5, 2));
  EXPECT_TRUE(f->addToMin(0, 5, 2));
  EXPECT_TRUE(f->subtractFromMax(3, 8, 10));
  model.propagate();
  EXPECT_EQ(fnPieces(f->lower), (Pieces{{kMinusInf, 0, 0}, {0, 5, 4}, {5, kPlusInf, 0}}));
  EXPECT_EQ(fnPieces(f->upper), (Pieces{{kMinusInf, 3, 100}, {3, 8, 90}, {8, kPlusInf, 100}}));
  EXPECT_EQ(f->stepsAt(4).first, (SkipList::Piece{3, 8, 90}));
  EXPECT_EQ(f->stepsAt(4).second, (SkipList::Piece{0, 5, 4}));
}

// The raise is accepted when asked, and the crossing of 11 over 10 is found only when the
// notification merges it. Ranges are half-open, so [0, 20) still passes while [25, 26) lies inside
// the crossing. The empty range {1, -1} passes, having no time to check.
TEST(SFunctionVarTest, RaiseAboveTheUpperProfileIsAConflictOfTheVariable) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 10, 4);
  EXPECT_TRUE(f->raiseMin(20, 30, 11));
  model.propagate();
  EXPECT_EQ(model.conflict, f);
  EXPECT_TRUE(f->isFailed());
  EXPECT_FALSE(f->checkProfiles(25, 26));
  EXPECT_TRUE(f->checkProfiles(0, 20));
  EXPECT_TRUE(f->checkProfiles(1, -1));
}

TEST(SFunctionVarTest, RestoreClearsTheConflictOfTheVariable) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 10, 4);
  // With the model open, a request is propagated before it returns, so the conflict is visible
  // right after raiseMin without a call of propagate.
  stest::openForPropagation(model);
  EXPECT_TRUE(f->raiseMin(0, 5, 20));
  ASSERT_EQ(model.conflict, f);
  ASSERT_TRUE(f->isFailed());
  // Going back to the saved state must drop both the failure and the crossed profile. The raise to
  // 7 then fits under the upper value 10 and goes through, which it could not do if the conflict
  // or the old raise to 20 had stayed.
  EXPECT_TRUE(model.propagateFromScratch(false));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_FALSE(f->isFailed());
  EXPECT_EQ(fnPieces(f->lower), (Pieces{{kMinusInf, kPlusInf, 0}}));
  EXPECT_TRUE(f->raiseMin(0, 5, 7));
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_FALSE(f->isFailed());
  EXPECT_EQ(f->lower.valueAt(3), 7);
}

// The listener asks for a new narrowing of its own variable while that variable is being notified.
// The request must survive to a later merge in the same propagation. It touches the upper profile
// only, so the min listener is not called again. Time 10 is outside [0, 10) and keeps 100.
TEST(SFunctionVarTest, ANarrowingAskedByAListenerIsKept) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 100, 4);
  int calls = 0;
  f->minListeners.push_back(stest::makeListener(model, [f, &calls] {
    ++calls;
    return f->lowerMax(0, 10, 7);
  }));
  EXPECT_TRUE(f->raiseMin(0, 10, 5));
  model.propagate();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f->upper.valueAt(0), 7);
  EXPECT_EQ(f->upper.valueAt(10), 100);
}

// Creating a variable with crossed profiles (5 above 2) raises nothing by itself: the conflict is
// still null after the other variable is closed. It appears when finishConstruction runs on the
// crossed one. The list and the index follow the order of creation.
TEST(SFunctionVarTest, ClosingChecksTheProfilesAndFixedMeansEqualProfiles) {
  SModel model;
  SFunctionVar* crossed = model.createFunctionVar(5, 2, 0);
  SFunctionVar* fixed = model.createFunctionVar(3, 3, 0);
  SFunctionVar* open = model.createFunctionVar(0, 1, 0);
  fixed->finishConstruction();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(fixed->isFixed());
  EXPECT_FALSE(open->isFixed());
  crossed->finishConstruction();
  EXPECT_EQ(model.conflict, crossed);
  EXPECT_EQ(model.functionVars, (std::vector<SFunctionVar*>{crossed, fixed, open}));
  EXPECT_EQ(open->functionIndex, 2u);
  EXPECT_EQ(open->type(), SVarType::Function);
}

// The text writes each piece as a half-open interval with its value, and the ends of time as -oo
// and +oo. The padding depends on the model, so it is computed by the helper and not written out.
TEST(SFunctionVarTest, PrintShowsBothProfiles) {
  SModel model;
  SFunctionVar* f = model.createFunctionVar(0, 100, 4);
  f->raiseMin(0, 10, 5);
  model.propagate();
  EXPECT_EQ(f->print(false), "v" + std::to_string(f->id));
  EXPECT_EQ(f->print(true), "v" + std::to_string(f->id) + sObjectPrintPadding(*f) +
                                "e0 function(min={ [-oo,0):0, [0,10):5, [10,+oo):0 }, max={ [-oo,+oo):100 })");
}

// Per-time arrays over [-1, kWidth]: the cells -1 and kWidth stand for all
// of time before and after the window every request falls in.
constexpr int kWidth = 24;
// A plain model of the variable: lower and upper are the merged profiles, the other four arrays
// are the requests still waiting, one cell for each time. A waiting raise or cap starts at its
// "none" mark, so that max and min leave untouched cells as they are.
struct FnArrays {
  std::vector<std::int64_t> lower, upper, add, sub, raise, cap;
  explicit FnArrays(std::int64_t lo, std::int64_t hi)
      : lower(kWidth + 2, lo), upper(kWidth + 2, hi), add(kWidth + 2, 0), sub(kWidth + 2, 0),
        raise(kWidth + 2, SFunctionVar::kNoRaise), cap(kWidth + 2, SFunctionVar::kNoLowering) {}
  // Shifts by one to make room for the time -1: time -1 is cell 0 and time 24 is cell 25, the last
  // of the 26 cells.
  static std::size_t cell(std::int64_t t) { return static_cast<std::size_t>(t + 1); }
  bool crossed() const {
    for (std::size_t i = 0; i < lower.size(); ++i) {
      if (lower[i] > upper[i]) return true;
    }
    return false;
  }
};

// Requests pile up in both the variable and the arrays, and a notify step merges both and compares
// them. The seed is fixed, so a failure can be replayed, and the log lists the steps of the round
// that led to it.
TEST(SFunctionVarTest, RandomNarrowingsMatchPerTimeArrays) {
  std::mt19937_64 rng(118);
  for (int round = 0; round < 150; ++round) {
    SModel model;
    SFunctionVar* f = model.createFunctionVar(0, 40, 8);
    int minCalls = 0, maxCalls = 0;
    f->minListeners.push_back(fnCounter(model, minCalls));
    f->maxListeners.push_back(fnCounter(model, maxCalls));
    model.saveAll();  // the model stays suspended: notifications come from propagate below
    FnArrays arrays(0, 40);
    std::vector<std::int64_t> savedLower = arrays.lower, savedUpper = arrays.upper;
    std::ostringstream log;
    // Both ends are included, hence the + 1 in the modulus.
    auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
      return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
    };
    for (int step = 0; step < 40; ++step) {
      const int kind = static_cast<int>(rng() % 7);
      const std::int64_t a = pick(0, kWidth - 1);
      // b is at most kWidth and is exclusive, so no request reaches the two outer cells. It can
      // equal a, which covers the empty range.
      const std::int64_t b = a + pick(0, kWidth - a);
      // The values go past the initial profiles 0 and 40 on both sides, so some requests have no
      // effect and others cross the profiles.
      const std::int64_t v = pick(-6, 46);
      // Negative amounts are drawn too: they lower the min profile or lift the max profile, so
      // these two operations are not pure narrowings.
      const std::int64_t d = pick(-3, 6);
      bool answer = false, expected = false;
      if (kind == 0) {
        log << "raiseMin(" << a << "," << b << "," << v << ") ";
        answer = f->raiseMin(a, b, v);
        for (std::int64_t t = a; t < b; ++t) {
          // The comparison uses the merged profile and ignores waiting requests. With lower at 0,
          // a raise to 5 followed by a raise to 3 is answered true both times, and the waiting
          // raise stays 5.
          if (arrays.lower[FnArrays::cell(t)] < v) {
            expected = true;
            arrays.raise[FnArrays::cell(t)] = std::max(arrays.raise[FnArrays::cell(t)], v);
          }
        }
      } else if (kind == 1) {
        log << "lowerMax(" << a << "," << b << "," << v << ") ";
        answer = f->lowerMax(a, b, v);
        for (std::int64_t t = a; t < b; ++t) {
          if (arrays.upper[FnArrays::cell(t)] > v) {
            expected = true;
            arrays.cap[FnArrays::cell(t)] = std::min(arrays.cap[FnArrays::cell(t)], v);
          }
        }
      } else if (kind == 2 || kind == 3) {
        const bool onMin = kind == 2;
        log << (onMin ? "addToMin(" : "subtractFromMax(") << a << "," << b << "," << d << ") ";
        answer = onMin ? f->addToMin(a, b, d) : f->subtractFromMax(a, b, d);
        // An add is judged by its own arguments alone. It answers true even if it cancels an
        // earlier waiting one.
        expected = a < b && d != 0;
        if (expected) {
          for (std::int64_t t = a; t < b; ++t) (onMin ? arrays.add : arrays.sub)[FnArrays::cell(t)] += d;
        }
      } else if (kind == 4) {
        log << "save ";
        model.saveAll();
        // Only the merged profiles are saved. Waiting requests are not part of the saved state and
        // stay waiting.
        savedLower = arrays.lower;
        savedUpper = arrays.upper;
        continue;
      } else {
        log << "notify ";
        // Waiting requests decide whether the profile changes. Adds that cancel out leave zero and
        // count as none. A waiting raise is above the current lower value, so max(lower + add,
        // raise) differs from that value whatever the add is.
        const bool lowerChanges =
            std::any_of(arrays.add.begin(), arrays.add.end(), [](std::int64_t x) { return x != 0; }) ||
            std::any_of(arrays.raise.begin(), arrays.raise.end(),
                        [](std::int64_t x) { return x != SFunctionVar::kNoRaise; });
        const bool upperChanges =
            std::any_of(arrays.sub.begin(), arrays.sub.end(), [](std::int64_t x) { return x != 0; }) ||
            std::any_of(arrays.cap.begin(), arrays.cap.end(),
                        [](std::int64_t x) { return x != SFunctionVar::kNoLowering; });
        // The profiles are tested after each of the four merges, in this order, because a crossing
        // counts even if a later merge removes it. With lower 38 and upper 40, an add of 4 gives
        // 42 and conflicts, although a subtraction of -3 would then lift upper to 43.
        bool conflict = false;
        for (std::size_t i = 0; i < arrays.lower.size(); ++i) arrays.lower[i] += arrays.add[i];
        conflict = conflict || arrays.crossed();
        for (std::size_t i = 0; i < arrays.lower.size(); ++i) {
          arrays.lower[i] = std::max(arrays.lower[i], arrays.raise[i]);
        }
        conflict = conflict || arrays.crossed();
        for (std::size_t i = 0; i < arrays.lower.size(); ++i) arrays.upper[i] -= arrays.sub[i];
        conflict = conflict || arrays.crossed();
        for (std::size_t i = 0; i < arrays.lower.size(); ++i) {
          arrays.upper[i] = std::min(arrays.upper[i], arrays.cap[i]);
        }
        conflict = conflict || arrays.crossed();
        std::fill(arrays.add.begin(), arrays.add.end(), 0);
        std::fill(arrays.sub.begin(), arrays.sub.end(), 0);
        std::fill(arrays.raise.begin(), arrays.raise.end(), SFunctionVar::kNoRaise);
        std::fill(arrays.cap.begin(), arrays.cap.end(), SFunctionVar::kNoLowering);

        const int minBefore = minCalls, maxBefore = maxCalls;
        model.propagate();
        // The call counts are checked whether or not there was a conflict: a changed profile is
        // reported even when the merge crossed.
        ASSERT_EQ(minCalls - minBefore, lowerChanges ? 1 : 0) << log.str();
        ASSERT_EQ(maxCalls - maxBefore, upperChanges ? 1 : 0) << log.str();
        ASSERT_EQ(model.conflict == f, conflict) << log.str();
        ASSERT_EQ(f->isFailed(), conflict) << log.str();
        for (std::int64_t t = -1; t <= kWidth; ++t) {
          // The outer cells are probed far outside the window, at -1000 and 1000, to check that
          // the open-ended pieces kept their value.
          const std::int64_t at = t < 0 ? -1000 : (t == kWidth ? 1000 : t);
          ASSERT_EQ(f->lower.valueAt(at), arrays.lower[FnArrays::cell(t)]) << log.str() << " lower at " << at;
          ASSERT_EQ(f->upper.valueAt(at), arrays.upper[FnArrays::cell(t)]) << log.str() << " upper at " << at;
        }
        if (conflict) {
          // Back to the saved state, which must propagate cleanly again.
          log << "restore ";
          ASSERT_TRUE(model.propagateFromScratch(false)) << log.str();
          // Suspended again, so that the next requests wait for a notify step as the arrays
          // assume, and are not merged one by one.
          model.setFlag(SModel::kSuspended);
          ASSERT_FALSE(f->isFailed()) << log.str();
          arrays.lower = savedLower;
          arrays.upper = savedUpper;
          ASSERT_EQ(f->lower.valueAt(3), arrays.lower[FnArrays::cell(3)]) << log.str();
        }
        continue;
      }
      // Reached by the four narrowing kinds only; the save and notify steps have no answer to
      // compare and leave through continue.
      ASSERT_EQ(answer, expected) << log.str();
    }
  }
}

}  // namespace sfunction_var_test
}  // namespace vorlan
