// The node operations that shrink the installed domain or close the node.
//
// Closing is always a proof: a cutoff below a proven node bound, a
// relaxation proven infeasible (its proven bound +infinity), a proven
// relaxation bound above the cutoff, the objective's range over the box
// above the cutoff, or a propagation that empties the domain beyond the
// domain's tolerance. Everything a solver reports without proof (an
// objective value, an "infeasible" verdict without certificate) is traced
// and otherwise treated as a failed solve.
#include "nonlinear/minlp/tightening/NodeTightener.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/factored/model/ViolationStatistics.h"
#include "nonlinear/minlp/search/BbNode.h"
#include "nonlinear/minlp/tightening/DualTighteningStructure.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/tightening/ProbingStructure.h"
#include "nonlinear/minlp/search/RootNode.h"
#include "nonlinear/minlp/tightening/SBBTStructure.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/models/AbstractModel.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/LpMipSolvers.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace node_tightener {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Integers of larger magnitude are not all representable: an objective
// value beyond it is used as is.
constexpr double kIntegralLimit = 4503599627370495.0;  // 2^52 - 1
// Slack of the incumbent's rounding and of the dual bound's.
constexpr double kIncumbentSlack = 1e-6;
constexpr double kBoundSlack = 1.5e-8;
// Slack of the rounding of an integer variable's box ends (the domain's).
constexpr double kIntegerSlack = 1.5e-8;
// The domain's minimum relative improvement during dual fixing.
constexpr double kDualFixingImprovement = 1e-7;

double minOrNaN(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::min(a, b);
}

bool isIntegralNumber(double c) noexcept { return std::isfinite(c) && c == std::floor(c); }

void traceAt(FactoredModel& model, std::int32_t level, const std::string& text) {
  if (model.traceLevel() >= level) model.trace(text);
}

// Whether the two ends of [a, b], a <= b, count as one value (both tiny,
// or within 1e-9 relative).
bool nearlyEqualEnds(double a, double b) noexcept {
  if (a == b) return true;
  if (std::fabs(a) < 2.23e-16 && std::fabs(b) < 2.23e-16) return true;
  return b - a <= 1e-9 * std::max(2.23e-7, std::max(std::fabs(a), std::fabs(b)));
}

// The simplest number of [a, b]: the rounded midpoint when it lies inside,
// else the end nearest to 0 (0 itself when the range holds it).
double simplestValue(double a, double b) noexcept {
  if (a == b) return a;
  const double m = std::floor((a + b) / 2.0 + 0.5 + 1e-6);
  if (m >= a && m <= b) return m;
  if (a >= 0.0) return a;
  if (b <= 0.0) return b;
  return 0.0;
}

// Adds the elapsed time of its scope to a microsecond accumulator (none
// when null).
class ElapsedTime {
public:
  explicit ElapsedTime(std::int64_t* accumulator)
      : accumulator_(accumulator), start_(accumulator != nullptr ? statisticsClockMicroseconds() : 0) {}
  ~ElapsedTime() {
    if (accumulator_ != nullptr) *accumulator_ += statisticsClockMicroseconds() - start_;
  }
  ElapsedTime(const ElapsedTime&) = delete;
  ElapsedTime& operator=(const ElapsedTime&) = delete;

private:
  std::int64_t* accumulator_;
  std::int64_t start_;
};


