// The positional network over reservoirs: the resource flows build reads
// from an incumbent. Each reservoir consumption is supplied by earlier
// productions and each production needs room freed by earlier
// consumptions. On random incumbents every arc holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/SPrecNet.h"
#include "scheduling/engine/SFunctionVar.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/engine/SValues.h"
#include "scheduling/search/SPositionalNetwork.h"
#include "scheduling/engine/SCumulTestModels.h"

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

// --- reservoirs -------------------------------------------------------------------

TEST(SPositionalCumulTest, ReservoirConsumptionFollowsAnEarlierProduction) {
  // Lower level 0 and no upper level; +3 at the start of I (0), -2 at the
  // end of J (4): one arc, from the start of I to the end of J.
  SModel model;
  SIntervalVar* i = model.createIntervalVar(false, 0, 20, 0, 30, 2, 2);
  SIntervalVar* j = model.createIntervalVar(false, 0, 20, 0, 30, 2, 2);
  SFunctionVar* f = scumul_test::addIntegerCumul(model, {model.createIntervalStart(i), model.createIntervalEnd(j)},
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
    SFunctionVar* f = scumul_test::addIntegerCumul(model, 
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
    SFunctionVar* f = scumul_test::addIntegerCumul(model, positions, heights);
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
