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
#include "scheduling/constraints/intervals/SIntervalFunctionBoundTestSupport.h"
#include "scheduling/constraints/intervals/SIntervalFunctionConstantBoundCts.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace sfunction_cumul_bound_test {

using namespace sfunction_bound_test_support;

// The sum of the pulses of `xs` at constant heights.
SFunctionVar* pulseSum(SModel& m, const std::vector<SIntervalVar*>& xs, const std::vector<std::int64_t>& heights) {
  // Heights and intervals are matched by position, so heights needs one entry per interval, in the
  // same order. Constants stand in because the cumul takes integer variables as heights.
  std::vector<SIntegerVar*> hs;
  for (const std::int64_t h : heights) hs.push_back(m.getIntegerConstant(h));
  return m.createIntervalCumul(xs, hs);
}

// --- worked cases -------------------------------------------------------------------------------

TEST(SIntervalFunctionCumulBoundTest, ACapacityOverAFixedWindowKeepsPulsesApart) {
  SModel m;
  // The arguments after the optional flag are the ranges of start, end and length. a is fixed on
  // [2, 6), while b may start anywhere from 0 to 10.
  SIntervalVar* a = m.createIntervalVar(false, 2, 2, 6, 6, 4, 4);
  SIntervalVar* b = m.createIntervalVar(false, 0, 10, 4, 14, 4, 4);
  SFunctionVar* f = pulseSum(m, {a, b}, {2, 2});
  SIntervalVar* window = m.createIntervalVar(false, 0, 0, 20, 20, 20, 20);
  // Overlapping pulses would sum to 2 + 2 = 4, above 3. Going before a would need b to end by 2,
  // so to start by -2, which its start minimum of 0 forbids. Only starts from 6 on remain.
  m.postFunctionLeqValueOver(window, f, 3);
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_EQ(f->upper.valueAt(0), 3);
  EXPECT_EQ(f->upper.valueAt(19), 3);
  // b cannot meet a's [2, 6) with both at height 2.
  EXPECT_EQ(b->domain.startMin, 6);
}

TEST(SIntervalFunctionCumulBoundTest, AWindowThatMustMeetAnOverloadBecomesAbsent) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 3, 3, 7, 7, 4, 4);
  SFunctionVar* f = pulseSum(m, {a}, {5});
  // Starting by 5 and lasting 10, the window always covers [5, 7).
  SIntervalVar* x = m.createIntervalVar(true, 0, 5, 10, 15, 10, 10);
  // The level on [5, 7) is 5, above the bound of 4, so no present placement of x works. As x is
  // optional, it turns absent and the model stays consistent.
  m.postFunctionLeqValueOver(x, f, 4);
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_TRUE(x->isAbsent());
}

TEST(SIntervalFunctionCumulBoundTest, AnIntegerBoundIsPulledToThePeakOfFixedPulses) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 0, 0, 4, 4, 4, 4);
  SIntervalVar* b = m.createIntervalVar(false, 2, 2, 6, 6, 4, 4);
  SFunctionVar* f = pulseSum(m, {a, b}, {3, 2});
  SIntegerRangeVar* y = m.createIntegerVar(false, 0, 10);
  // The pulses [0, 4) at height 3 and [2, 6) at height 2 overlap on [2, 4), where the sum is 5.
  // Both are fixed, so y can't go below that peak and its minimum rises from 0 to 5.
  m.postFunctionLeqInt(f, y);
  EXPECT_TRUE(f->needsFixing());
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  EXPECT_EQ(y->getMin(), 5);
  // With y fixed at 5, its maximum becomes the cap of the function. The cap holds over the whole
  // line, which is why time 100, far from both pulses, is checked.
  y->setMax(5);
  EXPECT_EQ(m.conflict, nullptr);
  EXPECT_EQ(f->upper.valueAt(100), 5);
}

TEST(SIntervalFunctionCumulBoundTest, ABoundOverAWindowHoldingEveryPulseBecomesABoundOnTheWholeLine) {
  SModel m;
  SIntervalVar* a = m.createIntervalVar(false, 2, 5, 5, 8, 3, 3);
  SIntervalVar* b = m.createIntervalVar(false, 3, 6, 6, 9, 3, 3);
  SFunctionVar* f = pulseSum(m, {a, b}, {2, 2});
  // x starts by 1 and ends at 19 or later, while the pulses lie within [2, 9). Outside x the sum
  // is therefore 0, and a bound of 3 over x says the same as a bound of 3 everywhere.
  SIntervalVar* x = m.createIntervalVar(false, 0, 1, 19, 20, 18, 20);
  m.postFunctionLeqValueOver(x, f, 3);
  // The post has just appended its constraint, so the last entry is the one to watch. The cast is
  // unchecked and relies on nothing else being posted in between.
  auto* ct = static_cast<SIntervalFunctionLeqValueCt*>(m.constraints.back());
  m.close();
  ASSERT_FALSE(rootInconsistent(m));
  // After the close the constraint has handed its bound to the function: it is inactive, it has
  // dropped its interval, and the cap of 3 shows even at times outside x.
  EXPECT_TRUE(ct->isInactive());
  EXPECT_EQ(ct->interval, nullptr);
  EXPECT_EQ(f->upper.valueAt(-100), 3);
  EXPECT_EQ(f->upper.valueAt(100), 3);
}

