/*
 * Decides when two route dimension elements describe the same quantity, how the second completes
 * the first, and which lists and model nodes an element is tied to. For optional nodes, equality
 * accepts an absent side and merging then fills the gap, so the two methods of a type must be
 * changed together. Time windows and lateness compare their base element by address, which finds
 * equal ones only if the bases were merged first. The links made by linkToBase lead from a base to
 * its dependents, and collectLists follows them to the lists.
 */
#include "localsearch/routing/DimensionElements.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {

namespace {

constexpr NodeIndex kAbsent = DimensionElementFixedFields::kAbsent;

// Equal, or absent on one side.
bool compatible(NodeIndex a, NodeIndex b) noexcept { return a == b || a == kAbsent || b == kAbsent; }

// Fills `target` from `source` when `target` is absent.
void fillAbsent(NodeIndex& target, NodeIndex source) noexcept {
  if (target == kAbsent) target = source;
}

// A bound kept by merging: a missing one takes the other's, two numbers
// keep the smaller.
void mergeBound(double& target, double source) noexcept {
  // NaN is tested first because std::min would keep a NaN target. NaN with 480 gives 480, 500 with
  // 480 gives 480, and 480 with NaN stays 480.
  if (std::isnan(target)) {
    target = source;
  } else if (!std::isnan(source)) {
    target = std::min(target, source);
  }
}

// False for an absent node, for one beyond the end of the index table and for one with a negative
// entry there.
bool isConstraint(const KernelDag& kernel, NodeIndex node) {
  return node != kAbsent && node < kernel.constraintIndex.size() && kernel.constraintIndex[node] >= 0;
}

}  // namespace

// --- Common interface

void DimensionElementFixedFields::collectLists(std::set<NodeIndex>& lists) const {
  // Recurses through the dependents, for example from array distances over time windows to
  // lateness, whose override adds its own lists. It only inserts, so the caller clears the set; a
  // list reached by two paths appears once.
  for (const DimensionElementFixedFields* dependent : dependents) dependent->collectLists(lists);
}

// The callable captures this element's address and walks the dependents when called, so it sees
// later links but must not outlive the element.
DimensionListsOf DimensionElementFixedFields::listsOf() const {
  return [this](std::set<NodeIndex>& lists) {
    lists.clear();
    collectLists(lists);
  };
}

void DimensionFixedFields::collectLists(std::set<NodeIndex>& out) const {
  DimensionElementFixedFields::collectLists(out);
  out.insert(lists.begin(), lists.end());
}

// --- Array distances

bool ArrayDistancesFixedFields::equals(const DimensionElementFixedFields& other) const {
  // The kind is checked before the static_cast, which is valid only for an element of the same
  // type.
  if (other.kind() != kind()) return false;
  const auto& o = static_cast<const ArrayDistancesFixedFields&>(other);
  // These two must match exactly, absent matching only absent, because mergeInto does not fill
  // them.
  if (matrix != o.matrix || matrixIndexArray != o.matrixIndexArray) return false;
  if (!compatible(startDistArray, o.startDistArray) || !compatible(endDistArray, o.endDistArray)) return false;
  // An index array has meaning only with its distance array, so it is compared only when both
  // sides have that array. Without a start array on one side, differing start index arrays do not
  // prevent a merge.
  if (startDistArray != kAbsent && o.startDistArray != kAbsent && startIndexArray != o.startIndexArray) return false;
  if (endDistArray != kAbsent && o.endDistArray != kAbsent && endIndexArray != o.endIndexArray) return false;
  return true;
}

void ArrayDistancesFixedFields::mergeInto(DimensionElementFixedFields& existing) const {
  auto& e = static_cast<ArrayDistancesFixedFields&>(existing);
  // The distance array and its index array are copied as a pair; filling them separately could
  // join one element's distances to the other's locations.
  if (e.startDistArray == kAbsent) {
    e.startDistArray = startDistArray;
    e.startIndexArray = startIndexArray;
  }
  if (e.endDistArray == kAbsent) {
    e.endDistArray = endDistArray;
    e.endIndexArray = endIndexArray;
  }
}

