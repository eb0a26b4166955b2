/*
 * Keeps the dimension elements of a routing model alive and answers, for a list decision, which of
 * them apply to it and what a given content costs. Elements enter through addOrMerge, and attach
 * then ties them to lists in both directions. setUpTimeLags turns the recorded lags into
 * per-family maps that lists reach through pointers. After that set-up, evaluateList sums the
 * costs of a list's dimensions, and adjustList lets them set their extra decisions. Both hand this
 * registry to the dimensions, which look up the time lags of the list in it.
 */
#include "localsearch/routing/RoutingDimensions.h"

#include <ostream>
#include <set>
#include <utility>

#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {

RoutingDimensions::RoutingDimensions() = default;

// The kernel is kept by address, so it must outlive this object.
RoutingDimensions::RoutingDimensions(const KernelDag& kernel, std::uint32_t dedupLimit)
    : kernel_(&kernel), dedupLimit_(dedupLimit) {}

// Holders of raw pointers go before what they point to: listDimensions_ before the elements,
// listLagMaps_ before familyLags_. Resetting the elements one by one destroys them in registration
// order.
RoutingDimensions::~RoutingDimensions() {
  weightFunctions_.clear();
  weightTables_.clear();
  listDimensions_.clear();
  for (auto& element : ownedElements_) element.reset();
  ownedElements_.clear();
  listLagMaps_.clear();
  familyLags_.clear();
}

// --- Registration

DimensionElementFixedFields* RoutingDimensions::addOrMerge(std::unique_ptr<DimensionElementFixedFields> element) {
  // Bounds the pairwise comparison on large models. With a limit of 2, the third element is still
  // compared with the two owned ones; once three are owned, new elements are appended without a
  // search.
  if (ownedElements_.size() <= dedupLimit_) {
    for (const auto& existing : ownedElements_) {
      if (!element->equals(*existing)) continue;
      // The new element dies when this call returns, so callers must go on with the returned
      // pointer and drop any they took from their argument.
      element->mergeInto(*existing);
      return existing.get();
    }
  }
  ownedElements_.push_back(std::move(element));
  return ownedElements_.back().get();
}

void RoutingDimensions::attach(NodeIndex list, DimensionFixedFields& dimension) {
  std::vector<DimensionFixedFields*>& dimensions = listDimensions_[list];
  // A second attachment of the same pair is ignored; otherwise evaluateList would add the
  // dimension's cost twice for this list.
  for (const DimensionFixedFields* d : dimensions) {
    if (d == &dimension) return;
  }
  dimensions.push_back(&dimension);
  dimension.lists.push_back(list);
}

void RoutingDimensions::linkToBases() {
  for (const auto& element : ownedElements_) element->linkToBase();
}

// Rebuilds both lag tables from scratch, so it can be run again. The tables hold addresses of the
// entries of lags_, which must stay in place for as long as the tables are read.
void RoutingDimensions::setUpTimeLags() {
  familyLags_.clear();
  listLagMaps_.clear();
  if (kernel_ == nullptr) return;
  const NodeCategory& families = kernel_->category(KernelCategory::CollectionFamilies);
  const NodeCategory& lists = kernel_->category(KernelCategory::ListDecisions);
  // Sized once, before addresses of its maps are taken below; a later resize could move the maps
  // and leave listLagMaps_ dangling.
  familyLags_.resize(families.count());
  // A set, so that a family with several lags hands its map to its lists once; a repeated map
  // would repeat each of its lags.
  std::set<NodeIndex> withLags;
  for (const TimeLag& t : lags_) {
    if (!families.containsNode(t.family)) continue;
    // Filed under the later element: a lag from 2 to 5 is found when looking up 5, and the entry
    // then gives 2 as the earlier one.
    familyLags_[families.indexOf(t.family)][t.later].push_back(&t);
    withLags.insert(t.family);
  }
  listLagMaps_.resize(lists.count());
  for (const NodeIndex family : withLags) {
    const LagMap* map = &familyLags_[families.indexOf(family)];
    for (std::uint32_t i = 0; i < kernel_->nbChildren(family); ++i) {
      const NodeIndex list = kernel_->child(family, i);
      // Children of the family that are not list decisions are passed over. A list belonging to
      // two families with lags receives both maps.
      if (lists.containsNode(list)) listLagMaps_[lists.indexOf(list)].push_back(map);
    }
  }
}

