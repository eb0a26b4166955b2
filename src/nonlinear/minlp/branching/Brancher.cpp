// The branching decision of a node and the creation of its children; the
// simple strategy. The look-ahead strategies are in BrancherStrategies.cpp.
#include "nonlinear/minlp/branching/Brancher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/minlp/relaxations/CutManager.h"
#include "nonlinear/minlp/search/BbNodePool.h"
#include "nonlinear/minlp/branching/BranchingScores.h"
#include "nonlinear/minlp/search/NodeProcessor.h"

namespace vorlan {

namespace brancher {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The variables the node, the scores and the model all describe.
std::uint64_t variableCount(const BbNode& node, const BranchingScores& scores) {
  return std::min({static_cast<std::uint64_t>(node.lower.size()), static_cast<std::uint64_t>(node.upper.size()),
                   static_cast<std::uint64_t>(scores.score.size()), static_cast<std::uint64_t>(scores.point.size())});
}

// The variable with the largest positive score among those that pass
// `eligible`; equal scores go to the wider domain, then to the lower index.
// kBbNoIndex when none has a positive score.
template <class Eligible>
std::uint64_t bestScored(const BbNode& node, const BranchingScores& scores, std::uint64_t n, Eligible eligible) {
  std::uint64_t best = kBbNoIndex;
  double bestScore = 0.0;
  double bestWidth = 0.0;
  for (std::uint64_t v = 0; v < n; ++v) {
    const double s = scores.score[v];
    if (!(s > 0.0) || !eligible(v)) continue;
    const double width = node.upper[v] - node.lower[v];
    if (best == kBbNoIndex || s > bestScore || (s == bestScore && width > bestWidth)) {
      best = v;
      bestScore = s;
      bestWidth = width;
    }
  }
  return best;
}

// The breakpoint strictly inside (lower, upper) nearest to `target`; NaN
// when none is inside.
double nearestInnerBreakpoint(const PiecewiseRelation& relation, double lower, double upper, double target) {
  double best = kNaN;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const double b : relation.breakpoints) {
    if (!(lower < b && b < upper)) continue;
    const double distance = std::fabs(b - target);
    if (std::isnan(best) || distance < bestDistance) {
      best = b;
      bestDistance = distance;
    }
  }
  return best;
}

// The value at which a relation of the variable asks to split it, or the
// decision on the relation itself; false when the relation asks for
// nothing. `x` is the node's relaxation point, `target` the variable's
// branching point.
bool specialPointOf(const FactoredModel& model, std::int16_t kind, std::uint64_t index, std::uint64_t v,
                    const std::vector<double>& x, double lower, double upper, double target,
                    BranchingDecision& decision) {
  const auto valueDecision = [&](double value) {
    // A value that leaves one child with the whole domain does not split.
    if (!(lower < value && value < upper)) return false;
    decision.kind = BranchKind::Variable;
    decision.value = value;
    return true;
  };
  switch (static_cast<RelationKind>(kind)) {
    case RelationKind::Piecewise: {
      if (index >= model.piecewiseRelations.size()) return false;
      const PiecewiseRelation& r = model.piecewiseRelations[index];
      if (v == r.result || r.argument >= x.size() || r.result >= x.size()) return false;
      if (r.evaluate(x[r.argument]) == x[r.result]) return false;
      const double b = nearestInnerBreakpoint(r, lower, upper, target);
      return !std::isnan(b) && valueDecision(b);
    }
    case RelationKind::Abs: {
      if (index >= model.absRelations.size()) return false;
      const AbsRelation& r = model.absRelations[index];
      if (v == r.result || r.argument >= x.size() || r.result >= x.size()) return false;
      if (std::fabs(x[r.argument]) - x[r.result] == 0.0 || !(lower < 0.0 && 0.0 < upper)) return false;
      return valueDecision(0.0);
    }
    case RelationKind::Product: {
      if (index >= model.productRelations.size()) return false;
      const ProductRelation& r = model.productRelations[index];
      if (r.argument >= x.size() || r.result >= x.size()) return false;
      const double product = x[r.argument] * x[r.result];
      const double c = r.constant;
      if (product != c && c == 0.0) {
        decision.kind = BranchKind::Relation;
        decision.index = index;
        decision.value = 0.0;
        return true;
      }
      const double gap = c - product;
      if (lower < 0.0 && 0.0 < upper && gap != 0.0 && std::fabs(gap) >= 1.5e-8) return valueDecision(0.0);
      return false;
    }
    case RelationKind::Comparison: {
      if (index >= model.comparisonRelations.size()) return false;
      const ComparisonRelation& r = model.comparisonRelations[index];
      if (r.kind != ComparisonRelation::kEqual || v == r.result || r.argument >= x.size() || r.result >= x.size())
        return false;
      if (r.argument < model.domain.integer.size() && model.domain.integer[r.argument]) return false;
      const double xs = x[r.argument];
      const double t = r.threshold;
      if (evaluateComparison(r.kind, xs, t) == x[r.result]) return false;
      // Just inside the band where x counts as equal to t: the child beyond
      // it holds only values the comparison calls different.
      const double delta = toleranceSlack(t, 1e-6);
      double value = t + delta;
      if (t - delta < lower) {
        value = t + delta;
      } else if (t + delta > upper || xs <= t) {
        value = t - delta;
      }
      return valueDecision(value);
    }
    default:
      return false;
  }
}

}  // namespace brancher

Brancher::Brancher(const BbContext& context, BbNodePool& pool, NodeProcessor& processor, BranchingScores& scores)
    : context_(context), pool_(&pool), processor_(&processor), scores_(&scores) {}

