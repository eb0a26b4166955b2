// Bounds of a function over an interval's window against brute force.
//
// Small random instances: a function variable whose profiles are set by
// hand, an optional interval (or none), and a bound by a value, a constant
// function or an optional integer variable, in both directions. The brute
// force enumerates every placement of the interval and every value of the
// integer; a placement is feasible when some function between the original
// profiles satisfies the bound on the window. After the close, and after
// each of a series of random decisions, the propagated domains must keep
// every feasible placement (and the profiles every value a feasible
// function takes), a conflict must only come when nothing is feasible, and
// a fully fixed infeasible placement must fail; the same again after the
// root state is restored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/intervals/SIntervalFunctionBoundTestSupport.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/intervals/SIntervalFunctionConstantBoundCts.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace sfunction_bound_oracle {

using namespace sfunction_bound_test_support;

struct Piece {
  std::int64_t from;
  std::int64_t to;
  std::int64_t value;
};

// One random instance, as plain data.
struct Instance : WindowBound {
  // Profiles: the tail values outside [0, 12) and pieces inside.
  std::int64_t lowerTail = 0;
  std::int64_t upperTail = 0;
  std::vector<Piece> lower;
  std::vector<Piece> upper;
};

constexpr std::int64_t kHorizon = 12;
// Times at which profiles and bounds are compared: the two tails and every
// time a window can meet.
const std::vector<std::int64_t>& sampleTimes() {
  static const std::vector<std::int64_t> times = [] {
    std::vector<std::int64_t> t{-1000000000000};
    for (std::int64_t i = -4; i <= 20; ++i) t.push_back(i);
    t.push_back(1000000000000);
    return t;
  }();
  return times;
}

std::int64_t profileAt(const std::vector<Piece>& pieces, std::int64_t tail, std::int64_t t) {
  for (const Piece& p : pieces) {
    if (p.from <= t && t < p.to) return p.value;
  }
  return tail;
}

std::string instanceText(const Instance& in) {
  std::ostringstream out;
  out << boundText(in);
  out << "\n lower tail " << in.lowerTail << ":";
  for (const Piece& p : in.lower) out << " [" << p.from << "," << p.to << "):" << p.value;
  out << "\n upper tail " << in.upperTail << ":";
  for (const Piece& p : in.upper) out << " [" << p.from << "," << p.to << "):" << p.value;
  out << windowText(in);
  return out.str();
}

std::vector<Piece> randomPieces(std::mt19937_64& rng, std::int64_t lo, std::int64_t hi) {
  std::vector<Piece> pieces;
  std::int64_t t = 0;
  while (t < kHorizon) {
    const std::int64_t len = 1 + static_cast<std::int64_t>(rng() % 4);
    const std::int64_t to = std::min(kHorizon, t + len);
    pieces.push_back({t, to, drawIn(rng, lo, hi)});
    t = to;
  }
  return pieces;
}

Instance randomInstance(std::mt19937_64& rng) {
  Instance in;
  auto draw = [&rng](std::int64_t lo, std::int64_t hi) { return drawIn(rng, lo, hi); };
  in.leq = rng() % 2 == 0;
  in.kind = static_cast<BoundKind>(rng() % 3);
  in.lowerTail = draw(0, 2);
  in.upperTail = in.lowerTail + draw(0, 3);
  in.lower = randomPieces(rng, 0, 4);
  // The upper profile: the lower one raised piece by piece.
  for (const Piece& p : in.lower) in.upper.push_back({p.from, p.to, p.value + draw(0, 3)});
  in.hasInterval = rng() % 6 != 0;
  in.xOptional = rng() % 2 == 0;
  in.sMin = draw(-2, 8);
  in.sMax = in.sMin + draw(0, 5);
  in.lMin = draw(0, 3);
  in.lMax = in.lMin + draw(0, 3);
  in.eMin = in.sMin + in.lMin + draw(-1, 2);
  in.eMax = in.sMax + in.lMax - draw(0, 2);
  in.value = draw(0, 6);
  std::int64_t x = draw(-2, 3);
  const int steps = static_cast<int>(draw(1, 4));
  for (int i = 0; i < steps; ++i) {
    in.breakpoints.push_back({x, draw(0, 6)});
    x += draw(1, 5);
  }
  in.breakpoints.push_back({x, 0});
  in.yOptional = rng() % 2 == 0;
  in.yMin = draw(0, 5);
  in.yMax = in.yMin + draw(0, 3);
  return in;
}

