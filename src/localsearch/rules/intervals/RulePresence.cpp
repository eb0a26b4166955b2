/*
 * Repairs relations that tie the presence of intervals to something else: the operands of a hull,
 * a value's membership in a collection or family, a boolean, or a count of other present
 * intervals. Each rule tests its relation on tentative values and, when it is broken, changes one
 * of the sides, drawing at random where several repairs are open. Changes go through the Dag and
 * are then reported with parentRule_ as their source. The membership rule in its family form also
 * keeps a structure whose candidates are refreshed by isSatisfied and read afterwards by
 * propagate, so that order matters.
 */
#include "localsearch/rules/intervals/RulePresence.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace rule_presence {

const NodeInterval* intervalOf(const Dag& dag, NodeIndex node) noexcept {
  // An index out of range, a missing handler and a handler of another type all give null, which
  // the presence tests below read as absent.
  if (node >= dag.kernel().nbNodes) return nullptr;
  return dynamic_cast<const NodeInterval*>(dag.handlerOrNull(node));
}

bool tentativelyPresent(const Dag& dag, NodeIndex node) noexcept {
  const NodeInterval* v = intervalOf(dag, node);
  return v != nullptr && v->tentativePresent();
}

// The move changed the interval's presence.
bool presenceMoved(const Dag& dag, NodeIndex node) noexcept {
  const NodeInterval* v = intervalOf(dag, node);
  return v != nullptr && v->tentativePresent() != v->committedPresent();
}

bool isOptional(const KernelDag& kernel, NodeIndex node) noexcept {
  // An interval without this structure counts as not optional, so canChangePresence refuses it.
  const auto* s = dynamic_cast<const NodeIntervalStructure*>(kernel.structure(node));
  return s != nullptr && s->presenceMode == NodeIntervalStructure::kOptional;
}

// An optional interval whose presence the move has not changed yet.
bool canChangePresence(const Dag& dag, NodeIndex node) noexcept {
  return isOptional(dag.kernel(), node) && intervalOf(dag, node) != nullptr && !presenceMoved(dag, node);
}

// Gives the interval presence `present`, start and end kept, and reports
// the change on behalf of `source`. False when it already had it.
bool setPresence(RulesNetwork& network, NodeIndex node, bool present, const Rule* source) {
  // The change is made only when the presence differs, so a repeated call neither writes nor
  // notifies.
  const NodeInterval* v = intervalOf(network.dag(), node);
  if (v == nullptr || v->tentativePresent() == present) return false;
  if (!network.dag().setIntervalValue(node, v->tentativeStart(), v->tentativeEnd(), present)) return false;
  network.notifyChanged(node, source);
  return true;
}

const CollectionData<double>* viewOf(const Dag& dag, NodeIndex collection) noexcept {
  if (collection >= dag.kernel().nbNodes || dag.handlerOrNull(collection) == nullptr) return nullptr;
  return collectionDataOf<double>(dag, collection);
}

bool tentativelyHolds(const Dag& dag, NodeIndex collection, std::uint32_t value) noexcept {
  const CollectionData<double>* view = viewOf(dag, collection);
  return view != nullptr && view->containsIndex(value);
}

// Membership before the move. Compared with tentativelyHolds, it tells whether the move added or
// removed the value.
bool heldBefore(const Dag& dag, NodeIndex collection, std::uint32_t value) noexcept {
  const CollectionData<double>* view = viewOf(dag, collection);
  return view != nullptr && view->hasMemberIndex(value);
}

void appendList(std::ostringstream& os, const char* name, const std::vector<NodeIndex>& ids) {
  os << ", " << name << " [";
  for (const NodeIndex id : ids) os << id << ' ';
  os << ']';
}

}  // namespace rule_presence

// --- RulePresenceIntervalHull

RulePresenceIntervalHull::RulePresenceIntervalHull(std::vector<NodeIndex> intervalIdsOnly,
                                                   std::vector<NodeIndex> intervalIntersection,
                                                   std::vector<NodeIndex> hullIntervalIdsOnly)
    : Rule(RuleType::PresenceIntervalHull),
      intervalIdsOnly_(std::move(intervalIdsOnly)),
      intervalIntersection_(std::move(intervalIntersection)),
      hullIntervalIdsOnly_(std::move(hullIntervalIdsOnly)) {
  // The first list holds intervals equated with the hull, the third its operands, and the second
  // those that are both. The joined list serves to count moves; duplicates are not removed, so an
  // interval entered twice would count twice.
  decisions_ = intervalIdsOnly_;
  decisions_.insert(decisions_.end(), intervalIntersection_.begin(), intervalIntersection_.end());
  decisions_.insert(decisions_.end(), hullIntervalIdsOnly_.begin(), hullIntervalIdsOnly_.end());
}

