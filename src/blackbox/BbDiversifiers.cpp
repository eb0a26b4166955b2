// The global and the local diversifier of the black-box optimizer, and the
// lists of initializers and diversifiers.
//
// HostileBrothers writes one inner model: the problem's own constraints,
// the black-box constraints on the surrogates, and as first objective the
// largest "repulsion" (1 + ln(1 + g)) / distance over the brothers. That
// maximum is small only far from every brother, and the log of the
// objective gap g makes brothers with poor objective values push harder, so
// the proposal moves into unexplored space that is not next to the worst
// points.
//
// Integer needs no inner solve: every candidate of the integer
// neighbourhood is assessed on the surrogates directly (constraint nodes by
// their predicted operands, objectives by the predictions), which is cheap
// enough for tens of thousands of candidates per radius.
#include "blackbox/BbDiversifiers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "blackbox/BbFunction.h"
#include "blackbox/BbInitializers.h"
#include "blackbox/BbInnerSolve.h"
#include "blackbox/BbInterrupt.h"
#include "blackbox/BbProblem.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/surrogates/Surrogate.h"
#include "blackbox/surrogates/SurrogateConstraints.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

constexpr double kNeighbourTolerance = 1e-6;

ObjectiveDirection objectiveDirectionOf(const BbFunction& function, std::uint32_t objective) {
  return function.minimizeObjective.at(objective) == 1 ? ObjectiveDirection::Minimize : ObjectiveDirection::Maximize;
}

bool isFunctionObjective(const BbFunction& function, std::uint32_t objective) {
  return function.objectiveSlot.at(objective) != kBbNone;
}

// Adds every objective of the problem that the function does not compute,
// in order, with its direction.
void addNonFunctionObjectives(BModel& model, const BbProblem& problem) {
  const BbFunction& function = *problem.function();
  for (std::uint32_t i = 0; i < problem.objectiveCount(); ++i) {
    if (!isFunctionObjective(function, i)) {
      model.addObjective(problem.objectives()[i], objectiveDirectionOf(function, i));
    }
  }
}

// The objective gap of an evaluated point to the best one: the sum over the
// objectives i of |o_i(p) - best_i| / 2^i. Objectives the function does not
// compute are read from the model at the point's completed solution, which
// is built only when some objective needs it.
double brotherObjectiveGap(BbProblem& problem, const FunctionPoint& point) {
  const BbFunction& function = *problem.function();
  BSolution* solution = nullptr;
  double gap = 0.0;
  double weight = 1.0;
  for (std::uint32_t i = 0; i < problem.objectiveCount(); ++i) {
    double value;
    if (isFunctionObjective(function, i)) {
      value = point.returnValues.at(function.objectiveSlot[i]);
    } else {
      if (solution == nullptr) solution = &problem.assess(problem.toSolutionPoint(point));
      value = solution->doubleValue(problem.objectives()[i]);
    }
    gap += std::fabs(value - function.bestObjectiveValues.at(i)) * weight;
    weight /= 2.0;
  }
  return gap;
}

// Whether the set of the return value read by `expression` has a current
// surrogate. A set stays unfitted while fewer fitting points than its
// smallest minPoints are available (a reduced box may keep only a few) or
// when every member's fit failed; predicting from it would be an error.
bool hasCurrentSurrogate(const SurrogateManager& manager, std::uint32_t expression) {
  const auto it = manager.setOfExpression().find(expression);
  return it != manager.setOfExpression().end() && manager.set(it->second).hasCurrent();
}

// Whether every return value the black-box constraints read can be
// predicted.
bool constraintSurrogatesReady(const BbProblem& problem, const SurrogateManager& manager) {
  for (const auto& node : problem.constraintNodes()) {
    for (const BbNodeOperand& operand : node->operands) {
      if (operand.fromModel == 0 && !hasCurrentSurrogate(manager, operand.expression)) return false;
    }
  }
  return true;
}

}  // namespace

// --- the base ---

Diversifier::Diversifier(BbProblem& problem, const BbSearchBox& searchBox, SurrogateConstraints& constraints,
                         RandomGenerator& generator, std::string name, const BParameters& parameters)
    : problem_(&problem),
      searchBox_(&searchBox),
      constraints_(&constraints),
      generator_(&generator),
      name_(std::move(name)),
      parameters_(&parameters) {}

Diversifier::~Diversifier() = default;

// --- HostileBrothers ---

DiversifierHostileBrothers::DiversifierHostileBrothers(BbProblem& problem, const BbSearchBox& searchBox,
                                                       SurrogateConstraints& constraints, RandomGenerator& generator,
                                                       const BParameters& parameters)
    : Diversifier(problem, searchBox, constraints, generator, "HostileBrothers", parameters) {}

