// The distances behind DistanceFixedFields:
// - ClassicDistanceFixedFields: a weighted sum of distance elements (start
//   terms at the route start, between terms between two items, end terms at
//   the route end), from the model's list expressions;
// - CachedDistanceFixedFields: the base of the distances derived from route
//   dimensions, with an (n + 1) x (n + 1) cache of their own (row and column
//   0 for the route end):
//   - TimeWindowsDistanceFixedFields: the service and travel time a visit
//     adds after another, from a time-window dimension; +infinity for a
//     pair that cannot be served in that order;
//   - SubDagDimensionDistanceFixedFields: a route function evaluated on
//     routes of one and two items, a one-item route's value split evenly
//     between its route ends;
// - UndirectedDistanceFixedFields: the smaller of both directions of another
//   distance of the same registry.
// Two doubles are equal within tolerance when a == b or |a - b| <= 2e-6 *
// max(1, |a|, |b|) (NaN never equal).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "localsearch/routing/RoutingDistances.h"

namespace vorlan {

struct DimensionElementFixedFields;
struct TimeWindowsFixedFields;
struct UnrootedSubDagFixedFields;

bool distanceWeightsEqual(double a, double b) noexcept;

class ClassicDistanceFixedFields final : public DistanceFixedFields {
public:
  // A model expression the distance decomposes, and whether it depends on
  // nothing but the list's distance terms and constants.
  struct Expression {
    NodeIndex node = 0;
    bool pure = false;
  };
  struct Term {
    const DistanceElement* element = nullptr;  // owned by the registry
    double weight = 1.0;
  };

  ClassicDistanceFixedFields(std::int32_t size, const KernelDag& kernel);
  // Appends a term to the group of the element's mode.
  void addTerm(const DistanceElement& element, double weight);

  std::uint32_t kind() const override { return kClassic; }
  bool equals(const DistanceFixedFields& other) const override;
  bool hasRouteEndTerms() const override { return !startTerms_.empty() || !endTerms_.empty(); }
  bool involvesExternalFunctions() const override;
  std::uint32_t evaluationCost() const override;
  bool isPrecomputed() const override;
  double distance(Dag& dag, std::int64_t from, std::int64_t to) const override;
  bool isCacheEnabled() const override;
  bool isCacheComplete() const override;
  std::uint32_t weight() const override { return 10; }

  const std::vector<Term>& startTerms() const noexcept { return startTerms_; }
  const std::vector<Term>& betweenTerms() const noexcept { return betweenTerms_; }
  const std::vector<Term>& endTerms() const noexcept { return endTerms_; }
  std::vector<Expression>& expressions() noexcept { return expressions_; }
  const std::vector<Expression>& expressions() const noexcept { return expressions_; }

private:
  const KernelDag* kernel_;
  std::vector<Term> startTerms_;
  std::vector<Term> betweenTerms_;
  std::vector<Term> endTerms_;
  std::vector<Expression> expressions_;
};

// A distance read in the scans of the routing moves, which look up one pair
// per position they visit. For a classic distance of a single weighted pair
// term whose element keeps a cache, a computed cell is read in place (one
// load, no virtual call, no term loop) and weighted as the distance weighs
// it; any other lookup (route ends, equal items, cells not computed yet,
// every other distance) goes to DistanceFixedFields::distance. Either way the
// value is exactly the distance's. Bound to one task's Dag; valid while the
// distance and its element live and their caches keep their storage.
class DistanceReader {
public:
  DistanceReader() = default;
  DistanceReader(const DistanceFixedFields& distance, Dag& dag) noexcept;

  double operator()(std::int64_t from, std::int64_t to) const {
    if (cells_ != nullptr && from >= 0 && to >= 0 && from < side_ && to < side_ && from != to) {
      const double held = DistanceCache::loadCell(cells_[static_cast<std::size_t>(from * side_ + to)]);
      // The classic sum of one term: 0 plus the weighted cell.
      if (!std::isnan(held)) return 0.0 + weight_ * held;
    }
    return distance_->distance(*dag_, from, to);
  }
  // Whether pairs are read in place.
  bool direct() const noexcept { return cells_ != nullptr; }
  const DistanceFixedFields* distance() const noexcept { return distance_; }

private:
  const DistanceFixedFields* distance_ = nullptr;
  Dag* dag_ = nullptr;
  const double* cells_ = nullptr;
  std::int64_t side_ = 0;
  double weight_ = 1.0;
};

class CachedDistanceFixedFields : public DistanceFixedFields {
public:
  explicit CachedDistanceFixedFields(std::int32_t size) : DistanceFixedFields(size) {}
  std::uint32_t familyCode() const override { return 0; }
  bool isPrecomputed() const override { return isCacheComplete(); }
  // The cached lookup: cell [from + 1][to + 1], computed on first use.
  double distance(Dag& dag, std::int64_t from, std::int64_t to) const override;
  void enableCache() override;
  void freezeCache() override { cache_.freeze(); }
  std::uint32_t cacheSize() const override;  // n * n
  bool isCacheEnabled() const override { return cache_.enabled(); }
  bool isCacheComplete() const override;  // n (n + 1) cells stored
  // The uncached value (items already normalised, from != to).
  virtual double computeDistance(Dag& dag, std::int64_t from, std::int64_t to) const = 0;
  // The route dimension element the distance is derived from; null when
  // it has none. Distances of one element and one size share their
  // candidate lists.
  virtual const DimensionElementFixedFields* dimensionElement() const noexcept { return nullptr; }

