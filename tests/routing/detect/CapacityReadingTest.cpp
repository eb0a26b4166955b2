// The capacity a comparison leaves a load, against the model's own check of
// that comparison: for every kind, bound, offset and factor of the table
// the capacity passes `factor * (capacity + offset) op bound` and the next
// load up fails it, so a packing or routing bound read from it neither cuts off a load
// the model accepts nor, on a strict bound, keeps one it refuses. The check
// is the evaluator's: an integer comparison is exact, a float a < b holds
// when a < b and the sides differ by more than 2e-6 max(1, |a|, |b|), a
// float a <= b also within that window. Under `load < 100.0` a load of
// 49.9999 + 50 fails, and the capacity stops 2e-4 short of 100; under
// `4 * load < 400` the window is read at the product, 8e-4 below 400.
#include "routing/detect/CapacityReading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "core/NumericHelpers.h"

namespace vorlan {
namespace capacity_reading_test {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool strictKind(NodeKind k) { return k == kind::kLt || k == kind::kGt || k == kind::kDoubleLt || k == kind::kDoubleGt; }
bool floatKind(NodeKind k) {
  return k == kind::kDoubleLt || k == kind::kDoubleGt || k == kind::kDoubleLeq || k == kind::kDoubleGeq;
}

// The model's check of `factor * (load + offset) op bound`, the load's side
// rounded to nearest as the evaluator computes it (`bound op' side` written
// the other way round reads the same: the tolerances are symmetric); a
// float <= reads its window at the sum's constant too, the offset.
bool modelAccepts(NodeKind k, double load, double offset, double bound, double factor = 1.0) {
  const double side = factor == 1.0 ? load + offset : factor * (load + offset);
  if (!floatKind(k)) return strictKind(k) ? side < bound : side <= bound;
  if (strictKind(k)) return side < bound && !approxEqual(side, bound, 1e-6);
  return side <= bound || nearlyEqual(side, bound, std::fabs(offset));
}

std::string describe(NodeKind k, double bound, double offset, bool integral, double capacity, double factor = 1.0) {
  std::ostringstream out;
  out.precision(17);
  out << "kind " << int(k) << ", " << factor << " * (load + " << offset << ")" << (strictKind(k) ? " < " : " <= ")
      << bound
      << (integral ? ", integral loads" : ", float loads") << ": capacity " << capacity;
  return out.str();
}

TEST(CapacityReadingTest, TheCapacityIsTheLargestLoadTheModelsCheckAccepts) {
  const NodeKind kinds[] = {kind::kLt,       kind::kGt,       kind::kLeq,       kind::kGeq,
                            kind::kDoubleLt, kind::kDoubleGt, kind::kDoubleLeq, kind::kDoubleGeq};
  int checked = 0;
  for (const NodeKind k : kinds) {
    for (const double bound : {1.0, 100.0, 1e6, 1e9}) {
      for (const double offset : {0.0, -99.0, 0.5}) {
        for (const bool integral : {true, false}) {
          for (const double factor : {1.0, 4.0, 3.0}) {
            // An integer comparison has integer sides: its loads and offset
            // are integral.
            if (!floatKind(k) && (!integral || offset != std::floor(offset))) continue;
            const double capacity = acceptedCapacity(k, bound, offset, integral, factor);
            SCOPED_TRACE(describe(k, bound, offset, integral, capacity, factor));
            ++checked;
            ASSERT_TRUE(std::isfinite(capacity));
            if (integral) {
              EXPECT_EQ(capacity, std::floor(capacity));
            }
            if (integral || !floatKind(k)) {
              EXPECT_TRUE(modelAccepts(k, capacity, offset, bound, factor));
            } else {
              // Float loads under a float < or <=: the capacity is rounded up, two
              // steps above the side's edge less the offset (and two above
              // its quotient by a factor), so a load at most a few steps
              // below it is accepted.
              double below = capacity;
              int steps = 0;
              const int reach = factor == 1.0 ? 4 : 8;
              while (steps < reach && !modelAccepts(k, below, offset, bound, factor)) {
                below = std::nextafter(below, -kInfinity);
                ++steps;
              }
              EXPECT_TRUE(modelAccepts(k, below, offset, bound, factor))
                  << "no load accepted " << reach << " steps below the capacity";
            }
            // The next load up is refused, and so is every load a little
            // further (the window is monotone on either side of the bound).
            const double next = integral ? capacity + 1 : std::nextafter(capacity, kInfinity);
            EXPECT_FALSE(modelAccepts(k, next, offset, bound, factor));
            double further = next;
            for (int step = 0; step < 64; ++step) {
              further = integral ? further + 1 : std::nextafter(further, kInfinity);
              EXPECT_FALSE(modelAccepts(k, further, offset, bound, factor)) << "load " << further;
            }
            if (floatKind(k) && !strictKind(k)) {
              // A float <= also holds past its bound, within its window:
              // every load whose side is at most the bound fits, and more.
              EXPECT_GE(capacity, integral ? std::floor(bound / factor - offset) : bound / factor - offset);
              if (!integral) {
                const double window = 2e-6 * std::max({1.0, std::fabs(offset), std::fabs(bound)});
                EXPECT_GE(factor * (capacity + offset), bound + window * (1 - 1e-6));
              }
            }
            if (floatKind(k) && strictKind(k)) {
              // The window of the float < is read: the capacity stops at
              // least 2e-6 max(1, |bound|) short, less a step of rounding.
              const double window = 2e-6 * std::max(1.0, std::fabs(bound));
              EXPECT_LE(factor * (capacity + offset), bound - window * (1 - 1e-6));
              if (!integral) {
                EXPECT_GE(factor * (capacity + offset), bound - window * (1 + 1e-6));
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, (4 * 4 * 2 + 4 * 4 * 3 * 2) * 3);
}

// The loads the model showed: 49.9999 + 50 (99.9999) and 49.9999 +
// 49.99995 fail load < 100 and do not fit the capacity read; under
// load - 99 < 1 the window is read at the difference, 2e-6 below 1, and
// both fit, as the check accepts them; 50 + 50.00003 fails both, and
// 30 + 50 + 19.99992 (99.99992) fits only the difference. Four times
// each side reads the same: 4 * load < 400 refuses 99.9999 (its window is
// 8e-4 at 400), 4 * (load - 99) < 4 keeps it, and a load of exactly 100
// (50 + 50) fails both, which the presolve's bound load <= 100 keeps.
TEST(CapacityReadingTest, TheShownLoadsFitExactlyWhenTheCheckAcceptsThem) {
  struct Case {
    double load;
    double offset;
    double bound;
    bool accepted;
    double factor = 1.0;
  };
  const Case cases[] = {{49.9999 + 50.0, 0, 100, false}, {49.9999 + 49.99995, 0, 100, false},
                        {49.9999 + 50.0, -99, 1, true},  {49.9999 + 49.99995, -99, 1, true},
                        {50.0 + 50.00003, -99, 1, false}, {50.0 + 50.00003, 0, 100, false},
                        {30.0 + 50.0 + 19.99992, 0, 100, false}, {30.0 + 50.0, 0, 100, true},
                        {30.0 + 50.0 + 19.99992, -99, 1, true},
                        {49.9999 + 50.0, 0, 400, false, 4}, {49.9999 + 50.0, -99, 4, true, 4},
                        {50.0 + 50.0, 0, 400, false, 4}, {50.0 + 50.0, -99, 4, false, 4},
                        {50.0 + 50.00003, -99, 4, false, 4}, {30.0 + 50.0 + 19.99992, 0, 400, false, 4},
                        {30.0 + 50.0 + 19.99992, -99, 4, true, 4}, {30.0 + 50.0, 0, 300, true, 3}};
  for (const Case& c : cases) {
    for (const NodeKind k : {kind::kDoubleLt, kind::kDoubleGt}) {
      const double capacity = acceptedCapacity(k, c.bound, c.offset, false, c.factor);
      SCOPED_TRACE(describe(k, c.bound, c.offset, false, capacity, c.factor) + ", load " + std::to_string(c.load));
      EXPECT_EQ(modelAccepts(k, c.load, c.offset, c.bound, c.factor), c.accepted);
      EXPECT_EQ(c.load <= capacity, c.accepted);
    }
  }
}

// A float <= holds past its bound: under load <= 100.0 the route
// 24.9999076 + 30.0002728 + 25 + 20 (100.00018) is accepted, and so is it
// by the capacity read, where 100 refused it; 100.0003 fails both.
TEST(CapacityReadingTest, AFloatAtMostHoldsTheLoadsOfItsWindow) {
  const double held = 24.9999076 + 30.0002728 + 25.0 + 20.0;
  for (const NodeKind k : {kind::kDoubleLeq, kind::kDoubleGeq}) {
    const double capacity = acceptedCapacity(k, 100, 0, false);
    SCOPED_TRACE(describe(k, 100, 0, false, capacity));
    EXPECT_TRUE(modelAccepts(k, held, 0, 100));
    EXPECT_LE(held, capacity);
    EXPECT_FALSE(modelAccepts(k, 100.0003, 0, 100));
    EXPECT_GT(100.0003, capacity);
  }
}

}  // namespace capacity_reading_test
}  // namespace vorlan
