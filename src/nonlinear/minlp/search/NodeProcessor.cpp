/*
 * Processes one branch-and-bound node: it swaps the node's box into the factored model, tightens
 * it, solves the relaxation with cuts and bound tightening in turns, runs heuristics, and swaps
 * the box back. Between the two swaps the current bounds are those in model.domain, not in the
 * node. The last solver result stays in solution_, which the tightener and the heuristics read and
 * the next warm solve reuses. Without a solver, a node is tightened and one point of its box is
 * tried instead. What a variable branching gained is fed to the pseudo-costs at the end.
 */
#include "nonlinear/minlp/search/NodeProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/DomainMeasures.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/search/BbNode.h"
#include "nonlinear/minlp/branching/BranchingScores.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/relaxations/CutManager.h"
#include "nonlinear/minlp/tightening/NodeTightener.h"
#include "nonlinear/minlp/search/RootNode.h"
#include "nonlinear/minlp/heuristics/HeuristicRunner.h"
#include "nonlinear/minlp/heuristics/HeuristicSchedule.h"
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/models/AbstractModel.h"
#include "nonlinear/solvers/DualSolverCallback.h"
#include "nonlinear/solvers/LpMipSolvers.h"

namespace vorlan {

namespace node_processor {

constexpr double kInf = std::numeric_limits<double>::infinity();
// More refinement turns than this at one node gain nothing the children
// would not: the loop's own rules end it much earlier in practice.
constexpr int kMaxRefinementTurns = 25;

void traceAt(FactoredModel& model, std::int32_t level, const std::string& text) {
  if (model.traceLevel() >= level) model.trace(text);
}

// A uniform draw in [0, 1] from the generator, at 31-bit resolution and
// rounded to single precision.
double unitDraw(RandomGenerator* random) {
  // Without a generator the midpoint is used, which keeps the sampling deterministic.
  if (random == nullptr) return 0.5;
  const std::uint64_t state = random->next();
  const double u = static_cast<double>((state * 2147483647ULL) >> 32) / 2147483647.0;
  // Rounding to float is what makes 1 reachable: a quotient such as 2147483646/2147483647 lies
  // closer to 1 than float can resolve below it.
  return static_cast<double>(static_cast<float>(u));
}

// The component of a sampled point for the rule `rule` (0 to 6) over [a, b].
double sampleComponent(std::uint64_t rule, double a, double b, double epsilonFeas, RandomGenerator* random) {
  switch (rule) {
    case 0:
      // The point of [a, b] nearest to zero: [2, 5] gives 2, [-3, 4] gives 0 and [-5, -2] gives
      // -2.
      return std::max(a, std::min(b, 0.0));
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) / 2.0;
    case 4: {
      if (a > b) return 0.0;
      // Stays within a sliver of the box next to its point nearest zero. For [2, 12] and an
      // epsilonFeas of 1e-6, c is 1e-5 and the result lies in [2, 2.00001]; a box around zero
      // draws from [-c, c], clamped to the box.
      const double c = (b - a) * epsilonFeas;
      const double u = unitDraw(random);
      if (a >= 0.0) return a + u * c;
      if (b <= 0.0) return b - u * c;
      return std::clamp((1.0 - 2.0 * u) * c, a, b);
    }
    case 5: {
      if (a > b) return 0.0;
      double lo = a;
      double hi = b;
      // Draws from a window at most one wide at the end nearest zero when the box lies beyond 1 or
      // -1, otherwise from the part of the box inside [-1, 1]. So [3, 10] draws from [3, 4], [-10,
      // -3] from [-4, -3], and [-5, 0.5] from [-1, 0.5].
      if (a >= 1.0) {
        hi = std::min(a + 1.0, b);
      } else if (b <= -1.0) {
        lo = std::max(b - 1.0, a);
      } else {
        lo = std::max(-1.0, std::min(a, 1.0));
        hi = std::min(1.0, std::max(b, -1.0));
      }
      return lo + unitDraw(random) * (hi - lo);
    }
    default: {
      if (a == b) return a;
      const double u = random != nullptr ? random->uniform(0.0, 1.0) : 0.5;
      return std::clamp(a + (b - a) * u, a, b);
    }
  }
}

// What is known of a variable branching before the child is processed, for
// the pseudo-cost update afterwards.
struct BranchingRecord {
  bool present = false;
  double lowerBound = -kInf;
  BranchingScores::PseudoCostObservation observation;
};

}  // namespace node_processor

// scores_ receives the pseudo-cost updates, while processNode reads the earlier totals from its
// own argument; either may be null.
NodeProcessor::NodeProcessor(const BbContext& context, NodeTightener& tightener, BranchingScores* scores)
    : context_(context), tightener_(&tightener), scores_(scores) {}

