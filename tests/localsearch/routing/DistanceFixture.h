// Kernel models holding constant matrices and arrays for the distance
// tests, and small distances and elements over in-memory tables that count
// their evaluations.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/routing/DistanceStructures.h"
#include "localsearch/routing/RoutingDistances.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_distances {

using testing_engine::kInf;
using testing_engine::ModelRow;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::int64_t kUndefinedItem = std::numeric_limits<std::int64_t>::min();
inline constexpr std::uint8_t kFloat = 2;

// The nodes of a matrix model: the array of arrays of the matrix rows (rows
// may differ in length), one constant array per extra array, then a
// constant objective.
struct MatrixModel {
  KernelDag kernel;
  NodeIndex matrix = 0;
  std::vector<NodeIndex> arrays;
};

inline MatrixModel matrixModel(const std::vector<std::vector<double>>& rows,
                               const std::vector<std::vector<double>>& arrays = {}) {
  std::vector<ModelRow> model;
  std::vector<NodeIndex> rowNodes;
  for (const std::vector<double>& r : rows) {
    rowNodes.push_back(static_cast<NodeIndex>(model.size()));
    model.push_back({kind::kConstArray, kFloat, -kInf, kInf, {}, r});
  }
  MatrixModel m;
  m.matrix = static_cast<NodeIndex>(model.size());
  model.push_back({kind::kArrayOfArrays, kFloat, -kInf, kInf, rowNodes});
  for (const std::vector<double>& a : arrays) {
    m.arrays.push_back(static_cast<NodeIndex>(model.size()));
    model.push_back({kind::kConstArray, kFloat, -kInf, kInf, {}, a});
  }
  model.push_back({kind::kConstant, kFloat, 0, 0, {}, {}, 0});
  m.kernel = testing_engine::buildKernel(model, {{static_cast<NodeIndex>(model.size() - 1), 0}}, 1);
  return m;
}

// An element over an in-memory table: between values table[from][to], end
// values ends[item]; counts its uncached evaluations.
class TableElement final : public DistanceElement {
public:
  TableElement(std::uint32_t mode, std::vector<std::vector<double>> table, std::vector<double> ends = {})
      : DistanceElement(static_cast<std::uint32_t>(mode == kBetween ? table.size() : ends.size()), mode),
        table_(std::move(table)),
        ends_(std::move(ends)) {}
  bool equals(const KernelDag&, const DistanceElement& other) const override {
    const auto* o = dynamic_cast<const TableElement*>(&other);
    return o != nullptr && o->mode() == mode() && o->table_ == table_ && o->ends_ == ends_;
  }
  bool involvesExternalFunctions(const KernelDag&) const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  bool isPrecomputed() const override { return true; }
  std::uint32_t kind() const override { return kMatrix; }
  double computeEndValue(Dag&, std::int64_t item) const override {
    ++evaluations;
    return ends_.at(static_cast<std::size_t>(item));
  }
  double computeValue(Dag&, std::int64_t from, std::int64_t to) const override {
    ++evaluations;
    return table_.at(static_cast<std::size_t>(from)).at(static_cast<std::size_t>(to));
  }

  mutable int evaluations = 0;

private:
  std::vector<std::vector<double>> table_;
  std::vector<double> ends_;
};

// A distance over an in-memory table of (n + 1) x (n + 1) values, row and
// column 0 for the route end; equal to another of the same key. Counts its
// evaluations and the calls of enableCache.
class TableDistance final : public DistanceFixedFields {
public:
  TableDistance(std::int32_t size, int key, std::uint32_t weight = 10, std::uint32_t cells = 0)
      : DistanceFixedFields(size), key_(key), weight_(weight), cells_(cells) {}
  std::uint32_t kind() const override { return kClassic; }
  bool equals(const DistanceFixedFields& other) const override {
    const auto* o = dynamic_cast<const TableDistance*>(&other);
    return o != nullptr && o->key_ == key_;
  }
  bool hasRouteEndTerms() const override { return true; }
  bool involvesExternalFunctions() const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  double distance(Dag&, std::int64_t from, std::int64_t to) const override {
    ++evaluations;
    return table.at(static_cast<std::size_t>(normalizeItem(from) + 1))
        .at(static_cast<std::size_t>(normalizeItem(to) + 1));
  }
  void enableCache() override { ++enableCalls; }
  std::uint32_t cacheSize() const override { return cells_; }
  bool isCacheEnabled() const override { return enableCalls > 0; }
  bool isCacheComplete() const override { return false; }
  std::uint32_t weight() const override { return weight_; }

  std::vector<std::vector<double>> table;
  mutable int evaluations = 0;
  int enableCalls = 0;

private:
  int key_;
  std::uint32_t weight_;
  std::uint32_t cells_;
};