// Takes the presence of the first equated interval as reference, compares the other equated ones
// with it, and looks for a present operand. With A present and B absent equated to a hull over C
// present, ref is true, allEqual false and anyPresent true. The counts of appeared and disappeared
// intervals let propagate follow the direction of the move.
RulePresenceIntervalHull::Summary RulePresenceIntervalHull::summarize(const Dag& dag) const {
  using rule_presence::tentativelyPresent;
  Summary s;
  if (!intervalIdsOnly_.empty()) {
    s.ref = tentativelyPresent(dag, intervalIdsOnly_.front());
  } else if (!intervalIntersection_.empty()) {
    s.ref = tentativelyPresent(dag, intervalIntersection_.front());
  }
  for (const NodeIndex x : intervalIdsOnly_) s.allEqual = s.allEqual && tentativelyPresent(dag, x) == s.ref;
  // These intervals play both roles: they must agree with the reference, and they count as
  // operands of the hull.
  for (const NodeIndex x : intervalIntersection_) {
    const bool p = tentativelyPresent(dag, x);
    s.allEqual = s.allEqual && p == s.ref;
    s.anyPresent = s.anyPresent || p;
  }
  for (const NodeIndex x : hullIntervalIdsOnly_) s.anyHullPresent = s.anyHullPresent || tentativelyPresent(dag, x);
  s.anyPresent = s.anyPresent || s.anyHullPresent;
  // Without an interval equated with the hull the relation says nothing.
  if (intervalIdsOnly_.empty() && intervalIntersection_.empty()) s.ref = s.anyPresent;
  // Intervals whose presence the move left alone add nothing to either count.
  for (const NodeIndex x : decisions_) {
    if (!rule_presence::presenceMoved(dag, x)) continue;
    if (tentativelyPresent(dag, x)) {
      ++s.appeared;
    } else {
      ++s.disappeared;
    }
  }
  return s;
}

bool RulePresenceIntervalHull::isSatisfied(const RulesNetwork& network) const {
  const Summary s = summarize(network.dag());
  return s.allEqual && s.ref == s.anyPresent;
}

// Picks one presence p for the equated intervals and brings both sides to it. The choice follows
// the majority of the changes already made, so an interval in the minority may be turned back. If
// A is absent, operands B and C are present and B has just appeared, then 0 < 1 gives p = true and
// only A is written.
RuleStatus RulePresenceIntervalHull::propagate(RulesNetwork& network) const {
  const Summary s = summarize(network.dag());
  if (s.allEqual && s.ref == s.anyPresent) return RuleStatus::Holds;
  bool p;
  if (intervalIntersection_.empty() && hullIntervalIdsOnly_.empty()) {
    // A hull without operands is never present: neither are its equals.
    p = false;
  } else if (s.appeared == s.disappeared) {
    // As many intervals appeared as disappeared, so the move gives no direction and a coin
    // decides.
    p = network.random().below(2) == 1;
  } else {
    p = s.disappeared < s.appeared;
  }
  // Equated intervals that all have presence p already need no write; the mismatch then lies with
  // the operands alone.
  if (!s.allEqual || s.ref != p) {
    for (const NodeIndex x : intervalIdsOnly_) rule_presence::setPresence(network, x, p, parentRule_);
    for (const NodeIndex x : intervalIntersection_) rule_presence::setPresence(network, x, p, parentRule_);
  }
  // A present hull needs at least one present operand. An interval in the intersection list would
  // already supply it, having been set to p; otherwise one operand is drawn. The list cannot be
  // empty here, since p is false when both operand lists are.
  if (p && intervalIntersection_.empty() && !s.anyPresent) {
    const auto count = static_cast<std::uint32_t>(hullIntervalIdsOnly_.size());
    const NodeIndex chosen = hullIntervalIdsOnly_[network.random().below(count)];
    rule_presence::setPresence(network, chosen, true, parentRule_);
  }
  // An absent hull allows no present operand, so all of them are turned off; those in the
  // intersection list already have presence p.
  if (!p && s.anyHullPresent) {
    for (const NodeIndex x : hullIntervalIdsOnly_) rule_presence::setPresence(network, x, false, parentRule_);
  }
  return RuleStatus::Holds;
}