// --- Time windows

bool TimeWindowsFixedFields::equals(const DimensionElementFixedFields& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = static_cast<const TimeWindowsFixedFields&>(other);
  // The distances are compared by address, so they must already be the registered ones. Only the
  // two latest arrays may be absent on one side; a different earliest start, duration array or
  // constant keeps the elements apart.
  return earliestStartArray == o.earliestStartArray && durationArray == o.durationArray &&
         arrayDistances == o.arrayDistances && compatible(latestEndArray, o.latestEndArray) &&
         compatible(latestStartArray, o.latestStartArray) && constantDuration == o.constantDuration;
}

void TimeWindowsFixedFields::mergeInto(DimensionElementFixedFields& existing) const {
  auto& e = static_cast<TimeWindowsFixedFields&>(existing);
  fillAbsent(e.latestEndArray, latestEndArray);
  fillAbsent(e.latestStartArray, latestStartArray);
}

void TimeWindowsFixedFields::linkToBase() {
  // The base receives a non-owning pointer, so this element must stay at its address for as long
  // as the base's dependents are followed.
  if (arrayDistances != nullptr) arrayDistances->dependents.push_back(this);
}

// --- Lateness

bool LatenessFixedFields::equals(const DimensionElementFixedFields& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = static_cast<const LatenessFixedFields&>(other);
  // The horizon and the maximum duration take no part in the comparison: elements with horizons
  // 480 and 600 can be equal, and mergeInto then keeps 480.
  return compatible(perVisitLatenessNode, o.perVisitLatenessNode) &&
         compatible(homeLatenessNode, o.homeLatenessNode) && compatible(durationExcessNode, o.durationExcessNode) &&
         compatible(durationNode, o.durationNode) && compatible(departureDecision, o.departureDecision) &&
         compatible(extraNode, o.extraNode) && compatible(waitingArray, o.waitingArray) &&
         timeWindows == o.timeWindows;
}

void LatenessFixedFields::mergeInto(DimensionElementFixedFields& existing) const {
  auto& e = static_cast<LatenessFixedFields&>(existing);
  fillAbsent(e.perVisitLatenessNode, perVisitLatenessNode);
  fillAbsent(e.homeLatenessNode, homeLatenessNode);
  fillAbsent(e.durationExcessNode, durationExcessNode);
  fillAbsent(e.durationNode, durationNode);
  fillAbsent(e.departureDecision, departureDecision);
  fillAbsent(e.waitingArray, waitingArray);
  fillAbsent(e.extraNode, extraNode);
  mergeBound(e.horizon, horizon);
  mergeBound(e.maxDuration, maxDuration);
}

void LatenessFixedFields::linkToBase() {
  if (timeWindows != nullptr) timeWindows->dependents.push_back(this);
}

bool LatenessFixedFields::allOutputsAreConstraints(const KernelDag& kernel) const {
  return isConstraint(kernel, perVisitLatenessNode) && isConstraint(kernel, homeLatenessNode) &&
         isConstraint(kernel, durationExcessNode);
}

bool LatenessFixedFields::isOutput(NodeIndex node) const noexcept {
  // Without this test an absent node would equal any output field that is unset.
  if (node == kAbsent) return false;
  return node == perVisitLatenessNode || node == homeLatenessNode || node == durationExcessNode ||
         node == durationNode;
}

// --- Sub-DAG dimensions

void SubDagDimensionFixedFields::linkToBase() {
  if (unrootedFunction != nullptr) unrootedFunction->dependents.push_back(this);
}

bool SubDagDimensionFixedFields::allOutputsAreConstraints(const KernelDag& kernel) const {
  // An element without outputs gives true, as all_of does on an empty range.
  return std::all_of(outputs.begin(), outputs.end(), [&](NodeIndex n) { return isConstraint(kernel, n); });
}

