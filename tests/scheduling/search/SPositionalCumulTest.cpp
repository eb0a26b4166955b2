// The positional network over cumul functions and reservoirs: the resource
// flows build reads from an incumbent. Each pulse of a bounded cumul
// function takes its height from pulses that ended no later or from the
// capacity; each reservoir consumption is supplied by earlier productions
// and each production needs room freed by earlier consumptions. On random
// incumbents every arc holds, the arcs bound every set of pulses they leave
// unordered by the capacity, and what fix posts keeps the incumbent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"

namespace vorlan::scheduling {
namespace spositional_cumul_test {

// A present interval at [start, start + length) in the solution.
void setPresent(SSolution& s, const SIntervalVar* x, std::int64_t start, std::int64_t length) {
  SIntervalDomain& d = s.intervals[x->intervalIndex];
  d.present = 1;
  d.absent = 0;
  d.startMin = d.startMax = start;
  d.lengthMin = d.lengthMax = length;
  d.endMin = d.endMax = start + length;
}

void setAbsent(SSolution& s, const SIntervalVar* x) {
  SIntervalDomain& d = s.intervals[x->intervalIndex];
  d.present = 0;
  d.absent = 1;
}

void setValue(SSolution& s, const SIntegerRangeVar* x, std::int64_t v) {
  s.integers[x->integerIndex] = SSolution::IntegerEntry{1, 0, v, v};
}

void boundAbove(SFunctionVar* f, std::int64_t c) {
  f->upperNeeded = 1;
  f->lowerMax(kSMinusInf, kSPlusInf, c);
}

void boundBelow(SFunctionVar* f, std::int64_t c) {
  f->lowerNeeded = 1;
  f->raiseMin(kSMinusInf, kSPlusInf, c);
}

// Targets of a node's arcs with their flags, as "target/flags" by the
// given names.
std::string arcsText(const SPosNode* node, const std::vector<const SPosNode*>& nodes,
                     const std::vector<std::string>& names) {
  std::string text;
  for (const SPosArc& a : node->arcs) {
    const auto it = std::find(nodes.begin(), nodes.end(), a.target);
    text += (it == nodes.end() ? std::string("?") : names[static_cast<std::size_t>(it - nodes.begin())]) + "/" +
            std::to_string(a.flags) + (a.delay != 0 ? "+" + std::to_string(a.delay) : "") + " ";
  }
  return text;
}

// Pulses of fixed lengths within [0, 100] with constant heights, the cumul
// function over them bounded from above when capacity is given.
struct PulseModel {
  PulseModel(const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& heights, bool bounded,
             std::int64_t capacity) {
    std::vector<SIntegerVar*> hs;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      xs.push_back(model.createIntervalVar(false, 0, 100, 0, 100, lengths[i], lengths[i]));
      hs.push_back(model.getIntegerConstant(heights[i]));
    }
    f = model.createIntervalCumul(xs, hs);
    if (bounded) boundAbove(f, capacity);
    model.close();
    EXPECT_EQ(model.conflict, nullptr);
    net = std::make_unique<SPosNetwork>(model);
  }
  SSolution incumbent(const std::vector<std::int64_t>& starts) const {
    SSolution s(model);
    for (std::size_t i = 0; i < xs.size(); ++i) setPresent(s, xs[i], starts[i], xs[i]->domain.lengthMin);
    return s;
  }
  std::string arcs() const {
    std::vector<const SPosNode*> nodes;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      nodes.push_back(net->nodeOf(xs[i]));
      names.push_back(std::string(1, static_cast<char>('A' + i)));
    }
    std::string text;
    for (std::size_t i = 0; i < xs.size(); ++i) text += names[i] + ": " + arcsText(nodes[i], nodes, names) + "| ";
    return text;
  }

  SModel model;
  std::vector<SIntervalVar*> xs;
  SFunctionVar* f = nullptr;
  std::unique_ptr<SPosNetwork> net;
};

TEST(SPositionalCumulTest, PulsesHandTheCapacityOnThroughOneArc) {
  // Upper level 2; A [0, 10), B [0, 5), C [5, 8), heights 1: A and B take
  // the two units of the capacity, C takes the unit B frees.
  PulseModel m({10, 5, 3}, {1, 1, 1}, true, 2);
  const SSolution incumbent = m.incumbent({0, 0, 5});
  m.net->build(incumbent);
  EXPECT_EQ(m.arcs(), "A: | B: C/0 | C: | ");
  // Building again on the same incumbent gives the same arcs.
  m.net->build(incumbent);
  EXPECT_EQ(m.arcs(), "A: | B: C/0 | C: | ");
  EXPECT_TRUE(m.net->synchros.empty());
}

