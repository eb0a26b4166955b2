/*
 * Checks and repairs precedences between intervals whose order is given by a list. A term names
 * two list positions; each check looks up the elements now at those positions, maps them to
 * intervals through the decisions, and compares their end points. The plain chain supplies these
 * lookups, the change ranges and the single-term operations, and the other two chains reuse them
 * inside their own processTerm and isSatisfied. The exchanged variants evaluate a term with its
 * two elements crossed, without touching the list, so processTerm can choose between exchanging
 * and keeping the order before it writes. Activity of a term is tested first, because the lookups
 * read the list at the term's positions.
 */
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/collections/RuleCompactArraySearch.h"
#include "localsearch/rules/intervals/RuleIntervalSupport.h"
#include "localsearch/rules/scalar/RuleTermMoves.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace rule_interval_leq_chain_detail {

// Any accessor other than kind::kStart prints as "end"; the text serves toString alone.
const char* accessorName(std::uint8_t accessor) { return accessor == kind::kStart ? "start" : "end"; }

template <class T>
void printVector(std::ostringstream& os, const char* name, const std::vector<T>& v) {
  os << ", " << name << " [";
  for (const T& x : v) os << x << ' ';
  os << ']';
}

// One fair draw from the network's own random generator. Each call advances that generator, so
// adding, removing or reordering calls changes all later random choices of a run.
bool drawBit(RulesNetwork& network) { return network.random().below(2) == 1; }

}  // namespace rule_interval_leq_chain_detail

// ---- the plain chain ----

RuleIntervalLeqChain::RuleIntervalLeqChain(std::vector<NodeIndex> decisions, std::vector<std::uint32_t> indicesPrev,
                                           std::vector<std::uint32_t> indicesNext, std::uint8_t prevType,
                                           std::uint8_t nextType, RuleChainFields fields, double setup,
                                           bool useOffsets)
    : RuleIntervalLeqChain(RuleType::IntervalLeqChain, std::move(decisions), std::move(indicesPrev),
                           std::move(indicesNext), prevType, nextType, std::move(fields), setup, useOffsets) {}

// The public constructor and both derived chains end up here, differing in the rule type they
// pass. The base takes the fields first, so the offset position vectors are in place when the body
// reads them.
RuleIntervalLeqChain::RuleIntervalLeqChain(RuleType type, std::vector<NodeIndex> decisions,
                                           std::vector<std::uint32_t> indicesPrev,
                                           std::vector<std::uint32_t> indicesNext, std::uint8_t prevType,
                                           std::uint8_t nextType, RuleChainFields fields, double setup,
                                           bool useOffsets)
    : RuleChainRule<RuleIntervalLeqBase>(std::move(fields), type, setup),
      decisions_(std::move(decisions)),
      indicesPrev_(std::move(indicesPrev)),
      indicesNext_(std::move(indicesNext)),
      prevType_(prevType),
      nextType_(nextType),
      useOffsets_(useOffsets) {
  // The lookup tables are built from the members, since the parameters have already been moved
  // from.
  termsByPrevPosition_ = termsByPosition(indicesPrev_);
  termsByNextPosition_ = termsByPosition(indicesNext_);
  // One interval may be the decision of several elements, so the map gives a list of elements for
  // each node.
  elementsByDecision_ = elementsByNode(decisions_);
  initMaxIndices({&indicesPrev_, &indicesNext_});
  // Needs the position vectors and the offset vectors of the base, so it comes after all of them
  // are set.
  hasTrivialIndices_ = computeTrivialIndices();
}

// The last term may read any positions. With three terms, indicesPrev {0, 1, 2} and indicesNext
// {1, 2, 0}, the loop checks terms 0 and 1 only and the indices count as trivial, although the
// last term closes a cycle.
bool RuleIntervalLeqChain::computeTrivialIndices() const noexcept {
  const std::size_t n = indicesPrev_.size();
  if (indicesNext_.size() != n) return false;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (indicesPrev_[i] != i || indicesNext_[i] != i + 1) return false;
  }
  // This comparison covers whole vectors, last entry included: an offset vector must be empty or
  // equal to one of the two position vectors throughout.
  const auto repeatsPositions = [this](const std::vector<std::uint32_t>& v) {
    return v.empty() || v == indicesPrev_ || v == indicesNext_;
  };
  return repeatsPositions(indicesData_) && repeatsPositions(indicesData2D0_) && repeatsPositions(indicesData2D1_);
}