// Counts one more open propagation frame while it lives.
class NestingScope {
public:
  explicit NestingScope(FBBTStructure& fbbt) : fbbt_(fbbt) { ++fbbt_.nesting; }
  ~NestingScope() { --fbbt_.nesting; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;

private:
  FBBTStructure& fbbt_;
};

// While it lives, the model's integral-objective flag (which the
// propagation's objective bounds round by) holds only when the objective
// is proven integral now: the flag is set once in the presolve and the
// objective may have changed since.
class ProvenIntegralFlag {
public:
  explicit ProvenIntegralFlag(FactoredModel& model) : model_(model), saved_(model.integralObjective) {
    model.integralObjective = saved_ && NodeTightener::hasProvenIntegralObjective(model);
  }
  ~ProvenIntegralFlag() { model_.integralObjective = saved_; }
  ProvenIntegralFlag(const ProvenIntegralFlag&) = delete;
  ProvenIntegralFlag& operator=(const ProvenIntegralFlag&) = delete;

private:
  FactoredModel& model_;
  bool saved_;
};

// The bounds [lo, hi] of a branching on v (no NaN) propagated. The
// branching entry overwrites the bounds, so the request is first
// intersected with the current ones; a request crossed after that goes
// through the domain's own tightening instead, whose tolerance alone
// decides whether the crossing empties it.
void propagateBranching(FactoredModel& model, std::uint64_t v, double lo, double hi) {
  const FactoredDomain& domain = model.domain;
  lo = std::max(lo, domain.lowerBounds[v]);
  hi = std::min(hi, domain.upperBounds[v]);
  if (!(lo <= hi)) {
    model.fbbt->fixAndPropagate(v, lo, hi);
    return;
  }
  ProvenIntegralFlag integral(model);
  model.fbbt->runAfterBranching(v, lo, hi);
}

// Whether the least value of the objective over the installed box
// (outward rounding) lies past the cutoff (the objective's upper bound) by
// more than the gap limit; the domain is emptied then. The propagation
// raises the objective's lower bound to that value whenever it lies below
// the cutoff, so nothing else is written here.
bool closeOnObjectiveRange(FactoredModel& model) {
  FactoredDomain& domain = model.domain;
  if (!domain.consistent) return false;
  const SparseQuadraticFunction& objective = model.objective;
  if (std::isnan(objective.constant)) return false;
  if (!objective.prepared) model.prepareQuadraticFunctions();
  double least = -kInf;
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    least = objective.computeActivityBounds(domain).lo;
  }
  const double upper = domain.objectiveUpperBound;
  if (std::isnan(least) || std::isnan(upper)) return false;
  if (!(relativeDifference(upper, least) < -model.parameters->gapLimit)) return false;
  domain.consistent = false;
  return true;
}

}  // namespace node_tightener

NodeTightener::NodeTightener(const BbContext& context) : context_(context) {
  if (context_.model == nullptr || context_.model->parameters == nullptr || context_.model->fbbt == nullptr) {
    throw std::invalid_argument("NodeTightener: the context has no model with parameters and propagation");
  }
  AbstractModel* dual = context_.solver != nullptr ? context_.solver->model() : nullptr;
  sbbt_ = std::make_unique<SBBTStructure>(*context_.model, context_.relaxation, dual, context_.statistics);
  dbbt_ = std::make_unique<DualTighteningStructure>(*context_.model);
}

NodeTightener::~NodeTightener() = default;

bool NodeTightener::hasProvenIntegralObjective(const FactoredModel& model) {
  const SparseQuadraticFunction& f = model.objective;
  if (f.nbLinear == 0 && f.nbQuadratic == 0) return false;
  if (f.linearVariables.size() != f.nbLinear || f.quadFirst.size() != f.nbQuadratic) return false;
  if (!node_tightener::isIntegralNumber(f.constant)) return false;
  const std::vector<bool>& integer = model.domain.integer;
  const auto isInteger = [&integer](std::uint64_t v) { return v < integer.size() && integer[v]; };
  for (std::uint64_t k = 0; k < f.nbLinear; ++k) {
    if (!isInteger(f.linearVariables[k]) || !node_tightener::isIntegralNumber(f.linearCoefficients[k])) return false;
  }
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    if (!isInteger(f.quadFirst[t]) || !isInteger(f.quadSecond[t]) ||
        !node_tightener::isIntegralNumber(f.quadCoefficients[t])) {
      return false;
    }
  }
  return true;
}

double NodeTightener::childCutoff() const {
  using namespace node_tightener;
  const FactoredModel& model = *context_.model;
  const double incumbent = model.minTrackedValue();
  if (hasProvenIntegralObjective(model) && (incumbent == 0.0 || std::fabs(incumbent) < kIntegralLimit)) {
    // A child only looks for a strictly better value: the largest integer
    // below the incumbent (16 for 17.0000004, and for 16.5).
    return std::ceil(incumbent - kIncumbentSlack) - 1.0;
  }
  return incumbent;
}