// Each table has its own allocation, so the returned address stays valid when weightTables_ grows.
const std::vector<double>* RoutingDimensions::addWeightTable(std::vector<double> table) {
  weightTables_.push_back(std::make_unique<std::vector<double>>(std::move(table)));
  return weightTables_.back().get();
}

void RoutingDimensions::keepWeightFunction(std::unique_ptr<SubDagFunctionDefinition> definition) {
  if (definition != nullptr) weightFunctions_.insert(std::move(definition));
}

// --- Per-list queries

std::span<DimensionFixedFields* const> RoutingDimensions::dimensionsOf(NodeIndex list) const noexcept {
  // Uses find, since operator[] would insert an entry for a list without dimensions. The span
  // views the stored vector, so a later attach to the same list can invalidate it.
  const auto it = listDimensions_.find(list);
  if (it == listDimensions_.end()) return {};
  return it->second;
}

bool RoutingDimensions::allOutputsAreConstraints(const DimensionFixedFields& dimension) const {
  // Without a kernel model nothing can be attached; answer as if not.
  return kernel_ != nullptr && dimension.allOutputsAreConstraints(*kernel_);
}

bool RoutingDimensions::listHasExtraVariables(NodeIndex list) const noexcept {
  for (const DimensionFixedFields* d : dimensionsOf(list)) {
    if (!d->isInactive() && d->hasExtraVariables()) return true;
  }
  return false;
}

bool RoutingDimensions::adjustList(Dag& dag, RandomGenerator& random, NodeIndex list) {
  bool any = false;
  for (DimensionFixedFields* d : dimensionsOf(list)) {
    if (d->isInactive()) continue;
    // The call stands left of the || so that it runs for each active dimension; with `any` first,
    // one success would short-circuit the remaining adjustments.
    any = d->adjustExtraVariables(dag, random, list, *this) || any;
  }
  return any;
}

// Null means either no lateness dimension or more than one, so callers can't tell these cases
// apart. Inactive dimensions count here too.
const LatenessFixedFields* RoutingDimensions::uniqueLatenessOfList(NodeIndex list) const noexcept {
  const LatenessFixedFields* found = nullptr;
  for (const DimensionFixedFields* d : dimensionsOf(list)) {
    if (d->kind() != DimensionElementFixedFields::kLateness) continue;
    if (found != nullptr) return nullptr;
    found = static_cast<const LatenessFixedFields*>(d);
  }
  return found;
}

// True exactly when evaluateList, skipping constraint dimensions but not restricted to direct
// ones, would have something to walk.
bool RoutingDimensions::hasDimensionsToEvaluate(NodeIndex list) const noexcept {
  for (const DimensionFixedFields* d : dimensionsOf(list)) {
    if (!d->isInactive() && !allOutputsAreConstraints(*d)) return true;
  }
  return false;
}

namespace {

// Whether evaluateList walks the dimension; `skippedAsConstraint` tells
// that its outputs are all constraints and those are skipped.
bool walked(const DimensionFixedFields& d, bool skippedAsConstraint, bool directOnly) {
  if (d.isInactive() || skippedAsConstraint) return false;
  return !directOnly || d.isDirectlyEvaluated();
}

}  // namespace

// The content need not be what the list holds, so a candidate route can be priced without editing
// the list.
DimensionValue RoutingDimensions::evaluateList(Dag& dag, NodeIndex list, std::span<const std::int64_t> content,
                                               bool skipConstraintDimensions, bool directOnly) const {
  DimensionValue total;
  for (const DimensionFixedFields* d : dimensionsOf(list)) {
    if (!walked(*d, skipConstraintDimensions && allOutputsAreConstraints(*d), directOnly)) continue;
    total += d->evaluate(dag, list, content, *this);
  }
  return total;
}

