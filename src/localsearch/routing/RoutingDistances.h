// How far one value of a list decision is from another: the cost a route
// pays for visiting item b right after item a, for starting with b or for
// ending with a. The model never states it directly; detection recognises it
// in the model's expressions at set-up and registers it here.
//
// Two layers:
// - distances (DistanceFixedFields and its subclasses): one object gives
//   the distance between two items for the lists mapped to it; moves get a
//   list's distance through RoutingDistances::pickElementForList;
// - distance elements (DistanceElement and its subclasses): elementary
//   terms (a constant matrix, a matrix through a location array, a compiled
//   sub-DAG function) of which classic distances are weighted sums.
//
// Items and route ends. The values of a list decision of domain size n are
// the items 0 .. n - 1. A lookup takes (from, to) as 64-bit integers; -1
// stands for the route end on that side (from = -1: from the route start,
// to = -1: to the route end), and the undefined integer value (the smallest
// 64-bit integer) is read as -1. from == to gives 0 without evaluating
// anything. A NaN result is reported as +infinity.
//
// Caches. Values live in flat vectors of doubles, NaN marking a value not
// yet computed. The registry decides once whether all caches are used (the
// total stays below "maxSizeCachedDistance" squared) or none. Every task of
// a solve looks distances up through the one registry with its own Dag:
// cells are read and written with relaxed atomic operations and a cell is
// stored only by the thread that finds it still empty (compare and swap), so
// concurrent lookups are safe and each cell is counted once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CandidateLists;
class Dag;
class RandomGenerator;
class SubDagFunctionDefinition;

inline constexpr std::int64_t kRouteEnd = -1;

// The item rule of every lookup: the undefined integer value reads as -1.
inline std::int64_t normalizeItem(std::int64_t item) noexcept {
  return item == std::numeric_limits<std::int64_t>::min() ? kRouteEnd : item;
}

// A cache of doubles with NaN for "not computed", shared by the tasks.
class DistanceCache {
public:
  bool enabled() const noexcept { return enabled_; }
  bool frozen() const noexcept { return frozen_; }
  // Allocates `cells` NaN cells and opens the cache for stores.
  void enable(std::size_t cells);
  void freeze() noexcept { frozen_ = true; }
  std::size_t size() const noexcept { return cells_.size(); }
  std::uint32_t storedCount() const noexcept;
  // NaN when not computed (or not allocated).
  double load(std::size_t cell) const noexcept;
  // The cells in place, for the readers that index them themselves; read
  // them with loadCell.
  const double* cells() const noexcept { return cells_.data(); }
  // A cell read with the relaxed atomic load every reader uses.
  static double loadCell(const double& cell) noexcept {
    // The cells are never const objects: the cast only lets atomic_ref name them.
    return std::atomic_ref<double>(const_cast<double&>(cell)).load(std::memory_order_relaxed);
  }
  // Stores x when the cache is open and the cell still empty.
  void store(std::size_t cell, double x) noexcept;

private:
  std::vector<double> cells_;
  mutable std::uint32_t stored_ = 0;  // updated through atomic_ref
  bool enabled_ = false;
  bool frozen_ = true;
};

class DistanceElement {
public:
  enum Mode : std::uint32_t { kBetween = 0, kFromStart = 1, kToEnd = 2 };
  enum Kind : std::uint32_t { kSubDag = 0, kMatrix = 1, kColocated = 2 };

  DistanceElement(std::uint32_t size, std::uint32_t mode) : size_(size), mode_(mode) {}
  virtual ~DistanceElement() = default;
  DistanceElement(const DistanceElement&) = delete;
  DistanceElement& operator=(const DistanceElement&) = delete;

  std::uint32_t size() const noexcept { return size_; }
  std::uint32_t mode() const noexcept { return mode_; }

  // Sizes the cache of the element's mode (n x n pair cells, or n end
  // cells, all NaN) and opens it; nothing without items.
  virtual void enableCache();
  virtual void freezeCache() { cache_.freeze(); }
  virtual bool isCacheEnabled() const { return cache_.enabled(); }
  // 0 without items, n for an end element, n (n - 1) for a pair element.
  virtual std::uint32_t cacheSize() const;
  virtual bool isCacheComplete() const { return cacheSize() == cache_.storedCount(); }
  virtual bool equals(const KernelDag& kernel, const DistanceElement& other) const = 0;
  virtual bool involvesExternalFunctions(const KernelDag& kernel) const = 0;
  virtual std::uint32_t evaluationCost() const = 0;
  virtual bool isPrecomputed() const = 0;
  virtual std::uint32_t kind() const = 0;
  // Uncached values.
  virtual double computeEndValue(Dag& dag, std::int64_t item) const = 0;
  virtual double computeValue(Dag& dag, std::int64_t from, std::int64_t to) const = 0;
  // Cached forms: a computed cell is returned; otherwise the value is
  // computed (NaN becomes +infinity) and stored when the cache is open.
  // value() is 0 when from equals to.
  virtual double endValue(Dag& dag, std::int64_t item) const;
  virtual double value(Dag& dag, std::int64_t from, std::int64_t to) const;
  // endValue for every item.
  virtual void fillEndCache(Dag& dag) const;

  const DistanceCache& cache() const noexcept { return cache_; }

protected:
  mutable DistanceCache cache_;

private:
  std::uint32_t size_;
  std::uint32_t mode_;
};

