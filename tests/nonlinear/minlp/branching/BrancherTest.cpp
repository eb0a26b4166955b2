// The brancher: the choice of a decision from the scores and the special
// points of the model's relations, the children of a decision (ids, paths,
// directions, parent bounds and, once processed, the split bounds), the
// pool running out of records, and the four strategies on a small model:
// each splits a splittable variable, evaluates the number of trials it
// should, and leaves the model's domain as it found it.
#include "nonlinear/minlp/branching/Brancher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../ConfigurationTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/minlp/search/BbNodePool.h"
#include "nonlinear/minlp/search/BbSearch.h"
#include "nonlinear/minlp/search/BranchAndBound.h"
#include "nonlinear/minlp/branching/BranchingScores.h"
#include "nonlinear/minlp/configurations/Configurations.h"
#include "nonlinear/minlp/search/NodeProcessor.h"
#include "nonlinear/minlp/tightening/NodeTightener.h"

namespace vorlan::brancher_test {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Variables of the model.
enum : std::uint64_t {
  kX = 0,   // integer [0, 10]
  kY = 1,   // float [-10, 10]
  kZ = 2,   // float [-10, 10]
  kA = 3,   // float [-5, 5], B = |A|
  kB = 4,   // float [0, 5]
  kP = 5,   // float [-3, 3], P * Q = 0
  kQ = 6,   // float [-3, 3]
  kU = 7,   // float [0, 4], W = f(U), f piecewise linear with breakpoints 0..4
  kW = 8,   // float [0, 1]
  kT = 9,   // float [0, 10], E = (T == 5)
  kE = 10,  // integer [0, 1]
  kR = 11,  // float [-2, 2], R * S = 1
  kS = 12,  // float [-2, 2]
  kCount = 13,
};

// A model with the relations above, its search objects (without a
// relaxation solver: processed nodes get a sampled point) and a branched
// node, copied from the root, whose scores the tests set.
class BrancherTest : public ::testing::Test {
protected:
  void SetUp() override { build(BbNodePool::kDefaultMemoryBudget); }

  // With `objectiveY` the objective is to minimise Y, whose bounds then
  // bound the objective.
  void build(double memoryBudget, bool objectiveY = false) {
    brancher.reset();
    processor.reset();
    tightener.reset();
    scores.reset();
    pool.reset();
    model = std::make_unique<FactoredModel>(parameters);
    FactoredModel& m = *model;
    m.addIntVariable(0.0, 10.0);
    m.addFloatVariable(-10.0, 10.0);
    m.addFloatVariable(-10.0, 10.0);
    m.addFloatVariable(-5.0, 5.0);
    m.addFloatVariable(0.0, 5.0);
    m.addFloatVariable(-3.0, 3.0);
    m.addFloatVariable(-3.0, 3.0);
    m.addFloatVariable(0.0, 4.0);
    m.addFloatVariable(0.0, 1.0);
    m.addFloatVariable(0.0, 10.0);
    m.addIntVariable(0.0, 1.0);
    m.addFloatVariable(-2.0, 2.0);
    m.addFloatVariable(-2.0, 2.0);
    m.addAbsRelation(kB, kA);
    m.addProductRelation(kP, kQ, 0.0);
    m.piecewiseRelations.emplace_back(kW, kU, std::vector<double>{0, 1, 2, 3, 4},
                                      std::vector<double>{0, 1, 0, 1, 0});
    m.addComparisonRelation(kE, kT, ComparisonRelation::kEqual, 5.0);
    m.addProductRelation(kR, kS, 1.0);
    if (objectiveY) {
      QuadraticExpression objective;
      objective.linearTerms = {{kY, 1.0}};
      m.objective = SparseQuadraticFunction(objective);
    }
    m.finalize();
    m.domain.objectiveLowerBound = objectiveY ? -10.0 : 0.0;
    m.domain.objectiveUpperBound = objectiveY ? 10.0 : 100.0;

    context = BbContext{};
    context.model = model.get();
    context.parameters = &parameters;
    context.statistics = &statistics;
    pool = std::make_unique<BbNodePool>(m.domain, 0, memoryBudget);
    scores = std::make_unique<BranchingScores>(context);
    tightener = std::make_unique<NodeTightener>(context);
    processor = std::make_unique<NodeProcessor>(context, *tightener, scores.get());
    brancher = std::make_unique<Brancher>(context, *pool, *processor, *scores);
    node = pool->acquireNode(pool->rootNode());
    ASSERT_NE(node, nullptr);
    node->relax.point.assign(kCount, 0.0);
    clearScores();
  }

