// k-nearest-neighbour surrogates: distances, neighbour order, the two
// aggregates, the cross-validated choice of k and measure, and the external
// function that stands for a prediction in the inner model.
#include "blackbox/surrogates/KnnSurrogate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <ostream>
#include <utility>

#include "blackbox/BbFunction.h"
#include "blackbox/BbInnerSolverSetup.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace {

// Returned when there is nothing to aggregate, when a weighted query coincides with a used
// neighbour, or when a leave-one-out index is out of range.
constexpr double kKnnNaN = std::numeric_limits<double>::quiet_NaN();
// Serves both as the distance that pushes a left-out point to the end of the order and as the
// error of a k that was not tried.
constexpr double kKnnInfinity = std::numeric_limits<double>::infinity();

// Iteration budgets of the local search that optimizes a kNN prediction.
constexpr std::int64_t kReproducibleKnnIterationLimit = 10000;
constexpr std::int64_t kKnnIterationLimit = 50000;

// The checked access throws the standard out-of-range exception when a point has no return value
// at this index.
double knnValue(const FunctionPoint& point, std::uint32_t outputIndex) { return point.returnValues.at(outputIndex); }

}  // namespace

// For the query (1, 5) and the point (1, 2), L0 gives 1, L1 gives 3 and the default measure gives
// 9.
double knnDistance(std::uint32_t norm, const std::vector<double>& query, const std::vector<double>& point) {
  double d = 0;
  switch (norm) {
    case kKnnNormL0:
      for (std::size_t j = 0; j < query.size(); ++j)
        if (!approxEqual(query[j], point.at(j), 1e-6)) d += 1;
      break;
    case kKnnNormL1:
      for (std::size_t j = 0; j < query.size(); ++j) d += std::fabs(query[j] - point.at(j));
      break;
    default:
      for (std::size_t j = 0; j < query.size(); ++j) {
        // Leaving out the root does not change the neighbour order, but it does change the
        // inverse-distance weights: under this measure a neighbour twice as far away weighs a
        // quarter as much, not half.
        const double difference = query[j] - point.at(j);
        d += difference * difference;
      }
      break;
  }
  return d;
}

std::vector<double> knnDistances(std::uint32_t norm, const std::vector<double>& query,
                                 const std::vector<const FunctionPoint*>& points) {
  std::vector<double> distances;
  distances.reserve(points.size());
  for (const FunctionPoint* p : points) distances.push_back(knnDistance(norm, query, p->coordinates));
  return distances;
}

// Distances {3, 1, 1} give the order {1, 2, 0}. The entries must not be NaN, because the sort
// needs a strict weak ordering; infinity is fine and goes to the end.
std::vector<std::uint32_t> knnNeighbourOrder(const std::vector<double>& distances) {
  std::vector<std::uint32_t> order(distances.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&distances](std::uint32_t a, std::uint32_t b) { return distances[a] < distances[b]; });
  return order;
}

double knnMeanInOrder(std::uint32_t k, const std::vector<std::uint32_t>& order,
                      const std::vector<const FunctionPoint*>& points, std::uint32_t outputIndex) {
  // A k beyond the list uses the whole list, and the divisor follows: k = 5 over three points
  // divides by 3.
  const std::size_t count = std::min<std::size_t>(k, order.size());
  if (count == 0) return kKnnNaN;
  double sum = 0;
  for (std::size_t r = 0; r < count; ++r) sum += knnValue(*points[order[r]], outputIndex);
  return sum / static_cast<double>(count);
}

// Values 10 and 20 at distances 1 and 4 with k = 2 give (10 + 5) / (1 + 0.25) = 12. Distances are
// looked up through the order, so they must still be in point order, not sorted.
double knnWeightedInOrder(std::uint32_t k, const std::vector<std::uint32_t>& order,
                          const std::vector<double>& distances, const std::vector<const FunctionPoint*>& points,
                          std::uint32_t outputIndex) {
  const std::size_t count = std::min<std::size_t>(k, order.size());
  if (count == 0) return kKnnNaN;
  double weightedValues = 0;
  double weights = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const double d = distances[order[r]];
    // A query on a neighbour has no inverse-distance weight.
    if (d == 0.0) return kKnnNaN;
    // For finite values, a neighbour at infinite distance adds 0 to both sums and so has no
    // influence. If no other neighbour is used, the final division is 0 / 0 and gives NaN.
    weightedValues += knnValue(*points[order[r]], outputIndex) / d;
    weights += 1.0 / d;
  }
  return weightedValues / weights;
}