SolutionPoint DiversifierHostileBrothers::diversify() {
  if (problem_->function()->bestIndex == kBbNone) return SolutionPoint({}, kPointNotAssessed);
  // The constraints are written on the surrogates: without them there is
  // no inner model to solve.
  if (!constraintSurrogatesReady(*problem_, *constraints_->manager)) return SolutionPoint({}, kPointNotAssessed);
  SolutionPoint result = repel(false);
  // Without black-box constraints the soft model is the same model: a
  // second solve could not do better.
  if (result.status != kPointFeasible && !problem_->constraintNodes().empty()) return repel(true);
  return result;
}

SolutionPoint DiversifierHostileBrothers::repel(bool soft) {
  BbInnerSolve inner(*problem_, searchBox_);
  constraints_->addBbConstraints(inner.solver(), soft);

  const auto maxCount = static_cast<std::uint32_t>(parameters_->getInt("bbNbMaxFitEvalPoints"));
  const std::vector<const FunctionPoint*> brothers =
      selectFitPoints(*problem_, *searchBox_, *generator_, maxCount);

  BModel& model = inner.model();
  const std::uint32_t repulsion = model.createExpression(op::kMax);
  for (const FunctionPoint* brother : brothers) {
    const double gap = brotherObjectiveGap(*problem_, *brother);
    const std::uint32_t root = model.createExpression(op::kSqrt);
    model.addOperand(root, squaredDistanceExpression(model, problem_->argumentExpressions(), *brother));
    const std::uint32_t term = model.createExpression(op::kDiv);
    model.addOperand(term, model.doubleConstant(1.0 + std::log(1.0 + gap)));
    model.addOperand(term, root);
    model.addOperand(repulsion, term);
  }
  // The best point is always a brother unless the box excludes every valid
  // point; a max needs an operand.
  if (brothers.empty()) model.addOperand(repulsion, model.doubleConstant(0.0));
  model.addObjective(repulsion, ObjectiveDirection::Minimize);
  addNonFunctionObjectives(model, *problem_);

  inner.configure(*parameters_);
  return inner.solve();
}

// --- the integer neighbourhood ---

BbIntRange bbIntRangeOf(double lower, double upper) noexcept {
  if (std::isnan(lower) || std::isnan(upper)) return {1, -1};
  const std::int64_t lo = ceilToInt64(lower);
  const std::int64_t hi = floorToInt64(upper);
  if (lo > hi) return {1, -1};
  return {lo, hi};
}

std::uint32_t bbMaxNeighbourhoodRadius(const BbFunction& function) noexcept {
  std::uint64_t widest = 0;
  for (std::size_t i = 0; i < function.argumentLower.size() && i < function.argumentUpper.size(); ++i) {
    const BbIntRange range = bbIntRangeOf(function.argumentLower[i], function.argumentUpper[i]);
    if (range.lower == kIntMinusInfinity || range.upper == kIntPlusInfinity) return kBbMaxNeighbourhoodRadius;
    if (range.upper < range.lower) continue;  // empty: width -2, never the widest
    // Ordered finite ends: the unsigned difference is the exact width.
    const std::uint64_t width = static_cast<std::uint64_t>(range.upper) - static_cast<std::uint64_t>(range.lower);
    widest = std::max(widest, std::min<std::uint64_t>(width, kBbMaxNeighbourhoodRadius));
  }
  return static_cast<std::uint32_t>(widest);
}

std::uint32_t bbNeighbourhoodCount(const std::vector<BbIntRange>& ranges) noexcept {
  std::uint64_t count = 1;
  for (const BbIntRange& range : ranges) {
    if (range.upper < range.lower) return 0;
    // Neighbourhood ranges are at most 2 * 5 + 1 wide; a wider one (a caller
    // passing raw bounds) caps the count at once.
    // Unsigned difference: exact for every ordered pair, even the full int64
    // range, where the signed one overflows (the sum can wrap only there,
    // to 0, which is read as the widest).
    const std::uint64_t width = static_cast<std::uint64_t>(range.upper) - static_cast<std::uint64_t>(range.lower) + 1;
    if (width == 0 || width > kBbNeighbourhoodSampleSize) return kBbNeighbourhoodSampleSize;
    count *= width;
    if (count > kBbNeighbourhoodSampleSize) return kBbNeighbourhoodSampleSize;
  }
  return static_cast<std::uint32_t>(count);
}

