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

#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/SIntervalFunctionConstantBoundCts.h"
#include "scheduling/engine/SFunctionVar.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"

namespace vorlan {
namespace sfunction_bound_oracle {

enum class BoundKind { kValue, kFunction, kInteger };

struct Piece {
  std::int64_t from;
  std::int64_t to;
  std::int64_t value;
};

// One random instance, as plain data.
struct Instance {
  bool leq = true;
  BoundKind kind = BoundKind::kValue;
  // Profiles: the tail values outside [0, 12) and pieces inside.
  std::int64_t lowerTail = 0;
  std::int64_t upperTail = 0;
  std::vector<Piece> lower;
  std::vector<Piece> upper;
  bool hasInterval = true;
  bool xOptional = false;
  std::int64_t sMin = 0, sMax = 0, eMin = 0, eMax = 0, lMin = 0, lMax = 0;
  std::int64_t value = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> breakpoints;
  bool yOptional = false;
  std::int64_t yMin = 0, yMax = 0;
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
  out << (in.leq ? "F <= " : "F >= ");
  if (in.kind == BoundKind::kValue) out << "value " << in.value;
  if (in.kind == BoundKind::kFunction) {
    out << "function";
    for (const auto& [x, v] : in.breakpoints) out << " (" << x << "," << v << ")";
  }
  if (in.kind == BoundKind::kInteger)
    out << (in.yOptional ? "optional " : "") << "y in [" << in.yMin << ", " << in.yMax << "]";
  out << "\n lower tail " << in.lowerTail << ":";
  for (const Piece& p : in.lower) out << " [" << p.from << "," << p.to << "):" << p.value;
  out << "\n upper tail " << in.upperTail << ":";
  for (const Piece& p : in.upper) out << " [" << p.from << "," << p.to << "):" << p.value;
  if (in.hasInterval) {
    out << "\n x " << (in.xOptional ? "optional " : "") << "start " << in.sMin << ".." << in.sMax << " end " << in.eMin
        << ".." << in.eMax << " length " << in.lMin << ".." << in.lMax;
  } else {
    out << "\n no interval";
  }
  return out.str();
}

std::vector<Piece> randomPieces(std::mt19937_64& rng, std::int64_t lo, std::int64_t hi) {
  std::vector<Piece> pieces;
  std::int64_t t = 0;
  while (t < kHorizon) {
    const std::int64_t len = 1 + static_cast<std::int64_t>(rng() % 4);
    const std::int64_t to = std::min(kHorizon, t + len);
    pieces.push_back({t, to, lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1))});
    t = to;
  }
  return pieces;
}