double knnMeanAggregate(std::uint32_t k, const std::vector<double>& distances,
                        const std::vector<const FunctionPoint*>& points, std::uint32_t outputIndex) {
  return knnMeanInOrder(k, knnNeighbourOrder(distances), points, outputIndex);
}

double knnWeightedAggregate(std::uint32_t k, const std::vector<double>& distances,
                            const std::vector<const FunctionPoint*>& points, std::uint32_t outputIndex) {
  return knnWeightedInOrder(k, knnNeighbourOrder(distances), distances, points, outputIndex);
}

const char* knnNormName(std::uint32_t norm) {
  switch (norm) {
    case kKnnNormL0: return "L0";
    case kKnnNormL1: return "L1";
    case kKnnNormL2: return "L2";
    default: return "UNDEF_NORM";
  }
}

double MeanExternalFunctionParams::aggregate(const std::vector<double>& distances) const {
  return knnMeanAggregate(k, distances, points, outputIndex);
}

double WeightedExternalFunctionParams::aggregate(const std::vector<double>& distances) const {
  return knnWeightedAggregate(k, distances, points, outputIndex);
}

// --- the surrogate ---

KNearestNeighborsSurrogate::KNearestNeighborsSurrogate(const BbProblem& problem, std::string name,
                                                       const BParameters* parameters, std::uint32_t outputIndex,
                                                       RandomGenerator* generator, std::uint32_t kMin,
                                                       std::uint32_t kMax, bool flatPredictions,
                                                       std::unique_ptr<ExternalFunctionParams> functionParams)
    : KNearestNeighborsSurrogate(problem.function()->argumentKinds, std::move(name), parameters, outputIndex,
                                 generator, kMin, kMax, flatPredictions, std::move(functionParams)) {
  // The delegated constructor gives the base a null problem, so the pointer is set afterwards. The
  // argument kinds are read from the problem's function before that, which therefore must already
  // exist.
  problem_ = &problem;
}

// The minimum of kMin + 2 points matches the cross-validation, which tries only k below n - 1:
// with kMin = 2, four points are the fewest for which k = 2 is tried. The test on kMax keeps the
// unsigned subtraction from wrapping; kMin = 2 and kMax = 5 give four candidates.
KNearestNeighborsSurrogate::KNearestNeighborsSurrogate(const std::vector<std::int32_t>& argumentKinds,
                                                       std::string name, const BParameters* parameters,
                                                       std::uint32_t outputIndex, RandomGenerator* generator,
                                                       std::uint32_t kMin, std::uint32_t kMax, bool flatPredictions,
                                                       std::unique_ptr<ExternalFunctionParams> functionParams)
    : Surrogate(nullptr, std::move(name), outputIndex, kMin + 2, flatPredictions, parameters),
      functionParams_(std::move(functionParams)),
      kMin_(kMin),
      kMax_(kMax),
      nbK_(kMax >= kMin ? kMax - kMin + 1 : 0),
      cvPoints_(static_cast<std::uint32_t>(std::max(0, parameters->getInt("bbNbMaxLoopsCrossValidation")))),
      generator_(generator),
      nbNorms_(normCountOf(argumentKinds)) {}

// One float argument settles the answer whatever the other kinds are: integer with boolean gives
// 3, integer with float gives 1. A count of 1 means L2 because that is the measure of trial 0.
std::uint32_t KNearestNeighborsSurrogate::normCountOf(const std::vector<std::int32_t>& argumentKinds) {
  bool anyInteger = false;
  for (std::int32_t kind : argumentKinds) {
    if (kind == kBbFloatArgument) return 1;
    if (kind == kBbIntegerArgument) anyInteger = true;
  }
  // Booleans alone differ in the same coordinates under every measure.
  return anyInteger ? 3 : 1;
}

// Only pointers are stored, here and in the function parameters, so the points must stay alive as
// long as predictions are made from this fit.
bool KNearestNeighborsSurrogate::fit(std::span<const FunctionPoint* const> points) {
  points_.assign(points.begin(), points.end());
  k_ = 0;
  norm_ = kKnnNormL2;
  // The parameters are emptied as well, so that an external call holding them returns NaN rather
  // than a prediction from the previous fit.
  if (points_.empty()) {
    functionParams_->points.clear();
    functionParams_->k = 0;
    functionParams_->norm = norm_;
    return false;
  }
  // This step reads points_ and sets k_ and norm_, so it has to come after the assignment above
  // and before the copies below.
  crossValidate();
  functionParams_->points = points_;
  functionParams_->k = k_;
  functionParams_->norm = norm_;
  return true;
}