bool SubDagDimensionFixedFields::isOutput(NodeIndex node) const noexcept {
  return node != kAbsent && std::find(outputs.begin(), outputs.end(), node) != outputs.end();
}

// --- Unrooted sub-DAG functions

UnrootedSubDagFixedFields::UnrootedSubDagFixedFields(const KernelDag& model,
                                                     std::unique_ptr<SubDagFunctionDefinition> definition)
    : kernel(&model), function(std::move(definition)) {}

// Defaulted here, where the function definition's type is complete; the element's header only
// declares it.
UnrootedSubDagFixedFields::~UnrootedSubDagFixedFields() = default;

bool UnrootedSubDagFixedFields::equals(const DimensionElementFixedFields& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = static_cast<const UnrootedSubDagFixedFields&>(other);
  // Two elements without a function are equal; one with and one without are not.
  if (function == nullptr || o.function == nullptr) return function == o.function;
  if (function->roots.size() != o.function->roots.size()) return false;
  // The signatures must be computed on both sides before they are read, each against the kernel
  // its function belongs to.
  function->computeRootHashes(*kernel);
  o.function->computeRootHashes(*o.kernel);
  const std::vector<std::uint64_t>& mine = function->rootHashes;
  const std::vector<std::uint64_t>& theirs = o.function->rootHashes;
  if (mine.size() != theirs.size()) return false;
  // Also keeps the code below from dereferencing the end iterators that minmax_element returns for
  // an empty range.
  if (mine.empty()) return true;
  // A cheap rejection before sorting: every signature of the other lies
  // within this one's range, and both ends of the range occur in it.
  const auto [lo, hi] = std::minmax_element(mine.begin(), mine.end());
  bool seenLo = false;
  bool seenHi = false;
  // With {3, 5, 9} here, {3, 5, 12} fails because 12 exceeds 9, and {3, 5, 5} fails because 9
  // never occurs. Passing proves nothing yet: {3, 3, 5, 9} and {3, 5, 5, 9} both get through and
  // differ only once sorted.
  for (const std::uint64_t h : theirs) {
    if (h < *lo || h > *hi) return false;
    seenLo = seenLo || h == *lo;
    seenHi = seenHi || h == *hi;
  }
  if (!seenLo || !seenHi) return false;
  // Copies are sorted so that the functions' own signature vectors keep their order. Repeated
  // signatures count, since whole sequences are compared.
  std::vector<std::uint64_t> a = mine;
  std::vector<std::uint64_t> b = theirs;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// --- Pick-up and delivery weights

bool PickUpAndDeliveryWeightFixedFields::equals(const DimensionElementFixedFields& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = static_cast<const PickUpAndDeliveryWeightFixedFields&>(other);
  // Root and parameter describe a weight only together, so they are compared only when both
  // elements have both; otherwise the weighed list alone decides.
  const bool bothDefined = weightRoot != kAbsent && weightParameter != kAbsent && o.weightRoot != kAbsent &&
                           o.weightParameter != kAbsent;
  if (bothDefined && (weightRoot != o.weightRoot || weightParameter != o.weightParameter)) return false;
  return compatible(weighedList, o.weighedList);
}

void PickUpAndDeliveryWeightFixedFields::mergeInto(DimensionElementFixedFields& existing) const {
  auto& e = static_cast<PickUpAndDeliveryWeightFixedFields&>(existing);
  // The three fields are replaced as a unit, because the parameter stands for the element only
  // inside its own root.
  if (e.weightRoot == kAbsent || e.weightParameter == kAbsent) {
    e.weightRoot = weightRoot;
    e.weightParameter = weightParameter;
    e.weighedList = weighedList;
  }
  // The tighter capacity wins: 10 merged with 8 leaves 8, and a missing one takes the other's
  // number.
  mergeBound(e.capacity, capacity);
}

}  // namespace vorlan
