// Bounds of cumul functions over an interval's window: a few worked cases
// over pulse sums, and brute force on small random instances over pulse sums
// (upper bounds) and sums of steps at integer positions (both directions):
// every placement of the operands, of the window and every value of the
// bound variable, through the close and a series of random decisions. No
// feasible placement is ever lost, a conflict only comes when nothing is
// feasible, and a fully fixed infeasible placement fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
namespace sfunction_cumul_bound_test {

bool rootInconsistent(const SModel& m) { return (m.rootFlags & SModel::kRootInconsistent) != 0; }
// A failure can show as the root flag or as a conflict left by a later decision, so the brute
// force asks for both before it reads a domain or decides further.
bool inconsistent(const SModel& m) { return m.conflict != nullptr || rootInconsistent(m); }

// --- worked cases -------------------------------------------------------------------------------

TEST(SIntervalFunctionCumulBoundTest, ACapacityOverAFixedWindowKeepsPulsesApart) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 2, 2, 6, 6, 4, 4);
  // b lasts 4, so even its earliest start 0 reaches time 4 and overlaps a on [2, 4). Each start
  // from 0 to 5 would stack 2 + 2 = 4 over the bound of 3, which leaves 6 as the first possible
  // start.
  SIntervalVar* b = m.createIntervalVar(false, 0, 10, 4, 14, 4, 4);
  SFunctionVar* f = m.createIntervalCumul({a, b}, {m.getIntegerConstant(2), m.getIntegerConstant(2)});
  // Start, end and length are all fixed, so the window surely covers [0, 20), and with it every
  // place b can take, since b ends by 14.
  SIntervalVar* window = m.createIntervalVar(false, 0, 0, 20, 20, 20, 20);
  m.postFunctionLeqValueOver(window, f, 3);
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  // The window is half-open: 0 and 19 are the first and last times it covers, so both ends of the
  // cut are checked.
  EXPECT_EQ(f->upper.valueAt(0), 3);
  EXPECT_EQ(f->upper.valueAt(19), 3);
  // b cannot meet a's [2, 6) with both at height 2.
  EXPECT_EQ(b->domain.startMin, 6);
}

TEST(SIntervalFunctionCumulBoundTest, AWindowThatMustMeetAnOverloadBecomesAbsent) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 3, 3, 7, 7, 4, 4);
  SFunctionVar* f = m.createIntervalCumul({a}, {m.getIntegerConstant(5)});
  // Starting by 5 and lasting 10, the window always covers [5, 7).
  SIntervalVar* x = m.createIntervalVar(true, 0, 5, 10, 15, 10, 10);
  // The level 5 of a breaks the bound of 4 at times the window cannot avoid. Because x is optional
  // this removes x instead of failing the root.
  m.postFunctionLeqValueOver(x, f, 4);
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_TRUE(x->isAbsent());
}

TEST(SIntervalFunctionCumulBoundTest, AnIntegerBoundIsPulledToThePeakOfFixedPulses) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 0, 0, 4, 4, 4, 4);
  SIntervalVar* b = m.createIntervalVar(false, 2, 2, 6, 6, 4, 4);
  // The pulses lie on [0, 4) and [2, 6), so they overlap on [2, 4), where the sum is 3 + 2 = 5.
  SFunctionVar* f = m.createIntervalCumul({a, b}, {m.getIntegerConstant(3), m.getIntegerConstant(2)});
  SIntegerRangeVar* y = m.createIntegerVar(false, 0, 10);
  m.postFunctionLeqInt(f, y);
  // The flag must already be up here, before close runs.
  EXPECT_TRUE(f->needsFixing());
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_EQ(y->getMin(), 5);
  // This leaves y fixed at exactly the peak. The bound is not strict, so 5 <= 5 must hold without
  // a conflict.
  y->setMax(5);
  EXPECT_EQ(m.conflict, nullptr);
  // Time 100 is far from both pulses: the bound has no window, and the new maximum of y has to
  // reach the upper profile there too.
  EXPECT_EQ(f->upper.valueAt(100), 5);
}

