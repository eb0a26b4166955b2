/*
 * Runs the branch and bound of a mixed-integer nonlinear model: each iteration refreshes the
 * bounds, prunes the open nodes, tests the stopping conditions, then splits one node and files its
 * children. Open nodes sit in a best-bound heap, or on a stack once many records are in use, while
 * a second heap, ordered by Linf, holds copies for the primal search. The global lower bound
 * ignores those copies, because the main tree still covers them. The pool owns the records and the
 * queues only point to them. Queues, bounds and counters persist between calls, so a run ended by
 * its budget can be continued.
 */
#include "nonlinear/minlp/search/BbSearch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/DomainMeasures.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/branching/Brancher.h"
#include "nonlinear/minlp/branching/BranchingScores.h"
#include "nonlinear/minlp/configurations/Configuration.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/search/NodeProcessor.h"
#include "nonlinear/minlp/tightening/NodeTightener.h"
#include "nonlinear/minlp/search/RootNode.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/solvers/MipCallbackAdaptors.h"

namespace vorlan {

namespace bb_search {

constexpr double kInf = std::numeric_limits<double>::infinity();

// min(a, b) that keeps a NaN operand.
double nanMin(double a, double b) noexcept {
  // The test is needed because std::min depends on the operand order with a NaN: std::min(1.0,
  // NaN) gives 1.0 and would hide an unknown bound behind a number.
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::min(a, b);
}

double nanMax(double a, double b) noexcept {
  // Same rule for the maximum: std::max(1.0, NaN) would answer 1.0.
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(a, b);
}

double calendarSeconds() {
  // A steady clock has an arbitrary origin, so only differences of these values mean something;
  // changes of the system time do not disturb them.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The primal queue's order: the smallest Linf of the relaxation point first
// (a NaN before any number), among equal ones the larger id.
bool primalBefore(const BbNode& a, const BbNode& b) noexcept {
  const double x = a.relax.linf;
  const double y = b.relax.linf;
  // Decides when exactly one value is NaN. Two NaN or two equal values fall through to the id,
  // which keeps the order strict, as the heap and sort functions require.
  if (std::isnan(x) != std::isnan(y)) return std::isnan(x);
  if (!std::isnan(x) && x != y) return x < y;
  return a.id > b.id;
}

// std heap functions keep the largest element on top.
bool primalHeapLess(const BbNode* a, const BbNode* b) noexcept { return primalBefore(*b, *a); }

// Answers 100 divided by the whole part of log10(n), at most n and at least 1. For n = 50 it is
// min(100, 50) = 50, for n = 282 it is 100 / 2 = 50, for n = 1000 it is 33. The 1e-6 keeps an
// exact power of ten from rounding down to the power below.
std::uint64_t lookahead(std::uint64_t n) {
  const double k = std::floor(std::log10(static_cast<double>(n)) + 1e-6);
  const double value = std::min(100.0 / k, static_cast<double>(n));
  // Covers n = 0 and n = 1 as well: for n = 1 the logarithm is 0, the quotient infinite and the
  // minimum 1.
  if (std::isnan(value) || value < 2.0) return 1;
  return static_cast<std::uint64_t>(value);
}

// Walks the length of lower, so upper needs at least as many entries.
std::uint64_t fixedCount(const std::vector<double>& lower, const std::vector<double>& upper) {
  std::uint64_t count = 0;
  for (std::size_t v = 0; v < lower.size(); ++v) {
    if (isFixedInterval(lower[v], upper[v])) ++count;
  }
  return count;
}

}  // namespace bb_search

using bb_search::kInf;
using bb_search::nanMax;
using bb_search::nanMin;

BbSearch::BbSearch(const BbContext& context, const RootNode* root, bool closeNoCandidate, double memoryBudget,
                   double depthFirstBudget)
    : context_(context), closeNoCandidate_(closeNoCandidate) {
  FactoredModel& model = *context_.model;
  const std::uint64_t nbRows = context_.relaxation != nullptr ? context_.relaxation->relaxationRowCount() : 0;
  // Without a relaxation the records are built for zero rows.
  pool_ = std::make_unique<BbNodePool>(model.domain, nbRows, memoryBudget, depthFirstBudget);
  // The helpers are built in the order of their references: the processor takes the tightener and
  // the scores, the brancher takes the pool, the processor and the scores.
  scores_ = std::make_unique<BranchingScores>(context_);
  tightener_ = std::make_unique<NodeTightener>(context_);
  processor_ = std::make_unique<NodeProcessor>(context_, *tightener_, scores_.get());
  brancher_ = std::make_unique<Brancher>(context_, *pool_, *processor_, *scores_);
  brancher_->maxLookahead = bb_search::lookahead(model.domain.nbVariables());

  BbNode& start = pool_->rootNode();
  if (root != nullptr) {
    // The configuration solved the root: its proven bound and point start
    // the tree.
    const std::vector<double>& values = root->solution().values;
    // Copies only as many values as both vectors have; further entries of the point keep what the
    // pool gave them.
    for (std::size_t v = 0; v < start.relax.point.size() && v < values.size(); ++v) start.relax.point[v] = values[v];
    start.relax.status = root->status();
    start.relax.objective = root->solution().objective;
    start.relax.relaxationValue = root->bound();
    // The bound only rises, and not past the node's upper bound: with 2 and 9 in the node, a root
    // bound of 5 gives 5, one of 12 gives 9, and 1 or NaN leaves 2.
    if (root->bound() > start.lowerBound) start.lowerBound = std::min(start.upperBound, root->bound());
    if (!root->feasible()) start.open = false;
    rootIterations_ = root->iterations();
  } else {
    // Without a solved root the node processor handles the root node here, before it is copied
    // into the tree.
    processor_->processRoot(start);
  }
  // The tree grows from a copy, so the record of the root itself is not queued. insertNode decides
  // whether the copy is queued or given back.
  BbNode* copy = pool_->acquireNode(start);
  if (copy != nullptr) insertNode(*copy);
  // ub_ is updated first because lb_ is capped by it.
  ub_ = nanMin(ub_, start.upperBound);
  lb_ = nanMin(ub_, nanMax(lb_, start.lowerBound));
  startTime_ = bb_search::calendarSeconds();
  now_ = startTime_;
  lastPrintTime_ = startTime_;
}

BbSearch::~BbSearch() = default;

const char* BbSearch::statusName(std::uint16_t status) noexcept {
  // The position is the status code iterate() answers, 1 for OPT up to 7 for UNBND, so the order
  // of the names must follow those codes.
  static const char* const kNames[] = {"ERROR", "OPT", "TIME", "INCONS", "ITERLIMIT", "DUAL", "MEMORY", "UNBND"};
  return status < 8 ? kNames[status] : "XXXXXXXXXXX";
}

double BbSearch::pruningBound() {
  if (callbacks().empty()) return kInf;
  double best = kInf;
  for (Callback* callback : callbacks()) {
    const double x = callback->cutoff();
    // A NaN replaces any number and then ends the loop, since no later callback could make the
    // result known again. Without callbacks the bound is infinite and prunes nothing.
    if (std::isnan(x) || x < best) best = x;
    if (std::isnan(best)) break;
  }
  return best;
}

double BbSearch::incumbentValue() {
  if (callbacks().empty()) return kInf;
  double best = kInf;
  for (Callback* callback : callbacks()) {
    const double x = callback->bestValue();
    if (std::isnan(x) || x < best) best = x;
    if (std::isnan(best)) break;
  }
  return best;
}

bool BbSearch::hasSolution() {
  bool any = false;
  // The call stands left of the || so that each callback is asked, even after one has answered
  // true.
  for (Callback* callback : callbacks()) any = callback->hasPrimal() || any;
  return any;
}

void BbSearch::notifyDualBound(double x) {
  for (Callback* callback : callbacks()) callback->newBound(x);
}

std::int32_t BbSearch::traceLevel() const noexcept {
  const std::int32_t level = context_.model->traceLevel();
  // Verbosity 1 lifts the level to at least 8, the level printHeader, printProgress and finish
  // need for their tables.
  return context_.parameters->bbVerbosity >= 1 ? std::max(level, 8) : level;
}

// Adds the elapsed time to the statistics, so several calls sum up. The budget counts the
// branchings of this call alone.
std::uint32_t BbSearch::run(std::uint64_t budget) {
  const std::int64_t start = statisticsClockMicroseconds();
  status_ = iterate(budget);
  context_.statistics->time.bb += statisticsClockMicroseconds() - start;
  return status_;
}

std::uint16_t BbSearch::iterate(std::uint64_t budget) {
  MinlpStatistics& statistics = *context_.statistics;
  const NlpParameters& parameters = *context_.parameters;
  iterationAtEntry_ = iteration_;
  std::uint16_t status = 0;
  for (bool first = true;; first = false) {
    // The order of these steps matters: the incumbent caps both bounds, pruning then releases
    // records, and only after that does updateOrder judge how many are in use.
    ub_ = nanMin(ub_, incumbentValue());
    lb_ = nanMin(ub_, lb_);
    pruneQueued();
    updateOrder();
    // Boxes the branching abandoned bound the tree as open nodes do.
    const double abandoned = tightener_->abandonedBound();
    if (!main_.empty() || !stack_.empty() || unsplitCount_ != 0) {
      // Takes the least bound over queued and unsplittable nodes, does not let it fall below the
      // earlier lb_, then lets abandoned boxes and the incumbent lower it. With lb_ 4, queued 6,
      // unsplittable 5, nothing abandoned and ub_ 10 the result is 5; an abandoned bound of 3
      // makes it 3.
      lb_ = nanMin(ub_, nanMin(abandoned, nanMax(lb_, nanMin(queuedBound(), unsplitBound_))));
    } else if (hasSolution()) {
      // No open node is left, so only abandoned boxes can hold something better than the
      // incumbent; with none abandoned the two bounds meet at ub_.
      lb_ = nanMin(ub_, abandoned);
    } else {
      open_ = false;
    }
    notifyDualBound(lb_);
    now_ = bb_search::calendarSeconds();
    // A line is printed at the first iteration of the first call, then at most once a second
    // unless the verbosity is above 1. The header returns every 25 lines.
    if (parameters.bbVerbosity > 1 || (first && firstCall_) || now_ - lastPrintTime_ >= 1.0) {
      lastPrintTime_ = now_;
      if (lineCount_ % 25 == 0) printHeader();
      ++lineCount_;
      printProgress();
    }
    const bool solution = hasSolution();
    if (!open_ && !solution && std::isinf(abandoned)) {
      // Infeasibility is claimed only when no box was abandoned; otherwise the search ends with
      // its dual bound alone, status 5.
      status = 3;
    } else if (!open_ && !solution) {
      status = 5;
    } else if (solution && relativeDifference(pruningBound(), lb_) <= parameters.gapLimit) {
      // Tested before the time, budget and node limits, so a gap closed in the same iteration is
      // reported as solved and not as a stop.
      status = 1;
    } else if (checkStop() || context_.model->checkStop()) {
      status = 2;
    } else if (static_cast<std::uint64_t>(iteration_ - iterationAtEntry_) >= budget) {
      // A budget of 0 ends here before the first branching.
      status = 4;
    } else if (statistics.bb.nodes >= parameters.nodeLimit ||
               (parameters.minlpFastMode &&
                static_cast<double>(processor_->iterations() + rootIterations_) >
                    50.0 * static_cast<double>(context_.model->nbVariables))) {
      // The node limit and the fast mode share the time status. In fast mode a model of 282
      // variables stops once more than 14100 relaxation iterations are counted, those of the root
      // included.
      status = 2;
    } else if (main_.empty() && stack_.empty()) {
      // Nothing is left to split although the gap is still open. Nodes in primal_ do not keep the
      // search going, since they cannot raise the bound.
      status = 5;
    } else if (unsplitCount_ != 0 &&
               (std::isnan(unsplitBound_) || (!std::isnan(queuedBound()) && unsplitBound_ <= queuedBound()))) {
      // A node that cannot be split comes first in best-bound order.
      status = 5;
    } else if (pool_->memoryExhausted()) {
      // Tested ahead of branchNode, which needs free records for the children.
      status = 6;
    } else if (ub_ < -1e32) {
      status = 7;
    }
    if (status != 0) break;
    branchNode();
    // iteration_ runs on across calls, so the rhythm of primal and main selections continues where
    // the last call ended.
    ++iteration_;
  }
  if (firstCall_) printProgress();
  firstCall_ = false;
  return status;
}

void BbSearch::branchNode() {
  const NlpParameters& parameters = *context_.parameters;
  MinlpStatistics& statistics = *context_.statistics;
  if (parameters.bbPrimalSearch) {
    // A frequency of 5 takes the primal queue at iterations 4, 9, 14 and so on; a frequency of 1
    // takes it each time. The floor of 1 avoids a division by zero.
    const std::uint32_t frequency = static_cast<std::uint32_t>(std::max(1, parameters.bbPrimalBranchingFreq));
    selectMain_ = iteration_ % frequency != frequency - 1;
  }
  BbNode* node = selectNode();
  // The choice may have switched selectMain_ back to true, so what follows must read the flag only
  // after selectNode.
  if (node == nullptr) return;
  ++statistics.bb.branchings;
  std::vector<double>& point = node->relax.point;
  // Moves the stored point into the node's box, since point is a reference into the record: the
  // scores and the brancher then see the moved values. NaN entries stay NaN.
  for (std::size_t v = 0; v < point.size() && v < node->lower.size(); ++v) {
    if (!std::isnan(point[v])) point[v] = std::min(std::max(point[v], node->lower[v]), node->upper[v]);
  }
  // Must run before noCandidate is read, as it is the result of this scoring.
  scores_->computeScores(point, node->relax.l0, node->lower, node->upper);
  std::vector<BbNode*> children;
  if (scores_->noCandidate) {
    // No variable of the node can be split. With an exact relaxation the
    // node's box holds nothing better than its relaxation point, which
    // closes it, but only once the model's own check accepts that point:
    // a rejected point may stand for feasible points the check judges
    // apart (its tolerance, the values defined through the relations), and
    // closing on it would lose them; so would closing on a point the model
    // values worse than the node's bound. Any other such node is kept, and
    // its bound ends the search open.
    if (closeNoCandidate_ && node->relax.status == kSolverStatusOptimal && pointAccepted(*node)) {
      node->open = false;
    } else {
      // Marks the node so that insertNode counts its bound as unsplittable instead of queueing it
      // again, which would select it without end.
      node->decision = BranchingDecision{BranchKind::NoCandidate, kBbNoIndex, std::numeric_limits<double>::quiet_NaN(), 0.0};
    }
    // The node goes through insertNode in place of children: closed it is released, marked it is
    // counted and then released.
    children.push_back(node);
  } else {
    children = brancher_->branch(*node, selectMain_);
  }
  // Children with bounds 7, 4 and 5 are ordered 7, 5, 4, so the stack hands out 4 first.
  if (depthFirst_) {
    // The child of least bound is stacked last and taken next.
    std::stable_sort(children.begin(), children.end(),
                     [](const BbNode* a, const BbNode* b) { return BbNodeQueue::before(*b, *a); });
  }
  for (BbNode* child : children) insertNode(*child);
}

double BbSearch::queuedBound() const {
  // The heap gives its least bound at once, but the stack is not ordered by bound and has to be
  // scanned. An empty tree answers infinity.
  double bound = main_.empty() ? kInf : main_.top().lowerBound;
  for (const BbNode* node : stack_) bound = nanMin(bound, node->lowerBound);
  return bound;
}


void BbSearch::pruneQueued() {
  const double incumbent = context_.model->minTrackedValue();
  // Written as a negation so that a NaN incumbent returns too. The full pass over the queues is
  // thus paid only when the incumbent has improved.
  if (!(incumbent < prunedAt_)) return;
  prunedAt_ = incumbent;
  // The cutoff each queued node's children would get (NodeTightener::
  // applyCutoff); a node it closes holds nothing better than the incumbent.
  for (BbNode* node : main_.nodes()) tightener_->applyCutoff(*node);
  // The loop above has applied the cutoff; this call takes the closed nodes out of the heap and
  // gives their records back.
  main_.pruneByCutoff(kInf, *pool_);
  // Compacts in place: kept never passes the read position, and the order of the survivors stays,
  // which the stack relies on. With the second of three nodes closed, the first and third remain.
  const auto closeAndRelease = [this](std::vector<BbNode*>& nodes) {
    std::size_t kept = 0;
    for (BbNode* node : nodes) {
      tightener_->applyCutoff(*node);
      if (node->open) {
        nodes[kept++] = node;
      } else {
        pool_->releaseNode(*node);
      }
    }
    nodes.resize(kept);
  };
  closeAndRelease(stack_);
  closeAndRelease(primal_);
  // Taking nodes out of the middle breaks the heap property, so it is rebuilt before the next push
  // or pop.
  std::make_heap(primal_.begin(), primal_.end(), bb_search::primalHeapLess);
  // The cutoff closes the nodes that cannot be split from the largest bound
  // down: it closes them all once it closes the one of least bound, and
  // until then that bound is theirs.
  if (tightener_->childCutoff() < unsplitBound_) {
    unsplitBound_ = kInf;
    unsplitCount_ = 0;
  }
}

void BbSearch::updateOrder() {
  // The two thresholds lie apart so that the order does not flip at each release: with a limit of
  // 1000 records, depth first starts at 1000 in use and ends at 499. Nodes already in main_ stay
  // there and are taken once the stack is empty.
  if (!depthFirst_) {
    if (pool_->depthFirstDue()) {
      depthFirst_ = true;
      trimPrimal();
    }
    return;
  }
  if (2 * pool_->usedCount() >= pool_->depthFirstNodes()) return;
  // Stacked nodes move to the heap, since selectNode empties the stack first and best-bound order
  // would otherwise not return.
  for (BbNode* node : stack_) main_.push(*node);
  stack_.clear();
  depthFirst_ = false;
}

// Keeps the kPrimalKept nodes of smallest Linf. Releasing the rest loses no part of the search,
// because they are copies of main nodes or descend from such copies.
void BbSearch::trimPrimal() {
  if (primal_.size() <= kPrimalKept) return;
  std::sort(primal_.begin(), primal_.end(),
            [](const BbNode* a, const BbNode* b) { return bb_search::primalBefore(*a, *b); });
  for (std::size_t k = kPrimalKept; k < primal_.size(); ++k) pool_->releaseNode(*primal_[k]);
  primal_.resize(kPrimalKept);
  std::make_heap(primal_.begin(), primal_.end(), bb_search::primalHeapLess);
}

bool BbSearch::pointAccepted(const BbNode& node) {
  // Without a handler to judge the point the answer is no, and the node is kept as unsplittable.
  if (context_.handler == nullptr || context_.handler->dff == nullptr) return false;
  // Works on a copy, so the check cannot alter the node's stored point.
  std::vector<double> point = node.relax.point;
  if (point.size() != node.lower.size()) return false;
  for (std::size_t v = 0; v < point.size(); ++v) {
    if (std::isnan(point[v])) return false;
    point[v] = std::min(std::max(point[v], node.lower[v]), node.upper[v]);
  }
  // Both results start at refusing values, so a handler that leaves them untouched does not get
  // the point accepted.
  std::uint64_t violations = 1;
  double value = kInf;
  context_.handler->handleFactoredSolution(point, nullptr, nullptr, &value, &violations);
  // The model may accept the point at a value worse than the relaxation's
  // (a float the model rounds to the neighbouring integer): the incumbent
  // then stays above the node's bound, which closing the node would lose.
  return violations == 0 && !std::isnan(value) &&
         relativeDifference(value, node.lowerBound) <= context_.parameters->gapLimit;
}

BbNode* BbSearch::selectNode() {
  const double gapLimit = context_.parameters->gapLimit;
  if (!selectMain_) {
    while (!primal_.empty()) {
      BbNode* node = popPrimal();
      // The incumbent may have improved since the node was queued, so nodes already within the gap
      // limit are dropped here.
      if (relativeDifference(pruningBound(), node->lowerBound) <= gapLimit) {
        pool_->releaseNode(*node);
        continue;
      }
      return node;
    }
    // The primal queue is empty, so a main node is taken; the flag must follow, or its children
    // would go to the primal queue and vanish from the main tree and its bound.
    selectMain_ = true;
  }
  if (!stack_.empty()) {
    BbNode* node = stack_.back();
    stack_.pop_back();
    return node;
  }
  return main_.pop();
}

// Takes over the node: it ends up queued or released, so the caller must not use it afterwards
// unless it finds it in a queue.
void BbSearch::insertNode(BbNode& node) {
  const NlpParameters& parameters = *context_.parameters;
  if (!node.open) {
    pool_->releaseNode(node);
    return;
  }
  BbNodePool::compactNode(node);
  bestL0_ = std::min(bestL0_, node.relax.l0);
  // A NaN is taken over and then stays, as no number compares less than NaN.
  if (node.relax.l2 < bestL2_ || std::isnan(node.relax.l2)) bestL2_ = node.relax.l2;
  if (node.relax.linf < bestLinf_ || std::isnan(node.relax.linf)) bestLinf_ = node.relax.linf;
  if (selectMain_ && parameters.bbPrimalSearch && node.decision.kind != BranchKind::Unbranched) {
    // Copies a main node only when it beats the head of the primal queue: with a head of 0.3, a
    // node at 0.1 is copied and one at 0.3 is not. In depth-first order the queue is also held to
    // kPrimalKept.
    if ((primal_.empty() || primal_.front()->relax.linf > node.relax.linf) &&
        (!depthFirst_ || primal_.size() < kPrimalKept)) {
      // When the pool has no free record the copy is skipped; the main node is queued all the
      // same.
      if (BbNode* copy = pool_->acquireNode(node); copy != nullptr) pushPrimal(*copy);
    }
  }
  if (selectMain_) {
    if (node.decision.kind == BranchKind::NoCandidate) {
      // Only its bound matters: it ends the search when it comes first.
      unsplitBound_ = nanMin(unsplitBound_, node.lowerBound);
      ++unsplitCount_;
      pool_->releaseNode(node);
      return;
    }
    if (depthFirst_) {
      stack_.push_back(&node);
    } else {
      main_.push(node);
    }
    context_.statistics->bb.depth =
        std::max<std::int64_t>(context_.statistics->bb.depth, static_cast<std::int64_t>(node.depth));
    return;
  }
  if (relativeDifference(pruningBound(), node.lowerBound) <= parameters.gapLimit ||
      (depthFirst_ && primal_.size() >= kPrimalKept)) {
    // Dropping a primal node is harmless to the bound, since the main tree still covers its box.
    pool_->releaseNode(node);
  } else {
    pushPrimal(node);
  }
}

void BbSearch::pushPrimal(BbNode& node) {
  primal_.push_back(&node);
  std::push_heap(primal_.begin(), primal_.end(), bb_search::primalHeapLess);
}

BbNode* BbSearch::popPrimal() {
  // The queue must not be empty. pop_heap moves the best node to the back, from where it is
  // removed.
  std::pop_heap(primal_.begin(), primal_.end(), bb_search::primalHeapLess);
  BbNode* node = primal_.back();
  primal_.pop_back();
  return node;
}

void BbSearch::printHeader() {
  if (traceLevel() < 8) return;
  std::ostringstream out;
  out << std::setw(4) << "time" << std::setw(7) << "nodes" << std::setw(7) << "dual" << std::setw(7) << "primal"
      << std::setw(12) << "      LB    " << std::setw(12) << "      UB    " << std::setw(9) << "  GAP "
      << std::setw(10) << " inc " << std::setw(6) << "  L0" << std::setw(10) << "   Linf  " << std::setw(10)
      << "   L2   " << std::setw(8) << "iters" << std::setw(8) << "it/n" << std::setw(11) << "spanSum"
      << std::setw(11) << "logVol" << std::setw(6) << "  nFixed" << "\n";
  context_.model->trace(out.str());
}

void BbSearch::printProgress() {
  const std::int32_t level = traceLevel();
  const MinlpStatistics& statistics = *context_.statistics;
  if (level >= 5) {
    std::ostringstream line;
    line << (context_.relaxation != nullptr && !context_.relaxation->linearOnly ? "NLP branch & bound : "
                                                                                 : "LP  branch & bound : ")
         << " solved " << statistics.bb.nodes << " nodes, " << mainQueueSize() << " left, dual bound = " << lb_ << "\n";
    context_.model->trace(line.str());
  }
  if (level < 8) return;
  const double iterations = static_cast<double>(processor_->iterations() + rootIterations_);
  std::ostringstream out;
  out << std::setw(3) << static_cast<std::int64_t>(now_ - startTime_) << "s" << std::setw(7) << statistics.bb.nodes
      << std::setw(7) << mainQueueSize() << std::setw(7) << primal_.size();
  out << std::scientific << std::setprecision(4) << std::setw(12) << lb_ << std::setw(12) << ub_;
  out << std::fixed << std::setprecision(2) << " " << std::setw(7) << 100.0 * relativeDifference(ub_, lb_) << "%";
  // The number format persists in the stream while setw holds for one output only, so the fixed
  // format is cleared before the incumbent is written.
  out.unsetf(std::ios_base::floatfield);
  out << std::setprecision(3) << std::setw(10) << incumbentValue();
  out << std::setw(6) << bestL0_;
  out << std::scientific << std::setprecision(2) << std::setw(10) << bestLinf_ << std::setw(10) << bestL2_;
  out << std::setw(8) << static_cast<std::int64_t>(iterations);
  out << std::fixed << std::setprecision(1) << std::setw(8)
      << iterations / std::max(1.0, static_cast<double>(statistics.bb.nodes));
  // The last three columns describe the box of the best node in the heap and stay blank when the
  // heap is empty, even if the stack has nodes.
  if (!main_.empty()) {
    const BbNode& top = main_.top();
    out.unsetf(std::ios_base::floatfield);
    out << std::setprecision(4) << std::setw(11) << spanSum(top.lower, top.upper).first;
    out << std::setw(11) << logVolume(top.lower, top.upper);
    out << std::setw(8) << bb_search::fixedCount(top.lower, top.upper);
  }
  out << "\n";
  context_.model->trace(out.str());
}

void BbSearch::finish() {
  const MinlpStatistics& statistics = *context_.statistics;
  if (traceLevel() < 8) return;
  SearchTreeStatistics tree;
  // Counters are signed and the report's fields unsigned: without the floor of 0, a value of -1
  // would turn into 18446744073709551615.
  tree.branchings = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.branchings));
  tree.defaultBranchings = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.defaultbr));
  tree.depth = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.depth));
  tree.relaxationsSolved = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.nodes));
  tree.feasibleNodes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.feasible));
  tree.maxConsecutiveBranchings = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.maxdive));
  tree.inconsistentByFbbt = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.infeasFbbt));
  tree.inconsistentBySolver = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.infeasSolver));
  tree.inconsistentByBrancher = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.infeasBr));
  tree.suboptimalNodes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, statistics.bb.subopt));
  tree.activeCutsSum = statistics.bb.activeCutsSum;
  // At least 1, so that it can serve as the divisor of the sum.
  tree.activeCutsSamples = std::max<std::int64_t>(1, statistics.bb.activeCutsSamples);
  const bool linear = context_.relaxation == nullptr || context_.relaxation->linearOnly;
  context_.model->trace(searchTreeReport(tree, linear, statusName(status_)) + "\n");
}