// --- brute force -------------------------------------------------------------------------------------

// A pulse (interval of fixed length) or a step (integer position; length
// unused), of a constant height.
struct Pulse {
  bool optional;
  std::int64_t sMin, sMax, length, height;
};

// The base holds the window, the direction and the bound; this type adds the operands of the sum.
// In both modes pulses has one entry per operand.
struct Instance : WindowBound {
  // Steps at integer positions instead of pulses.
  bool steps = false;
  std::vector<Pulse> pulses;
};

// Streamed into the failure messages, so that a failing random instance can be rebuilt by hand.
std::string instanceText(const Instance& in) {
  std::ostringstream out;
  out << (in.steps ? "steps, " : "pulses, ") << boundText(in);
  for (const Pulse& p : in.pulses)
    out << "\n operand " << (p.optional ? "optional " : "") << "start " << p.sMin << ".." << p.sMax << " length "
        << p.length << " height " << p.height;
  out << windowText(in);
  return out.str();
}

// Pulse sums take upper bounds only: they never narrow their own upper
// profile, so a lower bound on them is not checked against placements. Steps
// take both directions and heights of both signs.
Instance randomInstance(std::mt19937_64& rng, bool steps) {
  auto draw = [&rng](std::int64_t lo, std::int64_t hi) { return drawIn(rng, lo, hi); };
  Instance in;
  in.steps = steps;
  // For pulses the || skips the second draw. Adding, removing or reordering draws in this function
  // changes every later instance of the same seed.
  in.leq = !steps || rng() % 2 == 0;
  in.kind = static_cast<BoundKind>(rng() % 3);
  const int n = static_cast<int>(draw(1, 3));
  for (int i = 0; i < n; ++i) {
    const std::int64_t s = draw(0, 6);
    std::int64_t h = draw(1, 3);
    if (steps && rng() % 3 == 0) h = -h;
    // The braces evaluate their items from left to right, so the three draws inside keep a fixed
    // order. Starts run from 0 to 9 and lengths from 1 to 3, so pulses end by 12.
    in.pulses.push_back({rng() % 3 == 0, s, s + draw(0, 3), draw(1, 3), h});
  }
  in.hasInterval = rng() % 5 != 0;
  in.xOptional = rng() % 2 == 0;
  in.sMin = draw(-1, 6);
  in.sMax = in.sMin + draw(0, 4);
  in.lMin = draw(0, 3);
  in.lMax = in.lMin + draw(0, 3);
  // The end range is drawn apart from start and length and can cut off some pairs, or all of them:
  // start 2..2 with length 3..3 may get ends 7..3, which leaves no present placement.
  in.eMin = in.sMin + in.lMin + draw(-1, 2);
  in.eMax = in.sMax + in.lMax - draw(0, 2);
  in.value = draw(steps ? -2 : 1, 5);
  std::int64_t x = draw(-1, 3);
  const int stepCount = static_cast<int>(draw(1, 3));
  for (int i = 0; i < stepCount; ++i) {
    // Each pair is a time and the value drawn for it. x grows by at least 1 per turn, which keeps
    // the times strictly increasing, and the pair after the loop ends the list with value 0.
    in.breakpoints.push_back({x, draw(0, 5)});
    x += draw(1, 5);
  }
  in.breakpoints.push_back({x, 0});
  in.yOptional = rng() % 2 == 0;
  in.yMin = draw(0, 4);
  in.yMax = in.yMin + draw(0, 3);
  return in;
}

// Placements: a start per pulse (-1: absent), the window, the bound.
struct Assignment : WindowPlacement {
  std::vector<std::int64_t> starts;
};

// The marker of an absent operand in starts. It must stay outside the drawn starts, 0 to 9, and
// also serves as a decision value in Box.
constexpr std::int64_t kAbsent = -1000;