// One placement of the interval and one state of the integer.
using Assignment = WindowPlacement;
// Decisions taken so far; unset fields are open.
using Box = WindowBox;

bool covers(const Instance& in, const Assignment& a, std::int64_t t) {
  if (!in.hasInterval) return true;
  return a.xPresent && a.start <= t && t < a.start + a.length;
}

bool feasible(const Instance& in, const Assignment& a) {
  for (std::int64_t t : sampleTimes()) {
    if (!covers(in, a, t)) continue;
    const auto b = boundAt(in, a, t);
    if (!b) continue;
    if (in.leq ? profileAt(in.lower, in.lowerTail, t) > *b : profileAt(in.upper, in.upperTail, t) < *b) return false;
  }
  return true;
}

std::vector<Assignment> allAssignments(const Instance& in) { return windowPlacements(in); }

struct Built {
  SModel model;
  SFunctionVar* f = nullptr;
  SIntervalVar* x = nullptr;
  SIntegerRangeVar* y = nullptr;
};

void build(const Instance& in, Built& b) {
  SModel& m = b.model;
  b.f = m.createFunctionVar(in.lowerTail, in.upperTail, 32);
  for (const Piece& p : in.lower) b.f->lower.assign(p.from, p.to, p.value);
  for (const Piece& p : in.upper) b.f->upper.assign(p.from, p.to, p.value);
  if (in.hasInterval)
    b.x = m.createIntervalVar(in.xOptional, in.sMin, in.sMax, in.eMin, in.eMax, in.lMin, in.lMax);
  b.y = postBound(m, in, b.f, b.x, [&](SConstantFunction* g) {
    // The model posts a constant-function bound over a window only; the
    // bound on the whole line is the constraint without one.
    if (in.leq) {
      m.addConstraint(m.create<SIntervalFunctionLeqCFunctionCt>(nullptr, b.f, g));
    } else {
      m.addConstraint(m.create<SIntervalFunctionGeqCFunctionCt>(nullptr, b.f, g));
    }
  });
  m.close();
}