// For each measure and each candidate k, sums the squared leave-one-out errors over one sample,
// then keeps the best k per measure and finally the best measure. The sample is drawn once, so all
// candidates are judged on the same points.
void KNearestNeighborsSurrogate::crossValidate() {
  const auto n = static_cast<std::uint32_t>(points_.size());
  // Distinct indices cannot outnumber the points. With m = 0 no error is added, so the choice
  // falls to the first candidates: kMin, capped at n, and L2.
  const std::uint32_t m = std::min(cvPoints_, n);
  std::vector<std::uint32_t> sample(m);
  if (m > 0) generator_->sampleDistinct(n, m, sample);

  std::vector<double> bestError(nbNorms_, kKnnInfinity);
  std::vector<std::uint32_t> bestK(nbNorms_, 0);
  // Every k from n - 1 on keeps an infinite error, so the entries past n
  // cannot change the choice: they are not stored (kMax may be huge).
  std::vector<double> errors(std::min(nbK_, std::max(n, 1u)));
  for (std::uint32_t t = 0; t < nbNorms_; ++t) {
    const std::uint32_t norm = normOfTrial(t);
    // Only the k that leave at least two other points are tried; the others
    // keep an infinite error and are never preferred.
    std::fill(errors.begin(), errors.end(), kKnnInfinity);
    // With n = 6, kMin = 2 and kMax = 10 this opens k = 2, 3 and 4. Since fit returns early on an
    // empty range, n is at least 1 and n - 1 does not wrap. Comparing kappa - kMin_ with the size
    // avoids a sum that could overflow.
    for (std::uint32_t kappa = kMin_; kappa - kMin_ < errors.size() && kappa < n - 1; ++kappa) {
      errors[kappa - kMin_] = 0;
    }
    for (std::uint32_t s : sample) {
      std::vector<double> distances = knnDistances(norm, points_[s]->coordinates, points_);
      // The sampled point would otherwise be its own nearest neighbour at distance 0. At infinity
      // it sorts behind the points at finite distance, and as k is at most n - 2 its own value is
      // not reached.
      distances[s] = kKnnInfinity;
      const std::vector<std::uint32_t> order = knnNeighbourOrder(distances);
      const double value = valueOf(s);
      for (std::uint32_t kappa = kMin_; kappa - kMin_ < errors.size() && kappa < n - 1; ++kappa) {
        // A NaN prediction makes the error of this k NaN. Comparisons with NaN are false, so such
        // a k does not displace an earlier one in the selection below.
        const double residual = aggregateInOrder(kappa, order, distances) - value;
        errors[kappa - kMin_] += residual * residual;
      }
    }
    // The strict comparison keeps the smallest k on a tie: errors {4, 1, 1} with kMin = 2 select
    // index 1, so k = 3.
    std::size_t j = 0;
    for (std::size_t i = 1; i < errors.size(); ++i)
      if (errors[i] < errors[j]) j = i;
    if (!errors.empty()) bestError[t] = errors[j];
    // The sum is formed in 64 bits so that it cannot wrap, then capped at the number of points:
    // kMin = 5 with three points and no k tried gives 3.
    bestK[t] = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::uint64_t{kMin_} + j));
  }
  // Trials run L2, L1, L0 and only a strictly smaller error replaces the current best, so ties go
  // to L2 first and to L1 before L0.
  std::uint32_t best = 0;
  for (std::uint32_t t = 1; t < nbNorms_; ++t)
    if (bestError[t] < bestError[best]) best = t;
  norm_ = normOfTrial(best);
  k_ = bestK[best];
  if (auto* os = trace(TraceChannel::Bb, 4))
    *os << "Fit of : " << name_ << ": best k = " << k_ << ", best norm = " << knnNormName(norm_) << std::endl;
}

// Without fitting points the aggregate has no neighbours and the result is NaN. At a fitted point,
// that point takes part as its own neighbour, unlike in predictLeaveOneOut.
double KNearestNeighborsSurrogate::predict(const FunctionPoint& point) const {
  return aggregate(k_, knnDistances(norm_, point.coordinates, points_));
}