std::vector<BbNode*> Brancher::branch(BbNode& node, bool selectMain) {
  const NlpParameters& parameters = *context_.parameters;
  if (parameters.reliabilityBranching > 0 && selectMain) return reliabilityBranching(node);
  if (parameters.strongBranching > 0 && selectMain) return strongBranching(node);
  if (parameters.kSimpleBranching > 1) return kPointBranching(node);
  return simpleBranching(node);
}

BranchingDecision Brancher::chooseDecision(const BbNode& node) {
  BranchingScores& scores = *scores_;
  const FactoredModel& model = *context_.model;
  const NlpParameters& parameters = *context_.parameters;
  const std::uint64_t n = brancher::variableCount(node, scores);
  BranchingDecision decision;
  decision.kind = BranchKind::NoCandidate;
  decision.index = kBbNoIndex;
  decision.value = brancher::kNaN;
  decision.score = 0.0;

  bool widths = false;
  std::uint64_t v = kBbNoIndex;
  if (!scores.noCandidate && scores.anyPositive) {
    v = brancher::bestScored(node, scores, n, [&](std::uint64_t j) { return !std::isnan(scores.point[j]); });
  }
  if (!scores.noCandidate && v == kBbNoIndex) {
    // Nothing measured as violated: split the widest splittable domain.
    widths = true;
    for (std::uint64_t j = 0; j < n; ++j) {
      const bool split = BranchingScores::isSplittable(node.lower[j], node.upper[j]);
      scores.score[j] = split ? node.upper[j] - node.lower[j] : 0.0;
    }
    v = brancher::bestScored(node, scores, n, [](std::uint64_t) { return true; });
  }
  if (v == kBbNoIndex) {
    ++context_.statistics->bb.infeasBr;
    return decision;
  }

  const double lower = node.lower[v];
  const double upper = node.upper[v];
  const double middle = BranchingScores::midpoint(lower, upper);
  const double point = std::isnan(scores.point[v]) ? middle : scores.point[v];
  decision.kind = BranchKind::Variable;
  decision.index = v;
  decision.value = point;
  decision.score = scores.score[v];
  const bool integer = v < model.domain.integer.size() && model.domain.integer[v];

  bool special = false;
  if (parameters.branchSpecialPoints && v < model.relationOccurrences.size()) {
    for (const auto& [kind, index] : model.relationOccurrences[v]) {
      if (brancher::specialPointOf(model, kind, index, v, node.relax.point, lower, upper, point, decision)) {
        special = true;
        break;
      }
    }
  }
  if (!special && parameters.branchWithZero && !integer && lower < 0.0 && 0.0 < upper &&
      std::fabs(point) < 0.01 * std::max(std::fabs(lower), std::fabs(upper))) {
    decision.value = 0.0;
  }
  if (widths && decision.kind == BranchKind::Variable) decision.value = middle;
  return decision;
}

std::vector<BbNode*> Brancher::createChildren(BbNode& node, const BranchingDecision& decision) {
  if (decision.kind != BranchKind::Variable && decision.kind != BranchKind::Relation) return {};
  BbNode* down = pool_->acquireNode(node);
  if (down == nullptr) return {};
  BbNode* up = pool_->acquireNode(node);
  if (up == nullptr) {
    pool_->releaseNode(*down);
    return {};
  }
  // A path names the ancestors whose cuts hold in the node's box; the node
  // being split stays in it only when its separation found a cut. Every
  // ancestor kept made the paths grow with the depth: the facility location
  // 8 x 25 with an iif of the load in the cost splits floats thousands of
  // levels deep, and its paths held half the tree's memory.
  const bool dropParent = !node.path.empty() && node.path.back() == node.id &&
                          (context_.cuts == nullptr || !context_.cuts->hasCutsTagged(node.id));
  std::vector<BbNode*> children{up, down};
  for (BbNode* child : children) {
    BbNode& c = *child;
    c.decision = decision;
    c.direction = child == up ? 1 : -1;
    c.depth = node.depth + 1;
    c.parentLower = c.lowerBound;
    c.parentUpper = c.upperBound;
    if (c.lastIndex == decision.index) {
      ++c.runLength;
      std::int64_t& maxDive = context_.statistics->bb.maxdive;
      maxDive = std::max(maxDive, static_cast<std::int64_t>(c.runLength));
    } else {
      c.lastIndex = decision.index;
      c.runLength = 1;
    }
    if (dropParent) c.path.pop_back();
    c.path.push_back(c.id);
  }
  return children;
}

std::vector<BbNode*> Brancher::simpleBranching(BbNode& node) { return branchOn(node, chooseDecision(node)); }

std::vector<BbNode*> Brancher::branchOn(BbNode& node, const BranchingDecision& decision) {
  if (decision.kind != BranchKind::Variable && decision.kind != BranchKind::Relation) {
    node.decision = decision;
    return {&node};
  }
  std::vector<BbNode*> children = createChildren(node, decision);
  if (children.empty()) {
    traceMemoryShortage(node);
    return {&node};
  }
  for (BbNode* child : children) processor_->processNode(*child, scores_);
  pool_->releaseNode(node);
  return children;
}

void Brancher::traceMemoryShortage(const BbNode& node) {
  FactoredModel& model = *context_.model;
  if (model.traceLevel() < 5) return;
  model.trace("branch and bound: no node record left to branch node " + std::to_string(node.id) + "\n");
}

}  // namespace vorlan