std::string RulePresenceIntervalHull::toString() const {
  std::ostringstream os;
  os << Rule::toString();
  rule_presence::appendList(os, "intervalIdsOnly", intervalIdsOnly_);
  rule_presence::appendList(os, "intervalIntersection", intervalIntersection_);
  rule_presence::appendList(os, "hullIntervalIdsOnly", hullIntervalIdsOnly_);
  os << ", nbDecisions " << decisions_.size();
  rule_presence::appendList(os, "decisions", decisions_);
  return os.str();
}

// --- RulePresenceContainsStructure

void RulePresenceContainsStructure::evaluate(const RulesNetwork& network, bool present, std::uint32_t start) {
  using rule_presence::heldBefore;
  using rule_presence::tentativelyHolds;
  const Dag& dag = network.dag();
  // Leaving with satisfied_ false and no candidates means that the family cannot repair the
  // relation and only the interval may change.
  satisfied_ = false;
  candidates_.clear();
  const KernelDag& kernel = dag.kernel();
  const std::uint32_t k = kernel.nbChildren(family_);
  if (present) {
    // The family knows which member held the value at the last commit: the
    // usual answer when the move left that member alone.
    const auto* f = dynamic_cast<const NodeCollectionFamily*>(dag.handlerOrNull(family_));
    const std::int32_t owner = f != nullptr ? f->ownerOf(value_) : -1;
    // The owner reflects the last commit, so its tentative content is tested too: the move may
    // have taken the value out. The range test comes first because the owner is used as a child
    // index.
    if (owner >= 0 && static_cast<std::uint32_t>(owner) < k &&
        tentativelyHolds(dag, kernel.child(family_, static_cast<std::uint32_t>(owner)), value_)) {
      satisfied_ = true;
      return;
    }
  }
  bool chosen = false;
  for (std::uint32_t i = 0; i < k; ++i) {
    // The scan starts at a drawn member and wraps around: with k = 4 and start = 3 the order is 3,
    // 0, 1, 2. This varies which eligible member is chosen first.
    const std::uint32_t m = k <= 1 ? i : (start + i) % k;
    const NodeIndex member = kernel.child(family_, m);
    const bool holds = tentativelyHolds(dag, member, value_);
    const bool held = heldBefore(dag, member, value_);
    if (present) {
      if (holds) {
        // A holder found late still wins over a candidate noted earlier, hence the clearing. For
        // the same reason the scan goes on after a candidate has been chosen.
        satisfied_ = true;
        candidates_.clear();
        return;
      }
      // A member that lost the value in this move does not take it back,
      // nor does one the moves leave unchanged.
      if (!held && !chosen && !network.isCollectionClosed(member)) {
        candidates_.push_back(m);
        // The value has to enter a single member, so later eligible members are passed over.
        chosen = true;
      }
    } else if (holds) {
      if (!held) {
        // The move put the value there: the member side may not undo it.
        candidates_.clear();
        return;
      }
      // When the interval is absent no member may hold the value, so each one that still does is
      // collected, not just the first.
      candidates_.push_back(m);
    }
  }
  if (!present && candidates_.empty()) satisfied_ = true;
}

// --- RulePresenceContains

RulePresenceContains::RulePresenceContains(NodeIndex interval, NodeIndex collection, NodeIndex family,
                                           std::uint32_t value, std::vector<NodeIndex> nodes)
    : Rule(RuleType::PresenceContains),
      interval_(interval),
      collection_(collection),
      family_(family),
      value_(value),
      nodes_(std::move(nodes)) {
  // Only the family form needs a structure; createStructure returns null for a single collection.
  hasStructure_ = family_ != kNone;
}

std::unique_ptr<RuleStructure> RulePresenceContains::createStructure(RulesNetwork&, std::int32_t) const {
  if (family_ == kNone) return nullptr;
  return std::make_unique<RulePresenceContainsStructure>(level(), family_, value_);
}

// Overwrites the shared structure although the method is const, and draws a random start when the
// family has more than one member. Two calls in a row may therefore leave different candidates.
// The cast relies on structureId_ naming the structure made by createStructure.
RulePresenceContainsStructure& RulePresenceContains::evaluateFamily(const RulesNetwork& network) const {
  auto& s = static_cast<RulePresenceContainsStructure&>(network.structure(structureId_));
  const std::uint32_t k = network.dag().kernel().nbChildren(family_);
  const std::uint32_t start = k <= 1 ? 0 : network.random().below(k);
  s.evaluate(network, rule_presence::tentativelyPresent(network.dag(), interval_), start);
  return s;
}