std::unique_ptr<BranchAndBound> makeBbSearch(MinlpConfiguration& configuration, bool exact, double memoryBudget,
                                             double depthFirstBudget) {
  FactoredModel* model = configuration.factoredModel();
  const ConfigurationShared& shared = configuration.shared();
  if (model == nullptr || configuration.convexRelaxation() == nullptr || configuration.dualSolver() == nullptr ||
      configuration.rootNode() == nullptr || shared.context == nullptr) {
    // Null tells the caller that the configuration lacks a part the search needs. The solution
    // handler is not among them; pointAccepted copes without it.
    return nullptr;
  }
  BbContext context;
  context.model = model;
  context.relaxation = configuration.convexRelaxation();
  context.solver = configuration.dualSolver();
  context.cuts = configuration.cutManager();
  context.handler = configuration.solutionHandler();
  context.random = shared.random;
  // These are addresses inside the shared context, so the configuration must outlive the search.
  context.parameters = &shared.context->parameters;
  context.statistics = &shared.context->statistics;
  context.exact = exact;
  // exact also serves as closeNoCandidate: only an exact relaxation lets a node without branching
  // candidates be closed on its accepted point.
  return std::make_unique<BbSearch>(context, configuration.rootNode(), exact, memoryBudget, depthFirstBudget);
}

}  // namespace vorlan