TEST(SIntervalFunctionCumulBoundTest, ABoundOverAWindowHoldingEveryPulseBecomesABoundOnTheWholeLine) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 2, 5, 5, 8, 3, 3);
  SIntervalVar* b = m.createIntervalVar(false, 3, 6, 6, 9, 3, 3);
  SFunctionVar* f = m.createIntervalCumul({a, b}, {m.getIntegerConstant(2), m.getIntegerConstant(2)});
  // x starts by 1 and ends at 19 or later, so it always covers [1, 19). The pulses stay within [2,
  // 8) and [3, 9), which means the sum is zero wherever x may fail to cover.
  SIntervalVar* x = m.createIntervalVar(false, 0, 1, 19, 20, 18, 20);
  m.postFunctionLeqValueOver(x, f, 3);
  // The pointer is taken straight after the post, while that constraint is still the last in the
  // list. Anything posted in between would make the cast wrong.
  auto* ct = static_cast<SIntervalFunctionLeqValueCt*>(m.constraints.back());
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_TRUE(ct->isInactive());
  // With the interval dropped and the constraint inactive, the bound must live on in the profile
  // itself, even at -100 and 100, which x cannot cover.
  EXPECT_EQ(ct->interval, nullptr);
  EXPECT_EQ(f->upper.valueAt(-100), 3);
  EXPECT_EQ(f->upper.valueAt(100), 3);
}

// --- brute force -------------------------------------------------------------------------------------

enum class BoundKind { kValue, kFunction, kInteger };

// A pulse (interval of fixed length) or a step (integer position; length
// unused), of a constant height.
struct Pulse {
  bool optional;
  std::int64_t sMin, sMax, length, height;
};

// One random instance as plain data. The model, the enumeration and the failure text are all
// derived from it, so the checks do not depend on domains that propagation has changed.
struct Instance {
  // Steps at integer positions instead of pulses.
  bool steps = false;
  bool leq = true;
  BoundKind kind = BoundKind::kValue;
  std::vector<Pulse> pulses;
  bool hasInterval = true;
  bool xOptional = false;
  std::int64_t sMin = 0, sMax = 0, eMin = 0, eMax = 0, lMin = 0, lMax = 0;
  std::int64_t value = 0;
  // Each pair holds its value from its own time up to the next pair's time, and the last pair only
  // closes the piece before it. For example (1,4) (3,2) (6,0) bounds by 4 on [1, 3), by 2 on [3,
  // 6) and nowhere else.
  std::vector<std::pair<std::int64_t, std::int64_t>> breakpoints;
  bool yOptional = false;
  std::int64_t yMin = 0, yMax = 0;
};

std::string instanceText(const Instance& in) {
  std::ostringstream out;
  out << (in.steps ? "steps, " : "pulses, ") << (in.leq ? "F <= " : "F >= ");
  if (in.kind == BoundKind::kValue) out << "value " << in.value;
  if (in.kind == BoundKind::kFunction) {
    out << "function";
    for (const auto& [x, v] : in.breakpoints) out << " (" << x << "," << v << ")";
  }
  if (in.kind == BoundKind::kInteger)
    out << (in.yOptional ? "optional " : "") << "y in [" << in.yMin << ", " << in.yMax << "]";
  for (const Pulse& p : in.pulses)
    out << "\n operand " << (p.optional ? "optional " : "") << "start " << p.sMin << ".." << p.sMax << " length "
        << p.length << " height " << p.height;
  if (in.hasInterval) {
    out << "\n x " << (in.xOptional ? "optional " : "") << "start " << in.sMin << ".." << in.sMax << " end " << in.eMin
        << ".." << in.eMax << " length " << in.lMin << ".." << in.lMax;
  } else {
    out << "\n no interval";
  }
  return out.str();
}