// An exchange, not a copy: the first call installs the node's box and parks the model's in the
// node, and a second call undoes it. Calls must therefore come in pairs, and an early return
// between them would leave the model with the node's box. The open flag travels as the domain's
// consistency, so a box found empty in between comes back as a closed node.
void NodeProcessor::swapDomain(BbNode& node) {
  FactoredDomain& domain = context_.model->domain;
  std::swap(node.lowerBound, domain.objectiveLowerBound);
  std::swap(node.upperBound, domain.objectiveUpperBound);
  std::swap(node.open, domain.consistent);
  node.lower.swap(domain.lowerBounds);
  node.upper.swap(domain.upperBounds);
  node.installed = !node.installed;
}

// The root gets one full solve and one tightening pass, without the refinement turns of
// solveRelaxation; its heuristics are a separate call. When solvers are off, only the cutoff is
// applied.
void NodeProcessor::processRoot(BbNode& node) {
  FactoredModel& model = *context_.model;
  ++context_.statistics->bb.nodes;
  tightener_->applyCutoff(node);
  swapDomain(node);
  if (context_.parameters->bbUseSolvers && context_.solver != nullptr) {
    if (!model.checkStop() && model.domain.consistent) {
      ScopedTimer timer(context_.statistics->time.relax);
      context_.relaxation->updateForBounds();
    }
    if (model.domain.consistent && !model.checkStop()) {
      solveOnce(node, true);
      context_.statistics->rootnode.relax = node.relax.relaxationValue;
      // Proven infeasibility counts as solved too; a point that is merely feasible does not.
      context_.statistics->rootnode.solved =
          solution_.status == kSolverStatusOptimal || solution_.status == kSolverStatusInconsistent;
    }
    tightener_->runSbbt(node, solution_);
  }
  swapDomain(node);
}

void NodeProcessor::processNode(BbNode& node, const BranchingScores* scores) {
  MinlpStatistics& statistics = *context_.statistics;
  ScopedTimer timer(statistics.time.maxnode, true);
  node_processor::BranchingRecord record;
  // The record must be taken before applyCutoff and swapDomain, since both can change the node's
  // bounds or open flag. Unbranched nodes and branchings that are not on a variable leave it
  // absent, and no pseudo-cost is updated for them.
  if (node.decision.kind == BranchKind::Variable && scores != nullptr && node.decision.index < node.lower.size()) {
    const std::uint64_t j = node.decision.index;
    BranchingScores::PseudoCostObservation& o = record.observation;
    record.present = true;
    record.lowerBound = node.lowerBound;
    o.variable = j;
    o.direction = node.direction;
    o.total = scores->total[j];
    o.integerInfeasibility = scores->intInf[j];
    o.value = node.decision.value;
    // The child still holds its parent's box: the branching applies when
    // it is processed.
    o.lower = node.lower[j];
    o.upper = node.upper[j];
    // The point the node carries before its own solve; NaN marks a variable for which it has no
    // component.
    o.relaxationValue = j < node.relax.point.size() ? node.relax.point[j] : std::numeric_limits<double>::quiet_NaN();
    o.closedAtStart = !node.open;
    o.depth = std::max<std::uint64_t>(node.depth, 1);
  }
  ++statistics.bb.nodes;
  tightener_->applyCutoff(node);
  swapDomain(node);
  if (context_.parameters->bbUseSolvers && context_.solver != nullptr) {
    solveRelaxation(node);
    runNodeHeuristics(node);
  } else {
    sampleWithoutSolver(node);
  }
  swapDomain(node);
  if (!record.present) return;
  // Read after the second swap, when node.lowerBound is again the node's own. flatdepth keeps the
  // smallest depth at which a variable branching changed the bound.
  if (node.lowerBound != record.lowerBound) {
    statistics.bb.flatdepth = std::min<std::int64_t>(statistics.bb.flatdepth, static_cast<std::int64_t>(node.depth));
  }
  BranchingScores::PseudoCostObservation& o = record.observation;
  o.gain = node.lowerBound - record.lowerBound;
  // A bound going from 3 to 5 is learned as a gain of 2. Starting from -inf the gain is inf or NaN
  // and is dropped, unless the node was already closed at the start, which is reported whatever
  // the gain.
  if (scores_ != nullptr && (o.closedAtStart || (std::isfinite(o.gain) && o.gain >= 0.0))) {
    scores_->updatePseudoCost(o);
  }
}