  // Every variable splittable, no score, no point.
  void clearScores() {
    scores->score.assign(kCount, 0.0);
    scores->point.assign(kCount, kNaN);
    scores->total.assign(kCount, 0.0);
    scores->intInf.assign(kCount, 0.0);
    scores->noCandidate = false;
    scores->anyPositive = false;
  }
  void setScore(std::uint64_t v, double score, double point) {
    scores->score[v] = score;
    scores->point[v] = point;
    scores->total[v] = score;
    if (score > 0.0) scores->anyPositive = true;
  }
  std::uint64_t productIndex(double constant) const {
    for (std::uint64_t i = 0; i < model->productRelations.size(); ++i) {
      if (model->productRelations[i].constant == constant) return i;
    }
    return kBbNoIndex;
  }
  // The model's domain as a comparable record.
  struct DomainState {
    std::vector<double> lower, upper;
    double objectiveLower = 0.0, objectiveUpper = 0.0;
    bool consistent = true;
    bool operator==(const DomainState&) const = default;
  };
  DomainState domainState() const {
    return {model->domain.lowerBounds, model->domain.upperBounds, model->domain.objectiveLowerBound,
            model->domain.objectiveUpperBound, model->domain.consistent};
  }

  NlpParameters parameters;
  MinlpStatistics statistics;
  std::unique_ptr<FactoredModel> model;
  BbContext context;
  std::unique_ptr<BbNodePool> pool;
  std::unique_ptr<BranchingScores> scores;
  std::unique_ptr<NodeTightener> tightener;
  std::unique_ptr<NodeProcessor> processor;
  std::unique_ptr<Brancher> brancher;
  BbNode* node = nullptr;
};

// One choice: the scores and points given, the relaxation values changed,
// the parameters and the expected decision.
struct ChoiceCase {
  std::string name;
  std::vector<std::pair<std::uint64_t, std::pair<double, double>>> scored;  // variable, (score, point)
  std::vector<std::pair<std::uint64_t, double>> relaxation;               // variable, x*
  bool withZero = true;
  bool specialPoints = true;
  BranchKind kind = BranchKind::Variable;
  std::uint64_t index = 0;  // kBbNoIndex + 1: the product relation with constant 0
  double value = 0.0;
};

constexpr std::uint64_t kZeroProduct = kBbNoIndex + 1;

TEST_F(BrancherTest, ChoosesTheBestScoredVariableAndItsSpecialPoint) {
  const double delta = toleranceSlack(5.0, 1e-6);
  const std::vector<ChoiceCase> cases = {
      {"equal scores: the wider domain", {{kX, {0.5, 3.5}}, {kY, {0.5, 2.0}}}, {}, true, true,
       BranchKind::Variable, kY, 2.0},
      {"equal scores and widths: the lower index", {{kZ, {0.5, 1.0}}, {kY, {0.5, 2.0}}}, {}, true, true,
       BranchKind::Variable, kY, 2.0},
      {"the larger score whatever the width", {{kZ, {0.6, 1.0}}, {kY, {0.5, 2.0}}, {kX, {0.55, 3.5}}}, {}, true,
       true, BranchKind::Variable, kZ, 1.0},
      {"an unsplittable best is skipped", {{kZ, {0.9, kNaN}}, {kX, {0.2, 3.5}}}, {}, true, true,
       BranchKind::Variable, kX, 3.5},
      {"a point near 0 of a domain across 0 goes to 0", {{kY, {1.0, 0.05}}}, {}, true, true, BranchKind::Variable,
       kY, 0.0},
      {"... unless branching at 0 is off", {{kY, {1.0, 0.05}}}, {}, false, true, BranchKind::Variable, kY, 0.05},
      {"a point beyond 1% of the domain stays", {{kY, {1.0, 0.5}}}, {}, true, true, BranchKind::Variable, kY, 0.5},
      {"violated absolute value: split at 0", {{kA, {1.0, 1.5}}}, {{kA, 2.0}, {kB, 1.0}}, true, true,
       BranchKind::Variable, kA, 0.0},
      {"satisfied absolute value: the point", {{kA, {1.0, 1.5}}}, {{kA, 2.0}, {kB, 2.0}}, true, true,
       BranchKind::Variable, kA, 1.5},
      {"violated absolute value without special points", {{kA, {1.0, 1.5}}}, {{kA, 2.0}, {kB, 1.0}}, true, false,
       BranchKind::Variable, kA, 1.5},
      {"the result of an absolute value has no special point", {{kB, {1.0, 1.5}}}, {{kA, 2.0}, {kB, 1.0}}, true,
       true, BranchKind::Variable, kB, 1.5},
      {"violated zero product: the relation", {{kP, {1.0, 1.0}}}, {{kP, 1.0}, {kQ, 1.0}}, true, true,
       BranchKind::Relation, kZeroProduct, 0.0},
      {"satisfied zero product: the point", {{kP, {1.0, 1.0}}}, {{kP, 0.0}, {kQ, 1.0}}, true, true,
       BranchKind::Variable, kP, 1.0},
      {"violated product with a constant: split at 0", {{kR, {1.0, 1.2}}}, {{kR, 0.5}, {kS, 0.5}}, true, true,
       BranchKind::Variable, kR, 0.0},
      {"violated piecewise: the inner breakpoint nearest the point", {{kU, {1.0, 2.4}}}, {{kU, 0.5}, {kW, 0.9}},
       true, true, BranchKind::Variable, kU, 2.0},
      {"satisfied piecewise: the point", {{kU, {1.0, 2.4}}}, {{kU, 0.5}, {kW, 0.5}}, true, true,
       BranchKind::Variable, kU, 2.4},
      {"violated equality below its constant: just below it", {{kT, {1.0, 3.0}}}, {{kT, 3.0}, {kE, 1.0}}, true,
       true, BranchKind::Variable, kT, 5.0 - delta},
      {"violated equality above its constant: just above it", {{kT, {1.0, 7.0}}}, {{kT, 7.0}, {kE, 1.0}}, true,
       true, BranchKind::Variable, kT, 5.0 + delta},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    clearScores();
    node->relax.point.assign(kCount, 0.0);
    for (const auto& [v, sp] : c.scored) setScore(v, sp.first, sp.second);
    for (const auto& [v, x] : c.relaxation) node->relax.point[v] = x;
    parameters.branchWithZero = c.withZero;
    parameters.branchSpecialPoints = c.specialPoints;
    const BranchingDecision d = brancher->chooseDecision(*node);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.index, c.index == kZeroProduct ? productIndex(0.0) : c.index);
    EXPECT_DOUBLE_EQ(d.value, c.value);
    // The decision carries the score of the variable chosen.
    double expectedScore = 0.0;
    for (const auto& [v, sp] : c.scored) {
      if (v == (c.index == kZeroProduct ? kP : c.index)) expectedScore = sp.first;
    }
    EXPECT_EQ(d.score, expectedScore);
  }
}

