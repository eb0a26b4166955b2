// The fragments over cumul functions: one releases the intervals of the
// pulses of a learned number of cumul functions, the other the intervals
// that place the steps of reservoirs. Each exists only when the model has
// such functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SFragment.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"
#include "scheduling/search/strategies/SSearchLns.h"

namespace vorlan::scheduling {
namespace sfragment_cumul_test {

// Seven intervals; cumul functions over {0, 1}, {2, 3, 4} and {1, 5}; one
// reservoir with steps at the start of 1, the end of 5, a plain position
// and the length of 6, another with a step at the start of 3.
struct CumulModel {
  CumulModel() {
    // The last one's length varies: a fixed length would be a constant.
    for (int i = 0; i < 7; ++i) xs.push_back(model.createIntervalVar(false, 0, 60, 0, 60, 2, i == 6 ? 3 : 2));
    SIntegerVar* one = model.getIntegerConstant(1);
    model.createIntervalCumul({xs[0], xs[1]}, {one, one});
    model.createIntervalCumul({xs[2], xs[3], xs[4]}, {one, one, one});
    model.createIntervalCumul({xs[1], xs[5]}, {one, one});
    model.createIntegerCumul({model.createIntervalStart(xs[1]), model.createIntervalEnd(xs[5]),
                              model.createIntegerVar(false, 0, 10), model.createIntervalLength(xs[6])},
                             {one, model.getIntegerConstant(-1), one, one});
    model.createIntegerCumul({model.createIntervalStart(xs[3])}, {one});
    model.close();
    EXPECT_EQ(model.conflict, nullptr);
    net = std::make_unique<SPosNetwork>(model);
  }

  std::set<std::size_t> released() const {
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < xs.size(); ++i)
      if (net->nodeOf(xs[i])->released != 0) out.insert(i);
    return out;
  }
  void resetNodes() {
    for (const auto& node : net->intervalNodes) node->reset();
  }

  SModel model;
  std::vector<SIntervalVar*> xs;
  std::unique_ptr<SPosNetwork> net;
};

TEST(SFragmentCumulTest, IntervalCumulReleasesThePulsesOfTheChosenFunctions) {
  CumulModel m;
  const std::vector<std::set<std::size_t>> pulses = {{0, 1}, {2, 3, 4}, {1, 5}};
  SLearnerList owned;
  SIntervalCumulFragment f(*m.net, m.model, owned);
  ASSERT_TRUE(f.usable());
  ASSERT_EQ(f.countLearner->items, (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(owned.size(), 1U);
  EXPECT_EQ(f.tag(), "itvcml");
  std::set<unsigned> counts;
  for (int iteration = 0; iteration < 30 && !HasFailure(); ++iteration) {
    m.resetNodes();
    f.relax(SSolution(m.model));
    ASSERT_EQ(f.countLearner->pending.size(), 1U);
    const unsigned k = f.countLearner->items[f.countLearner->pending[0]];
    counts.insert(k);
    ASSERT_EQ(f.chosen.size(), k);
    std::set<std::size_t> expected;
    for (const std::uint32_t c : f.chosen) {
      ASSERT_LT(c, pulses.size());
      expected.insert(pulses[c].begin(), pulses[c].end());
    }
    EXPECT_EQ(std::set<std::uint32_t>(f.chosen.begin(), f.chosen.end()).size(), k) << "distinct functions";
    EXPECT_EQ(m.released(), expected);
    EXPECT_EQ(f.describe(), "itvcml[" + std::to_string(k) + "]");
    f.countLearner->reward(iteration % 2 == 0 ? 1.0 : 0.0);
  }
  EXPECT_EQ(counts.size(), 3U) << "the warm-up tries every count";
}

TEST(SFragmentCumulTest, IntegerCumulReleasesTheIntervalsBehindItsSteps) {
  CumulModel m;
  SLearnerList owned;
  SIntegerCumulFragment f(*m.net, m.model, owned);
  ASSERT_TRUE(f.usable());
  ASSERT_EQ(f.countLearner->items, (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(f.tag(), "intcml");
  // A plain position stands for no interval; a length view does.
  const std::vector<std::set<std::size_t>> behind = {{1, 5, 6}, {3}};
  for (int iteration = 0; iteration < 20 && !HasFailure(); ++iteration) {
    m.resetNodes();
    f.relax(SSolution(m.model));
    std::set<std::size_t> expected;
    for (const std::uint32_t r : f.chosen) expected.insert(behind[r].begin(), behind[r].end());
    EXPECT_EQ(m.released(), expected);
    f.countLearner->reward(1.0);
  }
}

TEST(SFragmentCumulTest, WithoutCumulFunctionsNeitherKindIsUsable) {
  SModel model;
  model.createIntervalVar(false, 0, 60, 0, 60, 2, 2);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SPosNetwork net(model);
  SLearnerList owned;
  SIntervalCumulFragment f(net, model, owned);
  SIntegerCumulFragment g(net, model, owned);
  EXPECT_FALSE(f.usable());
  EXPECT_FALSE(g.usable());
  EXPECT_TRUE(owned.empty());
}

TEST(SFragmentCumulTest, ASingleCumulFunctionIsAlwaysPicked) {
  SModel model;
  std::vector<SIntervalVar*> xs;
  for (int i = 0; i < 3; ++i) xs.push_back(model.createIntervalVar(false, 0, 60, 0, 60, 2, 2));
  SIntegerVar* one = model.getIntegerConstant(1);
  model.createIntervalCumul(xs, {one, one, one});
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SPosNetwork net(model);
  SLearnerList owned;
  SIntervalCumulFragment f(net, model, owned);
  ASSERT_EQ(f.countLearner->items, std::vector<unsigned>{1});
  for (int i = 0; i < 3; ++i) {
    for (const auto& node : net.intervalNodes) node->reset();
    f.relax(SSolution(model));
    EXPECT_EQ(f.chosen, std::vector<std::uint32_t>{0});
    for (const auto& node : net.intervalNodes) EXPECT_EQ(node->released, 1);
    f.countLearner->reward(1.0);
  }
}

// The large-neighbourhood search offers both kinds, after the disjoint
// kinds, when the model has cumul functions of each sort.
TEST(SFragmentCumulTest, TheSearchOffersTheCumulKindsOfTheModel) {
  for (const bool withReservoir : {false, true}) {
    CumulModel m;
    SModel single;
    SModel& model = withReservoir ? m.model : single;
    if (!withReservoir) {
      std::vector<SIntervalVar*> xs;
      for (int i = 0; i < 2; ++i) xs.push_back(single.createIntervalVar(false, 0, 60, 0, 60, 2, 2));
      SIntegerVar* one = single.getIntegerConstant(1);
      single.createIntervalCumul(xs, {one, one});
      single.close();
      ASSERT_EQ(single.conflict, nullptr);
    }
    SSolution store(model);
    SObjectiveValues bounds(model);
    SSearchLns lns(SSearchArgs{&model, &model.randomB, &store, &bounds, 0});
    std::vector<std::string> tags;
    // Whether the precedence components make a component fragment is no
    // matter here.
    for (const auto& fragment : lns.fragments)
      if (fragment->tag() != "compnt") tags.push_back(fragment->tag());
    std::vector<std::string> expected = {"random", "window", "slack", "itvcml"};
    if (withReservoir) expected.push_back("intcml");
    EXPECT_EQ(tags, expected);
  }
}

}  // namespace sfragment_cumul_test
}  // namespace vorlan::scheduling
