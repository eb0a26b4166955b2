// The registry of the route dimensions: it owns every dimension element,
// maps each list decision to the dimensions attached to it (in attach
// order), holds the time-lag tables and answers the queries of the routing
// moves and repairers.
//
// Filled once while the local search is set up (elements registered through
// addOrMerge, attached to lists, linked to their bases, then the lag tables
// built) and read-only afterwards. A query about a list without dimensions
// returns the neutral answer (null, empty, zero, false).
//
// The queries the moves read are virtual so that tests can script them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/routing/DimensionElements.h"

namespace vorlan {

class Dag;
class RandomGenerator;
class SubDagFunctionDefinition;

// When `earlier` precedes `later` in a list of `family`, the end of the
// service of `later` must not come after the end of the service of
// `earlier` plus `lag`.
struct TimeLag {
  NodeIndex family = DimensionElementFixedFields::kAbsent;
  std::uint32_t earlier = 0;
  std::uint32_t later = 0;
  double lag = 0.0;
};

class RoutingDimensions {
public:
  static constexpr std::uint32_t kDefaultDedupLimit = 10000;
  using LagMap = std::unordered_map<std::uint32_t, std::vector<const TimeLag*>>;

  // A registry without a kernel model: it can hold no dimension and answers
  // "none" to every query.
  RoutingDimensions();
  // `kernel` must outlive the registry. Up to `dedupLimit` registered
  // elements, a new element is compared with every registered one.
  explicit RoutingDimensions(const KernelDag& kernel, std::uint32_t dedupLimit = kDefaultDedupLimit);
  RoutingDimensions(const RoutingDimensions&) = delete;
  RoutingDimensions& operator=(const RoutingDimensions&) = delete;
  virtual ~RoutingDimensions();

  // --- Registration

  // Takes the element. While at most dedupLimit elements are held, the first
  // registered element it equals receives what it adds (mergeInto) and is
  // returned, the new one being destroyed; otherwise it is appended and
  // returned.
  DimensionElementFixedFields* addOrMerge(std::unique_ptr<DimensionElementFixedFields> element);
  // Attaches the dimension to the list once: the list's vector and the
  // dimension's lists each get one entry.
  void attach(NodeIndex list, DimensionFixedFields& dimension);
  // Appends a time lag; before setUpTimeLags only.
  void addTimeLag(const TimeLag& lag) { lags_.push_back(lag); }
  // Records every element among the dependents of its base, in order.
  void linkToBases();
  // Indexes the time lags by family and later element, and gives every list
  // decision the lag maps of the families it belongs to.
  void setUpTimeLags();
  // Builds the weight table of every weight dimension attached to a list;
  // once, after set-up, with a Dag of the kernel model.
  void buildWeightTables(Dag& dag);
  // Takes a weight table and returns it.
  const std::vector<double>* addWeightTable(std::vector<double> table);
  // The weight tables held, in the order they were added.
  const std::vector<std::unique_ptr<std::vector<double>>>& weightTables() const noexcept { return weightTables_; }
  // Keeps the definition of a weight function as long as the registry.
  void keepWeightFunction(std::unique_ptr<SubDagFunctionDefinition> definition);

  // --- Queries the moves read

  // Whether some list decision has a dimension.
  virtual bool hasListEntries() const noexcept { return !listDimensions_.empty(); }
  // Whether an active dimension of the list owns decisions that time the
  // route.
  virtual bool listHasExtraVariables(NodeIndex list) const noexcept;
  // Whether the list carries dimension decisions that the dimensions set:
  // the same as listHasExtraVariables.
  virtual bool hasDimensionVariables(NodeIndex list) const noexcept { return listHasExtraVariables(list); }
  // Lets every active dimension of the list re-time its extra decisions
  // (all of them, also after one answered true); true when one set some.
  virtual bool adjustList(Dag& dag, RandomGenerator& random, NodeIndex list);
  // The list's only lateness dimension, null when it has none or several.
  virtual const LatenessFixedFields* uniqueLatenessOfList(NodeIndex list) const noexcept;
  // Whether the list has an active dimension whose outputs are not all
  // constraints, so that an insertion into it has a dimension cost.
  virtual bool hasDimensionsToEvaluate(NodeIndex list) const noexcept;
  // The dimension cost of the list's tentative content in the Dag: the cost
  // of the content form below, evaluated on that content.
  virtual double evaluateList(Dag& dag, NodeIndex list, bool skipConstraintDimensions, bool directOnly) const;

  // --- Further queries

  // The sum of the values of the list's dimensions for `content`, in attach
  // order, skipping the inactive ones, those whose outputs are all
  // constraints when `skipConstraintDimensions` is set, and those not
  // directly evaluated when `directOnly` is set.
  DimensionValue evaluateList(Dag& dag, NodeIndex list, std::span<const std::int64_t> content,
                              bool skipConstraintDimensions, bool directOnly) const;
  // The list's weight dimensions, in attach order.
  std::vector<const PickUpAndDeliveryWeightFixedFields*> weightDimensionsOfList(NodeIndex list) const;
  // Whether an active dimension of the list reproduces `node`.
  bool isOutputOfListDimension(NodeIndex list, NodeIndex node) const noexcept;
  std::uint32_t countOfKind(int kind) const noexcept;
  std::uint32_t countWithExtraVariables() const noexcept;
  std::uint32_t countWithWaitingVariables() const noexcept;
  // For every lag map of the list's families, in order, the lags whose later
  // element is `element`: callback(earlier, lag).
  template <class Callback>
  void forEachLag(NodeIndex list, std::uint32_t element, Callback&& callback) const {
    const std::vector<const LagMap*>* maps = lagMapsOfList(list);
    if (maps == nullptr) return;
    for (const LagMap* map : *maps) {
      const auto it = map->find(element);
      if (it == map->end()) continue;
      for (const TimeLag* t : it->second) callback(t->earlier, t->lag);
    }
  }
  // The "Dimensions:" report, when `os` is not null.
  void printReport(std::ostream* os) const;

  const KernelDag* kernel() const noexcept { return kernel_; }
  std::uint32_t dedupLimit() const noexcept { return dedupLimit_; }
  const std::vector<std::unique_ptr<DimensionElementFixedFields>>& elements() const noexcept {
    return ownedElements_;
  }
  // The list's dimensions in attach order; empty without entry.
  std::span<DimensionFixedFields* const> dimensionsOf(NodeIndex list) const noexcept;
  const std::vector<TimeLag>& lags() const noexcept { return lags_; }

private:
  const std::vector<const LagMap*>* lagMapsOfList(NodeIndex list) const noexcept;
  bool allOutputsAreConstraints(const DimensionFixedFields& dimension) const;

  const KernelDag* kernel_ = nullptr;
  std::vector<TimeLag> lags_;
  std::vector<LagMap> familyLags_;  // by position among the collection families
  std::vector<std::vector<const LagMap*>> listLagMaps_;  // by position among the list decisions
  std::vector<std::unique_ptr<DimensionElementFixedFields>> ownedElements_;
  std::map<NodeIndex, std::vector<DimensionFixedFields*>> listDimensions_;
  std::vector<std::unique_ptr<std::vector<double>>> weightTables_;
  std::unordered_set<std::unique_ptr<SubDagFunctionDefinition>> weightFunctions_;
  std::uint32_t dedupLimit_ = kDefaultDedupLimit;
};

}  // namespace vorlan