// Random scores drawn from a few values (many ties), random node domains
// and unsplittable variables: the choice is the first variable of the
// order (score down, width down, index up) among those with a positive
// score and a point, found here by sorting.
TEST_F(BrancherTest, ChoiceMatchesTheSortedOrderOnRandomScores) {
  parameters.branchSpecialPoints = false;
  parameters.branchWithZero = false;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int trial = 0; trial < 300; ++trial) {
    clearScores();
    std::string instance;
    for (std::uint64_t v = 0; v < kCount; ++v) {
      node->lower[v] = static_cast<double>(pick(rng));
      node->upper[v] = node->lower[v] + static_cast<double>(pick(rng));
      const double score = 0.25 * static_cast<double>(pick(rng));
      const bool hasPoint = BranchingScores::isSplittable(node->lower[v], node->upper[v]) && pick(rng) != 0;
      setScore(v, score, hasPoint ? (node->lower[v] + node->upper[v]) / 2 : kNaN);
      instance += " x" + std::to_string(v) + "[" + std::to_string(node->lower[v]) + "," +
                  std::to_string(node->upper[v]) + "] s=" + std::to_string(score) + (hasPoint ? "" : " nopoint");
    }
    if (!scores->anyPositive) continue;
    std::vector<std::uint64_t> order;
    for (std::uint64_t v = 0; v < kCount; ++v) {
      if (scores->score[v] > 0.0 && !std::isnan(scores->point[v])) order.push_back(v);
    }
    std::sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
      const double wa = node->upper[a] - node->lower[a], wb = node->upper[b] - node->lower[b];
      if (scores->score[a] != scores->score[b]) return scores->score[a] > scores->score[b];
      if (wa != wb) return wa > wb;
      return a < b;
    });
    const BranchingDecision d = brancher->chooseDecision(*node);
    ASSERT_EQ(d.kind, BranchKind::Variable) << instance;
    if (order.empty()) {
      // No scored variable can be split: the widest splittable one at its midpoint.
      EXPECT_EQ(d.value, BranchingScores::midpoint(node->lower[d.index], node->upper[d.index])) << instance;
      continue;
    }
    EXPECT_EQ(d.index, order.front()) << instance;
    EXPECT_EQ(d.value, scores->point[order.front()]) << instance;
  }
}

TEST_F(BrancherTest, WithoutPositiveScoresTheWidestDomainIsSplitAtItsMidpoint) {
  // X fixed, Y and Z the widest (20): Y by the lower index.
  node->lower[kX] = node->upper[kX] = 3.0;
  node->lower[kZ] = -4.0;
  node->upper[kZ] = 10.0;  // width 14 but midpoint 3
  scores->point[kY] = 7.0;  // ignored: the midpoint is taken
  const BranchingDecision d = brancher->chooseDecision(*node);
  EXPECT_EQ(d.kind, BranchKind::Variable);
  EXPECT_EQ(d.index, kY);
  EXPECT_EQ(d.value, 0.0);
  EXPECT_EQ(d.score, 20.0);
  // The widths became the scores; the fixed variable has none.
  EXPECT_EQ(scores->score[kX], 0.0);
  EXPECT_EQ(scores->score[kY], 20.0);
  EXPECT_EQ(scores->score[kZ], 14.0);
  EXPECT_EQ(scores->score[kE], 1.0);

  // A violated zero product keeps its relation decision.
  node->upper[kY] = node->lower[kY] = 1.0;
  node->lower[kP] = -30.0;
  node->upper[kP] = 30.0;
  node->relax.point[kP] = 1.0;
  node->relax.point[kQ] = 1.0;
  const BranchingDecision r = brancher->chooseDecision(*node);
  EXPECT_EQ(r.kind, BranchKind::Relation);
  EXPECT_EQ(r.index, productIndex(0.0));
  EXPECT_EQ(r.value, 0.0);
}

