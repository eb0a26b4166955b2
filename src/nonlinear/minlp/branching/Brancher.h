// The branching of the mixed-integer search: the choice of a decision for a
// node from the branching scores and special points, the creation of the
// node's children, and the four strategies (simple, k-point, strong,
// reliability with pseudo-costs). Each strategy takes the node and returns
// its children, already processed (NodeProcessor::processNode); the
// parent's record goes back to the pool once its children exist.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "nonlinear/minlp/search/BbContext.h"
#include "nonlinear/minlp/search/BbNode.h"

namespace vorlan {

class BbNodePool;
class BranchingScores;
class NodeProcessor;

class Brancher {
public:
  // All borrowed; the scores are computed for the node by the caller
  // before branch().
  Brancher(const BbContext& context, BbNodePool& pool, NodeProcessor& processor, BranchingScores& scores);
  Brancher(const Brancher&) = delete;
  Brancher& operator=(const Brancher&) = delete;

  // The processed children of `node` by the strategy the parameters choose:
  // reliability or strong branching only on main-queue iterations
  // (`selectMain`), else k-point, else simple. The list is [up, down] and
  // the node's record is back in the pool; it is {&node} instead, the
  // node unchanged, when the pool has no record left or a stop came before
  // the first look-ahead pair, and {&node} with a NoCandidate decision
  // when nothing can be split.
  std::vector<BbNode*> branch(BbNode& node, bool selectMain);

  std::vector<BbNode*> simpleBranching(BbNode& node);
  std::vector<BbNode*> kPointBranching(BbNode& node);
  std::vector<BbNode*> strongBranching(BbNode& node);
  std::vector<BbNode*> reliabilityBranching(BbNode& node);

  // The decision for the node from the scores (and special points). When
  // no score is positive the widths of the splittable domains become the
  // scores (written into the scores object).
  BranchingDecision chooseDecision(const BbNode& node);
  // The children [up, down] of `decision` (copies of the node with the
  // decision, the direction, the depth, the parent bounds, the branching
  // run and the path set; the down child takes the next id), unprocessed;
  // the node is left as it was. Empty for a decision that is neither a
  // variable nor a relation split, and when the pool has no record left
  // (nothing is then kept from the pool).
  std::vector<BbNode*> createChildren(BbNode& node, const BranchingDecision& decision);

  // min(100 / k, n) with k = floor(log10(n) + 1e-6), 1 when below 2 or NaN.
  std::uint64_t maxLookahead = 1;

private:
  // The children of `decision` processed and returned, the node's record
  // released; {&node} when the decision has no children (the decision is
  // then stored in the node) or the pool has no record left.
  std::vector<BbNode*> branchOn(BbNode& node, const BranchingDecision& decision);
  // Evaluates the trial pairs of decisionOf(0), ..., decisionOf(count - 1)
  // (fewer after a stop, a pool shortage or a pair closing both sides) and
  // keeps the best; the node alone when no pair was made.
  std::vector<BbNode*> bestOfTrials(BbNode& node, std::uint64_t count,
                                    const std::function<BranchingDecision(std::uint64_t)>& decisionOf);
  // One look-ahead trial: the children of `decision` created and processed
  // into `children`, their product score into `score`. False, with nothing
  // left acquired, when the pool has no record left.
  bool evaluateTrial(BbNode& node, const BranchingDecision& decision, std::vector<BbNode*>& children,
                     double& score);
  // The look-ahead candidates of the node into candidates_ (candidateCount_
  // of them), sorted by decreasing score, equal scores by increasing index:
  // the positively scored variables at their branching points, else every
  // splittable variable at its midpoint with its width as score. With
  // `pseudoCostScores` a positively scored candidate's score is the product
  // of its two pseudo-cost estimates.
  void collectCandidates(const BbNode& node, bool pseudoCostScores);
  // Gives a trace line when the pool could not supply a branching.
  void traceMemoryShortage(const BbNode& node);

  BbContext context_;
  BbNodePool* pool_;
  NodeProcessor* processor_;
  BranchingScores* scores_;
  std::vector<BranchingDecision> candidates_;
  std::uint64_t candidateCount_ = 0;
};

}  // namespace vorlan
