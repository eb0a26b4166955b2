// k-nearest-neighbour surrogates: the prediction at a point aggregates the
// values of the k fitting points nearest to it, either their mean
// (MeanKNearestNeighborsSurrogate, piecewise constant) or their
// inverse-distance weighted mean (WeightedKNearestNeighborsSurrogate). Every
// fit chooses k in [kMin, kMax] and the distance measure by leave-one-out
// cross-validation on a small random sample of the fitting points.
//
// Distance measures between a query q and a fitting point p, over q's
// coordinates:
//
//   0 "L0"   the number of coordinates that are not approximately equal
//            (relative tolerance 1e-6)
//   1 "L1"   sum_j |q_j - p_j|
//   2 "L2"   sum_j (q_j - p_j)^2, without the root (also any other value)
//
// The neighbour order of a query is the fitting-point indices sorted by
// distance with a stable sort, so equal distances keep fitting order and the
// earliest fitted of tied points are the ones chosen.
//
// In the inner optimization model a prediction is no closed formula: it is a
// call of a double external function whose user data is an
// ExternalFunctionParams object owned by the surrogate, holding a copy of the
// fitting list with the chosen k and measure. That object does not change
// during an inner solve, and the callback reads nothing else and keeps its
// working vectors local, so the inner solver may call it from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "blackbox/surrogates/Surrogate.h"

namespace vorlan {

class BArguments;
class BSolver;
class RandomGenerator;

// Distance measure codes.
inline constexpr std::uint32_t kKnnNormL0 = 0;
inline constexpr std::uint32_t kKnnNormL1 = 1;
inline constexpr std::uint32_t kKnnNormL2 = 2;

// The distance from `query` to `point` with `norm`, over the query's
// coordinates (the standard out-of-range exception when the point has fewer).
double knnDistance(std::uint32_t norm, const std::vector<double>& query, const std::vector<double>& point);
// The distances from `query` to every point of `points`, in order.
std::vector<double> knnDistances(std::uint32_t norm, const std::vector<double>& query,
                                 const std::vector<const FunctionPoint*>& points);
// The point indices sorted by ascending distance, equal distances in index
// order.
std::vector<std::uint32_t> knnNeighbourOrder(const std::vector<double>& distances);
// (sum of the values at outputIndex of the first k points of the neighbour
// order) / k. NaN when k is 0.
double knnMeanAggregate(std::uint32_t k, const std::vector<double>& distances,
                        const std::vector<const FunctionPoint*>& points, std::uint32_t outputIndex);
// Over the first k points of the neighbour order, (sum v_i / d_i) /
// (sum 1 / d_i); NaN when one of these k distances is exactly 0 (or k is 0).
double knnWeightedAggregate(std::uint32_t k, const std::vector<double>& distances,
                            const std::vector<const FunctionPoint*>& points, std::uint32_t outputIndex);
// The same two over a neighbour order computed beforehand.
double knnMeanInOrder(std::uint32_t k, const std::vector<std::uint32_t>& order,
                      const std::vector<const FunctionPoint*>& points, std::uint32_t outputIndex);
double knnWeightedInOrder(std::uint32_t k, const std::vector<std::uint32_t>& order,
                          const std::vector<double>& distances, const std::vector<const FunctionPoint*>& points,
                          std::uint32_t outputIndex);
// "L0", "L1", "L2", or "UNDEF_NORM" for any other value.
const char* knnNormName(std::uint32_t norm);

// The user data of the external function a kNN surrogate writes into an
// inner model.
class ExternalFunctionParams {
public:
  virtual ~ExternalFunctionParams() = default;
  // The prediction from the distances to `points` (in order), with this
  // object's k and outputIndex.
  virtual double aggregate(const std::vector<double>& distances) const = 0;

  std::uint32_t outputIndex = 0;
  // A copy of the surrogate's fitting list (the points are not owned).
  std::vector<const FunctionPoint*> points;
  std::uint32_t k = 0;
  std::uint32_t norm = kKnnNormL2;

protected:
  explicit ExternalFunctionParams(std::uint32_t outputIndex) : outputIndex(outputIndex) {}
};

class MeanExternalFunctionParams final : public ExternalFunctionParams {
public:
  explicit MeanExternalFunctionParams(std::uint32_t outputIndex) : ExternalFunctionParams(outputIndex) {}
  double aggregate(const std::vector<double>& distances) const override;
};

class WeightedExternalFunctionParams final : public ExternalFunctionParams {
public:
  explicit WeightedExternalFunctionParams(std::uint32_t outputIndex) : ExternalFunctionParams(outputIndex) {}
  double aggregate(const std::vector<double>& distances) const override;
};

class KNearestNeighborsSurrogate : public Surrogate {
public:
  // Replaces the fitting points, chooses k and the measure by
  // cross-validation and copies the list, k and the measure into
  // functionParams(). Never fails on a non-empty range; false only for an
  // empty one (nothing to predict from).
  bool fit(std::span<const FunctionPoint* const> points) override;
  // The aggregate over the other fitting points: point i's own distance is
  // taken as +infinity, so it comes last in the neighbour order.
  double predictLeaveOneOut(std::uint32_t i) const override;
  double predict(const FunctionPoint& point) const override;
  // Creates in the inner model a double external function over
  // functionParams() and returns a call of it on the problem's argument
  // expressions, in argument order. Requires a problem.
  std::uint32_t buildExpression(BCorvane& inner) const override;
  // The base set-up, then the local-search engine alone: "minlp" and "nlp"
  // 0, with "iterationLimit" 10000 under a reproducibility choice, else
  // "timeLimit" from the outer "bbDefaultInnerSolverTimeLimit" and
  // "iterationLimit" 50000.
  void configureInnerSolver(BCorvane& inner, const BParameters& outer) const override;
  // The measure chosen by the last fit.
  std::uint32_t norm() const override { return norm_; }