TEST_F(BrancherTest, NoCandidateGivesNoChildren) {
  scores->noCandidate = true;
  const std::int64_t before = statistics.bb.infeasBr;
  const BranchingDecision d = brancher->chooseDecision(*node);
  EXPECT_EQ(d.kind, BranchKind::NoCandidate);
  EXPECT_EQ(d.index, kBbNoIndex);
  EXPECT_TRUE(std::isnan(d.value));
  EXPECT_EQ(d.score, 0.0);
  EXPECT_EQ(statistics.bb.infeasBr, before + 1);
  EXPECT_TRUE(brancher->createChildren(*node, d).empty());
  // The strategy hands the node back, marked.
  const std::uint64_t used = pool->usedCount();
  const std::vector<BbNode*> children = brancher->simpleBranching(*node);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0], node);
  EXPECT_EQ(node->decision.kind, BranchKind::NoCandidate);
  EXPECT_EQ(pool->usedCount(), used);
}

TEST_F(BrancherTest, ChildrenAreCopiesWithTheDecisionDirectionDepthAndPath) {
  struct Case {
    std::string name;
    BranchingDecision decision;
    std::uint64_t lastIndex, runLength;
    std::uint64_t childRunLength;
  };
  const std::vector<Case> cases = {
      {"integer variable", {BranchKind::Variable, kX, 3.5, 2.0}, kBbNoIndex, 1, 1},
      {"continuous variable, same as the last branching", {BranchKind::Variable, kY, 2.5, 1.0}, kY, 2, 3},
      {"relation", {BranchKind::Relation, 0, 0.0, 1.0}, kY, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node->depth = 3;
    node->path = {0, 4, 9};
    node->lowerBound = 2.0;
    node->upperBound = 50.0;
    node->lastIndex = c.lastIndex;
    node->runLength = c.runLength;
    node->relax.point.assign(kCount, 0.25);
    const std::uint64_t firstId = pool->nextId();
    const std::uint64_t used = pool->usedCount();
    statistics.bb.maxdive = 0;
    const std::vector<BbNode*> children = brancher->createChildren(*node, c.decision);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(pool->usedCount(), used + 2);
    const BbNode& up = *children[0];
    const BbNode& down = *children[1];
    EXPECT_EQ(up.direction, 1);
    EXPECT_EQ(down.direction, -1);
    EXPECT_EQ(down.id, firstId);
    EXPECT_EQ(up.id, firstId + 1);
    for (const BbNode* child : children) {
      EXPECT_NE(child, node);
      EXPECT_EQ(child->decision.kind, c.decision.kind);
      EXPECT_EQ(child->decision.index, c.decision.index);
      EXPECT_EQ(child->decision.value, c.decision.value);
      EXPECT_EQ(child->depth, 4u);
      EXPECT_EQ(child->path, (std::vector<std::uint64_t>{0, 4, 9, child->id}));
      EXPECT_EQ(child->parentLower, 2.0);
      EXPECT_EQ(child->parentUpper, 50.0);
      EXPECT_EQ(child->lower, node->lower);  // the split is applied when processed
      EXPECT_EQ(child->upper, node->upper);
      EXPECT_EQ(child->relax.point, node->relax.point);  // the warm start
      EXPECT_EQ(child->lastIndex, c.decision.index);
      EXPECT_EQ(child->runLength, c.childRunLength);
      EXPECT_FALSE(child->installed);
    }
    EXPECT_EQ(statistics.bb.maxdive, c.childRunLength > 1 ? static_cast<std::int64_t>(c.childRunLength) : 0);
    // The parent is unchanged by the creation.
    EXPECT_EQ(node->depth, 3u);
    EXPECT_EQ(node->path, (std::vector<std::uint64_t>{0, 4, 9}));
    for (BbNode* child : children) pool->releaseNode(*child);
  }
}

TEST_F(BrancherTest, WhenThePoolRunsOutTheNodeStaysAsItWas) {
  // A pool limited to its 10 initial records.
  const double budget = 8.0 * static_cast<double>(pool->nodeWords()) * 10.0;
  build(budget);
  ASSERT_EQ(pool->maxNodes(), 10u);
  std::vector<BbNode*> taken;
  while (pool->freeCount() > 1) taken.push_back(pool->acquireNode(pool->rootNode()));
  ASSERT_EQ(pool->slotCount(), 10u);
  setScore(kX, 1.0, 3.5);
  const BranchingDecision d = brancher->chooseDecision(*node);
  ASSERT_EQ(d.kind, BranchKind::Variable);
  EXPECT_TRUE(brancher->createChildren(*node, d).empty());
  EXPECT_EQ(pool->freeCount(), 1u);

  const BranchingDecision before = node->decision;
  const std::uint64_t id = node->id;
  const std::vector<double> lower = node->lower, upper = node->upper;
  const std::vector<BbNode*> result = brancher->simpleBranching(*node);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], node);
  EXPECT_EQ(node->id, id);
  EXPECT_EQ(node->decision.kind, before.kind);
  EXPECT_EQ(node->lower, lower);
  EXPECT_EQ(node->upper, upper);
  EXPECT_FALSE(pool->isFree(node->slot));
  EXPECT_EQ(pool->freeCount(), 1u);

  // With no record at all the same holds.
  taken.push_back(pool->acquireNode(pool->rootNode()));
  ASSERT_EQ(pool->freeCount(), 0u);
  EXPECT_TRUE(brancher->createChildren(*node, d).empty());
  EXPECT_EQ(brancher->simpleBranching(*node), std::vector<BbNode*>{node});
}

