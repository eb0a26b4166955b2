// Detection of the distances of the list decisions, run once at set-up over
// the kernel model. It recognises the expressions that charge a list for
// its consecutive items (fun_sum and list_adj_sum nodes), for its first
// item and for its last item, registers one distance element for each in
// the RoutingDistances registry, then finds the linear expressions that add
// these sources up (a route's cost, the total over all routes) and makes
// each a classic distance: the weighted sum of its sources' elements.
//
// Element ids come in the order fun_sum elements, list_adj_sum elements,
// route-start elements, route-end elements. Distance ids start with the
// distances derived from the route dimensions (time windows, and sub-DAG
// route functions when enabled), followed by the classic ones.
//
// Shapes that do not match are skipped silently. Single-threaded; the
// working state lives for one detection and the registry keeps the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/routing/DimensionElements.h"

namespace vorlan {

class DistanceElement;
class DistanceFixedFields;
class RoutingDimensions;
class RoutingDistances;
class SubDagFunctionDefinition;

// One distance source of a list: the model node whose value the element
// describes (a sum of distances along the list, or a route-end cost).
struct DistanceOccurrence {
  NodeIndex list = 0;
  NodeIndex source = 0;
  std::uint32_t element = 0;
  std::uint32_t mode = 0;  // 0 between items, 1 route start, 2 route end
};

// The working state of one detection.
class DistanceDetection {
public:
  DistanceDetection(const KernelDag& kernel, RoutingDistances& distances);

  // Registers the element (deduplicated) and records the occurrence.
  void addOccurrence(NodeIndex list, NodeIndex source, std::unique_ptr<DistanceElement> element,
                     std::uint32_t mode);

  // The three element passes, in this order.
  void detectFunSums();
  void detectListAdjSums();
  void detectRouteEnds();
  // The pure flag of every node: a function of distance sources and
  // constants only. Once, after the element passes.
  void computePureFlags();
  // The classic distances of every list with at least one occurrence, in
  // the order of the model's list decisions.
  void buildClassicDistances();

  const std::vector<DistanceOccurrence>& occurrencesOf(NodeIndex list) const;
  bool isPure(NodeIndex node) const { return pure_.test(node); }

private:
  // The occurrences of the list in position `listPosition`.
  void buildClassicDistancesOfList(std::uint32_t listPosition);
  void resetLinearState();
  void pushPending(NodeIndex node);
  bool tryLinear(NodeIndex node);
  // Adds `factor` times `from`'s vector to `to`'s, creating it.
  void addVector(NodeIndex to, NodeIndex from, double factor);
  void enterMaximal(NodeIndex node);
  void makeDistance(NodeIndex list, NodeIndex expression);

  bool isListAt(NodeIndex node) const;
  std::uint32_t domainSizeOf(NodeIndex list) const;
  bool holdsAllItems(NodeIndex list) const;
  std::unique_ptr<DistanceElement> funSumElement(NodeIndex funSum, NodeIndex& list);
  std::unique_ptr<DistanceElement> listAdjSumElement(NodeIndex function, NodeIndex list);
  std::unique_ptr<DistanceElement> routeEndElement(NodeIndex item, NodeIndex expression, NodeIndex list,
                                                   std::uint32_t mode);
  std::vector<NodeIndex> maximalExpressionsOf(NodeIndex item) const;

  const KernelDag* kernel_;
  RoutingDistances* distances_;
  std::vector<std::uint32_t> listPosition_;  // by node; ~0 for non-lists
  std::vector<std::vector<DistanceOccurrence>> occurrences_;  // by list position
  KernelBitset pure_;
  // Linear state of the list being processed, by node.
  std::uint32_t nbOccurrences_ = 0;
  std::vector<std::vector<double>> coefficients_;
  std::vector<NodeIndex> touched_;
  KernelBitset maximal_;
  std::vector<NodeIndex> maximalOrder_;
  KernelBitset pending_;
  std::vector<std::vector<NodeIndex>> pendingByRank_;
};

// Derives distances from the route dimension elements it visits:
// - a time-window element gives, for each size of the lists that use it
//   (ascending), one time-window distance mapped to the lists of that size;
// - an unrooted sub-DAG element, when sub-DAG dimension distances are
//   enabled, gives one sub-DAG dimension distance per list size, provided
//   its function reads consecutive list elements, has an output that is no
//   constraint and one of its lists qualifies: a list qualifies unless it
//   belongs to collection families none of which has all its lists but one
//   among the element's lists;
// - with undirected distances enabled, each derived distance also gets an
//   undirected one over it, mapped to the same lists.
class DimensionDistancesDetector final : public DimensionElementVisitor {
public:
  // `kernel` and `distances` must outlive the detector.
  DimensionDistancesDetector(const KernelDag& kernel, RoutingDistances& distances, bool subDagDimensionDistances,
                             bool undirectedDistances);

  void visitTimeWindows(const TimeWindowsFixedFields& element, const DimensionListsOf& listsOf) override;
  void visitUnrootedSubDag(const UnrootedSubDagFixedFields& element, const DimensionListsOf& listsOf) override;

private:
  // The element's lists, ascending by node.
  const std::set<NodeIndex>& listsOfElement(const DimensionListsOf& listsOf);
  // The lists grouped by domain size, ascending by size, each group
  // ascending by node.
  std::vector<std::pair<std::uint32_t, std::vector<NodeIndex>>> groupBySize(const std::set<NodeIndex>& lists) const;
  // Registers the distance (and its undirected form when enabled) and maps
  // the lists to it.
  void addDerived(std::unique_ptr<DistanceFixedFields> distance, const std::vector<NodeIndex>& lists);
  bool qualifies(NodeIndex list, const std::set<NodeIndex>& lists) const;

  const KernelDag* kernel_;
  RoutingDistances* distances_;
  SubDagFunctionBuilderFromParams builder_;
  bool subDagDimensionDistances_;
  bool undirectedDistances_;
  std::set<NodeIndex> lists_;
};

// Fills the registry from the kernel model: elements, classic distances,
// the "Distances:" report and the cache decision (both written to `log`
// when it is not null). `subDagDimensionDistances` and
// `undirectedDistances` are the settings of the dimension-derived
// distances ("subDadDimensionDistancesEnabled", "undirectedDistancesEnabled").
void detectRoutingDistances(const KernelDag& kernel, const RoutingDimensions& dimensions, RoutingDistances& distances,
                            bool subDagDimensionDistances, bool undirectedDistances, std::ostream* log);

// Whether a definition can be evaluated on its own: it reads no argument of
// an enclosing function, which has no value outside a call.
bool definitionValidates(const KernelDag& kernel, SubDagFunctionDefinition& definition);

}  // namespace vorlan