double NodeTightener::applyCutoff(BbNode& node) {
  using namespace node_tightener;
  FactoredModel& model = *context_.model;
  const double incumbent = model.minTrackedValue();
  double cutoff = childCutoff();
  if (node.decision.kind == BranchKind::Unbranched && hasProvenIntegralObjective(model) &&
      (incumbent == 0.0 || std::fabs(incumbent) < kIntegralLimit)) {
    // The root keeps the incumbent's own (integral) value.
    cutoff = std::floor(incumbent + kIncumbentSlack);
  }
  if (!node.installed) {
    node.updateUpperBound(cutoff);
    return node.lowerBound;
  }
  // An installed node's bounds are the domain's.
  FactoredDomain& domain = model.domain;
  domain.objectiveUpperBound = minOrNaN(domain.objectiveUpperBound, cutoff);
  if (domain.objectiveUpperBound < domain.objectiveLowerBound) domain.consistent = false;
  domain.objectiveLowerBound = minOrNaN(domain.objectiveLowerBound, domain.objectiveUpperBound);
  return domain.objectiveLowerBound;
}

void NodeTightener::tightenAfterBranching(BbNode& node) {
  using namespace node_tightener;
  FactoredModel& model = *context_.model;
  FactoredDomain& domain = model.domain;
  if (!domain.consistent) return;
  MinlpStatistics* statistics = context_.statistics;
  ElapsedTime time(statistics != nullptr ? &statistics->time.bbbbt : nullptr);
  const NlpParameters& parameters = *model.parameters;
  const BranchingDecision& decision = node.decision;

  const auto dualFixing = [&] {
    if (parameters.dbbtLevel <= 1 || !domain.consistent || dbbt_ == nullptr) return;
    MinRelativeChangeScope improvement(domain, kDualFixingImprovement);
    NestingScope nested(*model.fbbt);
    dbbt_->run();
  };

  switch (decision.kind) {
    case BranchKind::Unbranched: {
      // The objective bounds brought to the incumbent, then the objective
      // and everything it changes propagated.
      const double lower = domain.objectiveLowerBound;
      const double cutoff = model.minTrackedValue();
      if (std::isnan(lower) || std::isnan(cutoff)) {
        traceAt(model, 2, "Root tightening without objective bounds: an objective bound is not a number\n");
        model.fbbt->propagate();
      } else {
        ProvenIntegralFlag integral(model);
        model.fbbt->runWithObjectiveBounds(lower, cutoff);
      }
      model.traceDomainSummary("FBBT", true);
      break;
    }
    case BranchKind::Relation: {
      if (node.direction != -1 && node.direction != 1) return;
      if (decision.index >= model.productRelations.size()) {
        traceAt(model, 2, "Relation branching on a relation the model does not hold: nothing fixed\n");
      } else {
        const ProductRelation& relation = model.productRelations[decision.index];
        // Only x * y = 0 splits into the children x = 0 and y = 0; any
        // other constant would make both children infeasible.
        if (relation.constant != 0.0) {
          traceAt(model, 2, "Relation branching on a product with a nonzero constant: nothing fixed\n");
        } else {
          const std::uint64_t v = node.direction < 0 ? relation.result : relation.argument;
          if (v < model.nbVariables) propagateBranching(model, v, 0.0, 0.0);
        }
      }
      dualFixing();
      model.traceDomainSummary("BRCH", false);
      break;
    }
    case BranchKind::Variable: {
      if (node.direction != -1 && node.direction != 1) return;
      const std::uint64_t v = decision.index;
      const double value = decision.value;
      if (v >= model.nbVariables || std::isnan(value)) {
        traceAt(model, 2, "Variable branching without a variable or a value: nothing tightened\n");
      } else {
        double lo = node.direction < 0 ? domain.lowerBounds[v] : value;
        double hi = node.direction < 0 ? value : domain.upperBounds[v];
        if (domain.integer[v]) {
          // The branching value splits the integers: floor below, ceil
          // above; the box ends are whole numbers up to the domain's slack.
          lo = node.direction < 0 ? std::ceil(lo - kIntegerSlack) : std::ceil(lo);
          hi = node.direction < 0 ? std::floor(hi) : std::floor(hi + kIntegerSlack);
        }
        // A crossed request is no near-fixing: it is left to the domain.
        // Nor is an integer's: its ends are whole numbers here, and two of
        // them are two values however far from 0. The relative sliver
        // spans whole units from 1e9 on: x3 in [-3037000497, -3037000496]
        // was fixed at -3037000496, and the remainder of the product it
        // carried, 6 at the other end, was claimed optimal at 5.
        if (lo <= hi && !domain.integer[v] && nearlyEqualEnds(lo, hi)) {
          // One value of a float stands for the rest of its range only in
          // comparisons of that float itself: a row carries the range on to
          // the variables it defines, where a relative 1e-9 at a large
          // magnitude (x3 = 2 x2 + 3.3e7) is a wide range of x2, and the
          // model rounds floats within an absolute 1e-6, which far from 0
          // steps inside it. The rest of the box is never searched, so its
          // bound stays with the tree.
          if (lo < hi) {
            abandonedBound_ = std::min(abandonedBound_, domain.objectiveLowerBound);
          }
          lo = hi = simplestValue(lo, hi);
        }
        propagateBranching(model, v, lo, hi);
      }
      dualFixing();
      model.traceDomainSummary("BRCH", false);
      break;
    }
    case BranchKind::NoCandidate:
      break;
  }

  if (domain.consistent && model.probing != nullptr && parameters.abbtLevel > 3) {
    const bool root = decision.kind == BranchKind::Unbranched;
    ProvenIntegralFlag integral(model);
    model.probing->probeObjective();
    model.traceDomainSummary("OBJP", root);
    if (parameters.abbtLevel > 4 && domain.consistent) {
      model.probing->probeVariables(ProbingKind::All);
      model.traceDomainSummary("ABBT", root);
    }
  }
  if (!domain.consistent && statistics != nullptr) ++statistics->bb.infeasFbbt;
}