double KNearestNeighborsSurrogate::predictLeaveOneOut(std::uint32_t i) const {
  if (i >= points_.size()) return kKnnNaN;
  // The k and the measure are those chosen by the fit on the full list; they are not chosen again
  // without point i.
  std::vector<double> distances = knnDistances(norm_, points_[i]->coordinates, points_);
  distances[i] = kKnnInfinity;
  return aggregate(k_, distances);
}

double KNearestNeighborsSurrogate::evaluateExternal(BSolver*, const BArguments* arguments, void* userData) {
  // The cast is valid because buildExpression registers a pointer of exactly this base type; a
  // pointer to another type passed through void* would not convert back correctly.
  const auto* params = static_cast<const ExternalFunctionParams*>(userData);
  std::vector<double> query(arguments->count());
  for (std::uint32_t i = 0; i < arguments->count(); ++i) {
    // Argument i becomes coordinate i, so the operands of the call must follow the coordinate
    // order of the fitting points.
    query[i] = arguments->type(i) == PublicType::Double ? arguments->getDouble(i)
                                                         : static_cast<double>(arguments->getInt(i));
  }
  return params->aggregate(knnDistances(params->norm, query, params->points));
}

// The function is operand 0 and the arguments follow; the Mean threshold search relies on this
// layout to recognize the call. The model receives a raw pointer to the parameters, so the
// surrogate must outlive any evaluation, and a later fit changes what an existing call returns.
std::uint32_t KNearestNeighborsSurrogate::buildExpression(BCorvane& inner) const {
  BModel& model = inner.model();
  const std::uint32_t function =
      model.createDoubleExternalFunction(&inner, &KNearestNeighborsSurrogate::evaluateExternal,
                                         functionParams_.get(), nullptr);
  const std::uint32_t call = model.createExpression(op::kCall);
  model.addOperand(call, function);
  for (std::uint32_t argument : problem_->argumentExpressions()) model.addOperand(call, argument);
  return call;
}

void KNearestNeighborsSurrogate::configureInnerSolver(BCorvane& inner, const BParameters& outer) const {
  BParameters& p = inner.parameters();
  // The base set-up runs first so that the settings below override it, and the reproducibility
  // switch is read from the inner parameters only afterwards.
  applyBaseSetup(p, &outer);
  // The prediction is an external function without derivatives: only the
  // local search can move on it.
  if (p.getInt("bbInnerSolverChoiceForReproducibility") != 0) {
    // An iteration count does not depend on machine speed, as a time limit would, so this branch
    // adds no time limit of its own.
    p.setLlong("iterationLimit", kReproducibleKnnIterationLimit);
  } else {
    p.setInt("timeLimit", outer.getInt("bbDefaultInnerSolverTimeLimit"));
    p.setLlong("iterationLimit", kKnnIterationLimit);
  }
  p.setInt("minlp", 0);
  p.setInt("nlp", 0);
}

// --- Mean ---

MeanKNearestNeighborsSurrogate::MeanKNearestNeighborsSurrogate(const BbProblem& problem,
                                                               const BParameters* parameters,
                                                               std::uint32_t outputIndex, RandomGenerator* generator,
                                                               std::uint32_t kMin, std::uint32_t kMax)
    : KNearestNeighborsSurrogate(problem, "MeanKNearestNeighbors", parameters, outputIndex, generator, kMin, kMax,
                                 true, std::make_unique<MeanExternalFunctionParams>(outputIndex)) {}

// Flat predictions are declared because moving the query changes the mean only when the set of k
// nearest points changes.
MeanKNearestNeighborsSurrogate::MeanKNearestNeighborsSurrogate(const std::vector<std::int32_t>& argumentKinds,
                                                               const BParameters* parameters,
                                                               std::uint32_t outputIndex, RandomGenerator* generator,
                                                               std::uint32_t kMin, std::uint32_t kMax)
    : KNearestNeighborsSurrogate(argumentKinds, "MeanKNearestNeighbors", parameters, outputIndex, generator, kMin,
                                 kMax, true, std::make_unique<MeanExternalFunctionParams>(outputIndex)) {}

double MeanKNearestNeighborsSurrogate::aggregate(std::uint32_t k, const std::vector<double>& distances) const {
  return knnMeanAggregate(k, distances, points_, outputIndex_);
}

double MeanKNearestNeighborsSurrogate::aggregateInOrder(std::uint32_t k, const std::vector<std::uint32_t>& order,
                                                        const std::vector<double>&) const {
  // The distances are ignored: once the order is known, a plain mean depends only on which points
  // come first.
  return knnMeanInOrder(k, order, points_, outputIndex_);
}