TEST(SPositionalCumulTest, CumulFlowsTable) {
  struct Case {
    std::string name;
    std::vector<std::int64_t> lengths;
    std::vector<std::int64_t> heights;
    bool bounded;
    std::int64_t capacity;
    std::vector<std::int64_t> starts;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"unbounded function", {10, 5, 3}, {1, 1, 1}, false, 0, {0, 0, 5}, "A: | B: | C: | "},
      {"capacity of one chains the pulses", {2, 2, 2}, {1, 1, 1}, true, 1, {4, 0, 2}, "A: | B: C/0 | C: A/0 | "},
      // A pulse of height 2 takes both units B and C free.
      {"a tall pulse takes two ends", {2, 2, 3}, {1, 1, 2}, true, 2, {0, 0, 2}, "A: C/0 | B: C/0 | C: | "},
      // Capacity 3: C finds a unit of the capacity left.
      {"spare capacity", {2, 2, 3}, {1, 1, 1}, true, 3, {0, 0, 2}, "A: | B: | C: | "},
      // Equal ends: the earliest in the pulse order gives first.
      {"ties keep the pulse order", {2, 2, 2}, {1, 1, 1}, true, 2, {0, 0, 2}, "A: C/0 | B: | C: | "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PulseModel m(c.lengths, c.heights, c.bounded, c.capacity);
    m.net->build(m.incumbent(c.starts));
    EXPECT_EQ(m.arcs(), c.expected);
  }
}

TEST(SPositionalCumulTest, PulsesOfZeroWidthSpanAddNothing) {
  // Two pulses of length 0 at 3 under a capacity of 1 would be matched end
  // to start; a span of zero width orders nothing.
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 10, 0, 5);
  SIntervalVar* b = model.createIntervalVar(false, 0, 10, 0, 10, 0, 5);
  SFunctionVar* f = model.createIntervalCumul({a, b}, {model.getIntegerConstant(1), model.getIntegerConstant(1)});
  boundAbove(f, 1);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SPosNetwork net(model);
  SSolution s(model);
  setPresent(s, a, 3, 0);
  setPresent(s, b, 3, 0);
  net.build(s);
  EXPECT_TRUE(net.nodeOf(a)->arcs.empty());
  EXPECT_TRUE(net.nodeOf(b)->arcs.empty());
  // Once the span has width, the same pulses are chained.
  setPresent(s, b, 3, 1);
  net.build(s);
  EXPECT_EQ(net.nodeOf(a)->arcs.size(), 1U);
}

TEST(SPositionalCumulTest, AbsentPulsesAndZeroHeightsTakeNothing) {
  // Capacity 1; A optional, B and C in a row, D of a variable height.
  SModel model;
  SIntervalVar* a = model.createIntervalVar(true, 0, 50, 0, 50, 4, 4);
  SIntervalVar* b = model.createIntervalVar(false, 0, 50, 0, 50, 4, 4);
  SIntervalVar* c = model.createIntervalVar(false, 0, 50, 0, 50, 4, 4);
  SIntervalVar* d = model.createIntervalVar(false, 0, 50, 0, 50, 4, 4);
  SIntegerRangeVar* hd = model.createIntegerVar(false, 0, 1);
  SFunctionVar* f = model.createIntervalCumul(
      {a, b, c, d}, {model.getIntegerConstant(1), model.getIntegerConstant(1), model.getIntegerConstant(1), hd});
  boundAbove(f, 1);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SPosNetwork net(model);
  SSolution s(model);
  setAbsent(s, a);
  setPresent(s, b, 0, 4);
  setPresent(s, c, 4, 4);
  setPresent(s, d, 2, 4);
  setValue(s, hd, 0);
  net.build(s);
  EXPECT_TRUE(net.nodeOf(a)->arcs.empty());
  ASSERT_EQ(net.nodeOf(b)->arcs.size(), 1U);
  EXPECT_EQ(net.nodeOf(b)->arcs[0].target, net.nodeOf(c));
  EXPECT_TRUE(net.nodeOf(c)->arcs.empty());
  EXPECT_TRUE(net.nodeOf(d)->arcs.empty());
  // A pulse without a height in the incumbent takes nothing either.
  s.integers[hd->integerIndex] = SSolution::IntegerEntry{};
  net.build(s);
  EXPECT_TRUE(net.nodeOf(d)->arcs.empty());
  EXPECT_EQ(net.nodeOf(b)->arcs.size(), 1U);
}