// With three decisions, indices 0 to 2 give the decisions and index 3 gives the list, matching the
// count of nbScopeNodes.
NodeIndex RuleIntervalLeqChain::scopeNode(std::int32_t i) const {
  const auto k = static_cast<std::size_t>(i);
  return k < decisions_.size() ? decisions_[k] : listId_;
}

void RuleIntervalLeqChain::attachedNodes(const RulesNetwork&, NodeIndex, std::int64_t element,
                                         std::vector<NodeIndex>& out) const {
  // The output vector is cleared even when the element has no decision, so a caller reusing it
  // never sees nodes of an earlier element.
  out.clear();
  if (element >= 0 && static_cast<std::uint64_t>(element) < decisions_.size()) {
    out.push_back(decisions_[static_cast<std::size_t>(element)]);
  }
}

// Decides whether a change of this node can matter to some term under the current order. The list
// matters in every case; an interval matters through the positions its elements hold now.
bool RuleIntervalLeqChain::watchesNode(RuleChainStructure& structure, NodeIndex node) const {
  if (node == listId_) return true;
  const auto it = elementsByDecision_.find(node);
  if (it == elementsByDecision_.end()) return false;
  for (const std::uint32_t e : it->second) {
    const std::int64_t p = structure.positionOf(e);
    // A negative position means the element gives this interval no place that a term could read.
    if (p < 0) continue;
    // Term i reads positions i and i + 1: every position up to the number
    // of terms is read, and the range of the change tells the rest.
    if (hasTrivialIndices_) return p <= std::int64_t{nbTerms()};
    // Positions are 32 bits wide in the tables. Without this test a position of 4294967296 would
    // be cut to 0 by the cast and match the terms of the first element.
    if (p > std::int64_t{~std::uint32_t{0}}) continue;
    const auto position = static_cast<std::uint32_t>(p);
    if (hasActiveTermAt(structure, position, termsByPrevPosition_) ||
        hasActiveTermAt(structure, position, termsByNextPosition_)) {
      return true;
    }
  }
  return false;
}

TermRange RuleIntervalLeqChain::rangeForListChange(RuleChainStructure& structure) const {
  return rangeForListChangeThrough(structure, termsByPrevPosition_, termsByNextPosition_);
}

// The same element map is passed for both roles, because an interval is looked up through the same
// decisions whether it is the previous or the next one of a term.
TermRange RuleIntervalLeqChain::rangeForNodeChange(RuleChainStructure& structure, NodeIndex node) const {
  return rangeForNodeChangeThrough(structure, node, elementsByDecision_, elementsByDecision_, termsByPrevPosition_,
                                   termsByNextPosition_);
}

std::uint32_t RuleIntervalLeqChain::swappedPosition(std::uint32_t term, std::uint32_t position) const {
  return exchangedPosition(indicesPrev_[term], indicesNext_[term], position);
}

NodeIndex RuleIntervalLeqChain::prevIntervalOf(const RulesNetwork& network, std::uint32_t term) const {
  return decisions_[elementAt(network, indicesPrev_[term])];
}

NodeIndex RuleIntervalLeqChain::nextIntervalOf(const RulesNetwork& network, std::uint32_t term) const {
  return decisions_[elementAt(network, indicesNext_[term])];
}

// The element at the next position would stand at the previous one after an exchange, so the
// lookup crosses the indices and leaves the list as it is.
NodeIndex RuleIntervalLeqChain::swappedPrevIntervalOf(const RulesNetwork& network, std::uint32_t term) const {
  return decisions_[elementAt(network, indicesNext_[term])];
}

NodeIndex RuleIntervalLeqChain::swappedNextIntervalOf(const RulesNetwork& network, std::uint32_t term) const {
  return decisions_[elementAt(network, indicesPrev_[term])];
}