// For values 7, 3, 9, 4 and k = 2, minimizing gives (3 + 4) / 2 = 3.5 and maximizing gives (9 + 7)
// / 2 = 8. A mean prediction averages as many distinct fitting points, so it cannot beat this
// bound.
double MeanKNearestNeighborsSurrogate::bestMean(bool minimize) const {
  std::vector<double> values;
  values.reserve(points_.size());
  for (std::uint32_t i = 0; i < points_.size(); ++i) values.push_back(valueOf(i));
  // The same cap as in knnMeanInOrder, without which the bound and the predictions would average
  // different numbers of values; it also keeps the partial sort within the vector.
  const std::size_t count = std::min<std::size_t>(k(), values.size());
  if (count == 0) return kKnnNaN;
  if (minimize) {
    std::partial_sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count), values.end());
  } else {
    std::partial_sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count), values.end(),
                      [](double a, double b) { return a > b; });
  }
  double sum = 0;
  for (std::size_t r = 0; r < count; ++r) sum += values[r];
  return sum / static_cast<double>(count);
}

void MeanKNearestNeighborsSurrogate::configureInnerSolver(BCorvane& inner, const BParameters& outer) const {
  KNearestNeighborsSurrogate::configureInnerSolver(inner, outer);
  // Without a problem there is no objective to look up, and without points the threshold would be
  // NaN.
  if (problem_ == nullptr || points_.empty()) return;
  const BbFunction& function = *problem_->function();
  const auto slotObjective = function.objectiveOfSlotMap.find(outputIndex_);
  // An output that is not mapped to an objective gets no threshold.
  if (slotObjective == function.objectiveOfSlotMap.end()) return;
  const bool minimize = function.minimizeObjective.at(slotObjective->second) == 1;
  // The threshold goes on the inner objective that is this surrogate's
  // call: violation objectives of soft constraints may come before it, so
  // its position is looked up rather than taken from the user model.
  BModel& model = inner.model();
  const std::vector<std::uint32_t>& objectives = model.objectives();
  for (std::uint32_t position = 0; position < objectives.size(); ++position) {
    const std::uint32_t e = objectives[position];
    if (model.op(e) != op::kCall || model.operandCount(e) == 0) continue;
    const auto* data = dynamic_cast<const BNativeFunctionData*>(model.data(model.operandAt(e, 0)));
    // Other surrogates use the same callback, so the address of the parameters is what identifies
    // this one's call. The call must already be an objective of the inner model when this runs,
    // otherwise no threshold is set.
    if (data == nullptr || data->userData() != &functionParams()) continue;
    model.setDoubleObjectiveThreshold(position, bestMean(minimize));
    return;
  }
}

// --- Weighted ---

WeightedKNearestNeighborsSurrogate::WeightedKNearestNeighborsSurrogate(const BbProblem& problem,
                                                                       const BParameters* parameters,
                                                                       std::uint32_t outputIndex,
                                                                       RandomGenerator* generator, std::uint32_t kMin,
                                                                       std::uint32_t kMax)
    : KNearestNeighborsSurrogate(problem, "WeightedKNearestNeighbors", parameters, outputIndex, generator, kMin,
                                 kMax, false, std::make_unique<WeightedExternalFunctionParams>(outputIndex)) {}

// Predictions are not declared flat, because the weights vary with the distances even while the
// neighbours stay the same.
WeightedKNearestNeighborsSurrogate::WeightedKNearestNeighborsSurrogate(
    const std::vector<std::int32_t>& argumentKinds, const BParameters* parameters, std::uint32_t outputIndex,
    RandomGenerator* generator, std::uint32_t kMin, std::uint32_t kMax)
    : KNearestNeighborsSurrogate(argumentKinds, "WeightedKNearestNeighbors", parameters, outputIndex, generator,
                                 kMin, kMax, false, std::make_unique<WeightedExternalFunctionParams>(outputIndex)) {}

double WeightedKNearestNeighborsSurrogate::aggregate(std::uint32_t k, const std::vector<double>& distances) const {
  return knnWeightedAggregate(k, distances, points_, outputIndex_);
}

// Needs both arrays: the order says which points to use, and the distances, still in fitting
// order, supply their weights.
double WeightedKNearestNeighborsSurrogate::aggregateInOrder(std::uint32_t k,
                                                            const std::vector<std::uint32_t>& order,
                                                            const std::vector<double>& distances) const {
  return knnWeightedInOrder(k, order, distances, points_, outputIndex_);
}

}  // namespace vorlan