void NodeTightener::acceptRelaxationResult(BbNode& node, const SolverSolution& solution) {
  using namespace node_tightener;
  FactoredModel& model = *context_.model;
  FactoredDomain& domain = model.domain;
  MinlpStatistics* statistics = context_.statistics;
  const NlpParameters& parameters = *model.parameters;
  const bool root = node.decision.kind == BranchKind::Unbranched;

  std::uint16_t status = solution.status;
  double proven = std::isnan(solution.dualBound) ? -kInf : solution.dualBound;
  // A solver whose bounds do not bound the model's objective (the MIP
  // wrapper over a quadratic objective) proves nothing but infeasibility.
  if (context_.solver != nullptr && !solverBoundsModelObjective(model, *context_.solver) && proven != kInf) {
    proven = -kInf;
  }
  if (status == kSolverStatusInconsistent && proven != kInf) {
    traceAt(model, 2, "Node relaxation reported infeasible without proof: treated as a failed solve\n");
    status = kSolverStatusFail;
  }
  const bool hasResult =
      status == kSolverStatusOptimal || status == kSolverStatusFeasible || status == kSolverStatusInconsistent;

  BbRelaxationRecord& record = node.relax;
  record.status = status;
  // The objective's range over the node's box bounds the node whatever its
  // relaxation gives. The propagation leaves a box whose range lies wholly
  // past the cutoff as it is (in the presolve such a box proves nothing);
  // here it holds nothing better than the incumbent and closes, as a
  // relaxation bound past the cutoff closes it. This closes the boxes far
  // out along a free variable, where the relaxation rows of a product are
  // left out (their coefficients are the huge bounds) and the LP/MIP
  // library fails at the magnitudes: such a box kept its parent's bound and
  // was split until it held one point, which the model rejected, and the
  // search ended open at the root's bound.
  if (closeOnObjectiveRange(model)) {
    if (statistics != nullptr) ++statistics->bb.subopt;
    if (root) model.notifyObjectiveLowerBound(domain.objectiveUpperBound);
    return;
  }
  if (!hasResult) {
    // A failed solve changes nothing: the node keeps its bounds and stays
    // open.
    if ((status == kSolverStatusFail || status == kSolverStatusPresolveFailure) && statistics != nullptr) {
      ++statistics->bb.solverfails;
    }
    return;
  }

  // The record: the point and its objective value recomputed, the proven
  // bound, the multipliers that fit the record's vectors.
  const std::size_t n = std::min(record.point.size(), solution.values.size());
  std::copy(solution.values.begin(), solution.values.begin() + static_cast<std::ptrdiff_t>(n), record.point.begin());
  record.objective = kInf;
  if (solution.values.size() == model.nbVariables && status != kSolverStatusInconsistent) {
    CompensatedPair value = model.objective.evaluate(solution.values);
    addCompensated(value, model.objective.constant);
    record.objective = std::isnan(value.sum) ? kInf : value.sum + value.error;
  }
  {
    std::size_t r = 0;
    for (const double d : solution.equalityDuals) {
      if (r >= record.rowDuals.size()) break;
      record.rowDuals[r++] = d;
    }
    for (const double d : solution.inequalityDuals) {
      if (r >= record.rowDuals.size()) break;
      record.rowDuals[r++] = d;
    }
    const std::size_t c = std::min(record.cutDuals.size(), solution.extraValues.size());
    std::copy(solution.extraValues.begin(), solution.extraValues.begin() + static_cast<std::ptrdiff_t>(c),
              record.cutDuals.begin());
  }

  double bound = proven;
  if (std::isfinite(bound) && hasProvenIntegralObjective(model) && std::fabs(bound) < kIntegralLimit) {
    bound = std::ceil(bound - kBoundSlack);
  }
  record.relaxationValue = bound;

  const double objHi = domain.objectiveUpperBound;
  const double objLo = domain.objectiveLowerBound;
  double nodeBound = objLo;
  if (status == kSolverStatusInconsistent) {
    if (statistics != nullptr) ++statistics->bb.infeasSolver;
    domain.consistent = false;
    nodeBound = objHi;
  } else if (relativeDifference(objHi, bound) < -parameters.gapLimit) {
    if (statistics != nullptr) ++statistics->bb.subopt;
    domain.consistent = false;
    nodeBound = objHi;
  } else {
    nodeBound = minOrNaN(objHi, std::max(objLo, bound));
    domain.objectiveLowerBound = nodeBound;
  }
  if (root && !std::isnan(nodeBound)) model.notifyObjectiveLowerBound(nodeBound);

  const bool submit =
      status == kSolverStatusOptimal || (status == kSolverStatusFeasible && parameters.feasAcceptLevel == 2);
  if (submit && context_.handler != nullptr && solution.values.size() == model.nbVariables) {
    // The point brought into the node's box, integers rounded, defined
    // variables recomputed from their relations.
    std::vector<double> point = solution.values;
    for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
      double x = point[v];
      if (std::isnan(x)) x = domain.lowerBounds[v];
      x = std::max(domain.lowerBounds[v], std::min(domain.upperBounds[v], x));
      if (domain.integer[v] && std::isfinite(x)) x = std::floor(x + 0.5);
      point[v] = x;
    }
    model.completeDefinedValues(point);
    double objective = kInf;
    ViolationStatistics violations;
    context_.handler->handleFactoredSolution(point, &objective, &violations, nullptr, nullptr);
    record.l0 = violations.nbViolations;
    record.l2 = std::sqrt(violations.sumSquaredViolation);
    record.linf = violations.maxViolation;
  }
}