// Pulse sums take upper bounds only: they never narrow their own upper
// profile, so a lower bound on them is not checked against placements. Steps
// take both directions and heights of both signs.
Instance randomInstance(std::mt19937_64& rng, bool steps) {
  // Both ends are included, so draw(1, 3) gives 1 + r % 3. It needs lo <= hi: with hi = lo - 1 the
  // modulus would be zero.
  auto draw = [&rng](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  Instance in;
  in.steps = steps;
  // For pulses the short circuit sets leq without taking a number from rng. Adding, dropping or
  // reordering a draw changes every later instance of the same seed.
  in.leq = !steps || rng() % 2 == 0;
  in.kind = static_cast<BoundKind>(rng() % 3);
  const int n = static_cast<int>(draw(1, 3));
  for (int i = 0; i < n; ++i) {
    const std::int64_t s = draw(0, 6);
    std::int64_t h = draw(1, 3);
    if (steps && rng() % 3 == 0) h = -h;
    // Braces evaluate their elements from left to right, which keeps the order of these draws
    // fixed. Starts end up in 0..9 and lengths in 1..3, so pulses end by 12.
    in.pulses.push_back({rng() % 3 == 0, s, s + draw(0, 3), draw(1, 3), h});
  }
  in.hasInterval = rng() % 5 != 0;
  in.xOptional = rng() % 2 == 0;
  in.sMin = draw(-1, 6);
  in.sMax = in.sMin + draw(0, 4);
  in.lMin = draw(0, 3);
  in.lMax = in.lMin + draw(0, 3);
  // The end range is drawn apart from start and length and may cut off some of their pairs, or all
  // of them. With start fixed at 2 and length at 1, eMin can be 5 and eMax 1, and then no
  // placement has the window present.
  in.eMin = in.sMin + in.lMin + draw(-1, 2);
  in.eMax = in.sMax + in.lMax - draw(0, 2);
  // Negative heights can bring a sum of steps below zero, so bounds for steps start at -2.
  in.value = draw(steps ? -2 : 1, 5);
  std::int64_t x = draw(-1, 3);
  const int stepCount = static_cast<int>(draw(1, 3));
  for (int i = 0; i < stepCount; ++i) {
    in.breakpoints.push_back({x, draw(0, 5)});
    x += draw(1, 5);
  }
  // This pair ends the last piece; boundAt does not read its value.
  in.breakpoints.push_back({x, 0});
  in.yOptional = rng() % 2 == 0;
  in.yMin = draw(0, 4);
  in.yMax = in.yMin + draw(0, 3);
  return in;
}

// Placements: a start per pulse (-1: absent), the window, the bound.
struct Assignment {
  // One entry per operand, in the order of the instance, with kAbsent for an absent one.
  std::vector<std::int64_t> starts;
  bool xPresent = true;
  std::int64_t start = 0;
  std::int64_t length = 0;
  bool yPresent = true;
  std::int64_t y = 0;
};

// Lies far outside the drawn starts, 0 to 9, so it cannot be mistaken for a real position.
constexpr std::int64_t kAbsent = -1000;

// The reference value of the sum, computed straight from the placement. With start 2, length 3 and
// height 2, a pulse adds 2 at times 2, 3 and 4, while a step adds it at every time from 2 on.
std::int64_t level(const Instance& in, const Assignment& a, std::int64_t t) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < in.pulses.size(); ++i) {
    const std::int64_t s = a.starts[i];
    if (s != kAbsent && s <= t && (in.steps || t < s + in.pulses[i].length)) sum += in.pulses[i].height;
  }
  return sum;
}

// An empty result means that nothing is required at t, which is different from a bound of zero. An
// absent y bounds nothing.
std::optional<std::int64_t> boundAt(const Instance& in, const Assignment& a, std::int64_t t) {
  if (in.kind == BoundKind::kValue) return in.value;
  if (in.kind == BoundKind::kInteger) return a.yPresent ? std::optional<std::int64_t>(a.y) : std::nullopt;
  // A function bound starts at time 0, even when its first breakpoint is drawn at -1.
  if (t < 0) return std::nullopt;
  for (std::size_t i = 0; i + 1 < in.breakpoints.size(); ++i) {
    if (in.breakpoints[i].first <= t && t < in.breakpoints[i + 1].first) return in.breakpoints[i].second;
  }
  return std::nullopt;
}