Instance randomInstance(std::mt19937_64& rng) {
  Instance in;
  auto draw = [&rng](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
  };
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
struct Assignment {
  bool xPresent = true;
  std::int64_t start = 0;
  std::int64_t length = 0;
  bool yPresent = true;
  std::int64_t y = 0;
};

// Decisions taken so far; unset fields are open.
struct Box {
  std::optional<bool> xPresent;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> length;
  std::optional<bool> yPresent;
  std::optional<std::int64_t> y;

  bool admits(const Assignment& a) const {
    return (!xPresent || *xPresent == a.xPresent) && (!start || !a.xPresent || *start == a.start) &&
           (!length || !a.xPresent || *length == a.length) && (!yPresent || *yPresent == a.yPresent) &&
           (!y || !a.yPresent || *y == a.y);
  }
};

// The instance's bound at t, if any.
std::optional<std::int64_t> boundAt(const Instance& in, const Assignment& a, std::int64_t t) {
  if (in.kind == BoundKind::kValue) return in.value;
  if (in.kind == BoundKind::kInteger) {
    if (!a.yPresent) return std::nullopt;
    return a.y;
  }
  if (t < 0) return std::nullopt;
  for (std::size_t i = 0; i + 1 < in.breakpoints.size(); ++i) {
    if (in.breakpoints[i].first <= t && t < in.breakpoints[i + 1].first) return in.breakpoints[i].second;
  }
  return std::nullopt;
}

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

std::vector<Assignment> allAssignments(const Instance& in) {
  std::vector<Assignment> xs;
  if (!in.hasInterval || in.xOptional) xs.push_back({false, 0, 0, true, 0});
  if (in.hasInterval) {
    for (std::int64_t s = in.sMin; s <= in.sMax; ++s) {
      for (std::int64_t l = in.lMin; l <= in.lMax; ++l) {
        if (s + l >= in.eMin && s + l <= in.eMax) xs.push_back({true, s, l, true, 0});
      }
    }
  }
  if (in.kind != BoundKind::kInteger) return xs;
  std::vector<Assignment> all;
  for (Assignment a : xs) {
    if (in.yOptional) {
      a.yPresent = false;
      all.push_back(a);
    }
    a.yPresent = true;
    for (std::int64_t v = in.yMin; v <= in.yMax; ++v) {
      a.y = v;
      all.push_back(a);
    }
  }
  return all;
}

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
  if (in.kind == BoundKind::kInteger) {
    b.y = m.createIntegerVar(in.yOptional, in.yMin, in.yMax);
    if (in.leq) {
      b.x ? m.postFunctionLeqIntOver(b.x, b.f, b.y) : m.postFunctionLeqInt(b.f, b.y);
    } else {
      b.x ? m.postFunctionGeqIntOver(b.x, b.f, b.y) : m.postFunctionGeqInt(b.f, b.y);
    }
  } else if (in.kind == BoundKind::kValue) {
    if (in.leq) {
      b.x ? m.postFunctionLeqValueOver(b.x, b.f, in.value) : m.postFunctionLeqValue(b.f, in.value);
    } else {
      b.x ? m.postFunctionGeqValueOver(b.x, b.f, in.value) : m.postFunctionGeqValue(b.f, in.value);
    }
  } else {
    SConstantFunction* g = m.createConstantFunction(SStepFunction{in.breakpoints});
    if (b.x != nullptr) {
      in.leq ? m.postFunctionLeqFunctionOver(b.x, b.f, g) : m.postFunctionGeqFunctionOver(b.x, b.f, g);
    } else if (in.leq) {
      // The model posts a constant-function bound over a window only; the
      // bound on the whole line is the constraint without one.
      m.addConstraint(m.create<SIntervalFunctionLeqCFunctionCt>(nullptr, b.f, g));
    } else {
      m.addConstraint(m.create<SIntervalFunctionGeqCFunctionCt>(nullptr, b.f, g));
    }
  }
  m.close();
}

bool rootInconsistent(const SModel& m) { return (m.rootFlags & SModel::kRootInconsistent) != 0; }
bool inconsistent(const SModel& m) { return m.conflict != nullptr || rootInconsistent(m); }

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
  if (in.hasInterval) {
    if (!b.x->isPresenceFixed()) open.push_back(0);
    if (!b.x->isAbsent() && b.x->domain.startMin != b.x->domain.startMax) open.push_back(1);
    if (!b.x->isAbsent() && b.x->domain.lengthMin != b.x->domain.lengthMax) open.push_back(2);
  }
  if (b.y != nullptr) {
    if (!b.y->isPresenceFixed()) open.push_back(3);
    if (!b.y->isAbsent() && b.y->getMin() != b.y->getMax()) open.push_back(4);
  }
  if (open.empty()) return false;
  const int what = open[rng() % open.size()];
  auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  std::ostringstream out;
  if (what == 0) {
    const bool present = rng() % 2 == 0;
    box.xPresent = present;
    out << "x " << (present ? "present" : "absent");
    present ? b.x->setPresent() : b.x->setAbsent();
  } else if (what == 1) {
    const std::int64_t s = pick(b.x->domain.startMin, b.x->domain.startMax);
    box.start = s;
    out << "start " << s;
    b.x->setStartRange(s, s);
  } else if (what == 2) {
    const std::int64_t l = pick(b.x->domain.lengthMin, b.x->domain.lengthMax);
    box.length = l;
    out << "length " << l;
    b.x->setLengthRange(l, l);
  } else if (what == 3) {
    const bool present = rng() % 2 == 0;
    box.yPresent = present;
    out << "y " << (present ? "present" : "absent");
    present ? b.y->setPresent() : b.y->setAbsent();
  } else {
    const std::int64_t v = pick(b.y->getMin(), b.y->getMax());
    box.y = v;
    out << "y = " << v;
    b.y->setRange(v, v);
  }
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
      Assignment a;
      if (in.hasInterval) {
        a.xPresent = b.x->isPresent();
        a.start = b.x->domain.startMin;
        a.length = b.x->domain.lengthMin;
      }
      if (b.y != nullptr) {
        a.yPresent = b.y->isPresent();
        a.y = b.y->getMin();
      }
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