// A dimension-like cached distance whose uncached value is 10 * from + to
// (the route end as -1), or the value of `override` when set for the pair.
class CountingCachedDistance final : public CachedDistanceFixedFields {
public:
  explicit CountingCachedDistance(std::int32_t size) : CachedDistanceFixedFields(size) {}
  std::uint32_t kind() const override { return kSubDagDimension; }
  bool equals(const DistanceFixedFields&) const override { return false; }
  bool hasRouteEndTerms() const override { return true; }
  bool involvesExternalFunctions() const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  std::uint32_t weight() const override { return 1; }
  double computeDistance(Dag&, std::int64_t from, std::int64_t to) const override {
    ++evaluations;
    if (from == nanFrom && to == nanTo) return kNaN;
    return 10.0 * static_cast<double>(from) + static_cast<double>(to);
  }

  // Atomic: the concurrency test looks up from two threads.
  mutable std::atomic<std::int64_t> evaluations{0};
  std::int64_t nanFrom = -2;
  std::int64_t nanTo = -2;
};

// A distance over an in-memory matrix of items, weight 10, equal only to
// itself. With route-end terms, d(-1, b) = start[b] and d(a, -1) = end[a];
// without them every leg from or to the route end costs 0.
class MatrixDistance final : public DistanceFixedFields {
public:
  MatrixDistance(std::vector<std::vector<double>> between, std::vector<double> start, std::vector<double> end,
                 bool withEnds = true)
      : DistanceFixedFields(static_cast<std::int32_t>(between.size())),
        between_(std::move(between)),
        start_(std::move(start)),
        end_(std::move(end)),
        withEnds_(withEnds) {}

  std::uint32_t kind() const override { return kClassic; }
  bool equals(const DistanceFixedFields& other) const override { return &other == this; }
  bool hasRouteEndTerms() const override { return withEnds_; }
  bool involvesExternalFunctions() const override { return false; }
  std::uint32_t evaluationCost() const override { return 1; }
  double distance(Dag& /*dag*/, std::int64_t from, std::int64_t to) const override {
    from = normalizeItem(from);
    to = normalizeItem(to);
    if (from == to) return 0.0;
    if (from < 0) return withEnds_ ? start_[static_cast<std::size_t>(to)] : 0.0;
    if (to < 0) return withEnds_ ? end_[static_cast<std::size_t>(from)] : 0.0;
    return between_[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
  }
  bool isCacheEnabled() const override { return false; }
  bool isCacheComplete() const override { return false; }
  std::uint32_t weight() const override { return 10; }

  // The length of a route with route-end terms: from the start to its first
  // item, between consecutive items, from its last item to the end; 0 when
  // empty.
  double routeLength(const std::vector<std::int64_t>& route) const {
    if (route.empty()) return 0.0;
    double total = start_[static_cast<std::size_t>(route.front())] + end_[static_cast<std::size_t>(route.back())];
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
      total += between_[static_cast<std::size_t>(route[i])][static_cast<std::size_t>(route[i + 1])];
    }
    return total;
  }
  // The item's own route: start, item, end.
  double roundTrip(std::int64_t item) const {
    return start_[static_cast<std::size_t>(item)] + end_[static_cast<std::size_t>(item)];
  }

  std::string describe() const {
    std::ostringstream os;
    os << "start/end:";
    for (std::size_t i = 0; i < start_.size(); ++i) os << " " << start_[i] << "/" << end_[i];
    os << "\nmatrix:\n";
    for (const auto& row : between_) {
      for (double d : row) os << " " << d;
      os << "\n";
    }
    return os.str();
  }

private:
  std::vector<std::vector<double>> between_;
  std::vector<double> start_;
  std::vector<double> end_;
  bool withEnds_;
};

// Euclidean distances, rounded to whole numbers, between n random points
// of a 100 x 100 square, from and to a depot in its middle.
template <class Rng>
std::unique_ptr<MatrixDistance> planarDistance(Rng& rng, std::uint32_t n) {
  std::vector<double> x(n);
  std::vector<double> y(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    x[i] = static_cast<double>(rng() % 100);
    y[i] = static_cast<double>(rng() % 100);
  }
  std::vector<std::vector<double>> between(n, std::vector<double>(n, 0.0));
  std::vector<double> depot(n);
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = 0; b < n; ++b) between[a][b] = std::round(std::hypot(x[a] - x[b], y[a] - y[b]));
    depot[a] = std::round(std::hypot(x[a] - 50.0, y[a] - 50.0));
  }
  return std::make_unique<MatrixDistance>(std::move(between), depot, depot);
}

}  // namespace vorlan::testing_distances