TEST(SPositionalCumulTest, APulseWithoutANodeStillTakesItsUnits) {
  // A is fixed at [0, 10) before the network exists, so it has no node; it
  // still holds one of the two units, and C must take the unit B frees.
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 0, 10, 10, 10, 10);
  SIntervalVar* b = model.createIntervalVar(false, 0, 50, 0, 50, 5, 5);
  SIntervalVar* c = model.createIntervalVar(false, 0, 50, 0, 50, 3, 3);
  SIntegerVar* one = model.getIntegerConstant(1);
  boundAbove(model.createIntervalCumul({a, b, c}, {one, one, one}), 2);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SPosNetwork net(model);
  ASSERT_EQ(net.nodeOf(a), nullptr);
  SSolution s(model);
  setPresent(s, a, 0, 10);
  setPresent(s, b, 0, 5);
  setPresent(s, c, 5, 3);
  net.build(s);
  ASSERT_EQ(net.nodeOf(b)->arcs.size(), 1U);
  EXPECT_EQ(net.nodeOf(b)->arcs[0].target, net.nodeOf(c));
  EXPECT_TRUE(net.nodeOf(c)->arcs.empty());
}

// Random pulses with optional intervals and variable heights, bounded by
// the highest level of their own incumbent. Every arc holds in the
// incumbent; pulses left unordered by the arcs never exceed the capacity;
// after fix the incumbent still fits.
TEST(SPositionalCumulTest, PulseFlowsOfRandomIncumbentsHoldAndBoundUnorderedPulses) {
  std::mt19937 rng(34160);
  for (int round = 0; round < 150 && !::testing::Test::HasFailure(); ++round) {
    const std::size_t n = 2 + rng() % 5;
    std::vector<std::int64_t> len(n), start(n), height(n);
    std::vector<bool> optional(n), present(n);
    std::ostringstream text;
    for (std::size_t i = 0; i < n; ++i) {
      len[i] = 1 + static_cast<std::int64_t>(rng() % 5);
      start[i] = static_cast<std::int64_t>(rng() % 10);
      height[i] = static_cast<std::int64_t>(rng() % 4);
      optional[i] = rng() % 3 == 0;
      present[i] = !optional[i] || rng() % 2 == 0;
      text << (present[i] ? "" : "absent ") << "[" << start[i] << ", " << start[i] + len[i] << ") h" << height[i]
           << (optional[i] ? " optional" : "") << "; ";
    }
    std::int64_t cap = 1;
    for (std::int64_t t = 0; t < 20; ++t) {
      std::int64_t level = 0;
      for (std::size_t i = 0; i < n; ++i)
        level += present[i] && start[i] <= t && t < start[i] + len[i] ? height[i] : 0;
      cap = std::max(cap, level);
    }
    SCOPED_TRACE(text.str() + "capacity " + std::to_string(cap));

    SModel model;
    std::vector<SIntervalVar*> xs;
    std::vector<SIntegerRangeVar*> hs;
    for (std::size_t i = 0; i < n; ++i) {
      xs.push_back(model.createIntervalVar(optional[i], 0, 40, 0, 40, len[i], len[i]));
      hs.push_back(model.createIntegerVar(false, 0, 3));
    }
    SFunctionVar* f = model.createIntervalCumul(xs, std::vector<SIntegerVar*>(hs.begin(), hs.end()));
    boundAbove(f, cap);
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
    SPosNetwork net(model);
    SSolution s(model);
    for (std::size_t i = 0; i < n; ++i) {
      if (present[i]) {
        setPresent(s, xs[i], start[i], len[i]);
      } else {
        setAbsent(s, xs[i]);
      }
      setValue(s, hs[i], height[i]);
    }
    net.build(s);

    std::vector<std::vector<bool>> before(n, std::vector<bool>(n, false));
    for (std::size_t i = 0; i < n; ++i) {
      for (const SPosArc& a : net.nodeOf(xs[i])->arcs) {
        std::size_t j = 0;
        while (j < n && net.nodeOf(xs[j]) != a.target) ++j;
        ASSERT_LT(j, n);
        EXPECT_EQ(a.flags, 0);
        EXPECT_EQ(a.delay, 0);
        EXPECT_TRUE(present[i] && present[j] && height[i] > 0 && height[j] > 0) << "arc " << i << " -> " << j;
        EXPECT_LE(start[i] + len[i], start[j]) << "arc " << i << " -> " << j;
        before[i][j] = true;
      }
    }
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          if (before[i][k] && before[k][j]) before[i][j] = true;
    for (std::uint32_t subset = 1; subset < (1U << n); ++subset) {
      std::int64_t sum = 0;
      bool unordered = true;
      for (std::size_t i = 0; i < n && unordered; ++i) {
        if ((subset >> i & 1U) == 0 || !present[i]) continue;
        sum += height[i];
        for (std::size_t j = 0; j < n; ++j)
          if ((subset >> j & 1U) != 0 && before[i][j]) unordered = false;
      }
      if (unordered) {
        EXPECT_LE(sum, cap) << "pulses " << subset;
      }
    }

    // Posted with every node kept, the orders still admit the incumbent.
    net.fix();
    model.scheduleDelayed(model.precNet);
    model.propagate();
    ASSERT_EQ(model.conflict, nullptr);
    for (std::size_t i = 0; i < n && model.conflict == nullptr; ++i) {
      hs[i]->setRange(height[i], height[i]);
      if (present[i]) xs[i]->setStartRange(start[i], start[i]);
      model.propagate();
    }
    EXPECT_EQ(model.conflict, nullptr) << "the posted orders exclude the incumbent";
    ASSERT_TRUE(model.propagateFromScratch(false));
  }
}

