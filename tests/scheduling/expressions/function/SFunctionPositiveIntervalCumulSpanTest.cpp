// The pulse sums' profile listeners (plain and modulated by an intensity)
// push only the operands that reach into the span of a change: on random
// resources and random dives, every fix-point holds the same bounds as when
// every change spans the whole line.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/SkipList.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SChangeSpanTestSupport.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {
namespace spos_cumul_span_test {

// The pulse must lie in [est, lct), with a length in lMin..lMax and a height in hLo..hHi. Start
// max and end min are not stored: build derives them from the window and lMin.
struct Operand {
  bool optional;
  std::int64_t est, lct, lMin, lMax, hLo, hHi;
  // The intensity of a modulated pulse: (time, factor) pairs, the last one
  // ending the function's domain.
  std::vector<std::pair<std::int64_t, std::int64_t>> intensity;
};

struct Instance {
  std::vector<Operand> operands;
  std::vector<std::int64_t> cap;  // per time unit of [0, horizon), 0 outside
  bool modulated = false;         // pulses follow an intensity
  bool withFloor = false;         // also bounded from below on [a, b)
  std::int64_t floorA = 0, floorB = 0, floor = 0;
  std::string text() const {
    std::ostringstream out;
    out << (modulated ? "modulated pulses; " : "") << "cap";
    for (const std::int64_t c : cap) out << " " << c;
    if (withFloor) out << "; at least " << floor << " on [" << floorA << ", " << floorB << ")";
    for (const Operand& o : operands) {
      out << "\n operand " << (o.optional ? "optional " : "") << "window [" << o.est << ", " << o.lct << ") length "
          << o.lMin << ".." << o.lMax << " height " << o.hLo << ".." << o.hHi;
      // Intensities are drawn for plain instances too, but they are printed only where they take
      // part in the sum.
      if (modulated) {
        out << " intensity";
        for (const auto& [t, g] : o.intensity) out << " (" << t << "," << g << ")";
      }
    }
    return out.str();
  }
};

// Draws one instance from the shared generator. The intensities and the floor are drawn whether or
// not their flags are set, so a reordered or added draw changes this instance and the ones after
// it.
Instance randomInstance(std::mt19937& rng) {
  Instance in;
  const std::int64_t horizon = 12 + static_cast<std::int64_t>(rng() % 9);
  for (std::int64_t u = 0; u < horizon; ++u) in.cap.push_back(2 + static_cast<std::int64_t>(rng() % 4));
  in.modulated = rng() % 3 == 0;
  const std::size_t n = 3 + rng() % 6;
  for (std::size_t i = 0; i < n; ++i) {
    Operand o;
    o.optional = rng() % 4 == 0;
    o.lMin = 1 + static_cast<std::int64_t>(rng() % 4);
    o.lMax = o.lMin + static_cast<std::int64_t>(rng() % 2);
    // The horizon is at least 12 and lMax at most 5, so the modulus is at least 7 and est + lMax
    // stays below the horizon. The window therefore holds even the longest length: with horizon
    // 12, lMax 5 and est 6, lct is 11 or 12.
    o.est = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(horizon - o.lMax));
    o.lct = std::min(horizon, o.est + o.lMax + static_cast<std::int64_t>(rng() % 6));
    o.hLo = static_cast<std::int64_t>(rng() % 3);
    o.hHi = o.hLo + static_cast<std::int64_t>(rng() % 3);
    // The first point is at 0 and the step is at least 1, so the times rise strictly and the
    // factors cover [0, horizon) without a gap.
    for (std::int64_t t = 0; t < horizon; t += 1 + static_cast<std::int64_t>(rng() % 5)) {
      o.intensity.emplace_back(t, static_cast<std::int64_t>(rng() % 3));
    }
    o.intensity.emplace_back(horizon, 0);
    in.operands.push_back(o);
  }
  in.withFloor = rng() % 4 == 0;
  // floorA is at most horizon - 3 and floorB at most horizon - 1, so the floor stays where the cap
  // is at least 2 and a floor of 1 never contradicts the cap by itself.
  in.floorA = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(horizon - 2));
  in.floorB = in.floorA + 1 + static_cast<std::int64_t>(rng() % 2);
  in.floor = 1;
  return in;
}

schangespan::Vars build(SModel& m, const Instance& in) {
  schangespan::Vars v;
  for (const Operand& o : in.operands) {
    // The shortest length gives the widest bounds: a window [3, 10) with length 2..3 gives starts
    // 3..8 and ends 5..10.
    v.intervals.push_back(
        m.createIntervalVar(o.optional, o.est, o.lct - o.lMin, o.est + o.lMin, o.lct, o.lMin, o.lMax));
    v.integers.push_back(m.createIntegerVar(false, o.hLo, o.hHi));
  }
  std::vector<SConstantFunction*> intensities;
  for (const Operand& o : in.operands) intensities.push_back(m.createConstantFunction(SStepFunction{o.intensity}));
  SFunctionVar* f = in.modulated ? m.createSuspendedIntervalCumul(v.intervals, v.integers, intensities)
                                 : m.createIntervalCumul(v.intervals, v.integers);
  v.functions.push_back(f);
  f->upperNeeded = 1;
  // The whole line gets 0 first and the caps are then written unit by unit, which leaves 0 outside
  // [0, horizon).
  f->upper.assign(SkipList::kMinusInfinity, SkipList::kPlusInfinity, 0);
  for (std::size_t u = 0; u < in.cap.size(); ++u) {
    f->upper.assign(static_cast<std::int64_t>(u), static_cast<std::int64_t>(u) + 1, in.cap[u]);
  }
  if (in.withFloor) {
    f->lowerNeeded = 1;
    f->lower.raiseTo(in.floorA, in.floorB, in.floor);
  }
  // A post that fails without recording a conflict is marked on the model, so the failure is still
  // visible to whoever receives it.
  if (!stest::postExpressions(m) && m.conflict == nullptr) m.rootFlags |= SModel::kRootInconsistent;
  return v;
}

TEST(SFunctionPositiveIntervalCumulSpanOracle, SpanLimitedPushesReachTheWholeLineFixPoints) {
  std::mt19937 rng(90210);
  schangespan::Tally tally;
  for (int round = 0; round < 2000; ++round) {
    const Instance in = randomInstance(rng);
    // The lambda holds the instance by reference, which is enough as the instance outlives the
    // call. The dive draws from the same generator as the instances.
    schangespan::compareDive([&in](SModel& m) { return build(m, in); }, rng, 40, in.text(), tally);
    // A fatal assertion in a helper leaves only that helper, so the loop has to stop by itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The tally adds up over the rounds. These minimums keep the comparison from passing on dives
  // that seldom propagate, fail or limit a span.
  EXPECT_GT(tally.fixPoints, 15000);
  EXPECT_GT(tally.propagated, 1500);
  EXPECT_GT(tally.conflicts, 80);
  EXPECT_GT(tally.partialSpans, 6000);
}

}  // namespace spos_cumul_span_test
}  // namespace vorlan