// A negative value forces a distance. With end and start as accessors, setup -5 and offset -2, the
// term asks end(A) - start(B) <= -7, so B starts at least 7 after A ends.
double RuleIntervalLeqChain::termRightHandSide(const RulesNetwork& network, std::uint32_t term) const {
  return useOffsets_ ? setup_ + termOffset(network, term) : 0;
}

// The offset is taken anew for the crossed elements, since element constants and matrix entries
// depend on which element comes first.
double RuleIntervalLeqChain::swappedTermRightHandSide(const RulesNetwork& network, std::uint32_t term) const {
  return useOffsets_ ? setup_ + swappedTermOffset(network, term) : 0;
}

bool RuleIntervalLeqChain::isTermSatisfied(const RulesNetwork& network, std::uint32_t term) const {
  return holds(network.dag(), prevIntervalOf(network, term), nextIntervalOf(network, term), prevType_, nextType_,
               termRightHandSide(network, term));
}

bool RuleIntervalLeqChain::isTermSatisfiedIfSwapped(const RulesNetwork& network, std::uint32_t term) const {
  // When the order cannot be exchanged the answer is false, so callers need no separate test
  // before they act on a true result.
  return canExchange(network) && holds(network.dag(), swappedPrevIntervalOf(network, term),
                                       swappedNextIntervalOf(network, term), prevType_, nextType_,
                                       swappedTermRightHandSide(network, term));
}

bool RuleIntervalLeqChain::isTermRepairableIfSwapped(const RulesNetwork& network, std::uint32_t term) const {
  return canExchange(network) && canRepair(network, swappedPrevIntervalOf(network, term),
                                           swappedNextIntervalOf(network, term), prevType_, nextType_,
                                           swappedTermRightHandSide(network, term));
}

bool RuleIntervalLeqChain::isTermRepairable(const RulesNetwork& network, std::uint32_t term) const {
  return canRepair(network, prevIntervalOf(network, term), nextIntervalOf(network, term), prevType_, nextType_,
                   termRightHandSide(network, term));
}

void RuleIntervalLeqChain::swapTerm(RulesNetwork& network, std::uint32_t term) const {
  if (!canExchange(network)) return;
  // Both intervals are looked up before the exchange; afterwards the same calls would return them
  // in crossed roles.
  const NodeIndex a = prevIntervalOf(network, term);
  const NodeIndex b = nextIntervalOf(network, term);
  // Two elements may share one interval, and then it is passed once instead of twice.
  const NodeIndex noted[2] = {a, b};
  exchangeElements(network, term, indicesPrev_[term], indicesNext_[term],
                   std::span<const NodeIndex>(noted, a == b ? 1 : 2));
}

bool RuleIntervalLeqChain::repairTerm(RulesNetwork& network, std::uint32_t term) const {
  return repair(network, prevIntervalOf(network, term), nextIntervalOf(network, term), prevType_, nextType_,
                termRightHandSide(network, term));
}

std::string RuleIntervalLeqChain::toString() const {
  using rule_interval_leq_chain_detail::accessorName;
  using rule_interval_leq_chain_detail::printVector;
  std::ostringstream os;
  os << Rule::toString() << "prevType: " << accessorName(prevType_) << ", nextType : " << accessorName(nextType_)
     << ", listId: " << listId_ << ", domainSize: " << domainSize_ << ", setup: " << setup_
     << ", hasTrivialIndices: " << (hasTrivialIndices_ ? 1 : 0) << ", data2DId: ";
  if (hasMatrix()) {
    os << data2DId_;
  } else {
    os << '-';
  }
  printVector(os, "data", data_);
  printVector(os, "indicesPrev", indicesPrev_);
  printVector(os, "indicesNext", indicesNext_);
  printVector(os, "indicesData2D0", indicesData2D0_);
  printVector(os, "indicesData2D1", indicesData2D1_);
  printVector(os, "indicesData", indicesData_);
  os << ", decisions: [";
  for (const NodeIndex d : decisions_) os << d << ' ';
  os << ']';
  return os.str();
}

// ---- the or-equal chain ----

