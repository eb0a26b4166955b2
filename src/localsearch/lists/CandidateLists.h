// Short lists of close items for every distance of the routing structure:
// for each item (a value of the lists the distance serves) the items
// reached from it at the smallest distance (out), the items that reach it
// at the smallest distance (in) and the items at distance 0 (colocated).
// Routing and list moves draw candidates from them instead of from all
// items: a random neighbour, a neighbour test, or a bounded walk from a
// random offset (NeighborCursor).
//
// Built once per solve by the local-search environment, within a global
// budget of distance evaluations (every pair when the budget allows, else a
// sample: random, or guided by a planar embedding and a 2-d tree); read-only
// afterwards, so every task reads them without locking.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class DistanceFixedFields;
class RoutingDistances;

struct NeighborEntry {
  std::uint64_t item = 0;
  double distance = 0.0;
};

// The finished list of one item, sorted by distance (ties in offering
// order), with a membership bitset when it is dense enough.
class NeighborList {
public:
  NeighborList() = default;
  // Takes the entries over; the bitset is built when threshold * size >=
  // maxItem + 1.
  NeighborList(std::vector<NeighborEntry> entries, std::int32_t bitsetThreshold);
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(entries_.size()); }
  bool empty() const noexcept { return entries_.empty(); }
  const NeighborEntry& operator[](std::uint32_t i) const noexcept { return entries_[i]; }
  const std::vector<NeighborEntry>& entries() const noexcept { return entries_; }
  bool contains(std::uint64_t item) const noexcept;
  bool hasBitset() const noexcept { return hasBitset_; }
  std::uint32_t maxItem() const noexcept { return maxItem_; }

private:
  std::vector<NeighborEntry> entries_;
  std::uint32_t maxItem_ = 0;
  bool hasBitset_ = false;
  std::vector<std::uint32_t> bitset_;
};

// Build-time lists of capacity C per item, kept sorted by insertion.
class BoundedNeighborLists {
public:
  BoundedNeighborLists(std::uint32_t items, std::uint32_t capacity);
  // Refused when the capacity is 0, d is NaN, or the list is full and d is
  // not below its worst distance; equal distances go after the held ones.
  void offer(std::uint32_t item, double d, std::uint32_t neighbor);
  std::vector<NeighborEntry>& entriesOf(std::uint32_t item) noexcept { return lists_[item]; }
  std::uint32_t capacity() const noexcept { return capacity_; }

private:
  std::uint32_t capacity_;
  std::vector<std::vector<NeighborEntry>> lists_;
};

// A read-only concatenation of at most two lists.
class NeighborView {
public:
  NeighborView() = default;
  NeighborView(const NeighborList* first, const NeighborList* second) : first_(first), second_(second) {}
  std::uint32_t size() const noexcept;
  const NeighborEntry& at(std::uint32_t position) const noexcept;

private:
  const NeighborList* first_ = nullptr;
  const NeighborList* second_ = nullptr;
};

// A walk over a view from a random offset that visits at most `limit`
// candidates and never the excluded item. Protocol:
//   for (c.begin(); !c.done(); c.next()) use c.current();
class NeighborCursor {
public:
  NeighborCursor(NeighborView view, std::uint32_t start, std::int64_t excluded, std::int32_t limit)
      : view_(view), start_(start), excluded_(excluded), limit_(limit) {}
  void begin() noexcept;
  bool done() const noexcept { return step_ == end(); }
  void next() noexcept;
  const NeighborEntry& current() const noexcept;
  std::uint32_t end() const noexcept;
  std::uint32_t step() const noexcept { return step_; }
  std::uint32_t start() const noexcept { return start_; }
  const NeighborView& view() const noexcept { return view_; }

private:
  NeighborView view_;
  std::uint32_t start_;
  std::int64_t excluded_;
  std::int32_t limit_;
  std::uint32_t step_ = 0;
};

// The neighbour lists of one distance.
class CandidateLists {
public:
  enum Kind : std::uint32_t { kColocated = 0, kNearest = 1, kBoth = 2 };

  struct BuildSettings {
    bool kdTreeEnabled = true;             // "nnInitKdTreeEnabled"
    double maxTrilaterationError = 30.0;   // "nnInitMaxTrilaterationError"
    std::uint64_t perItemBudget = 0;       // evaluations per item
    std::int32_t nearestLimit = 25;        // "nearestNeighborLimit"
    std::int64_t colocatedMemoryLimit = 25000000;  // "colocatedNeighborsTotalMemoryLimit"
    std::int32_t bitsetThreshold = 8;      // "pointNeighborsBitsetThreshold"
  };