constexpr std::int64_t kFirstTime = -3;
// The range has to hold every change of level, window and bound. Pulses end by 12, windows by 10 +
// 6 = 16, and the last breakpoint is at most 3 + 3 * 5 = 18. Beyond both ends the level stays
// constant, so wider draws need wider limits here.
constexpr std::int64_t kLastTime = 18;

// Whole times are enough because every start, length and breakpoint is an integer. An absent
// window or one of length zero covers no time, so such a placement is feasible whatever the level
// is.
bool feasible(const Instance& in, const Assignment& a) {
  for (std::int64_t t = kFirstTime; t <= kLastTime; ++t) {
    const bool covered = !in.hasInterval || (a.xPresent && a.start <= t && t < a.start + a.length);
    if (!covered) continue;
    const auto b = boundAt(in, a, t);
    if (!b) continue;
    const std::int64_t l = level(in, a, t);
    if (in.leq ? l > *b : l < *b) return false;
  }
  return true;
}

void enumerate(const Instance& in, std::vector<Assignment>& out) {
  // Starts from a single empty prefix, since with no prefix at all the product would stay empty.
  // Each operand then extends every prefix by each of its states: an optional one with starts 4..6
  // turns one prefix into four.
  std::vector<std::vector<std::int64_t>> startSets(1);
  for (const Pulse& p : in.pulses) {
    std::vector<std::vector<std::int64_t>> next;
    for (const auto& prefix : startSets) {
      if (p.optional) {
        next.push_back(prefix);
        next.back().push_back(kAbsent);
      }
      for (std::int64_t s = p.sMin; s <= p.sMax; ++s) {
        next.push_back(prefix);
        next.back().push_back(s);
      }
    }
    startSets = std::move(next);
  }
  std::vector<Assignment> windows;
  // Without an interval this one entry keeps the product from being empty. Its xPresent is false,
  // but feasible ignores that when hasInterval is false.
  if (!in.hasInterval || in.xOptional) windows.push_back({{}, false, 0, 0, true, 0});
  if (in.hasInterval) {
    for (std::int64_t s = in.sMin; s <= in.sMax; ++s) {
      for (std::int64_t l = in.lMin; l <= in.lMax; ++l) {
        // Start and length are enumerated freely, and the end range then filters the pairs.
        if (s + l >= in.eMin && s + l <= in.eMax) windows.push_back({{}, true, s, l, true, 0});
      }
    }
  }
  for (const auto& starts : startSets) {
    // w is a copy because the fields for y are overwritten for each state pushed. The absent state
    // goes first, and yPresent must be set back before the values follow.
    for (Assignment w : windows) {
      w.starts = starts;
      if (in.kind != BoundKind::kInteger) {
        out.push_back(w);
        continue;
      }
      if (in.yOptional) {
        w.yPresent = false;
        out.push_back(w);
      }
      w.yPresent = true;
      for (std::int64_t v = in.yMin; v <= in.yMax; ++v) {
        w.y = v;
        out.push_back(w);
      }
    }
  }
}

// Only one of pulses and positions is filled, depending on the mode, and it follows the order of
// the instance. x and y stay null when the instance has none, and the other functions test for
// that.
struct Built {
  SModel model;
  std::vector<SIntervalVar*> pulses;
  std::vector<SIntegerRangeVar*> positions;
  SFunctionVar* f = nullptr;
  SIntervalVar* x = nullptr;
  SIntegerRangeVar* y = nullptr;
};