RuleIntervalLeqOrEqChain::RuleIntervalLeqOrEqChain(std::vector<NodeIndex> decisions,
                                                   std::vector<std::uint32_t> indicesPrev,
                                                   std::vector<std::uint32_t> indicesNext, std::uint8_t prevType,
                                                   std::uint8_t nextType, RuleChainFields fields, double setup,
                                                   std::optional<std::vector<std::uint32_t>> batchData)
    : RuleIntervalLeqChain(RuleType::IntervalLeqOrEqChain, std::move(decisions), std::move(indicesPrev),
                           std::move(indicesNext), prevType, nextType, std::move(fields), setup, true),
      batchData_(std::move(batchData)) {}

bool RuleIntervalLeqOrEqChain::canTakePlacement(const RulesNetwork& network, NodeIndex i, NodeIndex j) {
  const IntervalState a = readIntervalState(network.dag(), i);
  const IntervalState b = readIntervalState(network.dag(), j);
  if (a.start > b.start && !canDecreaseStart(a)) return false;
  if (a.start < b.start && !canIncreaseStart(a)) return false;
  if (a.end > b.end && !canDecreaseEnd(a)) return false;
  if (a.end < b.end && !canIncreaseEnd(a)) return false;
  // The length needs its own test: start and end can each lie within their bounds while their
  // difference does not suit I.
  const double length = b.end - b.start;
  return b.start >= a.startMin && b.start <= a.startMax && b.end >= a.endMin && b.end <= a.endMax &&
         length >= a.lengthMin && length <= a.lengthMax;
}

bool RuleIntervalLeqOrEqChain::batchesMatch(const RulesNetwork& network, std::uint32_t term) const {
  if (!batchData_) return true;
  // The keys are read at the elements the matrix positions select; a
  // chain built without them reads the term's own two elements.
  const auto& rows = indicesData2D0();
  const auto& columns = indicesData2D1();
  // Each position falls back separately, so a term can take one from the matrix vectors and the
  // other from its own indices.
  const std::uint32_t p = term < rows.size() ? rows[term] : indicesPrev()[term];
  const std::uint32_t q = term < columns.size() ? columns[term] : indicesNext()[term];
  const std::uint32_t e = elementAt(network, p);
  const std::uint32_t f = elementAt(network, q);
  const std::vector<std::uint32_t>& keys = *batchData_;
  // An element beyond the key vector matches nothing. With keys {7, 7, 9}, elements 0 and 1 match,
  // 0 and 2 do not, and element 3 fails even against itself.
  return e < keys.size() && f < keys.size() && keys[e] == keys[f];
}

// End points are compared exactly, with no tolerance, which suits placements that makeEqual copies
// from one interval to the other.
bool RuleIntervalLeqOrEqChain::equalNow(const RulesNetwork& network, std::uint32_t term) const {
  const IntervalState a = readIntervalState(network.dag(), prevIntervalOf(network, term));
  const IntervalState b = readIntervalState(network.dag(), nextIntervalOf(network, term));
  return a.start == b.start && a.end == b.end && a.present && b.present && batchesMatch(network, term);
}

bool RuleIntervalLeqOrEqChain::canMakeEqual(const RulesNetwork& network, std::uint32_t term) const {
  const NodeIndex a = prevIntervalOf(network, term);
  const NodeIndex b = nextIntervalOf(network, term);
  return (canTakePlacement(network, a, b) || canTakePlacement(network, b, a)) && batchesMatch(network, term);
}

// Batch keys are not tested here, so callers must ask canMakeEqual first, as processTerm does.
bool RuleIntervalLeqOrEqChain::makeEqual(RulesNetwork& network, std::uint32_t term) const {
  const NodeIndex a = prevIntervalOf(network, term);
  const NodeIndex b = nextIntervalOf(network, term);
  // Both states are read before the write, so the values copied are those from which the choice
  // was made.
  const IntervalState sa = readIntervalState(network.dag(), a);
  const IntervalState sb = readIntervalState(network.dag(), b);
  if (!sa.present || !sb.present) return false;
  const bool g = canTakePlacement(network, a, b);
  const bool h = canTakePlacement(network, b, a);
  if (!g && !h) return false;
  // A random bit is drawn only when both directions are open. Otherwise g alone decides: if it is
  // false, h must be true after the test above, and B takes the placement of A.
  const bool aTakes = g && h ? rule_interval_leq_chain_detail::drawBit(network) : g;
  if (aTakes) {
    (void)writeInterval(network, a, sb.start, sb.end, sb.present);
  } else {
    (void)writeInterval(network, b, sa.start, sa.end, sa.present);
  }
  return true;
}