// --- reservoirs -------------------------------------------------------------------

TEST(SPositionalCumulTest, ReservoirConsumptionFollowsAnEarlierProduction) {
  // Lower level 0 and no upper level; +3 at the start of I (0), -2 at the
  // end of J (4): one arc, from the start of I to the end of J.
  SModel model;
  SIntervalVar* i = model.createIntervalVar(false, 0, 20, 0, 30, 2, 2);
  SIntervalVar* j = model.createIntervalVar(false, 0, 20, 0, 30, 2, 2);
  SFunctionVar* f = model.createIntegerCumul({model.createIntervalStart(i), model.createIntervalEnd(j)},
                                             {model.getIntegerConstant(3), model.getIntegerConstant(-2)});
  boundBelow(f, 0);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SPosNetwork net(model);
  SSolution s(model);
  setPresent(s, i, 0, 2);
  setPresent(s, j, 2, 2);
  net.build(s);
  ASSERT_EQ(net.nodeOf(i)->arcs.size(), 1U);
  EXPECT_EQ(net.nodeOf(i)->arcs[0].target, net.nodeOf(j));
  EXPECT_EQ(net.nodeOf(i)->arcs[0].flags, SPosArc::kSourceAtStart | SPosArc::kTargetAtEnd);
  EXPECT_EQ(net.nodeOf(i)->arcs[0].delay, 0);
  EXPECT_TRUE(net.nodeOf(j)->arcs.empty());
}