void build(const Instance& in, Built& b) {
  SModel& m = b.model;
  std::vector<SIntegerVar*> heights;
  // The cumul takes a vector of SIntegerVar pointers, while b.positions keeps the same variables
  // as SIntegerRangeVar for the later decisions. Vectors of different pointer types do not
  // convert, hence the two lists.
  std::vector<SIntegerVar*> positions;
  for (const Pulse& p : in.pulses) {
    if (in.steps) {
      b.positions.push_back(m.createIntegerVar(p.optional, p.sMin, p.sMax));
      positions.push_back(b.positions.back());
    } else {
      // The end range is the start range shifted by the fixed length, so it removes no start that
      // enumerate lists.
      b.pulses.push_back(m.createIntervalVar(p.optional, p.sMin, p.sMax, p.sMin + p.length, p.sMax + p.length,
                                             p.length, p.length));
    }
    heights.push_back(m.getIntegerConstant(p.height));
  }
  b.f = in.steps ? m.createIntegerCumul(positions, heights) : m.createIntervalCumul(b.pulses, heights);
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
    // Without an interval, a fixed window over every sampled time stands in.
    SIntervalVar* window = b.x != nullptr ? b.x : m.createIntervalVar(false, -1000, -1000, 1000, 1000, 0, 2000);
    // When this fixed window is used b.x stays null, so it is neither decided on nor checked. Its
    // start -1000 and end 1000 leave 2000 as the only length.
    in.leq ? m.postFunctionLeqFunctionOver(window, b.f, g) : m.postFunctionGeqFunctionOver(window, b.f, g);
  }
  // Comes after every post, since the first soundness check reads the domains that close leaves.
  m.close();
}

// Decisions taken: pulse starts (kAbsent for absence), window, bound.
struct Box {
  std::vector<std::optional<std::int64_t>> starts;
  std::optional<bool> xPresent;
  std::optional<std::int64_t> start, length;
  std::optional<bool> yPresent;
  std::optional<std::int64_t> y;

  // A start or length decided for the window does not decide its presence, so placements without
  // the window stay admitted, and the same goes for the value of y. With start 5 decided, an
  // absent window still passes, but a present one at 4 does not.
  bool admits(const Assignment& a) const {
    for (std::size_t i = 0; i < starts.size(); ++i) {
      // Operands are stricter: deciding a start also makes the operand present, so this plain
      // comparison rightly rules out kAbsent as well.
      if (starts[i] && *starts[i] != a.starts[i]) return false;
    }
    return (!xPresent || *xPresent == a.xPresent) && (!start || !a.xPresent || *start == a.start) &&
           (!length || !a.xPresent || *length == a.length) && (!yPresent || *yPresent == a.yPresent) &&
           (!y || !a.yPresent || *y == a.y);
  }
};

// Tells whether one state of an interval is still possible. Absence survives as long as presence
// is not forced; a present placement needs its start, length and end each inside their own range.
bool holds(const SIntervalVar& v, bool present, std::int64_t s, std::int64_t l) {
  if (!present) return !v.isPresent();
  const SIntervalDomain& d = v.domain;
  return !v.isAbsent() && d.startMin <= s && s <= d.startMax && d.lengthMin <= l && l <= d.lengthMax &&
         d.endMin <= s + l && s + l <= d.endMax;
}