bool RuleIntervalLeqOrEqChain::processTerm(RulesNetwork& network, std::uint32_t term) const {
  if (!isTermActive(network, term) || isTermSatisfied(network, term)) return true;
  if (equalNow(network, term)) return true;
  // Drawn before equality is known to be possible. When it is, a true bit chooses the batch at
  // once; a false bit still chooses it if the precedence can be repaired in neither order.
  const bool b1 = rule_interval_leq_chain_detail::drawBit(network);
  if (canMakeEqual(network, term) &&
      (b1 || (!isTermRepairableIfSwapped(network, term) && !isTermRepairable(network, term)))) {
    return makeEqual(network, term);
  }
  // No exchange alone and no early failure: the repair decides.
  if (rule_interval_leq_chain_detail::drawBit(network)) {
    if (isTermRepairableIfSwapped(network, term)) swapTerm(network, term);
  } else if (!isTermRepairable(network, term)) {
    swapTerm(network, term);
  }
  return repairTerm(network, term);
}

// The list size is read once and used for all terms. A chain with no active term is satisfied.
bool RuleIntervalLeqOrEqChain::isSatisfied(const RulesNetwork& network) const {
  const std::int64_t size = orderSize(network);
  for (std::uint32_t t = 0; t < nbTerms(); ++t) {
    if (isTermActive(t, size) && !isTermSatisfied(network, t) && !equalNow(network, t)) return false;
  }
  return true;
}

// ---- the suspended chain ----

RuleIntervalLeqSuspendedChain::RuleIntervalLeqSuspendedChain(std::vector<NodeIndex> decisions,
                                                             std::vector<std::uint32_t> indicesPrev,
                                                             std::vector<std::uint32_t> indicesNext,
                                                             std::uint8_t prevType, std::uint8_t nextType,
                                                             RuleChainFields fields, double setup,
                                                             NodeIndex compactArray, bool useOffsets)
    : RuleIntervalLeqChain(RuleType::IntervalLeqSuspendedChain, std::move(decisions), std::move(indicesPrev),
                           std::move(indicesNext), prevType, nextType, std::move(fields), setup, useOffsets),
      compactArray_(compactArray) {}

double RuleIntervalLeqSuspendedChain::stepSum(const RulesNetwork& network, double a, double b) const {
  // An undefined time gives an undefined sum, and comparisons with NaN are false, so a delay
  // resting on it counts as not held.
  if (std::isnan(a) || std::isnan(b)) return std::nan("");
  return compactArraySum(network.dag().kernel(), compactArray_, a, b, true, 0);
}

double RuleIntervalLeqSuspendedChain::stepForward(const RulesNetwork& network, double a, double w) const {
  return compactArrayForward(network.dag().kernel(), compactArray_, a, w, 0);
}

double RuleIntervalLeqSuspendedChain::stepBackward(const RulesNetwork& network, double b, double w) const {
  return compactArrayBackward(network.dag().kernel(), compactArray_, b, w, 0);
}

// This amount is what the delay adds to the step sum, so negative values ask for distance: setup
// -5 and offset -2 give -7, and the sum between the intervals must reach 7.
double RuleIntervalLeqSuspendedChain::delayOf(const RulesNetwork& network, std::uint32_t term) const {
  return setup_ + termOffset(network, term);
}

double RuleIntervalLeqSuspendedChain::swappedDelayOf(const RulesNetwork& network, std::uint32_t term) const {
  return setup_ + swappedTermOffset(network, term);
}

// For w = -5, a sum of 3 gives -2 and fails, while a sum of 5 gives 0 and holds. If A ends after B
// starts the sum is 0, so the delay then holds only for w >= 0.
bool RuleIntervalLeqSuspendedChain::suspendedHolds(const RulesNetwork& network, NodeIndex a, NodeIndex b,
                                                   double w) const {
  const IntervalState sa = readIntervalState(network.dag(), a);
  const IntervalState sb = readIntervalState(network.dag(), b);
  return sa.present && sb.present && stepSum(network, sa.end, sb.start) + w >= 0;
}