  const DistanceCache& cache() const noexcept { return cache_; }

private:
  mutable DistanceCache cache_;
};

// With e the earliest service start, s the service duration, L the due end
// of service, t the travel between two items, t0 from the route start and
// t1 to the route end (all read from the time-window dimension):
// d(-1, j) = max(t0(j), e(j)); d(i, -1) = s(i) + t1(i); d(i, j) = +infinity
// when L(j) is below e(i) + s(i) + t(i, j) + s(j) beyond the tolerance,
// else s(i) + max(t(i, j), max(0, e(j) - L(i))). NaN propagates (and reads
// +infinity through the lookup). Never equal to another distance, so every
// time-window distance registered stays.
class TimeWindowsDistanceFixedFields final : public CachedDistanceFixedFields {
public:
  // `timeWindows` is owned by the dimensions registry and must outlive the
  // distance.
  TimeWindowsDistanceFixedFields(std::int32_t size, const TimeWindowsFixedFields& timeWindows);
  std::uint32_t kind() const override { return kTimeWindows; }
  bool equals(const DistanceFixedFields& /*other*/) const override { return false; }
  bool hasRouteEndTerms() const override { return true; }
  bool involvesExternalFunctions() const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  std::uint32_t weight() const override { return 1; }
  double computeDistance(Dag& dag, std::int64_t from, std::int64_t to) const override;
  const DimensionElementFixedFields* dimensionElement() const noexcept override;

  const TimeWindowsFixedFields& timeWindows() const noexcept { return *timeWindows_; }

private:
  const TimeWindowsFixedFields* timeWindows_;
};

// The route function of an unrooted sub-DAG dimension, evaluated on a
// route of one item x (d(-1, x) = d(x, -1) = half its value) or of two
// items (d(i, j) = value of [i, j] - d(-1, i) - d(j, -1)); +infinity when a
// constraint output is violated or an output is undefined. Equal to
// another of the same size whose function element is equal.
class SubDagDimensionDistanceFixedFields final : public CachedDistanceFixedFields {
public:
  // `function` is owned by the dimensions registry and must outlive the
  // distance.
  SubDagDimensionDistanceFixedFields(std::int32_t size, const UnrootedSubDagFixedFields& function);
  std::uint32_t kind() const override { return kSubDagDimension; }
  bool equals(const DistanceFixedFields& other) const override;
  bool hasRouteEndTerms() const override { return true; }
  bool involvesExternalFunctions() const override { return false; }
  // Three times the nodes the function computes.
  std::uint32_t evaluationCost() const override;
  std::uint32_t weight() const override { return 1; }
  double computeDistance(Dag& dag, std::int64_t from, std::int64_t to) const override;
  const DimensionElementFixedFields* dimensionElement() const noexcept override;

  const UnrootedSubDagFixedFields& function() const noexcept { return *function_; }

private:
  const UnrootedSubDagFixedFields* function_;
};

class UndirectedDistanceFixedFields final : public DistanceFixedFields {
public:
  // `underlying` belongs to the same registry and must outlive this one.
  explicit UndirectedDistanceFixedFields(const DistanceFixedFields& underlying);
  std::uint32_t kind() const override { return kUndirected; }
  std::uint32_t familyCode() const override { return 1; }
  bool equals(const DistanceFixedFields& other) const override;
  bool hasRouteEndTerms() const override { return underlying_->hasRouteEndTerms(); }
  bool involvesExternalFunctions() const override { return underlying_->involvesExternalFunctions(); }
  std::uint32_t evaluationCost() const override { return underlying_->evaluationCost(); }
  double distance(Dag& dag, std::int64_t from, std::int64_t to) const override;
  bool isCacheEnabled() const override { return underlying_->isCacheEnabled(); }
  bool isCacheComplete() const override { return underlying_->isCacheComplete(); }
  std::uint32_t weight() const override { return underlying_->weight(); }
  const DistanceFixedFields& underlying() const noexcept { return *underlying_; }

private:
  const DistanceFixedFields* underlying_;
};

}  // namespace vorlan