// After processing, each child holds its half of the branched domain.
TEST_F(BrancherTest, ProcessedChildrenSplitTheDomain) {
  struct Case {
    std::string name;
    std::uint64_t variable;
    double point;
    double upLower, downUpper;
  };
  const std::vector<Case> cases = {
      {"integer variable: rounded outward", kX, 3.5, 4.0, 3.0},
      {"continuous variable: at the value", kY, 2.5, 2.5, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearScores();
    setScore(c.variable, 1.0, c.point);
    BbNode* parent = pool->acquireNode(*node);
    const double lower = parent->lower[c.variable], upper = parent->upper[c.variable];
    const DomainState domain = domainState();
    const std::vector<BbNode*> children = brancher->simpleBranching(*parent);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_TRUE(pool->isFree(parent->slot));  // the parent's record went back
    EXPECT_EQ(domainState(), domain);
    const BbNode& up = *children[0];
    const BbNode& down = *children[1];
    EXPECT_EQ(up.lower[c.variable], c.upLower);
    EXPECT_EQ(up.upper[c.variable], upper);
    EXPECT_EQ(down.lower[c.variable], lower);
    EXPECT_EQ(down.upper[c.variable], c.downUpper);
    for (BbNode* child : children) pool->releaseNode(*child);
  }
}

TEST_F(BrancherTest, RelationChildrenSetOneFactorToZeroEach) {
  setScore(kP, 1.0, 1.0);
  node->relax.point[kP] = 1.0;
  node->relax.point[kQ] = 1.0;
  const DomainState domain = domainState();
  const std::vector<BbNode*> children = brancher->simpleBranching(*node);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(domainState(), domain);
  const BbNode& up = *children[0];
  const BbNode& down = *children[1];
  ASSERT_EQ(up.decision.kind, BranchKind::Relation);
  EXPECT_EQ(up.lower[kP], 0.0);
  EXPECT_EQ(up.upper[kP], 0.0);
  EXPECT_EQ(down.lower[kQ], 0.0);
  EXPECT_EQ(down.upper[kQ], 0.0);
}

// Each strategy on the same node: the children split a splittable variable
// at a value inside its domain, the parent's record is released, no trial
// record is left behind, the model's domain and the evaluation flag are as
// before, and the strategy ran the number of trials it should (two node
// ids per pair of children).
TEST_F(BrancherTest, StrategiesSplitASplittableVariableAndRestoreTheDomain) {
  struct Case {
    std::string name;
    int kPoint, strong, reliability;
    std::uint64_t lookahead;
    bool positive;  // some score positive
    std::uint64_t pairs;
    bool selectMain = true;
  };
  const std::vector<Case> cases = {
      {"simple", 1, 0, 0, 1, true, 1},
      {"k-point, k = 4: five trials", 4, 0, 0, 1, true, 5},
      {"k-point on an integer variable is simple", 4, 0, 0, 1, false, 1},
      {"strong, 3 of 4 candidates", 1, 3, 0, 1, true, 3},
      {"strong without scores: 3 widest", 1, 3, 0, 1, false, 3},
      {"reliability 0: pseudo-costs only", 1, 0, 0, 100, true, 1},
      {"reliability, all unreliable, look-ahead 2", 1, 0, 5, 2, true, 3},
      {"reliability without scores, look-ahead 3", 1, 0, 5, 3, false, 4},
      {"reliability and strong off the main queue: simple", 1, 3, 5, 2, true, 1, false},
      {"reliability and strong off the main queue: k-point", 4, 3, 5, 2, true, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(BbNodePool::kDefaultMemoryBudget);  // fresh pseudo-costs
    parameters.kSimpleBranching = c.kPoint;
    parameters.strongBranching = c.strong;
    parameters.reliabilityBranching = c.reliability;
    brancher->maxLookahead = c.lookahead;
    clearScores();
    if (c.positive) {
      setScore(kY, 0.9, 2.0);
      setScore(kZ, 0.8, -1.0);
      setScore(kT, 0.7, 4.0);
      setScore(kU, 0.6, 2.5);
    } else if (c.kPoint > 1) {
      setScore(kX, 0.9, 3.5);
    }
    BbNode* parent = pool->acquireNode(*node);
    const std::vector<double> lower = parent->lower, upper = parent->upper;
    const DomainState domain = domainState();
    const std::uint64_t used = pool->usedCount();
    const std::uint64_t firstId = pool->nextId();
    const std::vector<BbNode*> children = brancher->branch(*parent, c.selectMain);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(domainState(), domain);
    EXPECT_FALSE(parameters.evaluatingCandidates);
    EXPECT_EQ(pool->usedCount(), used + 1);
    EXPECT_EQ(pool->nextId() - firstId, 2 * c.pairs);
    const BranchingDecision& d = children[0]->decision;
    ASSERT_EQ(d.kind, BranchKind::Variable);
    ASSERT_LT(d.index, kCount);
    EXPECT_LT(lower[d.index], (lower[d.index] + upper[d.index]) / 2);
    EXPECT_LT((lower[d.index] + upper[d.index]) / 2, upper[d.index]);
    EXPECT_GT(d.value, lower[d.index]);
    EXPECT_LT(d.value, upper[d.index]);
    EXPECT_EQ(children[0]->direction, 1);
    EXPECT_EQ(children[1]->direction, -1);
    EXPECT_EQ(children[1]->decision.index, d.index);
    if (c.kPoint > 1 && c.positive) {
      // All trials gain the same, so the first point (5 % of the width) is kept.
      EXPECT_EQ(d.index, kY);
      EXPECT_DOUBLE_EQ(d.value, -10.0 + 20.0 * 0.05);
    }
    for (BbNode* child : children) pool->releaseNode(*child);
  }
}

// Minimising Y, the up child of Y at v has the bound v and the down child
// keeps -10: the product score max(1e-6, 0) (v + 10) grows with v, so of
// the five k-point trials the last (95 % of the width) is kept, and strong
// branching keeps the candidate whose up child gains the most.
TEST_F(BrancherTest, LookAheadKeepsThePairWithTheBestProductScore) {
  build(BbNodePool::kDefaultMemoryBudget, true);
  parameters.kSimpleBranching = 4;
  setScore(kY, 1.0, 2.0);
  std::uint64_t firstId = pool->nextId();
  std::vector<BbNode*> children = brancher->kPointBranching(*node);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(pool->nextId() - firstId, 10u);
  EXPECT_DOUBLE_EQ(children[0]->decision.value, 9.0);
  EXPECT_DOUBLE_EQ(children[0]->lowerBound, 9.0);
  EXPECT_DOUBLE_EQ(children[1]->lowerBound, -10.0);
  for (BbNode* child : children) pool->releaseNode(*child);

  // Strong branching over Z, T and Y: only branching Y moves a bound, so
  // Y is kept although it is evaluated last.
  parameters.kSimpleBranching = 1;
  parameters.strongBranching = 3;
  node = pool->acquireNode(pool->rootNode());
  clearScores();
  setScore(kY, 0.7, -5.0);
  setScore(kZ, 0.9, 1.0);
  setScore(kT, 0.8, 4.0);
  firstId = pool->nextId();
  children = brancher->strongBranching(*node);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(pool->nextId() - firstId, 6u);
  EXPECT_EQ(children[0]->decision.index, kY);
  EXPECT_DOUBLE_EQ(children[0]->lowerBound, -5.0);
  for (BbNode* child : children) pool->releaseNode(*child);
}

TEST_F(BrancherTest, ReliabilityBranchingTrustsObservedPseudoCostsAndStopsAfterFourMisses) {
  // Every candidate observed once in both directions, Z with pseudo-costs
  // 10: the estimates, with s the score, are Y (10 - 2 + 0.9)(2 + 0.9 + 10),
  // Z 10 (10 + 1 + 0.8) 10 (-1 + 0.8 + 10) and T (10 - 4 + 0.7)(4 + 0.7):
  // Z is chosen at its point without any evaluation.
  parameters.reliabilityBranching = 1;
  brancher->maxLookahead = 100;
  setScore(kY, 0.9, 2.0);
  setScore(kZ, 0.8, -1.0);
  setScore(kT, 0.7, 4.0);
  scores->downCount.assign(kCount, 1);
  scores->upCount.assign(kCount, 1);
  scores->nbDownObserved = scores->nbUpObserved = kCount;
  scores->downObj[kZ] = scores->upObj[kZ] = 10.0;
  std::uint64_t firstId = pool->nextId();
  std::vector<BbNode*> children = brancher->reliabilityBranching(*node);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(pool->nextId() - firstId, 2u);
  EXPECT_EQ(children[0]->decision.index, kZ);
  EXPECT_EQ(children[0]->decision.value, -1.0);
  EXPECT_DOUBLE_EQ(children[0]->decision.score, (10.0 * 11.8) * (10.0 * 9.8));
  for (BbNode* child : children) pool->releaseNode(*child);

  // Six unreliable candidates whose trials gain nothing: four evaluations
  // in a row without improvement end the look-ahead, and without any gain
  // the node is branched simply (one more pair).
  build(BbNodePool::kDefaultMemoryBudget);
  parameters.reliabilityBranching = 5;
  brancher->maxLookahead = 100;
  setScore(kY, 0.9, 2.0);
  setScore(kZ, 0.8, -1.0);
  setScore(kT, 0.7, 4.0);
  setScore(kU, 0.6, 2.5);
  setScore(kA, 0.5, 1.0);
  setScore(kR, 0.4, 0.5);
  firstId = pool->nextId();
  children = brancher->reliabilityBranching(*node);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(pool->nextId() - firstId, 2u * 5u);
  EXPECT_EQ(children[0]->decision.index, kY);
  EXPECT_FALSE(parameters.evaluatingCandidates);
}

TEST_F(BrancherTest, AStopEndsTheLookAheadWithTheNodeKept) {
  parameters.strongBranching = 3;
  setScore(kY, 0.9, 2.0);
  setScore(kZ, 0.8, -1.0);
  model->requestStop();
  const std::uint64_t firstId = pool->nextId();
  const std::vector<BbNode*> result = brancher->strongBranching(*node);
  EXPECT_EQ(result, std::vector<BbNode*>{node});
  EXPECT_EQ(pool->nextId(), firstId);
}

// The whole search with each strategy against brute force: integers x in
// small boxes and one continuous y, min c.x + d y + sum q x_a y (products
// that make the relaxation loose until x is fixed) s.t. rows a.x + b y <=
// rhs. For fixed x the objective is linear in y, so the optimum over y is
// at an end of the interval the rows leave it.
struct SearchInstance {
  struct Row {
    std::vector<int> a;
    int b, rhs;
  };
  std::vector<int> lower, upper, linear;
  int yLower = 0, yUpper = 0, yLinear = 0;
  std::vector<std::pair<int, int>> products;  // (a, q): q x_a y
  std::vector<Row> rows;

  std::string describe() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < lower.size(); ++i) out << "x" << i << " in [" << lower[i] << ", " << upper[i] << "] ";
    out << "y in [" << yLower << ", " << yUpper << "]\nmin " << yLinear << " y";
    for (std::size_t i = 0; i < linear.size(); ++i) out << " + " << linear[i] << " x" << i;
    for (const auto& [a, q] : products) out << " + " << q << " x" << a << " y";
    for (const Row& row : rows) {
      out << "\n";
      for (std::size_t i = 0; i < row.a.size(); ++i) out << " + " << row.a[i] << " x" << i;
      out << " + " << row.b << " y <= " << row.rhs;
    }
    return out.str();
  }

  double bruteForce() const {
    const std::size_t n = lower.size();
    std::vector<int> x(lower);
    double best = configuration_test_support::kInf;
    for (;;) {
      double lo = yLower, hi = yUpper;
      for (const Row& row : rows) {
        double rest = row.rhs;
        for (std::size_t i = 0; i < n; ++i) rest -= row.a[i] * x[i];
        if (row.b > 0) hi = std::min(hi, rest / row.b);
        if (row.b < 0) lo = std::max(lo, rest / row.b);
        if (row.b == 0 && rest < 0) lo = configuration_test_support::kInf;
      }
      if (lo <= hi) {
        double slope = yLinear, constant = 0.0;
        for (std::size_t i = 0; i < n; ++i) constant += linear[i] * x[i];
        for (const auto& [a, q] : products) slope += q * x[static_cast<std::size_t>(a)];
        best = std::min(best, constant + std::min(slope * lo, slope * hi));
      }
      std::size_t k = 0;
      while (k < n && x[k] == upper[k]) x[k] = lower[k], ++k;
      if (k == n) break;
      ++x[k];
    }
    return best;
  }

  std::unique_ptr<LightDff> dff() const {
    using heuristic_test_support::N;
    heuristic_test_support::DffTestBuilder b;
    std::vector<std::uint64_t> x;
    for (std::size_t i = 0; i < lower.size(); ++i) x.push_back(b.intVar(lower[i], upper[i]));
    const std::uint64_t y = b.floatVar(yLower, yUpper);
    for (const Row& row : rows) {
      std::vector<std::uint64_t> terms(x);
      terms.push_back(y);
      std::vector<double> coefficients(row.a.begin(), row.a.end());
      coefficients.push_back(row.b);
      coefficients.push_back(0.0);
      b.constraint(b.add(N::Leq, {b.add(N::SSum, terms, coefficients), b.constant(row.rhs)}));
    }
    std::vector<std::uint64_t> parts(x);
    parts.push_back(y);
    std::vector<double> weights(linear.begin(), linear.end());
    weights.push_back(yLinear);
    for (const auto& [a, q] : products) {
      parts.push_back(b.add(N::Prod, {x[static_cast<std::size_t>(a)], y}, {1.0}));
      weights.push_back(q);
    }
    weights.push_back(0.0);
    b.objective(b.add(N::SSum, parts, weights), true);
    return b.build();
  }
};