// Measured in units of the step function, not in time. With w = -5, a sum of 3 from the end of A
// to the start of B leaves a gap of 2; an overlap worth 2 gives a gap of 7, as the overlap must be
// undone first.
double RuleIntervalLeqSuspendedChain::suspendedGap(const RulesNetwork& network, NodeIndex a, NodeIndex b,
                                                   double w) const {
  const double endA = readIntervalState(network.dag(), a).end;
  const double startB = readIntervalState(network.dag(), b).start;
  return endA <= startB ? -stepSum(network, endA, startB) - w : stepSum(network, startB, endA) - w;
}

bool RuleIntervalLeqSuspendedChain::suspendedCanRepair(const RulesNetwork& network, NodeIndex a, NodeIndex b,
                                                       double w) const {
  const double g = suspendedGap(network, a, b, w);
  if (g <= 0) return true;
  // Moving a single interval cannot put distance between its own end and start.
  if (a == b) return false;
  const IntervalState sa = readIntervalState(network.dag(), a);
  const IntervalState sb = readIntervalState(network.dag(), b);
  // Room is converted into step units, because time over which the function is 0 adds nothing: an
  // interval free to move 4 units across such a stretch contributes 0.
  const double left = stepSum(network, sa.end - maxShiftLeft(sa), sa.end);
  const double right = stepSum(network, sb.start, sb.start + maxShiftRight(sb));
  return g <= left + right;
}

// Plans both new times first, tests the plan, and writes only at the end. The gap is covered by A
// alone, by B alone, or by a random share of each.
bool RuleIntervalLeqSuspendedChain::suspendedRepair(RulesNetwork& network, NodeIndex a, NodeIndex b,
                                                    double w) const {
  if (suspendedHolds(network, a, b, w)) return true;
  const IntervalState sa = readIntervalState(network.dag(), a);
  const IntervalState sb = readIntervalState(network.dag(), b);
  if (!sa.present || !sb.present || a == b) return false;
  const double roomLeft = maxShiftLeft(sa);
  const double roomRight = maxShiftRight(sb);
  const double left = stepSum(network, sa.end - roomLeft, sa.end);
  const double right = stepSum(network, sb.start, sb.start + roomRight);
  const double g = suspendedGap(network, a, b, w);
  // Written so that a NaN amount refuses the repair.
  if (!(g <= left + right)) return false;
  // The new end of A and start of B are planned before anything moves.
  double endA = sa.end;
  double startB = sb.start;
  // B can gain nothing, so A takes the whole delay, counted back from the start of B. With a
  // function of 1 everywhere, w = -5 and B starting at 10, A must end by 5.
  if (right <= 0) {
    endA = stepBackward(network, sb.start, -w);
  } else if (left <= 0) {
    startB = stepForward(network, sa.end, -w);
  } else {
    // The first share is clamped and the second is derived from it, so the two add up to the gap
    // again.
    auto [p, q] = splitInTwo<long long>(network.random(), g);
    p = std::clamp(p, 0.0, g);
    q = g - p;
    // At most one of the two shares can exceed its room, since left + right covers the gap. The
    // interval that falls short moves to its limit, and the other is planned from that new point.
    if (left < p) {
      endA = sa.end - roomLeft;
      startB = stepForward(network, endA, -w);
    } else if (right < q) {
      startB = sb.start + roomRight;
      endA = stepBackward(network, startB, -w);
    } else {
      // A moves earlier by p units of the step function, B takes the rest.
      endA = stepBackward(network, sa.end, p);
      if (q > 0 && !(stepSum(network, endA, startB) + w >= 0)) startB = stepForward(network, endA, -w);
    }
  }
  // A time the delay already allows needs no move back against the
  // direction of the repair.
  endA = std::min(endA, sa.end);
  // The planned time is the first argument in both calls: std::min and std::max return their first
  // argument when it is NaN, so an undefined time survives to the finiteness test below instead of
  // being replaced by the old time.
  startB = std::max(startB, sb.start);
  const double shiftA = sa.end - endA;
  const double shiftB = startB - sb.start;
  // The step function may lead out of an interval's room (a value below 0
  // or an undefined time); then nothing moves.
  if (!std::isfinite(endA) || !std::isfinite(startB) || !(shiftA <= roomLeft) || !(shiftB <= roomRight)) return false;
  // Last test on the planned times, before either write. Each write then moves both end points of
  // an interval by the same shift, so lengths stay as they were.
  if (!(stepSum(network, endA, startB) + w >= 0)) return false;
  (void)writeInterval(network, a, sa.start - shiftA, endA, sa.present);
  (void)writeInterval(network, b, startB, sb.end + shiftB, sb.present);
  return true;
}