class DistanceFixedFields {
public:
  enum Kind : std::uint32_t { kClassic = 0, kTimeWindows = 1, kSubDagDimension = 2, kUndirected = 3 };

  explicit DistanceFixedFields(std::int32_t size) : size_(size) {}
  virtual ~DistanceFixedFields() = default;
  DistanceFixedFields(const DistanceFixedFields&) = delete;
  DistanceFixedFields& operator=(const DistanceFixedFields&) = delete;

  virtual std::uint32_t kind() const = 0;
  // 2 in the base and classic distances, 1 undirected, 0 dimension-derived;
  // two distances are equal only if their codes are.
  virtual std::uint32_t familyCode() const { return 2; }
  virtual bool equals(const DistanceFixedFields& other) const = 0;
  virtual bool hasRouteEndTerms() const = 0;
  virtual bool involvesExternalFunctions() const = 0;
  virtual std::uint32_t evaluationCost() const = 0;
  virtual bool isPrecomputed() const { return false; }
  // The distance with the item rules above, looked up through the calling
  // task's Dag.
  virtual double distance(Dag& dag, std::int64_t from, std::int64_t to) const = 0;
  virtual void enableCache() {}
  virtual void freezeCache() {}
  // Cells of cache the distance itself needs (its elements count apart).
  virtual std::uint32_t cacheSize() const { return 0; }
  virtual bool isCacheEnabled() const = 0;
  virtual bool isCacheComplete() const = 0;
  // Weight in the random choice among a list's distances.
  virtual std::uint32_t weight() const = 0;

  std::int32_t size() const noexcept { return size_; }
  const CandidateLists* candidateLists() const noexcept { return candidateLists_; }
  void setCandidateLists(const CandidateLists* lists) noexcept { candidateLists_ = lists; }

private:
  std::int32_t size_;
  const CandidateLists* candidateLists_ = nullptr;
};

class RoutingDistances {
public:
  static constexpr std::uint32_t kDedupLimit = 10000;

  // `maxSizeCachedDistance`: the parameter of that name (default 5000).
  explicit RoutingDistances(std::int64_t maxSizeCachedDistance = 5000);
  ~RoutingDistances();
  RoutingDistances(const RoutingDistances&) = delete;
  RoutingDistances& operator=(const RoutingDistances&) = delete;

  void setKernel(const KernelDag& kernel) noexcept { kernel_ = &kernel; }
  const KernelDag* kernel() const noexcept { return kernel_; }

  // Takes ownership; returns the id of an equal held distance of the same
  // size (the new one is destroyed) while at most kDedupLimit are held, else
  // of the appended one.
  std::uint32_t addDistance(std::unique_ptr<DistanceFixedFields> distance);
  void mapListToDistance(NodeIndex list, std::uint32_t id);
  // Takes ownership; returns the id of an equal held element or of the
  // appended one.
  std::uint32_t addElement(std::unique_ptr<DistanceElement> element);
  // Takes ownership of a compiled-function definition of a sub-DAG element.
  SubDagFunctionDefinition* addFunction(std::unique_ptr<SubDagFunctionDefinition> definition);

  bool hasDistance(NodeIndex list) const;
  // The list's distance for one move attempt, chosen by weight; null when it
  // has none (or only weight-0 distances among several).
  const DistanceFixedFields* pickElementForList(RandomGenerator& random, NodeIndex list) const;
  std::uint32_t countDistances(std::uint32_t kind) const;
  std::uint32_t countActiveElements(std::uint32_t kind) const;

  // The "Distances:" report, then the cache decision with its line
  // ("- Cache: enabled" / "- Cache: disabled"); `os` is the log stream at
  // verbosity 2 or more, null otherwise (the decision is made all the same).
  void printReport(std::ostream* os) const;
  void decideCache(std::ostream* os);
  bool cachesEnabled() const noexcept { return cachesEnabled_; }

  const std::vector<std::unique_ptr<DistanceFixedFields>>& distances() const noexcept { return distances_; }
  const std::vector<std::unique_ptr<DistanceElement>>& elements() const noexcept { return elements_; }
  const std::map<NodeIndex, std::vector<std::uint64_t>>& listDistances() const noexcept { return listDistances_; }
  const std::vector<std::vector<NodeIndex>>& distanceLists() const noexcept { return distanceLists_; }
  std::vector<std::vector<std::uint32_t>>& elementUsers() noexcept { return elementUsers_; }
  const std::vector<std::vector<std::uint32_t>>& elementUsers() const noexcept { return elementUsers_; }
  void shrinkDistanceLists();
  std::uint64_t maxSizeCachedDistance() const noexcept { return maxSizeCachedDistance_; }

private:
  const KernelDag* kernel_ = nullptr;
  std::vector<std::unique_ptr<DistanceFixedFields>> distances_;
  std::map<NodeIndex, std::vector<std::uint64_t>> listDistances_;
  std::vector<std::vector<NodeIndex>> distanceLists_;
  std::vector<std::unique_ptr<SubDagFunctionDefinition>> functions_;
  std::vector<std::unique_ptr<DistanceElement>> elements_;
  std::vector<std::vector<std::uint32_t>> elementUsers_;
  std::uint64_t maxSizeCachedDistance_;  // max(0, parameter)
  bool cachesEnabled_ = false;
};

}  // namespace vorlan
