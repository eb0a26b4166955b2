// The bounds of a function over an interval's window rescan the window, on
// a change of the function's profile, only where the span of the change
// meets it: on random pulse and step sums under several windowed bounds and
// random dives, every fix-point holds the same bounds as when every change
// spans the whole line.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SChangeSpanTestSupport.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace sfunction_bound_span_test {

// The numeric order matters: randomInstance casts 0 to 3 into this type and text() uses the value
// as an index into kKinds, so a new kind needs both changed, and a case in build.
enum class Kind { kLeqValue, kGeqValue, kLeqFunction, kGeqFunction };

// One windowed bound on the shared function. Both value and breakpoints are filled for every kind,
// but build posts only the one its kind calls for.
struct Window {
  Kind kind;
  bool optional;
  std::int64_t sMin, sMax, lMin, lMax;
  std::int64_t value;
  std::vector<std::pair<std::int64_t, std::int64_t>> breakpoints;
};

// One term of the sum. The length shapes pulses only; a step is built from its start range and
// height alone.
struct Operand {
  bool optional;
  std::int64_t sMin, sMax, length, height;
};

struct Instance {
  bool steps = false;
  std::vector<Operand> operands;
  std::vector<Window> windows;
  std::string text() const {
    static const char* const kKinds[] = {"F <= value", "F >= value", "F <= function", "F >= function"};
    std::ostringstream out;
    out << (steps ? "steps" : "pulses");
    for (const Operand& o : operands) {
      out << "\n operand " << (o.optional ? "optional " : "") << "start " << o.sMin << ".." << o.sMax << " length "
          << o.length << " height " << o.height;
    }
    // The value and the breakpoints are both printed whatever the kind, so read only the one that
    // the kind names.
    for (const Window& w : windows) {
      out << "\n " << kKinds[static_cast<int>(w.kind)] << " " << w.value;
      for (const auto& [x, val] : w.breakpoints) out << " (" << x << "," << val << ")";
      out << " over " << (w.optional ? "optional " : "") << "start " << w.sMin << ".." << w.sMax << " length "
          << w.lMin << ".." << w.lMax;
    }
    return out.str();
  }
};

// The draws form one sequence from the generator, so adding, dropping or reordering one changes
// the instances that follow and can move the tallies checked at the end of the test.
Instance randomInstance(std::mt19937& rng) {
  auto draw = [&rng](std::int64_t lo, std::int64_t hi) { return schangespan::drawIn(rng, lo, hi); };
  Instance in;
  in.steps = rng() % 3 == 0;
  const int n = static_cast<int>(draw(4, 8));
  for (int i = 0; i < n; ++i) {
    const std::int64_t s = draw(0, 12);
    std::int64_t h = draw(1, 3);
    // Only step sums get negative heights; for pulses the short circuit also skips the draw.
    if (in.steps && rng() % 3 == 0) h = -h;
    in.operands.push_back({rng() % 4 == 0, s, s + draw(0, 5), draw(1, 4), h});
  }
  const int windows = static_cast<int>(draw(2, 5));
  for (int k = 0; k < windows; ++k) {
    Window w;
    w.kind = static_cast<Kind>(rng() % 4);
    w.optional = rng() % 2 == 0;
    w.sMin = draw(-1, 12);
    w.sMax = w.sMin + draw(0, 6);
    w.lMin = draw(1, 5);
    w.lMax = w.lMin + draw(0, 3);
    const bool leq = w.kind == Kind::kLeqValue || w.kind == Kind::kLeqFunction;
    // A floor may be negative only for step sums, whose negative heights can pull the function
    // below zero.
    w.value = leq ? draw(1, 4) : draw(in.steps ? -2 : 0, 2);
    std::int64_t x = draw(-1, 3);
    const int stepCount = static_cast<int>(draw(1, 4));
    for (int i = 0; i < stepCount; ++i) {
      w.breakpoints.push_back({x, leq ? draw(1, 4) : draw(0, 2)});
      x += draw(1, 5);
    }
    // The closing pair gives the last step an end. With x starting at -1 and advances of 3 and 2,
    // the steps begin at -1 and 2 and the closing pair sits at 4.
    w.breakpoints.push_back({x, 0});
    in.windows.push_back(w);
  }
  return in;
}

// Draws nothing at random, so repeated calls on one instance create the same variables in the same
// order, and a position in the returned lists means the same variable in each model.
schangespan::Vars build(SModel& m, const Instance& in) {
  schangespan::Vars v;
  std::vector<SIntegerVar*> positions;
  std::vector<SIntervalVar*> pulses;
  std::vector<SIntegerVar*> heights;
  for (const Operand& o : in.operands) {
    if (in.steps) {
      positions.push_back(m.createIntegerVar(o.optional, o.sMin, o.sMax));
      v.integers.push_back(positions.back());
    } else {
      // The length is fixed, so the end range is the start range shifted by it: starts 2..5 with
      // length 3 give ends 5..8.
      pulses.push_back(m.createIntervalVar(o.optional, o.sMin, o.sMax, o.sMin + o.length, o.sMax + o.length,
                                           o.length, o.length));
      v.intervals.push_back(pulses.back());
    }
    // Filled in both branches so that heights stays parallel to positions or pulses.
    heights.push_back(m.getIntegerConstant(o.height));
  }
  // All windows bound this one function, so they interact through its profile.
  SFunctionVar* f = in.steps ? m.createIntegerCumul(positions, heights) : m.createIntervalCumul(pulses, heights);
  v.functions.push_back(f);
  for (const Window& w : in.windows) {
    // The end range is the widest that start and length allow, so it removes no placement: starts
    // 3..5 with lengths 2..4 give ends 5..9.
    SIntervalVar* x = m.createIntervalVar(w.optional, w.sMin, w.sMax, w.sMin + w.lMin, w.sMax + w.lMax, w.lMin, w.lMax);
    v.intervals.push_back(x);
    switch (w.kind) {
      case Kind::kLeqValue: m.postFunctionLeqValueOver(x, f, w.value); break;
      case Kind::kGeqValue: m.postFunctionGeqValueOver(x, f, w.value); break;
      case Kind::kLeqFunction:
        m.postFunctionLeqFunctionOver(x, f, m.createConstantFunction(SStepFunction{w.breakpoints}));
        break;
      case Kind::kGeqFunction:
        m.postFunctionGeqFunctionOver(x, f, m.createConstantFunction(SStepFunction{w.breakpoints}));
        break;
    }
  }
  m.close();
  return v;
}

TEST(SIntervalFunctionBoundSpanOracle, SpanLimitedWindowScansReachTheWholeLineFixPoints) {
  std::mt19937 rng(1729);
  // Lives outside the loop because the floors below apply to the totals over all rounds.
  schangespan::Tally tally;
  // Enough rounds that the dives still meet many conflicts, although the
  // pushes of the step sums over the whole line decide more instances at
  // the close.
  for (int round = 0; round < 6000; ++round) {
    const Instance in = randomInstance(rng);
    schangespan::compareDive([&in](SModel& m) { return build(m, in); }, rng, 60, in.text(), tally);
    // A fatal assertion returns only from the function it is in, so the loop has to stop itself at
    // the first failing round.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // These floors keep the comparison from passing on trivial instances; a change to the draw
  // ranges, seed or round count can shift the totals.
  EXPECT_GT(tally.fixPoints, 20000);
  EXPECT_GT(tally.propagated, 700);
  EXPECT_GT(tally.conflicts, 80);
  EXPECT_GT(tally.partialSpans, 9000);
}

}  // namespace sfunction_bound_span_test
}  // namespace vorlan