void NodeProcessor::solveRelaxation(BbNode& node) {
  FactoredModel& model = *context_.model;
  MinlpStatistics& statistics = *context_.statistics;
  const NlpParameters& parameters = *context_.parameters;
  bool isolated = true;
  // Counts the node as isolated when every variable's bounds agree within 1e-9 relative, measured
  // before the tightening below.
  for (std::uint64_t v = 0; v < model.domain.nbVariables() && isolated; ++v) {
    isolated = relativeDifference(model.domain.upperBounds[v], model.domain.lowerBounds[v]) <= 1e-9;
  }
  if (isolated) ++statistics.bb.isolated;
  tightener_->tightenAfterBranching(node);
  bool sepaOn = true;
  bool sbbtOn = true;
  // A turn updates the relaxation, separates, solves and tightens. Each of the two flags can end
  // its own part early, and the loop runs on while either part still makes progress.
  for (int turn = 0; (sepaOn || sbbtOn) && turn < node_processor::kMaxRefinementTurns; ++turn) {
    if (model.checkStop() || !model.domain.consistent) break;
    std::vector<double>& point = node.relax.point;
    if (point.size() == model.domain.nbVariables()) {
      for (std::uint64_t v = 0; v < point.size(); ++v) {
        if (std::isnan(point[v])) continue;
        // Tightening may have moved a bound past the last point, and the relaxation is to be
        // updated at a point of the current box: 5 in [0, 3] becomes 3. NaN components are left as
        // they are.
        point[v] = std::min(std::max(point[v], model.domain.lowerBounds[v]), model.domain.upperBounds[v]);
      }
    }
    {
      ScopedTimer timer(statistics.time.relax);
      if (point.size() == model.domain.nbVariables()) {
        context_.relaxation->updateAtPoint(point);
      } else {
        context_.relaxation->updateForBounds();
      }
    }
    if (sepaOn) sepaOn = separateRound(node);
    if (model.domain.consistent && !model.checkStop()) {
      ScopedTimer timer(statistics.time.bbsolver);
      // Only the first solve of this processor is full; later ones, also at other nodes, resume
      // from the previous solution_.
      solveOnce(node, !solvedOnce_);
    }
    if (!sbbtOn) continue;
    sbbtOn = false;
    if (model.checkStop()) continue;
    const double lo = model.domain.objectiveLowerBound;
    const double hi = model.domain.objectiveUpperBound;
    const double before = logVolume(model.domain.lowerBounds, model.domain.upperBounds);
    tightener_->runSbbt(node, solution_);
    if (!model.domain.consistent) break;
    const double after = logVolume(model.domain.lowerBounds, model.domain.upperBounds);
    // Another tightening needs a clear gain: a log volume falling from 10 to 7.5 is enough, a fall
    // to 8.5 leaves the decision to the objective interval.
    if (before - 2.0 > after) {
      sbbtOn = true;
    } else if (parameters.gapLimit > relativeDifference(hi, lo)) {
      sbbtOn = false;
    } else if (model.domain.objectiveUpperBound - model.domain.objectiveLowerBound > 0.95 * (hi - lo)) {
      sbbtOn = false;
    } else {
      sbbtOn = parameters.dualStrategy != 0;
    }
  }
}

// Returns true only when this round added cuts, so one fruitless round ends separation at the
// node. The cut selection is still refreshed when no round is allowed, because the relaxation may
// hold the cuts of another node.
bool NodeProcessor::separateRound(BbNode& node) {
  FactoredModel& model = *context_.model;
  const NlpParameters& parameters = *context_.parameters;
  CutManager* cuts = context_.cuts;
  if (cuts == nullptr || !cuts->enabled()) return false;
  const std::uint64_t limit = node.decision.kind == BranchKind::Unbranched
                                  ? static_cast<std::uint64_t>(std::max(0, parameters.minlpSepaRoundsAtRoot))
                                  : static_cast<std::uint64_t>(std::max(0, parameters.sepaRoundsBelowRoot));
  // Cuts are separated from an optimal relaxation point only. With a limit of 3, rounds start at
  // sepaRounds 0, 1 and 2; a sepaMaxDepth of 0 or less rules out separation even at the root.
  const bool allowed = node.relax.status == kSolverStatusOptimal && node.sepaRounds < limit &&
                       model.domain.consistent &&
                       node.depth < static_cast<std::uint64_t>(std::max(0, parameters.sepaMaxDepth));
  bool added = false;
  if (allowed) {
    ++node.sepaRounds;
    added = cuts->separate(node.relax.point, node.id) != 0 && !model.checkStop();
  }
  // Only the cuts of the node's ancestors (and its own) hold in its box.
  std::vector<std::uint64_t> path = node.path;
  if (std::find(path.begin(), path.end(), node.id) == path.end()) path.push_back(node.id);
  cuts->selectCuts(path);
  context_.relaxation->cutRows.assign(cuts->selectedCuts().begin(), cuts->selectedCuts().end());
  const std::size_t nbCuts = cuts->selectedCuts().size();
  // The per-cut arrays follow the number of selected cuts; new entries start at 0.
  node.relax.cutActivities.resize(nbCuts, 0.0);
  node.relax.cutViolations.resize(nbCuts, 0.0);
  node.relax.cutDuals.resize(nbCuts, 0.0);
  return allowed && added;
}