std::vector<double> bbEnumeratedNeighbour(const std::vector<BbIntRange>& ranges, std::uint32_t u) {
  std::vector<double> coordinates;
  coordinates.reserve(ranges.size());
  std::uint64_t v = u;
  for (const BbIntRange& range : ranges) {
    // Enumerated ranges are narrow (the count caps wide ones), so the
    // unsigned width is exact and the offset fits.
    const std::uint64_t width = static_cast<std::uint64_t>(range.upper) - static_cast<std::uint64_t>(range.lower) + 1;
    coordinates.push_back(static_cast<double>(range.lower + static_cast<std::int64_t>(v % width)));
    v /= width;
  }
  return coordinates;
}

BbCandidateRank bbRankCandidate(std::int32_t status, std::uint32_t violations, double amount,
                                std::int32_t bestStatus, std::uint32_t bestViolations, double bestAmount) noexcept {
  if (status != bestStatus) return status < bestStatus ? BbCandidateRank::Better : BbCandidateRank::Worse;
  if (violations != bestViolations) {
    return violations < bestViolations ? BbCandidateRank::Better : BbCandidateRank::Worse;
  }
  if (approxEqual(amount, bestAmount, kNeighbourTolerance)) return BbCandidateRank::Tied;
  return amount < bestAmount ? BbCandidateRank::Better : BbCandidateRank::Worse;
}

bool bbTiedCandidateWins(const std::vector<double>& values, const std::vector<double>& bestValues,
                         const std::vector<bool>& minimized) noexcept {
  for (std::size_t i = 0; i < values.size() && i < bestValues.size() && i < minimized.size(); ++i) {
    if (approxEqual(values[i], bestValues[i], kNeighbourTolerance)) continue;
    return minimized[i] ? values[i] < bestValues[i] : values[i] > bestValues[i];
  }
  return false;
}

// --- Integer ---

DiversifierInteger::DiversifierInteger(BbProblem& problem, const BbSearchBox& searchBox,
                                       SurrogateConstraints& constraints, RandomGenerator& generator,
                                       const BParameters& parameters, SurrogateManager& manager)
    : Diversifier(problem, searchBox, constraints, generator, "Integer", parameters),
      manager_(&manager),
      maxRadius_(bbMaxNeighbourhoodRadius(*problem.function())) {
  const BbFunction& function = *problem.function();
  for (std::uint32_t i = 0; i < problem.objectiveCount(); ++i) {
    objectiveIsMinimized_.push_back(function.minimizeObjective.at(i) == 1);
  }
}

