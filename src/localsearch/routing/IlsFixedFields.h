// Recognition of a capacitated vehicle routing problem for the iterated
// local search: routes of customers that start and end at one depot, one
// capacity per route, one demand per customer and one distance. The model
// is graded once per solve:
// - PURE CVRP: every kernel node is explained by one partition of the
//   list decisions, one capacity constraint per list, one classic
//   distance and sums of route-used indicators; the lists' loads read one
//   demand function, or one function each when those give the same
//   weights;
// - IMPURE CVRP: that routing core is there, with something more (a
//   second partition, weight function or distance, a distance that is not
//   a classic sum of pure expressions, or nodes nothing explains);
// - INVALID CVRP: the routing core is missing.
// When the iterated local search may run, the compact data it needs is
// built: counts, capacities and demands (IlsData) and the customers'
// neighbour lists. Read-only afterwards and shared by every task.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class RoutingStructure;
struct PackingWeightFunction;
struct PackingWeightRecords;

struct IlsData {
  std::uint32_t routeCount = 0;     // list decisions; route r is the list of ordinal r
  std::uint32_t customerCount = 0;  // n: customers are the items 0 .. n - 1
  std::uint32_t depot = 0;          // n: stands for the depot at both ends of every route
  std::vector<double> capacities;   // by route
  std::vector<double> demands;      // by customer
};

struct IlsNeighbour {
  std::uint32_t customer = 0;
  double distance = 0.0;
};

enum class CvrpGrade : std::int32_t { Invalid = 0, Impure = 1, Pure = 2 };

// Walks the kernel model once and grades it; see the header comment.
class CvrpRecognizer {
public:
  explicit CvrpRecognizer(const RoutingStructure& routing);
  CvrpGrade recognize();
  // Marks the node and everything reachable from it through operands.
  void cover(NodeIndex node);
  bool covered(NodeIndex node) const noexcept { return covered_.test(node); }
  // The weight function the capacity check retained: its index among the
  // integer (isInt) or float functions; -1 before the check.
  std::int32_t weightFunction() const noexcept { return weightFunction_; }
  bool weightFunctionIsInt() const noexcept { return weightFunctionIsInt_; }
  // Every weight function the capacity check retained, in the records'
  // order: the first one alone, or one function per route when every
  // route's load has a function of its own with the same weights (one
  // demand function written once per route). The capacities come from all
  // of them, the demands from any one.
  const std::vector<std::int32_t>& weightFunctions() const noexcept { return weightFunctions_; }

private:
  void downgrade() noexcept {
    if (grade_ == CvrpGrade::Pure) grade_ = CvrpGrade::Impure;
  }
  void checkCapacities();
  // Whether the records hold one weight function per list of the family,
  // all of one kind, each over that list alone, every list once, with the
  // same weights; if so, retains them all.
  bool retainPerRouteFunctions(const PackingWeightRecords& records);
  // Checks the capacity constraint of `list`'s load in `f` and covers it.
  bool checkCapacityOf(const PackingWeightFunction& f, NodeIndex list);
  void checkDistance();
  void checkRouteCounts();
  bool isRouteUsedIndicator(NodeIndex o) const;
  bool isPartitionTotalSize(NodeIndex v) const;

  const RoutingStructure* routing_;
  const KernelDag* kernel_;
  NodeIndex family_ = ~NodeIndex{0};
  CvrpGrade grade_ = CvrpGrade::Pure;
  KernelBitset covered_;
  std::vector<NodeIndex> stack_;
  std::int32_t weightFunction_ = -1;
  bool weightFunctionIsInt_ = true;
  std::vector<std::int32_t> weightFunctions_;
};

class IlsFixedFields {
public:
  // `mode`: 0 nothing is done, 1 only a PURE CVRP whose first list has a
  // domain size of at most `maxDomainSize`, 2 a PURE or IMPURE CVRP of any
  // size. The report goes to the "ls" trace at verbosity 2.
  IlsFixedFields(const RoutingStructure& routing, std::int32_t mode, std::int64_t maxDomainSize);

  bool hasIlsData() const noexcept { return data_ != nullptr; }
  const IlsData* data() const noexcept { return data_.get(); }
  const std::vector<std::vector<IlsNeighbour>>& neighbourLists() const noexcept { return neighbourLists_; }
  const KernelDag& kernel() const noexcept { return *kernel_; }
  // The grade found (Invalid when recognition did not run).
  CvrpGrade grade() const noexcept { return grade_; }

  static void report(CvrpGrade grade, bool enabled);

private:
  void build(const RoutingStructure& routing, const CvrpRecognizer& recognizer);

  const KernelDag* kernel_;
  std::unique_ptr<IlsData> data_;
  std::vector<std::vector<IlsNeighbour>> neighbourLists_;
  CvrpGrade grade_ = CvrpGrade::Invalid;
};

// "moveListIlsEnabled" as a mode: 1 and 2 stay, anything else is 0.
std::int32_t ilsModeOf(std::int64_t parameter) noexcept;

}  // namespace vorlan