void NodeTightener::runSbbt(BbNode& node, const SolverSolution& solution) {
  using namespace node_tightener;
  FactoredModel& model = *context_.model;
  FactoredDomain& domain = model.domain;
  if (!domain.consistent || model.checkStop()) return;
  MinlpStatistics* statistics = context_.statistics;
  ElapsedTime time(statistics != nullptr ? &statistics->time.bbbbt : nullptr);
  if (model.parameters->sbbtLevel == 0) return;
  const AbstractModel* dual = context_.solver != nullptr ? context_.solver->model() : nullptr;
  if (dual == nullptr || dual->hasIntegers()) return;
  const bool root = node.decision.kind == BranchKind::Unbranched;
  const SBBTStructure::Outcome outcome = sbbt_->run(solution);
  if (outcome == SBBTStructure::Outcome::Skipped && domain.consistent) {
    traceAt(model, 7, "Duality-based tightening skipped: " + sbbt_->lastSkipReason + "\n");
  }
  if (sbbt_->lastQuadraticTightened > 0) {
    traceAt(model, 7,
            "Duality-based tightening: " + std::to_string(sbbt_->lastQuadraticTightened) +
                " bound changes from the quadratic rows (" + std::to_string(sbbt_->lastQuadraticActive) +
                " with a positive multiplier)\n");
  }
  model.traceDomainSummary("SBBT", root);
  if (root && statistics != nullptr && outcome == SBBTStructure::Outcome::Tightened) {
    statistics->rootnode.activecuts =
        sbbt_->lastVisited == 0 ? 0.0
                                : static_cast<double>(sbbt_->lastActive) / static_cast<double>(sbbt_->lastVisited);
  }
  if (!domain.consistent && statistics != nullptr) ++statistics->bb.infeasFbbt;
  if (root) model.notifyObjectiveLowerBound(domain.objectiveLowerBound);
}

}  // namespace vorlan