SearchInstance randomSearchInstance(std::mt19937& rng) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  SearchInstance instance;
  const int n = pick(4, 5);
  for (int i = 0; i < n; ++i) {
    instance.lower.push_back(pick(-3, -1));
    instance.upper.push_back(pick(1, 3));
    instance.linear.push_back(pick(-3, 3));
  }
  instance.yLower = pick(-5, 0);
  instance.yUpper = pick(1, 5);
  instance.yLinear = pick(-2, 2);
  for (int k = pick(3, 4); k > 0; --k) {
    int q = 0;
    while (q == 0) q = pick(-2, 2);
    instance.products.emplace_back(pick(0, n - 1), q);
  }
  for (int r = 2; r > 0; --r) {
    SearchInstance::Row row;
    for (int i = 0; i < n; ++i) row.a.push_back(pick(-2, 2));
    row.b = pick(-2, 2);
    row.rhs = pick(0, 4);
    instance.rows.push_back(row);
  }
  return instance;
}

struct SearchOutcome {
  bool searched = false;
  std::uint32_t end = 0;
  double best = configuration_test_support::kInf;
  std::vector<double> bounds;
  std::int64_t nodes = 0;
};

// The root stages and the search of the linear configuration, in slices,
// with the branching parameters `configure` sets.
SearchOutcome search(const SearchInstance& instance, const std::function<void(NlpParameters&)>& configure) {
  using namespace configuration_test_support;
  SearchOutcome outcome;
  Bench bench(instance.dff(), configure);
  if (bench.run->model == nullptr) return outcome;
  bench.run->dff->isLinear = 0;
  bench.presolveQueueModel();
  if (!bench.run->model->domain.consistent || bench.run->model->nbVariables == 0) return outcome;
  std::unique_ptr<MinlpConfiguration> configuration = makeLinearConfiguration(bench.sources());
  if (configuration == nullptr) return outcome;
  Recorder recorder(*configuration);
  runStages(*configuration, recorder);
  if (recorder.stops.empty() && recorder.retired.empty()) {
    configuration->setBranchAndBound(makeBbSearch(*configuration, true, BbNodePool::kDefaultMemoryBudget));
    if (configuration->branchAndBound() != nullptr) {
      outcome.searched = true;
      for (int slice = 0; slice < 2000; ++slice) {
        outcome.end = configuration->runBranchAndBound(1000);
        if (outcome.end != BranchAndBound::kBudgetReached) break;
      }
    }
  }
  outcome.best = recorder.best;
  outcome.bounds = recorder.bounds;
  outcome.bounds.push_back(configuration->bestBound());
  outcome.nodes = bench.run->minlp.statistics.bb.nodes;
  return outcome;
}