// For a family this is more than a test: it recomputes the candidates that collectionSideFree and
// propagate read.
bool RulePresenceContains::isSatisfied(const RulesNetwork& network) const {
  if (family_ != kNone) return evaluateFamily(network).satisfied();
  const Dag& dag = network.dag();
  return rule_presence::tentativelyPresent(dag, interval_) == rule_presence::tentativelyHolds(dag, collection_, value_);
}

// Whether the membership side may be changed. The family form reads the candidates left by the
// latest evaluation, so isSatisfied has to run first. A single collection must be open, and the
// move must not have added or removed the value already.
bool RulePresenceContains::collectionSideFree(const RulesNetwork& network) const {
  if (family_ != kNone) {
    return !static_cast<const RulePresenceContainsStructure&>(network.structure(structureId_)).candidates().empty();
  }
  const Dag& dag = network.dag();
  if (rule_presence::viewOf(dag, collection_) == nullptr || network.isCollectionClosed(collection_)) return false;
  return rule_presence::tentativelyHolds(dag, collection_, value_) ==
         rule_presence::heldBefore(dag, collection_, value_);
}

// Reverses the membership of value_: a set loses or gains it, while a list loses it or receives it
// at the end. A collection of any other kind stays unchanged and gives false, which propagate
// turns into a failure.
bool RulePresenceContains::toggle(RulesNetwork& network, NodeIndex collection) const {
  Dag& dag = network.dag();
  const auto x = static_cast<double>(value_);
  const bool holds = rule_presence::tentativelyHolds(dag, collection, value_);
  bool changed = false;
  if (dag.kernel().kind[collection] == kind::kSet) {
    changed = holds ? dag.removeSetElement(collection, x) : dag.addSetElement(collection, x);
  } else if (dag.kernel().kind[collection] == kind::kList) {
    changed = holds ? dag.removeListElement(collection, x) : dag.appendListElement(collection, x);
  }
  if (changed) network.notifyChanged(collection, parentRule_);
  return changed;
}

RuleStatus RulePresenceContains::propagate(RulesNetwork& network) const {
  // For a family this also chooses the candidates of the collection side.
  if (isSatisfied(network)) return RuleStatus::Holds;
  const bool intervalFree = rule_presence::canChangePresence(network.dag(), interval_);
  const bool collectionFree = collectionSideFree(network);
  // When both sides are free a coin decides; when only the interval is free it changes without a
  // draw.
  if (intervalFree && (!collectionFree || network.random().below(2) == 1)) {
    rule_presence::setPresence(network, interval_, !rule_presence::tentativelyPresent(network.dag(), interval_),
                               parentRule_);
    return RuleStatus::Holds;
  }
  // The move has fixed both sides in conflicting states, so nothing is left to repair.
  if (!collectionFree) return RuleStatus::Failed;
  if (family_ == kNone) return toggle(network, collection_) ? RuleStatus::Holds : RuleStatus::Failed;
  // The candidates are copied: reporting a change may evaluate the
  // structure again through another rule's isSatisfied.
  const std::vector<std::uint32_t> members =
      static_cast<const RulePresenceContainsStructure&>(network.structure(structureId_)).candidates();
  // Every candidate is tried even after a refusal, and changes already made are not taken back
  // here; one refusal is enough to report failure.
  bool refused = false;
  for (const std::uint32_t m : members) {
    if (!toggle(network, network.dag().kernel().child(family_, m))) refused = true;
  }
  return refused ? RuleStatus::Failed : RuleStatus::Holds;
}

// --- RulePresenceBool

bool RulePresenceBool::isSatisfied(const RulesNetwork& network) const {
  const Dag& dag = network.dag();
  const double b = dag.tValue(boolean_);
  // The second test is an exclusive or: with negated_ set, a boolean of 0 calls for a present
  // interval. An undefined boolean never satisfies the tie.
  return !std::isnan(b) && rule_presence::tentativelyPresent(dag, interval_) == ((b != 0) != negated_);
}