// Checks that every feasible assignment admitted by the box survives in the
// domains; a conflict with a feasible assignment left is a failure too.
void checkSound(const Instance& in, const Built& b, const Box& box, const std::string& context) {
  const std::vector<Assignment> all = allAssignments(in);
  std::vector<Assignment> alive;
  for (const Assignment& a : all) {
    if (box.admits(a) && feasible(in, a)) alive.push_back(a);
  }
  if (inconsistent(b.model)) {
    ASSERT_TRUE(alive.empty()) << "conflict with a feasible assignment left (" << context << ")\n"
                               << instanceText(in);
    return;
  }
  for (const Assignment& a : alive) {
    if (b.x != nullptr && in.hasInterval) {
      const SIntervalDomain& d = b.x->domain;
      if (a.xPresent) {
        ASSERT_FALSE(b.x->isAbsent()) << context << "\n" << instanceText(in);
        ASSERT_TRUE(d.startMin <= a.start && a.start <= d.startMax && d.lengthMin <= a.length &&
                    a.length <= d.lengthMax && d.endMin <= a.start + a.length && a.start + a.length <= d.endMax)
            << "placement start " << a.start << " length " << a.length << " lost: " << d.toString() << " ("
            << context << ")\n"
            << instanceText(in);
      } else {
        ASSERT_FALSE(b.x->isPresent()) << "absence lost (" << context << ")\n" << instanceText(in);
      }
    }
    if (b.y != nullptr) {
      if (a.yPresent) {
        ASSERT_FALSE(b.y->isAbsent()) << context << "\n" << instanceText(in);
        ASSERT_TRUE(b.y->getMin() <= a.y && a.y <= b.y->getMax())
            << "y = " << a.y << " lost: [" << b.y->getMin() << ", " << b.y->getMax() << "] (" << context << ")\n"
            << instanceText(in);
      } else {
        ASSERT_FALSE(b.y->isPresent()) << "y's absence lost (" << context << ")\n" << instanceText(in);
      }
    }
  }
  // Every value a feasible function takes stays within the profiles.
  for (std::int64_t t : sampleTimes()) {
    const std::int64_t lo0 = profileAt(in.lower, in.lowerTail, t);
    const std::int64_t hi0 = profileAt(in.upper, in.upperTail, t);
    for (const Assignment& a : alive) {
      std::int64_t lo = lo0;
      std::int64_t hi = hi0;
      const auto bound = boundAt(in, a, t);
      if (covers(in, a, t) && bound) {
        if (in.leq) hi = std::min(hi, *bound);
        if (!in.leq) lo = std::max(lo, *bound);
      }
      ASSERT_LE(b.f->lower.valueAt(t), lo) << "at t = " << t << " (" << context << ")\n" << instanceText(in);
      ASSERT_GE(b.f->upper.valueAt(t), hi) << "at t = " << t << " (" << context << ")\n" << instanceText(in);
    }
  }
}

// One random decision on an open part of x or y; false when none is left.
bool decide(std::mt19937_64& rng, const Instance& in, Built& b, Box& box, std::string& context) {
  std::vector<int> open;
  openWindowDecisions(in, b.x, b.y, 0, open);
  if (open.empty()) return false;
  const int what = open[rng() % open.size()];
  std::ostringstream out;
  takeWindowDecision(rng, what, b.x, b.y, box, out);
  context += ", " + out.str();
  return true;
}

TEST(SIntervalFunctionBoundOracleTest, PropagationKeepsEveryFeasiblePlacementAndFailsFixedInfeasibleOnes) {
  std::mt19937_64 rng(20261230);
  int fixedChecks = 0;
  int prunings = 0;
  for (int round = 0; round < 1500; ++round) {
    const Instance in = randomInstance(rng);
    Built b;
    build(in, b);
    std::string context = "round " + std::to_string(round) + ": close";
    ASSERT_NO_FATAL_FAILURE(checkSound(in, b, Box{}, context));
    if (b.x != nullptr && in.hasInterval && !inconsistent(b.model) &&
        (b.x->domain.startMin > in.sMin || b.x->domain.endMax < in.eMax || b.x->domain.lengthMax < in.lMax))
      ++prunings;
    if (rootInconsistent(b.model)) continue;
    // Two descents from the root, the second after a restore.
    for (int descent = 0; descent < 2; ++descent) {
      if (descent == 1) {
        b.model.propagateFromScratch(false);
        context += "; restored";
        ASSERT_NO_FATAL_FAILURE(checkSound(in, b, Box{}, context));
      }
      Box box;
      while (!inconsistent(b.model) && decide(rng, in, b, box, context)) {
        ASSERT_NO_FATAL_FAILURE(checkSound(in, b, box, context));
      }
      if (inconsistent(b.model)) continue;
      // Everything decided: the one assignment left must be feasible.
      const Assignment a = fixedWindow(in, b.x, b.y);
      ASSERT_TRUE(feasible(in, a)) << "a fixed infeasible assignment does not fail (" << context << ")\n"
                                   << instanceText(in);
      ++fixedChecks;
    }
  }
  // The instances exercise both outcomes and the window scan.
  EXPECT_GT(fixedChecks, 100);
  EXPECT_GT(prunings, 50);
}

}  // namespace sfunction_bound_oracle
}  // namespace vorlan