void NodeProcessor::sampleWithoutSolver(BbNode& node) {
  FactoredModel& model = *context_.model;
  tightener_->tightenAfterBranching(node);
  if (!model.domain.consistent) return;
  node.relax.status = 0;
  const std::uint64_t n = model.domain.nbVariables();
  node.relax.point.resize(n);
  // The node id picks the rule, so successive ids cycle through all seven: id 9 gives rule 2, the
  // upper corner.
  const std::uint64_t rule = node.id % 7;
  for (std::uint64_t v = 0; v < n; ++v) {
    node.relax.point[v] = node_processor::sampleComponent(rule, model.domain.lowerBounds[v], model.domain.upperBounds[v],
                                                          context_.parameters->epsilonFeas, context_.random);
  }
  if (context_.handler != nullptr) {
    double objective = node_processor::kInf;
    context_.handler->handleFactoredSolution(node.relax.point, &objective, nullptr, nullptr, nullptr);
    node.relax.objective = objective;
  }
}

// Works on the domain the model holds at the call; the node itself is not read or swapped in.
void NodeProcessor::runRootHeuristics(BbNode& node) {
  FactoredModel& model = *context_.model;
  if (!model.domain.consistent || model.checkStop() || context_.parameters->minlpPrimalHeuristics == 0) return;
  static_cast<void>(node);
  const bool pump = context_.handler != nullptr && context_.handler->dff != nullptr &&
                    feasibilityPumpApplies(*context_.handler->dff, 0);
  const HeuristicSources sources{&model, context_.relaxation, context_.solver, context_.handler, context_.random};
  for (const HeuristicKind kind : rootHeuristics(*context_.parameters, true, false, pump)) {
    if (model.checkStop()) return;
    if (runScheduledHeuristic(kind, sources, solution_, "Root")) continue;
    node_processor::traceAt(model, 7, std::string("Root heuristic ") + heuristicName(kind) + " skipped: not available\n");
  }
}

void NodeProcessor::runNodeHeuristics(BbNode& node) {
  FactoredModel& model = *context_.model;
  static_cast<void>(node);
  if (!model.domain.consistent) return;
  const HeuristicSources sources{&model, context_.relaxation, context_.solver, context_.handler, context_.random};
  // Runs inside the swap of processNode, so the heuristics see the tightened node box and the
  // latest solution_. The running node count is passed to the schedule.
  for (const HeuristicKind kind :
       treeHeuristics(*context_.parameters, model.domain.consistent, context_.statistics->bb.nodes)) {
    if (model.checkStop()) return;
    if (runScheduledHeuristic(kind, sources, solution_, "Node")) continue;
    node_processor::traceAt(model, 7, std::string("Node heuristic ") + heuristicName(kind) + " skipped: not available\n");
  }
}

void NodeProcessor::solveOnce(BbNode& node, bool full) {
  FactoredModel& model = *context_.model;
  AbstractSolver& solver = *context_.solver;
  const AbstractModel& dual = *solver.model();
  if (full) {
    // A full solve starts from an empty solution sized for the current relaxation; a resolve keeps
    // the previous contents.
    solution_ = SolverSolution(static_cast<std::uint64_t>(dual.nbVariables()),
                               static_cast<std::uint64_t>(dual.nbEqualities()),
                               static_cast<std::uint64_t>(dual.nbInequalities()), false, false);
  }
  // Keeps the bound of an earlier solve, perhaps of another node, from being credited to this one.
  solution_.dualBound = -node_processor::kInf;
  SolverRunStatistics run;
  const bool linearWrapper = dynamic_cast<LpMipSolverBase*>(&solver) != nullptr;
  {
    // The link lives only for this block, so it is gone before the result is accepted.
    DualSolverCallback link(&model, &solver, context_.handler);
    if (full) {
      solver.solve(solution_, &run);
    } else {
      solver.resolve(solution_, &run, 0);
    }
    const bool hasPoint = solution_.status == kSolverStatusOptimal || solution_.status == kSolverStatusFeasible;
    if (hasPoint && linearWrapper && !solution_.values.empty()) {
      link.onFactoredSolution(static_cast<std::int32_t>(solution_.values.size()), solution_.values.data());
    }
  }
  solvedOnce_ = true;
  iterations_ += run.iterations;
  // A bound on some other objective proves nothing about the model's, so it is replaced by -inf
  // before the tightener sees it.
  if (!solverBoundsModelObjective(model, solver)) solution_.dualBound = -node_processor::kInf;
  tightener_->acceptRelaxationResult(node, solution_);
}

}  // namespace vorlan