// Recomputes the sum at one time straight from the definition, without the engine. A pulse counts
// on [start, start + length) and a step from its start onwards: a pulse at 2 of length 3 counts at
// 2, 3 and 4 but not at 5.
std::int64_t level(const Instance& in, const Assignment& a, std::int64_t t) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < in.pulses.size(); ++i) {
    const std::int64_t s = a.starts[i];
    if (s != kAbsent && s <= t && (in.steps || t < s + in.pulses[i].length)) sum += in.pulses[i].height;
  }
  return sum;
}

// The sampled times must include all those a window can cover. Windows start at -1 or later and
// end by 10 + 6 = 16, operands end or step up by 12, and the last breakpoint is at most 3 + 3 * 5
// = 18. Wider draws in randomInstance need a wider range here.
constexpr std::int64_t kFirstTime = -3;
constexpr std::int64_t kLastTime = 18;

bool feasible(const Instance& in, const Assignment& a) {
  for (std::int64_t t = kFirstTime; t <= kLastTime; ++t) {
    // Without an interval the bound applies to every sampled time; with an absent window it
    // applies to none, so such a placement is feasible whatever the operands do.
    const bool covered = !in.hasInterval || (a.xPresent && a.start <= t && t < a.start + a.length);
    if (!covered) continue;
    const auto b = boundAt(in, a, t);
    // No bound value at this time means no restriction here.
    if (!b) continue;
    const std::int64_t l = level(in, a, t);
    if (in.leq ? l > *b : l < *b) return false;
  }
  return true;
}

void enumerate(const Instance& in, std::vector<Assignment>& out) {
  // The product starts from one empty prefix; starting from no prefix would leave it empty. Each
  // operand then extends every prefix by its possible starts, and by absence when it is optional.
  // Three optional operands with four starts each give 5 * 5 * 5 = 125 combinations, before the
  // windows multiply them.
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
  const std::vector<WindowPlacement> windows = windowPlacements(in);
  for (const auto& starts : startSets) {
    for (const WindowPlacement& w : windows) out.push_back({w, starts});
  }
}

// One instance as engine objects, filled by build. Either pulses or positions is filled, depending
// on the mode; x stays null without an interval, and y may be null too. The pointers refer to
// objects made through model and are used while this struct lives.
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
  // A second list is needed because a vector of range variable pointers doesn't convert to the
  // vector of base pointers that the cumul takes. b.positions keeps the derived type for the later
  // reads and decisions.
  std::vector<SIntegerVar*> positions;
  for (const Pulse& p : in.pulses) {
    if (in.steps) {
      b.positions.push_back(m.createIntegerVar(p.optional, p.sMin, p.sMax));
      positions.push_back(b.positions.back());
    } else {
      b.pulses.push_back(m.createIntervalVar(p.optional, p.sMin, p.sMax, p.sMin + p.length, p.sMax + p.length,
                                             p.length, p.length));
    }
    heights.push_back(m.getIntegerConstant(p.height));
  }
  b.f = in.steps ? m.createIntegerCumul(positions, heights) : m.createIntervalCumul(b.pulses, heights);
  if (in.hasInterval)
    b.x = m.createIntervalVar(in.xOptional, in.sMin, in.sMax, in.eMin, in.eMax, in.lMin, in.lMax);
  b.y = postBound(m, in, b.f, b.x, [&](SConstantFunction* g) {
    // Without an interval, a fixed window over every sampled time stands in.
    SIntervalVar* window = m.createIntervalVar(false, -1000, -1000, 1000, 1000, 0, 2000);
    in.leq ? m.postFunctionLeqFunctionOver(window, b.f, g) : m.postFunctionGeqFunctionOver(window, b.f, g);
  });
  // Comes after every post, since the first soundness check looks at the state that the close
  // leaves.
  m.close();
}

// Decisions taken: pulse starts (kAbsent for absence), window, bound.
struct Box : WindowBox {
  // An empty entry means the operand is still undecided. The vector must be sized to the operands
  // before decide writes to it.
  std::vector<std::optional<std::int64_t>> starts;

  bool admits(const Assignment& a) const {
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (starts[i] && *starts[i] != a.starts[i]) return false;
    }
    return WindowBox::admits(a);
  }
};

// Tells whether the domain still allows a placement. An undecided presence allows both answers.
// The end is tested as well as start and length, because the end range can be the tighter one.
bool holds(const SIntervalVar& v, bool present, std::int64_t s, std::int64_t l) {
  if (!present) return !v.isPresent();
  const SIntervalDomain& d = v.domain;
  return !v.isAbsent() && d.startMin <= s && s <= d.startMax && d.lengthMin <= l && l <= d.lengthMax &&
         d.endMin <= s + l && s + l <= d.endMax;
}