RuleStatus RulePresenceBool::propagate(RulesNetwork& network) const {
  if (isSatisfied(network)) return RuleStatus::Holds;
  const Dag& dag = network.dag();
  const bool present = rule_presence::tentativelyPresent(dag, interval_);
  const bool intervalFree = rule_presence::canChangePresence(dag, interval_);
  // The value of the boolean that restores the tie.
  const bool target = present != negated_;
  // The boolean must be free in the direction it has to go. With the interval present and negated_
  // set, target is false, so the boolean has to be able to decrease.
  const bool booleanFree =
      target ? RulesNetwork::canIncrease(network, boolean_) : RulesNetwork::canDecrease(network, boolean_);
  if (intervalFree && (!booleanFree || network.random().below(2) == 1)) {
    return rule_presence::setPresence(network, interval_, !present, parentRule_) ? RuleStatus::Holds
                                                                                 : RuleStatus::Failed;
  }
  // The interval was not free either, otherwise the branch above would have been taken.
  if (!booleanFree) return RuleStatus::Failed;
  network.dag().setScalarValue(boolean_, target ? 1 : 0);
  network.notifyChanged(boolean_, parentRule_);
  return RuleStatus::Holds;
}

// --- RulePresenceAlternative

RulePresenceAlternative::RulePresenceAlternative(std::vector<NodeIndex> left, std::vector<NodeIndex> right,
                                                 double constant, std::int32_t mode)
    : Rule(RuleType::PresenceAlternative),
      left_(std::move(left)),
      right_(std::move(right)),
      constant_(constant),
      mode_(mode) {}

// Constant plus present right intervals minus present left ones. A constant of 1 with three
// present on the left and one on the right gives 1 + 1 - 3 = -1, one left interval too many.
double RulePresenceAlternative::gap(const Dag& dag) const {
  double present = 0;
  for (const NodeIndex x : left_) present -= rule_presence::tentativelyPresent(dag, x) ? 1 : 0;
  for (const NodeIndex x : right_) present += rule_presence::tentativelyPresent(dag, x) ? 1 : 0;
  return constant_ + present;
}

bool RulePresenceAlternative::isSatisfied(const RulesNetwork& network) const {
  const double d = gap(network.dag());
  // In the kAtMost mode the left count may stay below the constant plus the right count; otherwise
  // the two must be equal.
  return mode_ == kAtMost ? d >= 0 : d == 0;
}

RuleStatus RulePresenceAlternative::propagate(RulesNetwork& network) const {
  const Dag& dag = network.dag();
  const double d = gap(dag);
  if (mode_ == kAtMost ? d >= 0 : d == 0) return RuleStatus::Holds;
  // NaN fails both comparisons above, so it arrives here and has to be stopped before a number of
  // flips is derived from it.
  if (std::isnan(d)) return RuleStatus::Failed;
  // d > 0: too few left intervals present, d < 0: too many. A left interval
  // closes the gap by turning to the needed presence, a right one by
  // turning away from it. Only optional intervals the move left alone may
  // flip.
  const bool raise = d > 0;
  std::vector<NodeIndex> candidates;
  for (const NodeIndex x : left_) {
    if (rule_presence::canChangePresence(dag, x) && rule_presence::tentativelyPresent(dag, x) != raise) {
      candidates.push_back(x);
    }
  }
  // Right intervals count with the opposite sign. For d < 0 the absent ones are candidates,
  // because turning one on raises the gap by 1 just as turning a left one off does.
  for (const NodeIndex x : right_) {
    if (rule_presence::canChangePresence(dag, x) && rule_presence::tentativelyPresent(dag, x) == raise) {
      candidates.push_back(x);
    }
  }
  // Each flip moves the gap by one towards zero, so a gap of -2 takes two flips.
  const double needed = std::trunc(std::fabs(d));
  // Compared as doubles before the cast below, so a gap too large for 32 bits fails here and is
  // never converted.
  if (static_cast<double>(candidates.size()) < needed) return RuleStatus::Failed;
  const auto c = static_cast<std::uint32_t>(needed);
  if (c == 0) return RuleStatus::Holds;
  std::vector<std::uint32_t> picked(c);
  // Any choice of candidates closes the gap equally well, since all of them push it the same way.
  // The indices must be distinct: flipping one interval twice would cancel out.
  network.random().sampleDistinct(static_cast<std::uint32_t>(candidates.size()), c, picked);
  for (const std::uint32_t i : picked) {
    const NodeIndex x = candidates[i];
    rule_presence::setPresence(network, x, !rule_presence::tentativelyPresent(network.dag(), x), parentRule_);
  }
  return RuleStatus::Holds;
}

}  // namespace vorlan