  explicit CandidateLists(const DistanceFixedFields& distance) : distance_(&distance) {}
  void build(Dag& dag, RandomGenerator& random, const BuildSettings& settings);

  const DistanceFixedFields& distance() const noexcept { return *distance_; }
  std::uint32_t nbItems() const noexcept;
  NeighborView outView(std::uint64_t item, std::uint32_t kind) const;
  NeighborView inView(std::uint64_t item, std::uint32_t kind) const;
  NeighborCursor randomCursor(RandomGenerator& random, std::uint64_t item, std::uint32_t kind) const;
  NeighborCursor randomInCursor(RandomGenerator& random, std::uint64_t item, std::uint32_t kind) const;
  // A random out (in) neighbour, -1 when there is none.
  std::int64_t randomOutNeighbor(RandomGenerator& random, std::uint64_t item) const;
  std::int64_t randomInNeighbor(RandomGenerator& random, std::uint64_t item) const;
  // Whether a is among the in-candidates of item.
  bool isInNeighbor(Dag& dag, std::uint64_t a, std::uint64_t item) const;

  bool grouped() const noexcept { return grouped_; }
  bool complete() const noexcept { return complete_; }
  std::int32_t limit() const noexcept { return limit_; }
  std::int32_t longestList() const noexcept { return longestList_; }
  std::int64_t groupOf(std::uint64_t item) const noexcept;
  const std::vector<NeighborList>& groupLists() const noexcept { return groupLists_; }
  const std::vector<NeighborList>& colocatedOut() const noexcept { return colocatedOut_; }
  const std::vector<NeighborList>& colocatedIn() const noexcept { return colocatedIn_; }
  const std::vector<NeighborList>& nearestOut() const noexcept { return nearestOut_; }
  const std::vector<NeighborList>& nearestIn() const noexcept { return nearestIn_; }

private:
  std::int64_t randomNeighbor(RandomGenerator& random, std::uint64_t item, const std::vector<NeighborList>& colocated,
                              const std::vector<NeighborList>& nearest) const;
  // Merges colocated items into groups after a complete build; leaves the
  // per-item colocated lists when the pairs at distance 0 do not form one.
  void detectGroups(Dag& dag, std::int32_t bitsetThreshold);

  const DistanceFixedFields* distance_;
  std::vector<NeighborList> colocatedOut_;
  std::vector<NeighborList> colocatedIn_;
  std::vector<NeighborList> nearestOut_;
  std::vector<NeighborList> nearestIn_;
  std::vector<NeighborList> groupLists_;
  std::vector<std::int64_t> groupOf_;
  bool grouped_ = false;
  std::int32_t limit_ = 0;
  bool complete_ = false;
  std::int32_t longestList_ = 0;
};

// The candidate lists of every distance of a model.
class CandidateListsSet {
public:
  struct Settings {
    std::int64_t seed = 0;  // the build generator starts at seed + 1818
    bool kdTreeEnabled = true;
    double maxTrilaterationError = 30.0;
    std::int32_t nearestLimit = 25;
    std::int64_t colocatedMemoryLimit = 25000000;
    std::int64_t evaluationLimit = 100000000;  // "nearestNeighborLambdaEvaluationLimit"
    std::int32_t bitsetThreshold = 8;
  };
  static constexpr std::int64_t kFunctionSurcharge = 100;

  // Builds the lists of every distance of `distances` through `dag` and
  // attaches them to their distances; `distances` must outlive the set.
  // The distances derived from one route dimension element with one size
  // share one CandidateLists, built over the first of them.
  CandidateListsSet(Dag& dag, RoutingDistances& distances, const Settings& settings);
  const std::vector<std::unique_ptr<CandidateLists>>& lists() const noexcept { return lists_; }
  // The lists serving a list decision (by its position among the list
  // decisions of the kernel model).
  const std::vector<std::uint32_t>& listsOfListDecision(std::uint32_t position) const;

private:
  std::vector<std::unique_ptr<CandidateLists>> lists_;
  std::vector<std::vector<std::uint32_t>> listsOfListDecision_;
};

}  // namespace vorlan