void checkSound(const Instance& in, const Built& b, const Box& box, const std::vector<Assignment>& all,
                const std::string& context) {
  std::vector<const Assignment*> alive;
  for (const Assignment& a : all) {
    if (box.admits(a) && feasible(in, a)) alive.push_back(&a);
  }
  // After a failure the domains say nothing useful, so the only question left is whether the
  // failure was justified.
  if (inconsistent(b.model)) {
    ASSERT_TRUE(alive.empty()) << "conflict with a feasible placement left (" << context << ")\n" << instanceText(in);
    return;
  }
  for (const Assignment* a : alive) {
    for (std::size_t i = 0; i < in.pulses.size(); ++i) {
      const bool present = a->starts[i] != kAbsent;
      if (in.steps) {
        const SIntegerRangeVar& p = *b.positions[i];
        ASSERT_TRUE(present ? !p.isAbsent() && p.getMin() <= a->starts[i] && a->starts[i] <= p.getMax()
                            : !p.isPresent())
            << "step " << i << " at " << a->starts[i] << " lost (" << context << ")\n"
            << instanceText(in);
        continue;
      }
      ASSERT_TRUE(holds(*b.pulses[i], present, a->starts[i], in.pulses[i].length))
          << "pulse " << i << " at " << a->starts[i] << " lost: " << b.pulses[i]->domain.toString() << " ("
          << context << ")\n"
          << instanceText(in);
    }
    if (in.hasInterval) {
      ASSERT_TRUE(holds(*b.x, a->xPresent, a->start, a->length))
          << "window " << a->start << "+" << a->length << " lost: " << b.x->domain.toString() << " (" << context
          << ")\n"
          << instanceText(in);
    }
    if (b.y != nullptr) {
      const bool kept = a->yPresent ? !b.y->isAbsent() && b.y->getMin() <= a->y && a->y <= b.y->getMax()
                                    : !b.y->isPresent();
      ASSERT_TRUE(kept) << "y " << (a->yPresent ? std::to_string(a->y) : "absent") << " lost (" << context << ")\n"
                        << instanceText(in);
    }
    // The level must fit the profiles at every time, covered by the window or not. A bound that
    // cuts the upper profile where the window might still not be would lose a feasible level here.
    for (std::int64_t t = kFirstTime; t <= kLastTime; ++t) {
      const std::int64_t l = level(in, *a, t);
      ASSERT_TRUE(b.f->lower.valueAt(t) <= l && l <= b.f->upper.valueAt(t))
          << "level " << l << " at " << t << " lost: " << b.f->lower.toString() << " / " << b.f->upper.toString()
          << " (" << context << ")\n"
          << instanceText(in);
    }
  }
}