// The list's tentative content is evaluated rather than the dimensions'
// output nodes read: a caller that has just edited the list tentatively
// (the dimension scan of best insertion) has not evaluated the Dag, so the
// output nodes still hold the values of the content before the edit.
double RoutingDimensions::evaluateList(Dag& dag, NodeIndex list, bool skipConstraintDimensions,
                                       bool directOnly) const {
  // Leaves before the handler is fetched and the content copied, as there would be nothing to sum.
  if (dimensionsOf(list).empty()) return 0.0;
  const auto& node = static_cast<const NodeListVar&>(dag.handler(list));
  std::vector<std::int64_t> content(node.tentativeLength());
  for (std::uint32_t p = 0; p < node.tentativeLength(); ++p) content[p] = node.tentativeElementAt(p);
  return evaluateList(dag, list, content, skipConstraintDimensions, directOnly).cost;
}

std::vector<const PickUpAndDeliveryWeightFixedFields*> RoutingDimensions::weightDimensionsOfList(
    NodeIndex list) const {
  std::vector<const PickUpAndDeliveryWeightFixedFields*> weights;
  for (const DimensionFixedFields* d : dimensionsOf(list)) {
    if (d->kind() == DimensionElementFixedFields::kPickUpAndDeliveryWeight)
      weights.push_back(static_cast<const PickUpAndDeliveryWeightFixedFields*>(d));
  }
  return weights;
}

bool RoutingDimensions::isOutputOfListDimension(NodeIndex list, NodeIndex node) const noexcept {
  for (const DimensionFixedFields* d : dimensionsOf(list)) {
    if (!d->isInactive() && d->isOutput(node)) return true;
  }
  return false;
}

// Null when there is no kernel, the lag tables are not built, or the node is not a list decision.
// A list without lags gives an empty vector instead, so callers must handle both.
const std::vector<const RoutingDimensions::LagMap*>* RoutingDimensions::lagMapsOfList(
    NodeIndex list) const noexcept {
  // The range test comes before the category lookup, so an absent or out-of-range index is never
  // looked up.
  if (kernel_ == nullptr || listLagMaps_.empty() || list >= kernel_->nbNodes) return nullptr;
  const NodeCategory& lists = kernel_->category(KernelCategory::ListDecisions);
  if (!lists.containsNode(list)) return nullptr;
  const std::uint32_t position = lists.indexOf(list);
  return position < listLagMaps_.size() ? &listLagMaps_[position] : nullptr;
}

// --- Counts and report

std::uint32_t RoutingDimensions::countOfKind(int kind) const noexcept {
  std::uint32_t n = 0;
  for (const auto& e : ownedElements_) n += e->kind() == kind ? 1 : 0;
  return n;
}

std::uint32_t RoutingDimensions::countWithExtraVariables() const noexcept {
  std::uint32_t n = 0;
  for (const auto& e : ownedElements_) n += e->hasExtraVariables() ? 1 : 0;
  return n;
}

std::uint32_t RoutingDimensions::countWithWaitingVariables() const noexcept {
  std::uint32_t n = 0;
  for (const auto& e : ownedElements_) n += e->hasWaitingVariables() ? 1 : 0;
  return n;
}

void RoutingDimensions::printReport(std::ostream* os) const {
  if (os == nullptr) return;
  using E = DimensionElementFixedFields;
  *os << "\n"
      << "Dimensions:\n"
      << "- Numbers of dimension elements (by type):\n"
      << " * ArrayDistances: " << countOfKind(E::kArrayDistances) << "\n"
      << " * TimeWindows: " << countOfKind(E::kTimeWindows) << "\n"
      << " * Lateness: " << countOfKind(E::kLateness) << "\n"
      << " * SubDag: " << countOfKind(E::kSubDagDimension) << "\n"
      << " * UnrootedSubDag: " << countOfKind(E::kUnrootedSubDag) << "\n"
      << " * PickUpAndDeliveryWeights: " << countOfKind(E::kPickUpAndDeliveryWeight) << "\n"
      << "- Numbers of dimension elements with extra variables: " << countWithExtraVariables() << "\n"
      << "- Numbers of dimension elements with waiting variables: " << countWithWaitingVariables() << "\n";
  os->flush();
}

}  // namespace vorlan
