// The sum of steps under bounds that vary in time, so that the changes of
// its result span parts of the line: on random reservoirs and random dives,
// every fix-point holds the same bounds as when every change spans the
// whole line. The result listeners push every operand whatever the span (a
// push they make up for may lie away from it), and so must not be led by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/SkipList.h"
#include "scheduling/engine/SChangeSpanTestSupport.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"

namespace vorlan {
namespace sint_cumul_span_test {

struct Operand {
  bool optional;
  std::int64_t lo, hi, hLo, hHi;
  bool heightIsPosition;
};

struct Instance {
  std::vector<Operand> operands;
  bool upper = true;
  bool lower = false;
  std::vector<std::int64_t> cap;    // per time unit of [0, horizon)
  std::vector<std::int64_t> floor;  // per time unit of [0, horizon)
  std::string text() const {
    std::ostringstream out;
    if (upper) {
      out << "cap";
      for (const std::int64_t c : cap) out << " " << c;
    }
    if (lower) {
      out << "; floor";
      for (const std::int64_t c : floor) out << " " << c;
    }
    for (const Operand& o : operands) {
      out << "\n step " << (o.optional ? "optional " : "") << "at " << o.lo << ".." << o.hi << " height "
          << (o.heightIsPosition ? std::string("its position") : std::to_string(o.hLo) + ".." + std::to_string(o.hHi));
    }
    return out.str();
  }
};

Instance randomInstance(std::mt19937& rng) {
  Instance in;
  const std::int64_t horizon = 10 + static_cast<std::int64_t>(rng() % 8);
  const unsigned sides = rng() % 3;
  in.upper = sides != 1;
  in.lower = sides != 0;
  for (std::int64_t u = 0; u < horizon; ++u) {
    in.cap.push_back(2 + static_cast<std::int64_t>(rng() % 5));
    in.floor.push_back(-static_cast<std::int64_t>(rng() % 5));
  }
  const std::size_t n = 3 + rng() % 6;
  for (std::size_t i = 0; i < n; ++i) {
    Operand o;
    o.optional = rng() % 4 == 0;
    o.lo = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(horizon));
    o.hi = std::min(horizon, o.lo + static_cast<std::int64_t>(rng() % 6));
    o.hLo = static_cast<std::int64_t>(rng() % 7) - 3;
    o.hHi = o.hLo + static_cast<std::int64_t>(rng() % 3);
    o.heightIsPosition = rng() % 10 == 0;
    in.operands.push_back(o);
  }
  return in;
}

schangespan::Vars build(SModel& m, const Instance& in) {
  schangespan::Vars v;
  std::vector<SIntegerVar*> positions;
  std::vector<SIntegerVar*> heights;
  for (const Operand& o : in.operands) {
    positions.push_back(m.createIntegerVar(o.optional, o.lo, o.hi));
    heights.push_back(o.heightIsPosition ? positions.back() : m.createIntegerVar(false, o.hLo, o.hHi));
    v.integers.push_back(positions.back());
    if (!o.heightIsPosition) v.integers.push_back(heights.back());
  }
  auto* e = m.create<SFunctionIntegerCumulExpr>(positions, heights);
  e->result->upperNeeded = in.upper ? 1 : 0;
  e->result->lowerNeeded = in.lower ? 1 : 0;
  m.addExpression(e);
  v.functions.push_back(e->result);
  if (!stest::postExpressions(m)) {
    if (m.conflict == nullptr) m.rootFlags |= SModel::kRootInconsistent;
    return v;
  }
  // Bounds that vary in time, so that each change of the result's profiles
  // spans a part of the line only.
  for (std::size_t u = 0; u < in.cap.size() && m.conflict == nullptr; ++u) {
    const auto t = static_cast<std::int64_t>(u);
    if (in.upper) (void)e->result->lowerMax(t, u + 1 == in.cap.size() ? SkipList::kPlusInfinity : t + 1, in.cap[u]);
    if (in.lower && m.conflict == nullptr) {
      (void)e->result->raiseMin(t, u + 1 == in.floor.size() ? SkipList::kPlusInfinity : t + 1, in.floor[u]);
    }
  }
  if (m.conflict == nullptr) m.propagate();
  return v;
}

TEST(SFunctionIntegerCumulSpanOracle, SpanLimitedPushesReachTheWholeLineFixPoints) {
  std::mt19937 rng(8086);
  schangespan::Tally tally;
  // Enough rounds that the dives still meet many conflicts, although the
  // pushes over the whole line decide more instances at the root.
  for (int round = 0; round < 3000; ++round) {
    const Instance in = randomInstance(rng);
    schangespan::compareDive([&in](SModel& m) { return build(m, in); }, rng, 40, in.text(), tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(tally.fixPoints, 9000);
  EXPECT_GT(tally.propagated, 300);
  EXPECT_GT(tally.conflicts, 250);
  EXPECT_GT(tally.partialSpans, 4000);
}

}  // namespace sint_cumul_span_test
}  // namespace vorlan
