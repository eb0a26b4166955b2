// Node processing without the relaxation: the exchange of a node's domain
// with the model's, and the points nodes get when the search runs without
// solvers, rule by rule from the node id.
#include "nonlinear/minlp/search/NodeProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/search/BbNodePool.h"
#include "nonlinear/minlp/tightening/NodeTightener.h"

namespace vorlan::node_processor_test {

struct Fixture {
  Fixture() : model(parameters) {
    model.addFloatVariable(-4.0, -2.0);
    model.addFloatVariable(-1.0, 3.0);
    model.addFloatVariable(2.0, 6.0);
    model.domain.objectiveLowerBound = -10.0;
    model.domain.objectiveUpperBound = 10.0;
    model.finalize();
    parameters.bbUseSolvers = false;
    context.model = &model;
    context.parameters = &parameters;
    context.statistics = &statistics;
  }
  NlpParameters parameters;
  MinlpStatistics statistics;
  FactoredModel model;
  BbContext context;
};

TEST(NodeProcessor, SwappingTwiceExchangesTheDomainAndPutsItBack) {
  Fixture f;
  NodeTightener tightener(f.context);
  NodeProcessor processor(f.context, tightener, nullptr);
  BbNodePool pool(f.model.domain, 0);
  BbNode& node = pool.rootNode();
  node.lower = {-3.0, 0.0, 2.5};
  node.upper = {-2.5, 1.0, 3.0};
  node.lowerBound = -1.0;
  node.upperBound = 4.0;
  const std::vector<double> modelLower = f.model.domain.lowerBounds;
  processor.swapDomain(node);
  EXPECT_TRUE(node.installed);
  EXPECT_EQ(f.model.domain.lowerBounds, (std::vector<double>{-3.0, 0.0, 2.5}));
  EXPECT_EQ(f.model.domain.upperBounds, (std::vector<double>{-2.5, 1.0, 3.0}));
  EXPECT_EQ(f.model.domain.objectiveLowerBound, -1.0);
  EXPECT_EQ(f.model.domain.objectiveUpperBound, 4.0);
  EXPECT_EQ(node.lower, modelLower);
  EXPECT_EQ(node.lowerBound, -10.0);
  processor.swapDomain(node);
  EXPECT_FALSE(node.installed);
  EXPECT_EQ(f.model.domain.lowerBounds, modelLower);
  EXPECT_EQ(node.lower, (std::vector<double>{-3.0, 0.0, 2.5}));
  EXPECT_EQ(f.model.domain.objectiveLowerBound, -10.0);
  EXPECT_EQ(node.upperBound, 4.0);
}

TEST(NodeProcessor, WithoutSolversANodeGetsThePointOfItsRule) {
  // Rules by id mod 7: 0 nearest to 0, 1 lower, 2 upper, 3 midpoint; 4 and
  // 5 near a bound or 0; 6 uniform in the box.
  struct Case {
    std::uint64_t id;
    std::vector<double> expected;  // NaN: only checked to lie in the box
  };
  const double kAny = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {7, {-2.0, 0.0, 2.0}}, {14, {-2.0, 0.0, 2.0}}, {1, {-4.0, -1.0, 2.0}}, {2, {-2.0, 3.0, 6.0}},
      {10, {-3.0, 1.0, 4.0}}, {4, {kAny, kAny, kAny}}, {5, {kAny, kAny, kAny}}, {6, {kAny, kAny, kAny}},
  };
  for (const Case& c : cases) {
    Fixture f;
    RandomGenerator random(3);
    f.context.random = &random;
    NodeTightener tightener(f.context);
    NodeProcessor processor(f.context, tightener, nullptr);
    BbNodePool pool(f.model.domain, 0);
    BbNode& node = pool.rootNode();
    node.id = c.id;
    processor.processNode(node, nullptr);
    ASSERT_EQ(node.relax.point.size(), 3u);
    EXPECT_EQ(f.statistics.bb.nodes, 1);
    for (std::size_t v = 0; v < 3; ++v) {
      const double x = node.relax.point[v];
      EXPECT_GE(x, f.model.domain.lowerBounds[v]) << "id " << c.id << " variable " << v;
      EXPECT_LE(x, f.model.domain.upperBounds[v]) << "id " << c.id << " variable " << v;
      if (!std::isnan(c.expected[v])) {
        EXPECT_EQ(x, c.expected[v]) << "id " << c.id << " variable " << v;
      }
    }
    // Rule 4 stays within a relative epsilonFeas of a bound or of 0.
    if (c.id == 4) {
      EXPECT_NEAR(node.relax.point[0], -2.0, 1e-5);
      EXPECT_NEAR(node.relax.point[1], 0.0, 1e-5);
      EXPECT_NEAR(node.relax.point[2], 2.0, 1e-5);
    }
    // Rule 5 stays within 1 of the bound nearest 0 (or within [-1, 1]).
    if (c.id == 5) {
      EXPECT_LE(node.relax.point[0], -2.0);
      EXPECT_GE(node.relax.point[0], -3.0);
      EXPECT_LE(std::fabs(node.relax.point[1]), 1.0);
      EXPECT_LE(node.relax.point[2], 3.0);
    }
  }
}

}  // namespace vorlan::node_processor_test