TEST(BrancherSearchTest, EveryStrategyReachesTheEnumeratedOptimum) {
  struct Strategy {
    std::string name;
    std::function<void(NlpParameters&)> configure;
  };
  const std::vector<Strategy> strategies = {
      {"simple", [](NlpParameters&) {}},
      {"k-point, k = 3", [](NlpParameters& p) { p.kSimpleBranching = 3; }},
      {"strong, 3 candidates", [](NlpParameters& p) { p.strongBranching = 3; }},
      {"reliability 2", [](NlpParameters& p) { p.reliabilityBranching = 2; }},
      {"reliability 2 without special points", [](NlpParameters& p) {
         p.reliabilityBranching = 2;
         p.branchSpecialPoints = false;
       }},
  };
  // Each strategy searches the presolved model, whose products the
  // quadratic linearizer turns into product variables with their own
  // relaxation, and the model as given, whose quadratic objective the LP
  // relaxes as a whole. The first closes most roots;
  // the second needs trees, where the strategies differ.
  struct Tally {
    int searched = 0;
    int branched = 0;
  };
  Tally tallies[2];
  std::mt19937 rng(23);
  for (int trial = 0; trial < 20; ++trial) {
    const SearchInstance instance = randomSearchInstance(rng);
    const double optimum = instance.bruteForce();
    const double slack = 1e-4 * std::max(1.0, std::abs(optimum)) + 1e-6;
    for (const Strategy& strategy : strategies) {
      for (const bool presolved : {true, false}) {
        SCOPED_TRACE(strategy.name + (presolved ? ", presolved\n" : ", not presolved\n") + instance.describe());
        const SearchOutcome outcome = search(instance, [&strategy, presolved](NlpParameters& p) {
          strategy.configure(p);
          p.minlpPresolveEnabled = presolved;
        });
        for (const double bound : outcome.bounds) EXPECT_LE(bound, optimum + slack);
        if (optimum < configuration_test_support::kInf) {
          EXPECT_GE(outcome.best, optimum - slack);
        }
        if (!outcome.searched) continue;
        Tally& tally = tallies[presolved ? 0 : 1];
        ++tally.searched;
        if (outcome.nodes > 1) ++tally.branched;
        if (optimum == configuration_test_support::kInf) {
          EXPECT_EQ(outcome.end, BranchAndBound::kTreeExhausted);
        } else {
          EXPECT_EQ(outcome.end, BranchAndBound::kGapClosed);
          EXPECT_NEAR(outcome.best, optimum, slack);
        }
      }
    }
  }
  // The instances reach the search; some presolved ones and most of the
  // others need a tree.
  EXPECT_GT(tallies[0].searched, 50);
  EXPECT_GT(tallies[0].branched, 10);
  EXPECT_GT(tallies[1].searched, 50);
  EXPECT_GE(2 * tallies[1].branched, tallies[1].searched);
}

}  // namespace vorlan::brancher_test