  // The prediction from the distances to the fitting points (in fitting
  // order) with k neighbours.
  virtual double aggregate(std::uint32_t k, const std::vector<double>& distances) const = 0;

  // The callback of the external function: the query point from the
  // argument values (doubles as such, integers and booleans converted), then
  // the user data's aggregate of the distances to its points.
  static double evaluateExternal(BSolver* solver, const BArguments* arguments, void* userData);

  // The number of measures cross-validated for arguments of these kinds: 1
  // (only "L2") when one is float or when all are boolean (or there is none),
  // else 3.
  static std::uint32_t normCountOf(const std::vector<std::int32_t>& argumentKinds);
  // The measure tried at trial index t: 2, 1, 0.
  static std::uint32_t normOfTrial(std::uint32_t t) { return 2 - t; }

  std::uint32_t k() const { return k_; }
  std::uint32_t kMin() const { return kMin_; }
  std::uint32_t kMax() const { return kMax_; }
  // kMax - kMin + 1; 0 when kMax < kMin.
  std::uint32_t nbK() const { return nbK_; }
  std::uint32_t cvPoints() const { return cvPoints_; }
  std::uint32_t nbNorms() const { return nbNorms_; }
  const ExternalFunctionParams& functionParams() const { return *functionParams_; }

protected:
  // Over the problem's function (not owned; it must outlive the surrogate).
  // `cvPoints` is read from "bbNbMaxLoopsCrossValidation" in `parameters`
  // (not null; a negative value reads as 0); minPoints is kMin + 2. The
  // generator (not owned) draws the cross-validation samples.
  KNearestNeighborsSurrogate(const BbProblem& problem, std::string name, const BParameters* parameters,
                             std::uint32_t outputIndex, RandomGenerator* generator, std::uint32_t kMin,
                             std::uint32_t kMax, bool flatPredictions,
                             std::unique_ptr<ExternalFunctionParams> functionParams);
  // Over arguments of the given kinds, without a problem (no expression can
  // then be built, and the Mean threshold is not set).
  KNearestNeighborsSurrogate(const std::vector<std::int32_t>& argumentKinds, std::string name,
                             const BParameters* parameters, std::uint32_t outputIndex, RandomGenerator* generator,
                             std::uint32_t kMin, std::uint32_t kMax, bool flatPredictions,
                             std::unique_ptr<ExternalFunctionParams> functionParams);

  // The value of fitting point i.
  double valueOf(std::uint32_t i) const { return points_[i]->returnValues.at(outputIndex_); }
  // aggregate with the neighbour order of `distances` already computed, so
  // that the cross-validation sorts once per sampled point, not once per k.
  virtual double aggregateInOrder(std::uint32_t k, const std::vector<std::uint32_t>& order,
                                  const std::vector<double>& distances) const = 0;

private:
  // Sets k_ and norm_.
  void crossValidate();

  std::uint32_t k_ = 0;
  std::uint32_t norm_ = kKnnNormL2;
  std::unique_ptr<ExternalFunctionParams> functionParams_;
  std::uint32_t kMin_;
  std::uint32_t kMax_;
  std::uint32_t nbK_;
  std::uint32_t cvPoints_;
  RandomGenerator* generator_;  // not owned
  std::uint32_t nbNorms_;
};

// The mean of the k nearest values: piecewise constant, so the inner search
// gets a distance tie-break objective after it, and the inner model a
// threshold on the prediction's objective.
class MeanKNearestNeighborsSurrogate final : public KNearestNeighborsSurrogate {
public:
  MeanKNearestNeighborsSurrogate(const BbProblem& problem, const BParameters* parameters, std::uint32_t outputIndex,
                                 RandomGenerator* generator, std::uint32_t kMin, std::uint32_t kMax);
  MeanKNearestNeighborsSurrogate(const std::vector<std::int32_t>& argumentKinds, const BParameters* parameters,
                                 std::uint32_t outputIndex, RandomGenerator* generator, std::uint32_t kMin,
                                 std::uint32_t kMax);

  double aggregate(std::uint32_t k, const std::vector<double>& distances) const override;
  // The kNN set-up, then the threshold of the inner objective that is this
  // surrogate's call: the mean of the k best fitting values (smallest when
  // the modelled objective is minimized, largest otherwise), which no
  // prediction can improve on.
  void configureInnerSolver(BCorvane& inner, const BParameters& outer) const override;
  // The mean of the k smallest (minimize) or largest fitting values.
  double bestMean(bool minimize) const;

protected:
  double aggregateInOrder(std::uint32_t k, const std::vector<std::uint32_t>& order,
                          const std::vector<double>& distances) const override;
};

// The inverse-distance weighted mean of the k nearest values; NaN at a
// point that coincides with one of them.
class WeightedKNearestNeighborsSurrogate final : public KNearestNeighborsSurrogate {
public:
  WeightedKNearestNeighborsSurrogate(const BbProblem& problem, const BParameters* parameters,
                                     std::uint32_t outputIndex, RandomGenerator* generator, std::uint32_t kMin,
                                     std::uint32_t kMax);
  WeightedKNearestNeighborsSurrogate(const std::vector<std::int32_t>& argumentKinds, const BParameters* parameters,
                                     std::uint32_t outputIndex, RandomGenerator* generator, std::uint32_t kMin,
                                     std::uint32_t kMax);

  double aggregate(std::uint32_t k, const std::vector<double>& distances) const override;

protected:
  double aggregateInOrder(std::uint32_t k, const std::vector<std::uint32_t>& order,
                          const std::vector<double>& distances) const override;
};

}  // namespace vorlan
