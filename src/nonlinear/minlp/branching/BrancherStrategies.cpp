// The look-ahead branching strategies: k-point branching of a continuous
// variable, strong branching over the best scored candidates and
// reliability branching on pseudo-costs. Each trial creates and processes
// a pair of children from pool copies of the node, so the node itself and
// the model's domain are left as they were; every pair not kept goes back
// to the pool at once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/search/BbNodePool.h"
#include "nonlinear/minlp/branching/Brancher.h"
#include "nonlinear/minlp/branching/BranchingScores.h"
#include "nonlinear/minlp/search/NodeProcessor.h"

namespace vorlan {

namespace brancher_strategies {

// Infinity serves twice: as the gain of a closed child, and negated as the starting best score of
// bestOfTrials, so that the first pair evaluated there is kept whatever it scores.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The starting best score of reliability branching: any evaluated or
// estimated improvement beats it.
constexpr double kNoScore = 1e-12;
// Consecutive evaluations without improvement after which reliability
// branching stops evaluating.
constexpr std::uint64_t kMaxMisses = 3;

// What a child gained over its parent's bound; a closed child gained
// everything.
double gain(const BbNode& child) { return child.open ? child.lowerBound - child.parentLower : kInf; }

// The score of a processed pair [up, down].
double pairScore(const BbNode& up, const BbNode& down) {
  // The floor of 1e-6 keeps a side without gain from cancelling the other: gains 0 and 4 score
  // 4e-6, gains 0 and 2 score 2e-6. One closed child makes the product infinite, whatever the
  // other gained. A NaN gain counts as 1e-6, because std::max returns its first argument when the
  // comparison fails.
  return std::max(1e-6, gain(down)) * std::max(1e-6, gain(up));
}

void releaseAll(BbNodePool& pool, std::vector<BbNode*>& nodes) {
  // The caller's list is emptied after its records go back, so no pointer to a released record
  // stays in it. An empty list is accepted.
  for (BbNode* node : nodes) pool.releaseNode(*node);
  nodes.clear();
}

// Sets the record's flag that limits each relaxation solve while candidates
// are evaluated, and clears it on every way out.
class EvaluationFlag {
public:
  explicit EvaluationFlag(const NlpParameters& parameters) : parameters_(parameters) {
    parameters_.evaluatingCandidates = true;
  }
  EvaluationFlag(const EvaluationFlag&) = delete;
  EvaluationFlag& operator=(const EvaluationFlag&) = delete;
  // The flag is cleared, not put back to an earlier value, so two of these objects on the same
  // parameters must not overlap: the end of the inner one would end the limit for the outer one
  // too.
  ~EvaluationFlag() { parameters_.evaluatingCandidates = false; }

private:
  const NlpParameters& parameters_;
};

}  // namespace brancher_strategies

bool Brancher::evaluateTrial(BbNode& node, const BranchingDecision& decision, std::vector<BbNode*>& children,
                             double& score) {
  // The list is overwritten here, so records it still held would be lost to the pool; callers
  // release or hand on the previous pair first. After success the new pair belongs to the caller.
  children = createChildren(node, decision);
  if (children.empty()) return false;
  for (BbNode* child : children) processor_->processNode(*child, scores_);
  score = brancher_strategies::pairScore(*children[0], *children[1]);
  return true;
}

void Brancher::collectCandidates(const BbNode& node, bool pseudoCostScores) {
  const BranchingScores& scores = *scores_;
  // The smallest of the four lengths bounds the loops below, so that no vector is read past its
  // end.
  const std::uint64_t n = std::min({static_cast<std::uint64_t>(node.lower.size()),
                                    static_cast<std::uint64_t>(node.upper.size()),
                                    static_cast<std::uint64_t>(scores.score.size()),
                                    static_cast<std::uint64_t>(scores.point.size())});
  // The buffer grows but does not shrink, so entries from candidateCount_ on may be left over from
  // earlier nodes and must not be read.
  if (candidates_.size() < n) candidates_.resize(n);
  candidateCount_ = 0;
  const auto add = [this](std::uint64_t v, double value, double score) {
    BranchingDecision& c = candidates_[candidateCount_++];
    c.kind = BranchKind::Variable;
    c.index = v;
    c.value = value;
    c.score = score;
  };
  if (scores.anyPositive) {
    for (std::uint64_t v = 0; v < n; ++v) {
      const double value = scores.point[v];
      const double lower = node.lower[v], upper = node.upper[v];
      // Only a value strictly inside the domain splits it.
      if (!(scores.score[v] > 0.0) || std::isnan(value) || !(lower < value && value < upper)) continue;
      if (!pseudoCostScores) {
        add(v, value, scores.score[v]);
        continue;
      }
      // Without a relaxation value for this variable the branching point stands in for it, and
      // without a total the measure is zero.
      const double xs = v < node.relax.point.size() ? node.relax.point[v] : value;
      const double s = v < scores.total.size() ? scores.total[v] : 0.0;
      const double down = scores.pseudoCostEstimate(v, -1, value, lower, upper, xs, s);
      const double up = scores.pseudoCostEstimate(v, 1, value, lower, upper, xs, s);
      add(v, value, std::max(1e-6, up) * std::max(1e-6, down));
    }
  }
  // This also catches the case where scores were positive but no point lay strictly inside its
  // domain. A domain [2, 6] then enters with value 4 and score 4.
  if (candidateCount_ == 0) {
    for (std::uint64_t v = 0; v < n; ++v) {
      const double lower = node.lower[v], upper = node.upper[v];
      if (BranchingScores::isSplittable(lower, upper)) add(v, BranchingScores::midpoint(lower, upper), upper - lower);
    }
  }
  std::stable_sort(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(candidateCount_),
                   [](const BranchingDecision& a, const BranchingDecision& b) { return a.score > b.score; });
}

std::vector<BbNode*> Brancher::kPointBranching(BbNode& node) {
  const FactoredModel& model = *context_.model;
  const BranchingDecision decision = chooseDecision(node);
  const std::int64_t k = context_.parameters->kSimpleBranching;
  // With k below 2, or a relation split, there is no set of points to compare, so the chosen
  // decision is branched on directly. Integer variables and infinite bounds leave the same way
  // below, the latter because the points are shares of the width.
  if (decision.kind != BranchKind::Variable || k < 2) return branchOn(node, decision);
  const std::uint64_t v = decision.index;
  if (v < model.domain.integer.size() && model.domain.integer[v]) return branchOn(node, decision);
  const double lower = node.lower[v];
  const double upper = node.upper[v];
  if (!std::isfinite(lower) || !std::isfinite(upper)) return branchOn(node, decision);

  return bestOfTrials(node, static_cast<std::uint64_t>(k) + 1, [&](std::uint64_t i) {
    BranchingDecision split = decision;
    // The k + 1 points run evenly from 5% to 95% of the domain: on [0, 10] with k = 2 they are
    // 0.5, 5 and 9.5.
    split.value = lower + (upper - lower) * (0.05 + 0.9 * static_cast<double>(i) / static_cast<double>(k));
    split.score = 1.0;
    return split;
  });
}

std::vector<BbNode*> Brancher::bestOfTrials(BbNode& node, std::uint64_t count,
                                            const std::function<BranchingDecision(std::uint64_t)>& decisionOf) {
  std::vector<BbNode*> kept;
  std::vector<BbNode*> trial;
  double best = -brancher_strategies::kInf;
  bool stopped = false;
  // An infinite score cannot be beaten, so the remaining trials are skipped once a pair has a
  // closed child.
  for (std::uint64_t i = 0; i < count && best != brancher_strategies::kInf; ++i) {
    if ((stopped = context_.model->checkStop())) break;
    double score = 0.0;
    if (!evaluateTrial(node, decisionOf(i), trial, score)) break;
    // The strict comparison keeps the earliest of equal pairs. The old best is released before the
    // swap, which leaves the trial list empty for the next round; at most two pairs are held at a
    // time.
    if (score > best) {
      brancher_strategies::releaseAll(*pool_, kept);
      kept.swap(trial);
      best = score;
    } else {
      brancher_strategies::releaseAll(*pool_, trial);
    }
  }
  if (kept.empty()) {
    // Stopped or out of records before the first pair: the node stays.
    if (!stopped) traceMemoryShortage(node);
    return {&node};
  }
  // The node can go back only now, since each trial copied its children from it.
  pool_->releaseNode(node);
  return kept;
}

std::vector<BbNode*> Brancher::strongBranching(BbNode& node) {
  if (scores_->noCandidate) return simpleBranching(node);
  collectCandidates(node, false);
  // The clamp comes before the conversion, as a negative setting would turn into a huge unsigned
  // count.
  const std::uint64_t s = static_cast<std::uint64_t>(std::max<std::int64_t>(0, context_.parameters->strongBranching));
  const std::uint64_t count = std::min(s, candidateCount_);
  if (count == 0) return simpleBranching(node);

  return bestOfTrials(node, count, [this](std::uint64_t i) { return candidates_[i]; });
}

// Candidates with enough observations compete by their pseudo-cost estimate, the others by a real
// trial. Trial pairs serve for the score alone and are all released, the winner's included;
// branchOn then creates and processes the chosen children anew.
std::vector<BbNode*> Brancher::reliabilityBranching(BbNode& node) {
  if (scores_->noCandidate) return simpleBranching(node);
  collectCandidates(node, true);
  const BranchingScores& scores = *scores_;
  const std::uint64_t reliable =
      static_cast<std::uint64_t>(std::max<std::int32_t>(0, context_.parameters->reliabilityBranching));

  double best = brancher_strategies::kNoScore;
  std::uint64_t chosen = candidateCount_;
  std::uint64_t budget = maxLookahead;
  std::uint64_t misses = 0;
  std::vector<BbNode*> trial;
  // The loop goes on with three misses in a row and ends at the fourth. Estimated candidates use
  // no budget and leave the misses as they are, though they can raise the score that later trials
  // have to beat.
  for (std::uint64_t i = 0; i < candidateCount_ && budget > 0 && misses <= brancher_strategies::kMaxMisses; ++i) {
    if (context_.model->checkStop()) break;
    const BranchingDecision& candidate = candidates_[i];
    const std::uint64_t v = candidate.index;
    const std::uint64_t downs = v < scores.downCount.size() ? scores.downCount[v] : 0;
    const std::uint64_t ups = v < scores.upCount.size() ? scores.upCount[v] : 0;
    // The rarer direction decides: with a threshold of 4, a variable seen 8 times down and once up
    // is still evaluated. A threshold of 0 makes every candidate count as reliable, so no trial is
    // run.
    if (std::min(downs, ups) >= reliable) {
      if (candidate.score > best) {
        best = candidate.score;
        chosen = i;
      }
      continue;
    }
    double score = 0.0;
    bool evaluated = false;
    {
      // The inner scope ends the limit on the solves with the trial; held longer, it would also
      // reach the final children processed by branchOn.
      const brancher_strategies::EvaluationFlag flag(*context_.parameters);
      evaluated = evaluateTrial(node, candidate, trial, score);
      brancher_strategies::releaseAll(*pool_, trial);
    }
    // A pool shortage ends the search, but the best candidate found so far still stands.
    if (!evaluated) break;
    if (score > best) {
      best = score;
      chosen = i;
      misses = 0;
    } else {
      ++misses;
    }
    --budget;
  }
  // The exact comparison works because best is replaced by strictly larger scores alone, so
  // equality means that nothing was chosen.
  if (best == brancher_strategies::kNoScore || chosen >= candidateCount_) return simpleBranching(node);
  BranchingDecision decision = candidates_[chosen];
  decision.score = best;
  return branchOn(node, decision);
}

}  // namespace vorlan