// One random decision on an open variable; false when every one is fixed.
bool decide(std::mt19937_64& rng, const Instance& in, Built& b, Box& box, std::string& context) {
  std::vector<int> open;
  const int n = static_cast<int>(in.pulses.size());
  for (std::size_t i = 0; i < in.pulses.size(); ++i) {
    if (!(in.steps ? b.positions[i]->isFixed() : b.pulses[i]->isFixed())) open.push_back(static_cast<int>(i));
  }
  if (in.hasInterval) {
    if (!b.x->isPresenceFixed()) open.push_back(n);
    // The start can be decided while presence is still open, but an absent window has none to
    // decide.
    if (!b.x->isAbsent() && b.x->domain.startMin != b.x->domain.startMax) open.push_back(n + 1);
    if (!b.x->isAbsent() && b.x->domain.lengthMin != b.x->domain.lengthMax) open.push_back(n + 2);
  }
  if (b.y != nullptr) {
    if (!b.y->isPresenceFixed()) open.push_back(n + 3);
    if (!b.y->isAbsent() && b.y->getMin() != b.y->getMax()) open.push_back(n + 4);
  }
  if (open.empty()) return false;
  const int what = open[rng() % open.size()];
  auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  std::ostringstream out;
  if (what < n && in.steps) {
    SIntegerRangeVar& p = *b.positions[static_cast<std::size_t>(what)];
    if (!p.isPresenceFixed() && rng() % 3 == 0) {
      box.starts[static_cast<std::size_t>(what)] = kAbsent;
      out << "step " << what << " absent";
      p.setAbsent();
    } else {
      // The position is picked before presence is set, and setting it may narrow the domain so
      // that s no longer fits. The conflict that follows is then judged by checkSound, with s
      // already in the box.
      const std::int64_t s = pick(p.getMin(), p.getMax());
      box.starts[static_cast<std::size_t>(what)] = s;
      out << "step " << what << " at " << s;
      p.setPresent();
      // No further change is made once setPresent has failed.
      if (b.model.conflict == nullptr) p.setRange(s, s);
    }
  } else if (what < n) {
    SIntervalVar& p = *b.pulses[static_cast<std::size_t>(what)];
    if (!p.isPresenceFixed() && rng() % 3 == 0) {
      box.starts[static_cast<std::size_t>(what)] = kAbsent;
      out << "pulse " << what << " absent";
      p.setAbsent();
    } else {
      const std::int64_t s = pick(p.domain.startMin, p.domain.startMax);
      box.starts[static_cast<std::size_t>(what)] = s;
      out << "pulse " << what << " at " << s;
      p.setPresent();
      if (b.model.conflict == nullptr) p.setStartRange(s, s);
    }
  } else if (what == n) {
    const bool present = rng() % 2 == 0;
    box.xPresent = present;
    out << "x " << (present ? "present" : "absent");
    present ? b.x->setPresent() : b.x->setAbsent();
  } else if (what == n + 1) {
    const std::int64_t s = pick(b.x->domain.startMin, b.x->domain.startMax);
    box.start = s;
    out << "start " << s;
    b.x->setStartRange(s, s);
  } else if (what == n + 2) {
    const std::int64_t l = pick(b.x->domain.lengthMin, b.x->domain.lengthMax);
    box.length = l;
    out << "length " << l;
    b.x->setLengthRange(l, l);
  } else if (what == n + 3) {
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

// The fixed seed makes each run draw the same instances. The function returns void because the
// ASSERT macros leave it with a plain return.
void runBruteForce(bool steps, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  int fixedChecks = 0;
  for (int round = 0; round < 400; ++round) {
    const Instance in = randomInstance(rng, steps);
    std::vector<Assignment> all;
    // Built once per round, from the instance alone, and reused by every check of that round.
    enumerate(in, all);
    Built b;
    build(in, b);
    std::string context = "round " + std::to_string(round) + ": close";
    Box box;
    // One open slot per operand: decide writes to these by index, so the size must be set before
    // the first decision.
    box.starts.resize(in.pulses.size());
    ASSERT_NO_FATAL_FAILURE(checkSound(in, b, box, all, context));
    // The test for failure comes first, so no value is picked from a failed domain. Every decision
    // fixes at least one open part, which brings the loop to an end.
    while (!inconsistent(b.model) && decide(rng, in, b, box, context)) {
      ASSERT_NO_FATAL_FAILURE(checkSound(in, b, box, all, context));
    }
    // checkSound has already confirmed that this conflict left nothing feasible.
    if (inconsistent(b.model)) continue;
    Assignment a;
    // One of these two lists is empty, so each operand gets exactly one entry, in instance order.
    for (const SIntervalVar* p : b.pulses) a.starts.push_back(p->isPresent() ? p->domain.startMin : kAbsent);
    for (const SIntegerRangeVar* p : b.positions) a.starts.push_back(p->isPresent() ? p->getMin() : kAbsent);
    if (in.hasInterval) {
      a.xPresent = b.x->isPresent();
      a.start = b.x->domain.startMin;
      a.length = b.x->domain.lengthMin;
    }
    if (b.y != nullptr) {
      a.yPresent = b.y->isPresent();
      a.y = b.y->getMin();
    }
    // The soundness checks alone would pass if propagation did nothing. This one catches a
    // violated bound that goes unnoticed once everything is fixed.
    ASSERT_TRUE(feasible(in, a)) << "a fixed infeasible placement does not fail (" << context << ")\n"
                                 << instanceText(in);
    ++fixedChecks;
  }
  // Rounds that end in a conflict are not counted, so this makes sure enough of the 400 reach the
  // final check.
  EXPECT_GT(fixedChecks, 50);
}

TEST(SIntervalFunctionCumulBoundTest, PulseSumsUnderBoundsAgainstBruteForce) {
  ASSERT_NO_FATAL_FAILURE(runBruteForce(false, 7243));
}

TEST(SIntervalFunctionCumulBoundTest, StepSumsUnderBoundsAgainstBruteForce) {
  ASSERT_NO_FATAL_FAILURE(runBruteForce(true, 8111));
}

}  // namespace sfunction_cumul_bound_test
}  // namespace vorlan
