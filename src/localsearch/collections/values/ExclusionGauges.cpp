/*
 * Holds minimum and maximum counts on groups of values of a collection node, evaluates them
 * against the tentative solution and proposes value exchanges that respect them. Detection gathers
 * bounds from value alternatives and from pairwise constraints, merges those over the same node
 * and values, and adds the useful ones to the holder. Each gauge is stored once, and two tables
 * indexed by collection position refer to it by index. A move first draws a gauge with its held
 * and free values, then draws the exchange from that split.
 */
#include "localsearch/collections/values/ExclusionGauges.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <utility>

#include "core/RandomGenerator.h"

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ValueAlternatives.h"
#include "model/NodeKinds.h"

namespace vorlan {

// The record's question, answered here where the holder is complete.
bool CollectionVarFixedFields::hasExclusionGauges() const noexcept {
  // A null holder and an empty one give the same answer.
  return exclusionGauges != nullptr && !exclusionGauges->empty();
}

// Both tables get one slot per collection here and never grow, and the fields are kept by pointer,
// so they must outlive the holder.
ExclusionGauges::ExclusionGauges(const CollectionVarFixedFields& fields)
    : fields_(&fields), linked_(fields.nbCollections()), own_(fields.nbCollections()) {}

bool ExclusionGauges::add(ExclusionGauge gauge) {
  const KernelDag& kernel = fields_->kernel();
  // The kernel lookups below are indexed by node, so the range is tested first.
  if (gauge.node >= kernel.nbNodes) return false;
  std::uint32_t position = 0;
  bool linked = false;
  if (kernel.isSet(gauge.node) || kernel.isList(gauge.node)) {
    position = fields_->positionOf(gauge.node);
    linked = true;
  } else if (kernel.kind[gauge.node] == kind::kCollectionFamily && !kernel.childrenOf(gauge.node).empty()) {
    // Only the first child's position leads to a family gauge; asking ownGauges at the position of
    // another child does not find it.
    position = fields_->positionOf(kernel.childrenOf(gauge.node)[0]);
  } else {
    return false;
  }
  // Tested before anything is stored, so a refusal leaves the holder unchanged. The two tables
  // have equal size, so one test serves both.
  if (position >= linked_.size()) return false;
  // Taken before the push, this is the index the new gauge will have: 0 for the first one.
  const auto index = static_cast<std::uint32_t>(gauges_.size());
  gauges_.push_back(std::move(gauge));
  (linked ? linked_ : own_)[position].push_back(index);
  return true;
}

std::span<const std::uint32_t> ExclusionGauges::linkedGauges(std::uint32_t position) const noexcept {
  if (position >= linked_.size()) return {};
  return linked_[position];
}

std::span<const std::uint32_t> ExclusionGauges::ownGauges(std::uint32_t position) const noexcept {
  if (position >= own_.size()) return {};
  return own_[position];
}

bool ExclusionGauges::nodeHolds(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge,
                                std::uint32_t value) const {
  const KernelDag& kernel = fields_->kernel();
  if (kernel.isSet(gauge.node) || kernel.isList(gauge.node)) {
    // The range test comes first so that the structure is asked only about values the node can
    // have; a larger value counts as not held.
    return value < fields_->valueCount(gauge.node) && structure.holds(gauge.node, value);
  }
  // One child is enough, and a value held by several children still counts once.
  for (const NodeIndex child : kernel.childrenOf(gauge.node)) {
    if (value < fields_->valueCount(child) && structure.holds(child, value)) return true;
  }
  return false;
}

// Both output vectors are cleared first, so callers can reuse them. A value that is neither held
// nor possible goes into neither, so the two sizes may sum to less than the number of gauge
// values.
void ExclusionGauges::state(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge,
                            std::vector<std::uint32_t>& members, std::vector<std::uint32_t>& candidates) const {
  members.clear();
  candidates.clear();
  const KernelDag& kernel = fields_->kernel();
  const bool decision = kernel.isSet(gauge.node) || kernel.isList(gauge.node);
  for (const std::uint32_t v : gauge.values) {
    if (nodeHolds(structure, gauge, v)) {
      members.push_back(v);
      continue;
    }
    bool possible = false;
    if (decision) {
      possible = v < fields_->valueCount(gauge.node) && fields_->valueNotForced(v, gauge.node);
    } else {
      for (const NodeIndex child : kernel.childrenOf(gauge.node)) {
        if (v < fields_->valueCount(child) && fields_->valueNotForced(v, child)) possible = true;
      }
    }
    if (possible) candidates.push_back(v);
  }
}

// With values 3, 5 and 8 and bounds 1 to 2, a node holding 3 and 5 gives held = 2 and passes;
// holding all three gives 3 and fails.
bool ExclusionGauges::isSatisfied(const CollectionVarMoveStructure& structure, const ExclusionGauge& gauge) const {
  std::uint32_t held = 0;
  for (const std::uint32_t v : gauge.values) held += nodeHolds(structure, gauge, v) ? 1 : 0;
  return gauge.fillTarget <= held && held <= gauge.trimTarget;
}

// Appends to held and free without clearing them, so they must come in empty for the split to be
// right. Here free takes every value not held, without the valueNotForced test that state applies
// to its candidates. The returned reference points into the holder's vector, so a later add may
// invalidate it.
const ExclusionGauge& ExclusionGauges::drawGauge(const CollectionVarMoveStructure& structure, RandomGenerator& random,
                                                 std::vector<std::uint32_t>& held,
                                                 std::vector<std::uint32_t>& free) const {
  const ExclusionGauge& gauge = gauges_[random.below(static_cast<std::uint32_t>(gauges_.size()))];
  for (const std::uint32_t v : gauge.values) (nodeHolds(structure, gauge, v) ? held : free).push_back(v);
  return gauge;
}

// When both values are drawn the move is a swap and the count stays as it is. With bounds 1 to 1,
// held {2} and free {7}, the result is 7 in and 2 out.
void ExclusionGauges::drawExchange(const ExclusionGauge& gauge, const std::vector<std::uint32_t>& held,
                                   const std::vector<std::uint32_t>& free, RandomGenerator& random,
                                   std::uint32_t& valueIn, std::uint32_t& valueOut) {
  valueIn = kNoValue;
  valueOut = kNoValue;
  const std::uint64_t count = held.size();
  // A count equal to the maximum still draws an addition, because a removal drawn next can offset
  // it.
  if (gauge.trimTarget >= count && !free.empty()) valueIn = free[random.below(static_cast<std::uint32_t>(free.size()))];
  if (count >= gauge.fillTarget && !held.empty()) valueOut = held[random.below(static_cast<std::uint32_t>(held.size()))];
  // One value in without one out stays within the maximum, one out without
  // one in within the minimum.
  if (valueIn != kNoValue && valueOut == kNoValue && count + 1 > gauge.trimTarget) valueIn = kNoValue;
  // Adding 1 to the minimum in 64 bits avoids both subtracting from an unsigned count and wrapping
  // at the largest 32-bit minimum. If both of two values are held and the minimum is 2, free is
  // empty and 2 < 3 drops the removal.
  if (valueOut != kNoValue && valueIn == kNoValue && count < std::uint64_t{gauge.fillTarget} + 1) valueOut = kNoValue;
}

namespace {

// The value v of contains(c, v) on a list or set decision c, v an integer
// constant among c's values; false for any other node.
bool membershipTest(const CollectionVarFixedFields& fields, NodeIndex test, NodeIndex& collection,
                    std::uint32_t& value) {
  const KernelDag& kernel = fields.kernel();
  if (kernel.kind[test] != kind::kContains || kernel.nbChildren(test) != 2) return false;
  const NodeIndex c = kernel.child(test, 0);
  const NodeIndex v = kernel.child(test, 1);
  if (!kernel.isSet(c) && !kernel.isList(c)) return false;
  if (kernel.kind[v] != kind::kConstant || kernel.valueType[v] == KernelDag::kFloatType) return false;
  const double x = kernel.extraAsDouble(v);
  // Written as a negation so that NaN, for which both comparisons are false, is refused as well.
  // Passing it also keeps the integer casts below within range.
  if (!(x >= 0 && x < static_cast<double>(fields.valueCount(c)))) return false;
  // Refuses fractions: 2.5 truncates to 2, which differs from it.
  if (x != static_cast<double>(static_cast<std::int64_t>(x))) return false;
  collection = c;
  value = static_cast<std::uint32_t>(x);
  return true;
}

// Two membership tests of one node on two different values.
bool membershipPair(const CollectionVarFixedFields& fields, NodeIndex a, NodeIndex b, ExclusionGauge& gauge) {
  NodeIndex first = 0;
  NodeIndex second = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  if (!membershipTest(fields, a, first, x) || !membershipTest(fields, b, second, y)) return false;
  // Two tests of the same value would state no exclusion between values, and a gauge's values must
  // be distinct.
  if (first != second || x == y) return false;
  gauge.node = first;
  // Sorting makes the operand order irrelevant: tests on 7 and 2 and tests on 2 and 7 both give
  // {2, 7}, hence the same key when gauges are merged.
  gauge.values = {std::min(x, y), std::max(x, y)};
  return true;
}

// The gauge a pairwise exclusion constraint states, false for other forms.
bool exclusionGauge(const CollectionVarFixedFields& fields, NodeIndex constraint, ExclusionGauge& gauge) {
  const KernelDag& kernel = fields.kernel();
  const NodeKind k = kernel.kind[constraint];
  if ((k == kind::kNeq || k == kind::kXor) && kernel.nbChildren(constraint) == 2) {
    // Two truth values that differ contain exactly one true, so both bounds are 1.
    gauge.fillTarget = 1;
    gauge.trimTarget = 1;
    return membershipPair(fields, kernel.child(constraint, 0), kernel.child(constraint, 1), gauge);
  }
  if (k != kind::kNot || kernel.nbChildren(constraint) != 1) return false;
  const NodeIndex both = kernel.child(constraint, 0);
  // Only a conjunction of two fits the bounds below: the negation of three tests would still allow
  // two values to be held.
  if (kernel.kind[both] != kind::kAnd || kernel.nbChildren(both) != 2) return false;
  gauge.fillTarget = 0;
  gauge.trimTarget = 1;
  return membershipPair(fields, kernel.child(both, 0), kernel.child(both, 1), gauge);
}

void writeValues(std::ostream& os, const std::vector<std::uint32_t>& values) {
  os << '[';
  for (std::size_t i = 0; i < values.size(); ++i) os << (i == 0 ? "" : " ") << values[i];
  os << ']';
}

}  // namespace

void detectExclusionGauges(ExclusionGauges& gauges, const CollectionVarFixedFields& fields, std::ostream* log) {
  std::vector<ExclusionGauge> found;
  // Maps node and values to an index into found rather than to an address, since found may
  // reallocate as it grows. Keeping the gauges in found also preserves the order in which they
  // were met.
  std::map<std::pair<NodeIndex, std::vector<std::uint32_t>>, std::size_t> byValues;
  const auto merge = [&](ExclusionGauge gauge) {
    // The key copies the values, so the gauge can still be moved into found afterwards. For a
    // known key the size passed here is ignored.
    const auto [at, added] = byValues.try_emplace({gauge.node, gauge.values}, found.size());
    if (added) {
      found.push_back(std::move(gauge));
      return;
    }
    ExclusionGauge& known = found[at->second];
    // Intersects the two ranges: 0 to 1 merged with 1 to 1 gives 1 to 1. The result may be empty,
    // as 2 to 2 with 0 to 1 gives 2 to 1, which the loop over found rejects.
    known.fillTarget = std::max(known.fillTarget, gauge.fillTarget);
    known.trimTarget = std::min(known.trimTarget, gauge.trimTarget);
  };
  if (const ValueAlternatives* alternatives = fields.alternatives()) {
    for (std::size_t r = 0; r < alternatives->nbRecords(); ++r) {
      const AlternativeSet& record = alternatives->record(r);
      const auto size = static_cast<std::uint32_t>(record.values.size());
      // Capping the upper bound at the number of values lets the later comparison with
      // values.size() recognise a record that has no effective maximum.
      merge(ExclusionGauge{record.node, record.values, record.lowerBound, std::min(record.upperBound, size)});
    }
  }
  for (const NodeIndex constraint : fields.kernel().constraints) {
    ExclusionGauge gauge;
    if (exclusionGauge(fields, constraint, gauge)) merge(std::move(gauge));
  }
  for (ExclusionGauge& gauge : found) {
    // These copies are taken because add receives the gauge by move, while the log line still
    // needs its contents.
    const NodeIndex node = gauge.node;
    const std::vector<std::uint32_t> values = gauge.values;
    const std::uint32_t fill = gauge.fillTarget;
    const std::uint32_t trim = gauge.trimTarget;
    // No exchange of values meets contradicting bounds, and bounds that
    // admit every count leave nothing to keep: neither makes a gauge.
    const char* why = nullptr;
    // The order matters: add comes last because it records the gauge, so it runs only once both
    // tests on the bounds have let it through.
    if (fill > trim) {
      why = "its bounds cannot both hold";
    } else if (fill == 0 && trim == values.size()) {
      why = "it holds whatever the node holds";
    } else if (!gauges.add(std::move(gauge))) {
      why = "its node is no collection decision nor a family of them";
    }
    if (log == nullptr) continue;
    *log << (why == nullptr ? "Exclusion gauge" : "No exclusion gauge") << " on node " << node << " ("
         << kernelKindName(fields.kernel().kind[node]) << ") over ";
    writeValues(*log, values);
    *log << ", between " << fill << " and " << trim << " of them";
    if (why != nullptr) *log << ": " << why;
    *log << '\n';
  }
  // Counts everything in the holder, including gauges added before this call.
  if (log != nullptr) *log << "Exclusion gauges detected: " << gauges.gauges().size() << '\n';
}

}  // namespace vorlan