SolutionPoint DiversifierInteger::diversify() {
  BbProblem& problem = *problem_;
  const BbFunction& function = *problem.function();
  if (function.bestIndex == kBbNone) return SolutionPoint({}, kPointNotAssessed);
  // Candidates are judged on the surrogates alone: nothing can be judged
  // while one of them is missing.
  if (!constraintSurrogatesReady(problem, *manager_)) return SolutionPoint({}, kPointNotAssessed);
  for (std::uint32_t i = 0; i < problem.objectiveCount(); ++i) {
    if (isFunctionObjective(function, i) &&
        !hasCurrentSurrogate(*manager_, function.returnSlots.at(function.objectiveSlot[i]).expression)) {
      return SolutionPoint({}, kPointNotAssessed);
    }
  }

  const std::uint32_t objectiveCount = problem.objectiveCount();
  const std::uint32_t d = static_cast<std::uint32_t>(problem.argumentExpressions().size());
  std::vector<const Surrogate*> surrogates(objectiveCount, nullptr);
  std::vector<double> worst(objectiveCount);
  for (std::uint32_t i = 0; i < objectiveCount; ++i) {
    worst[i] = objectiveIsMinimized_[i] ? std::numeric_limits<double>::infinity()
                                        : -std::numeric_limits<double>::infinity();
    if (isFunctionObjective(function, i)) {
      surrogates[i] = &manager_->currentSurrogate(function.returnSlots.at(function.objectiveSlot[i]).expression);
    }
  }

  // The best candidate so far; status 2 with every constraint violated
  // until a first one is accepted.
  std::int32_t bestStatus = 2;
  auto bestViolations =
      static_cast<std::uint32_t>(problem.modelCopy().constraints().size() + problem.constraintNodes().size());
  double bestAmount = std::numeric_limits<double>::infinity();
  std::vector<double> bestValues = worst;
  SolutionPoint best({}, kPointNotAssessed);
  bool accepted = false;

  const SurrogateConstraints& constraints = *constraints_;
  const BbProblem::OperandValue predicted = [&constraints](const FunctionPoint& point, const BbConstraintNode& node,
                                                           std::uint32_t operand) {
    return constraints.predictedOperand(point, node, operand);
  };

  const Point& centre = *function.validPoints.at(function.bestIndex);
  std::vector<BbIntRange> box(d);
  std::vector<double> values(objectiveCount);
  // Up to a quarter of a million candidates, each completed by an inner
  // solve when the model has decisions beyond the arguments: the run's end
  // is looked at before every one, and the best so far is kept.
  const BbInterrupt& interrupt = problem.interrupt();
  for (std::uint32_t r = 1; r <= maxRadius_ && !interrupt.raised(); ++r) {
    for (std::uint32_t i = 0; i < d; ++i) {
      const auto c = static_cast<std::int64_t>(centre.coordinates.at(i));
      const BbIntRange range = bbIntRangeOf(searchBox_->lower.at(i), searchBox_->upper.at(i));
      box[i] = {std::max(range.lower, c - static_cast<std::int64_t>(r)),
                std::min(range.upper, c + static_cast<std::int64_t>(r))};
    }
    const std::uint32_t count = bbNeighbourhoodCount(box);
    const bool sampled = count >= kBbNeighbourhoodSampleSize;
    for (std::uint32_t u = 0; u < count && !interrupt.raised(); ++u) {
      FunctionPoint candidate;
      if (sampled) {
        candidate.coordinates.resize(d);
        for (std::uint32_t i = 0; i < d; ++i) {
          const BbIntRange& b = box[i];
          const std::int64_t offset =
              b.lower < b.upper ? generator_->below(static_cast<std::uint32_t>(b.upper - b.lower + 1)) : 0;
          candidate.coordinates[i] = static_cast<double>(b.lower + offset);
        }
      } else {
        candidate.coordinates = bbEnumeratedNeighbour(box, u);
      }
      if (function.isAlreadyEvaluated(candidate)) continue;

      SolutionPoint completed = problem.toSolutionPoint(candidate);
      const BbViolationAssessment assessment = problem.assessViolations(candidate, completed, predicted);
      if (assessment.status == 2) continue;
      const BbCandidateRank rank = bbRankCandidate(assessment.status, assessment.count, assessment.amount,
                                                   bestStatus, bestViolations, bestAmount);
      if (rank == BbCandidateRank::Worse) continue;

      // assessViolations left the problem's solution at the candidate.
      BSolution& solution = problem.solution();
      for (std::uint32_t i = 0; i < objectiveCount; ++i) {
        values[i] = surrogates[i] != nullptr ? surrogates[i]->predict(candidate)
                                             : solution.doubleValue(problem.objectives()[i]);
      }
      if (rank == BbCandidateRank::Tied && !bbTiedCandidateWins(values, bestValues, objectiveIsMinimized_)) continue;

      accepted = true;
      best = std::move(completed);
      bestValues = values;
      bestStatus = assessment.status;
      bestViolations = assessment.count;
      bestAmount = assessment.amount;
    }
    if (bestStatus != 2) break;
  }

  if (!accepted) return SolutionPoint({}, kPointNotAssessed);
  best.status = kPointFeasible;
  return best;
}

// --- the lists ---

std::vector<std::unique_ptr<BbInitializer>> buildInitializers(BbProblem& problem, const BParameters& parameters,
                                                             RandomGenerator& generator) {
  const auto d = static_cast<std::uint32_t>(problem.argumentExpressions().size());
  std::vector<std::unique_ptr<BbInitializer>> list;
  auto random = std::make_unique<RandomInitializer>(problem, generator.stateWord());
  random->failureBudget = 100 * d;
  list.push_back(std::move(random));
  auto local = std::make_unique<LsInitializer>(problem, parameters);
  local->failureBudget = d;
  list.push_back(std::move(local));
  return list;
}

BbDiversifierList buildDiversifiers(BbProblem& problem, const BbSearchBox& searchBox, const BParameters& parameters,
                                    SurrogateManager& manager, RandomGenerator& generator) {
  BbDiversifierList list;
  SurrogateConstraints& constraints = manager.constraints();
  list.diversifiers.push_back(
      std::make_unique<DiversifierHostileBrothers>(problem, searchBox, constraints, generator, parameters));
  list.globalIndex = 0;
  bool anyFloat = false;
  for (std::int32_t kind : problem.function()->argumentKinds) anyFloat = anyFloat || kind == kBbFloatArgument;
  if (anyFloat) {
    list.localIndex = 0;
  } else {
    list.diversifiers.push_back(
        std::make_unique<DiversifierInteger>(problem, searchBox, constraints, generator, parameters, manager));
    list.localIndex = 1;
  }
  return list;
}

}  // namespace vorlan