TEST(SPositionalCumulTest, ReservoirFlowsTable) {
  // Steps: +2 at a plain position P, +1 at the start of I, -3 at the end of
  // J, at the incumbent times of the row.
  struct Case {
    std::string name;
    bool lower;
    bool upper;
    std::int64_t upperLevel;
    std::int64_t p, si, ej;
    std::string expected;  // arcs of I, then of J
  };
  const std::vector<Case> cases = {
      {"no level bound", false, false, 0, 0, 1, 5, "I: | J: "},
      // J takes 2 units from P (no node, no arc) and 1 from I.
      {"below", true, false, 0, 0, 1, 5, "I: J/3 | J: "},
      // P comes after I now: J takes I's unit first, then P's.
      {"below, I first", true, false, 0, 2, 1, 5, "I: J/3 | J: "},
      // Above, with upper level 3: every production fits the initial room,
      // nothing waits for J's consumption.
      {"above, room enough", false, true, 3, 0, 1, 5, "I: | J: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    SIntervalVar* i = model.createIntervalVar(false, 0, 20, 0, 30, 2, 2);
    SIntervalVar* j = model.createIntervalVar(false, 0, 20, 0, 30, 2, 2);
    SIntegerRangeVar* p = model.createIntegerVar(false, 0, 10);
    SFunctionVar* f = model.createIntegerCumul(
        {p, model.createIntervalStart(i), model.createIntervalEnd(j)},
        {model.getIntegerConstant(2), model.getIntegerConstant(1), model.getIntegerConstant(-3)});
    if (c.lower) boundBelow(f, 0);
    if (c.upper) boundAbove(f, c.upperLevel);
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
    SPosNetwork net(model);
    SSolution s(model);
    setValue(s, p, c.p);
    setPresent(s, i, c.si, 2);
    setPresent(s, j, c.ej - 2, 2);
    net.build(s);
    const std::vector<const SPosNode*> nodes = {net.nodeOf(i), net.nodeOf(j)};
    const std::vector<std::string> names = {"I", "J"};
    EXPECT_EQ("I: " + arcsText(nodes[0], nodes, names) + "| J: " + arcsText(nodes[1], nodes, names), c.expected);
  }
}

// Random reservoirs over interval starts and ends, bounded by the lowest
// and highest levels of their own incumbent: every arc holds there.
TEST(SPositionalCumulTest, ReservoirFlowsOfRandomIncumbentsHold) {
  std::mt19937 rng(34161);
  for (int round = 0; round < 200 && !::testing::Test::HasFailure(); ++round) {
    const std::size_t n = 2 + rng() % 5;
    std::vector<std::int64_t> start(n), len(n), height(n);
    std::vector<bool> atStart(n);
    std::ostringstream text;
    for (std::size_t k = 0; k < n; ++k) {
      start[k] = static_cast<std::int64_t>(rng() % 10);
      len[k] = static_cast<std::int64_t>(rng() % 4);
      atStart[k] = rng() % 2 == 0;
      height[k] = static_cast<std::int64_t>(rng() % 7) - 3;
      if (height[k] == 0) height[k] = 2;
      text << (atStart[k] ? "start " : "end ") << "[" << start[k] << ", " << start[k] + len[k] << ") "
           << height[k] << "; ";
    }
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    for (std::int64_t t = 0; t < 20; ++t) {
      std::int64_t level = 0;
      for (std::size_t k = 0; k < n; ++k) level += (atStart[k] ? start[k] : start[k] + len[k]) <= t ? height[k] : 0;
      lowest = std::min(lowest, level);
      highest = std::max(highest, level);
    }
    const int sides = static_cast<int>(rng() % 3);  // 0 below, 1 above, 2 both
    SCOPED_TRACE(text.str() + "levels [" + std::to_string(lowest) + ", " + std::to_string(highest) + "] sides " +
                 std::to_string(sides));

    SModel model;
    std::vector<SIntervalVar*> xs;
    std::vector<SIntegerVar*> positions;
    std::vector<SIntegerVar*> heights;
    for (std::size_t k = 0; k < n; ++k) {
      xs.push_back(model.createIntervalVar(false, 0, 30, 0, 30, len[k], len[k]));
      positions.push_back(atStart[k] ? model.createIntervalStart(xs[k]) : model.createIntervalEnd(xs[k]));
      heights.push_back(model.getIntegerConstant(height[k]));
    }
    SFunctionVar* f = model.createIntegerCumul(positions, heights);
    if (sides != 1) boundBelow(f, lowest);
    if (sides != 0) boundAbove(f, highest);
    model.close();
    ASSERT_EQ(model.conflict, nullptr);
    SPosNetwork net(model);
    SSolution s(model);
    for (std::size_t k = 0; k < n; ++k) setPresent(s, xs[k], start[k], len[k]);
    net.build(s);
    for (std::size_t k = 0; k < n; ++k) {
      for (const SPosArc& a : net.nodeOf(xs[k])->arcs) {
        std::size_t j = 0;
        while (j < n && net.nodeOf(xs[j]) != a.target) ++j;
        ASSERT_LT(j, n);
        const std::int64_t from = (a.flags & SPosArc::kSourceAtStart) != 0 ? start[k] : start[k] + len[k];
        const std::int64_t to = (a.flags & SPosArc::kTargetAtEnd) != 0 ? start[j] + len[j] : start[j];
        EXPECT_EQ(a.delay, 0);
        EXPECT_LE(from, to) << "arc " << k << " -> " << j;
        // The arc leaves and enters the points the steps are at.
        EXPECT_EQ((a.flags & SPosArc::kSourceAtStart) != 0, atStart[k]) << "arc " << k << " -> " << j;
        EXPECT_EQ((a.flags & SPosArc::kTargetAtEnd) != 0, !atStart[j]) << "arc " << k << " -> " << j;
      }
    }
  }
}

}  // namespace spositional_cumul_test
}  // namespace vorlan::scheduling