void checkSound(const Instance& in, const Built& b, const Box& box, const std::vector<Assignment>& all,
                const std::string& context) {
  // The placements that agree with all decisions so far and satisfy the bound. Each must survive
  // in every domain; a conflict is right only when there is none.
  std::vector<const Assignment*> alive;
  for (const Assignment& a : all) {
    if (box.admits(a) && feasible(in, a)) alive.push_back(&a);
  }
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
    for (std::int64_t t = kFirstTime; t <= kLastTime; ++t) {
      const std::int64_t l = level(in, *a, t);
      // Both profiles must enclose the level of each surviving placement at each sampled time, so
      // a profile narrowed too far shows up even where the variables are still right.
      ASSERT_TRUE(b.f->lower.valueAt(t) <= l && l <= b.f->upper.valueAt(t))
          << "level " << l << " at " << t << " lost: " << b.f->lower.toString() << " / " << b.f->upper.toString()
          << " (" << context << ")\n"
          << instanceText(in);
    }
  }
}

// One random decision on an open variable; false when every one is fixed.
bool decide(std::mt19937_64& rng, const Instance& in, Built& b, Box& box, std::string& context) {
  // Codes of what can still be decided: 0 to n - 1 are the operands, and codes from n on belong to
  // the window and the bound, which takeWindowDecision receives with n subtracted.
  std::vector<int> open;
  const int n = static_cast<int>(in.pulses.size());
  for (std::size_t i = 0; i < in.pulses.size(); ++i) {
    if (!(in.steps ? b.positions[i]->isFixed() : b.pulses[i]->isFixed())) open.push_back(static_cast<int>(i));
  }
  openWindowDecisions(in, b.x, b.y, n, open);
  if (open.empty()) return false;
  const int what = open[rng() % open.size()];
  auto pick = [&rng](std::int64_t lo, std::int64_t hi) { return drawIn(rng, lo, hi); };
  std::ostringstream out;
  if (what < n && in.steps) {
    SIntegerRangeVar& p = *b.positions[static_cast<std::size_t>(what)];
    if (!p.isPresenceFixed() && rng() % 3 == 0) {
      box.starts[static_cast<std::size_t>(what)] = kAbsent;
      out << "step " << what << " absent";
      p.setAbsent();
    } else {
      const std::int64_t s = pick(p.getMin(), p.getMax());
      // The box records the decision before the variable is touched, so that checkSound filters by
      // it even when the change ends in a conflict.
      box.starts[static_cast<std::size_t>(what)] = s;
      out << "step " << what << " at " << s;
      p.setPresent();
      // Becoming present can already cause a conflict through propagation, and then the start is
      // not set any more. The same guard protects the pulse branch.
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
  } else {
    takeWindowDecision(rng, what - n, b.x, b.y, box, out);
  }
  context += ", " + out.str();
  return true;
}

void runBruteForce(bool steps, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Counts the rounds that reach a fully fixed state without a conflict. The check at the end
  // wants more than 50 of the 400, so that the final feasibility test can't pass by hardly
  // running.
  int fixedChecks = 0;
  for (int round = 0; round < 400; ++round) {
    const Instance in = randomInstance(rng, steps);
    std::vector<Assignment> all;
    enumerate(in, all);
    Built b;
    build(in, b);
    std::string context = "round " + std::to_string(round) + ": close";
    Box box;
    box.starts.resize(in.pulses.size());
    // A failed ASSERT leaves only checkSound itself; this wrapper ends the run as well.
    ASSERT_NO_FATAL_FAILURE(checkSound(in, b, box, all, context));
    // The conflict test comes first, so no decision is taken on a model that has already failed.
    while (!inconsistent(b.model) && decide(rng, in, b, box, context)) {
      ASSERT_NO_FATAL_FAILURE(checkSound(in, b, box, all, context));
    }
    if (inconsistent(b.model)) continue;
    Assignment a{fixedWindow(in, b.x, b.y), {}};
    // One of these two loops runs over an empty vector, depending on the mode, so starts gets one
    // entry per operand.
    for (const SIntervalVar* p : b.pulses) a.starts.push_back(p->isPresent() ? p->domain.startMin : kAbsent);
    for (const SIntegerRangeVar* p : b.positions) a.starts.push_back(p->isPresent() ? p->getMin() : kAbsent);
    ASSERT_TRUE(feasible(in, a)) << "a fixed infeasible placement does not fail (" << context << ")\n"
                                 << instanceText(in);
    ++fixedChecks;
  }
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