// The base test comes first and already requires that the order can be exchanged; the delay is
// then evaluated with the offset of the crossed elements.
bool RuleIntervalLeqSuspendedChain::isTermSatisfiedIfSwapped(const RulesNetwork& network, std::uint32_t term) const {
  return RuleIntervalLeqChain::isTermSatisfiedIfSwapped(network, term) &&
         suspendedHolds(network, swappedPrevIntervalOf(network, term), swappedNextIntervalOf(network, term),
                        swappedDelayOf(network, term));
}

bool RuleIntervalLeqSuspendedChain::isTermRepairableIfSwapped(const RulesNetwork& network,
                                                              std::uint32_t term) const {
  return RuleIntervalLeqChain::isTermRepairableIfSwapped(network, term) &&
         suspendedCanRepair(network, swappedPrevIntervalOf(network, term), swappedNextIntervalOf(network, term),
                            swappedDelayOf(network, term));
}

// The two relations are tested separately from the current placement, so a true result admits an
// attempt, and processTerm still checks the outcome of both repairs.
bool RuleIntervalLeqSuspendedChain::isTermRepairable(const RulesNetwork& network, std::uint32_t term) const {
  return RuleIntervalLeqChain::isTermRepairable(network, term) &&
         suspendedCanRepair(network, prevIntervalOf(network, term), nextIntervalOf(network, term),
                            delayOf(network, term));
}

bool RuleIntervalLeqSuspendedChain::processTerm(RulesNetwork& network, std::uint32_t term) const {
  if (!isTermActive(network, term)) return true;
  // isTermSatisfied is inherited and covers the precedence only, so the delay has to be tested
  // beside it here and in isSatisfied.
  if (isTermSatisfied(network, term) &&
      suspendedHolds(network, prevIntervalOf(network, term), nextIntervalOf(network, term), delayOf(network, term))) {
    return true;
  }
  // An exchange that settles both relations is taken without any draw, as it needs no interval to
  // move.
  if (isTermSatisfiedIfSwapped(network, term)) {
    swapTerm(network, term);
    return true;
  }
  const bool s = isTermRepairableIfSwapped(network, term);
  const bool r = isTermRepairable(network, term);
  if (!s && !r) return false;
  // At least one of s and r is true here, so an exchange happens only when s is true: a true bit
  // exchanges if s, a false bit only if r is false. With both true, the draw decides.
  if (rule_interval_leq_chain_detail::drawBit(network) ? s : !r) swapTerm(network, term);
  // The precedence is repaired before the delay. The delay repair only moves A earlier and B
  // later, which can only lower X_prevType(A) - X_nextType(B), so it does not undo this step. An
  // exchange made above is not taken back when a repair fails.
  if (!repairTerm(network, term)) return false;
  // The intervals and the delay are looked up again, because an exchange may have changed which
  // elements the term reads.
  return suspendedRepair(network, prevIntervalOf(network, term), nextIntervalOf(network, term),
                         delayOf(network, term));
}

bool RuleIntervalLeqSuspendedChain::isSatisfied(const RulesNetwork& network) const {
  const std::int64_t size = orderSize(network);
  for (std::uint32_t t = 0; t < nbTerms(); ++t) {
    // Inactive terms are skipped before any interval is looked up, and they do not count against
    // the chain.
    if (!isTermActive(t, size)) continue;
    if (!isTermSatisfied(network, t) ||
        !suspendedHolds(network, prevIntervalOf(network, t), nextIntervalOf(network, t), delayOf(network, t))) {
      return false;
    }
  }
  return true;
}

}  // namespace vorlan
