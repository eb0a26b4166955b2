// The alternative base (members, links, save and restore) and the
// single-choice alternative: a present master has exactly one present
// member, which coincides with it.
//
// The single-choice form keeps, for each of the six bounds of the master,
// the member that gives it (its support); a member event recomputes a bound
// only when that member was its support, so most events cost constant time.
#include "scheduling/constraints/intervals/SAlternativeCt.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

namespace alternative_detail {

// Links a zero-delay arc from u to v in the precedence network.
void linkArc(SPrecNet& net, SPrecNetArc* arc, SPrecNetNode* u, SPrecNetNode* v) {
  // The arc goes into the graph first and is attached second. Attaching here is needed only when
  // the network is already marked active; before that the arc is just recorded.
  net.network.addArc(u->index(), v->index(), arc);
  if (net.active != 0) arc->attach();
}

}  // namespace alternative_detail

// --- base -----------------------------------------------------------------------

SAlternativeBaseCt::SAlternativeBaseCt(SModel& owner, SIntervalVar* m, const std::vector<SIntervalVar*>& given,
                                       bool withLinks)
    : SConstraint(owner), master(m) {
  clearFlag(sflag::kQueued);
  clearFlag(sflag::kInactive);
  for (SIntervalVar* member : given) addMember(member, withLinks);
}

// Order matters here: the member joins the list first, then gets its links, and only then are
// ranges exchanged with the master. Without links the function stops after the append, so no range
// is narrowed either.
void SAlternativeBaseCt::addMember(SIntervalVar* member, bool withLinks) {
  if (member == master || member->isAbsent()) return;
  members.push_back(member);
  if (!withLinks) return;
  SModel& m = *model;
  // The implication is skipped when either interval has no logical node, and also when both share
  // one, since it would then say that a literal implies itself.
  if (master->logNode != nullptr && member->logNode != nullptr && master->logNode != member->logNode) {
    m.logNet->addImplication(SLogNet::literal(member->logNode, true), SLogNet::literal(master->logNode, true));
  }
  SPrecNet& net = *m.precNet;
  // The member is the target of the first and third arc and the source of
  // the others: all four act while it may be present and hold its start and
  // end on the master's.
  alternative_detail::linkArc(net, net.addOnTargetEqualityArc(), master->startNode, member->startNode);
  alternative_detail::linkArc(net, net.addOnSourceEqualityArc(), member->startNode, master->startNode);
  alternative_detail::linkArc(net, net.addOnTargetEqualityArc(), master->endNode, member->endNode);
  alternative_detail::linkArc(net, net.addOnSourceEqualityArc(), member->endNode, master->endNode);
  // The master narrows the member before a present member narrows the master, so both end on the
  // intersection. With a master start of 0..10 and a present member start of 4..20, the member
  // becomes 4..10 and then the master becomes 4..10.
  if (!master->isAbsent() && !member->isAbsent()) member->restrictRanges(master->domain);
  if (member->isPresent()) {
    master->setPresent();
    master->restrictRanges(member->domain);
  }
}

bool SAlternativeBaseCt::restrictMembers() {
  if (master->isAbsent()) return false;
  bool changed = false;
  // The call stands to the left of the || on purpose: with changed first, the short circuit would
  // skip every member after the first one that moved.
  for (std::size_t i = 0; i < members.size(); ++i) changed = members[i]->restrictRanges(master->domain) || changed;
  return changed;
}

// The whole vector is copied, not just its size, because excludeOthers reorders the entries as it
// removes them; restoring the copy brings back the order too.
void SAlternativeBaseCt::save() { savedMembers = members; }

void SAlternativeBaseCt::restore() {
  members = savedMembers;
  // Both pull routines return at once while this guard is set, so a pull cut short before it
  // cleared the guard would otherwise silence them after the restore.
  pulling = false;
  clearFlag(sflag::kFailed);
}

// The erase keeps the order of the rest, unlike the swap in excludeOthers. An interval that is no
// longer listed leaves the list as it is, so a late event for a member already dropped is harmless
// here.
void SAlternativeBaseCt::removeOccurrences(const SIntervalVar* member) {
  members.erase(std::remove(members.begin(), members.end(), member), members.end());
}

bool SAlternativeBaseCt::excludeOthers(const SIntervalVar* keep) {
  bool changed = false;
  // The index advances only past keep. After a removal the former last entry sits in slot i and
  // still has to be visited: with [a, b, c] and keep b, a goes and gives [c, b], then c goes and
  // gives [b].
  for (std::size_t i = 0; i < members.size();) {
    SIntervalVar* other = members[i];
    if (other == keep) {
      ++i;
      continue;
    }
    changed = other->setAbsent() || changed;
    members[i] = members.back();
    members.pop_back();
  }
  return changed;
}

std::string SAlternativeBaseCt::printForm(bool verbose, const char* tag, const std::string& tail) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this) + tag + "(" + master->print(false) + ", [";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) text += ", ";
    text += members[i]->print(false);
  }
  return text + "]" + tail + ")";
}

// --- single choice ------------------------------------------------------------------

SSimpleAlternativeCt::SSimpleAlternativeCt(SModel& owner, SIntervalVar* m, const std::vector<SIntervalVar*>& given)
    : SAlternativeCt(owner, m, given, true) {
  // The search places the master through its members.
  master->clearFlag(sflag::kDecision);
}

// The supports are saved with the list because refreshSupport trusts them: it ignores a member
// that is not the recorded support, so supports from another state would make it miss a needed
// update.
void SSimpleAlternativeCt::save() {
  SAlternativeBaseCt::save();
  std::copy(std::begin(supports), std::end(supports), std::begin(savedSupports));
}

void SSimpleAlternativeCt::restore() {
  SAlternativeBaseCt::restore();
  std::copy(std::begin(savedSupports), std::end(savedSupports), std::begin(supports));
}

std::string SSimpleAlternativeCt::print(bool verbose) const { return printForm(verbose, "alternative", ""); }

// Listeners are registered only for what is still open at this point: presence, ranges, or the
// interval as a whole. Each member listener carries its member as an argument and stays registered
// after that member leaves the list, so the routines must cope with members no longer listed.
void SSimpleAlternativeCt::attach() {
  SModel& m = *model;
  using V0 = SListenerV0<SSimpleAlternativeCt>;
  using V1 = SListenerV1<SSimpleAlternativeCt, SIntervalVar*>;
  using B0 = SListenerB0<SSimpleAlternativeCt>;
  using B1 = SListenerB1<SSimpleAlternativeCt, SIntervalVar*>;
  if (!master->isPresenceFixed()) {
    master->addPresenceListener(
        m.addListener(std::make_unique<V0>(this, &SSimpleAlternativeCt::propagateMasterPres, "propagateMasterPres")));
  }
  if (!master->isFixed()) {
    master->addBoundsListener(m.addListener(
        std::make_unique<V0>(this, &SSimpleAlternativeCt::propagateMasterRange, "propagateMasterRange")));
  }
  for (SIntervalVar* b : members) {
    if (!b->isPresenceFixed()) {
      b->addPresenceListener(m.addListener(
          std::make_unique<V1>(this, &SSimpleAlternativeCt::propagateMemberPres, "propagateMemberPres", b)));
    }
    if (!b->isFixed()) {
      b->addBoundsListener(m.addListener(
          std::make_unique<V1>(this, &SSimpleAlternativeCt::propagateMemberRange, "propagateMemberRange", b)));
    }
  }
  // From here on come the listeners of the lazy mode. The push routines react to an interval that
  // became fixed, while the pull routines recompute on demand and answer whether something
  // changed.
  if (!master->isFixed()) {
    master->addFixedListener(
        m.addListener(std::make_unique<V0>(this, &SSimpleAlternativeCt::pushMaster, "pushMaster")));
    master->addLazyListener(
        m.addListener(std::make_unique<B0>(this, &SSimpleAlternativeCt::pullMaster, "pullMaster")));
  }
  for (SIntervalVar* b : members) {
    if (b->isFixed()) continue;
    b->addFixedListener(m.addListener(std::make_unique<V1>(this, &SSimpleAlternativeCt::pushMember, "pushMember", b)));
    b->addLazyListener(m.addListener(std::make_unique<B1>(this, &SSimpleAlternativeCt::pullMember, "pullMember", b)));
  }
}

// One pass drops absent members and counts the present and undecided ones, then the counts settle
// the choice. Ranges go from the master down to the members first and come back up as a hull last,
// which also sets the supports that the eager routines start from.
void SSimpleAlternativeCt::initialPropagation() {
  const bool masterAbsent = master->isAbsent();
  std::size_t presentCount = 0;
  std::size_t undecidedCount = 0;
  SIntervalVar* chosen = nullptr;
  SIntervalVar* lastUndecided = nullptr;
  for (std::size_t i = 0; i < members.size();) {
    SIntervalVar* b = members[i];
    if (b->isPresent()) {
      ++presentCount;
      if (chosen == nullptr) chosen = b;
      // A present member under an absent master, or a second present
      // member, is a conflict.
      if (masterAbsent || presentCount >= 2) b->setAbsent();
      ++i;
      continue;
    }
    if (b->isAbsent() || masterAbsent) {
      b->setAbsent();
      // The last entry moves into this slot, so i stays put and the moved entry is examined next.
      members[i] = members.back();
      members.pop_back();
      continue;
    }
    ++undecidedCount;
    lastUndecided = b;
    ++i;
  }
  if (model->conflict != nullptr) return;
  // Members are narrowed before the hull is taken, so that the hull is built from ranges already
  // cut to the master's.
  if (!master->isAbsent()) restrictMembers();
  // Two or more present members have already led to the conflict exit above, so the count is 0 or
  // 1 here. An undecided member is forced only if it is the last one and the master must be
  // present; under an optional master it stays open.
  if (presentCount == 1) {
    master->setPresent();
    excludeOthers(chosen);
  } else if (undecidedCount == 0) {
    // No member can be chosen.
    master->setAbsent();
  } else if (undecidedCount == 1 && master->isPresent()) {
    lastUndecided->setPresent();
  }
  if (model->conflict != nullptr || master->isAbsent()) return;
  hullIntoMaster();
}

// The result is the smallest range covering every member that can still be chosen. With member
// starts of 2..5 and 4..9, the master's start is cut to 2..9, the first member supporting the
// minimum and the second the maximum.
bool SSimpleAlternativeCt::hullIntoMaster() {
  std::int64_t best[6] = {kSPlusInf, -kSPlusInf, kSPlusInf, -kSPlusInf, kSPlusInf, -kSPlusInf};
  for (SIntervalVar*& s : supports) s = nullptr;
  for (SIntervalVar* b : members) {
    if (b->isAbsent()) continue;
    const SIntervalDomain& d = b->domain;
    // The order must match the enum Bound of this class, with minimums at even and maximums at odd
    // positions; the comparison below and refreshSupport both rely on that parity.
    const std::int64_t values[6] = {d.startMin, d.startMax, d.lengthMin, d.lengthMax, d.endMin, d.endMax};
    for (int k = 0; k < 6; ++k) {
      const bool better = (k % 2 == 0) ? values[k] < best[k] : values[k] > best[k];
      // The first member in list order holding the best value.
      if (supports[k] == nullptr || better) {
        best[k] = values[k];
        supports[k] = b;
      }
    }
  }
  // No support means that no member can be chosen. Leaving here also keeps the infinite starting
  // values of best away from the setters.
  if (supports[0] == nullptr) return master->setAbsent();
  // Crossed bounds are replaced by the plain empty range 1..-1 before they reach a setter.
  const auto range = [](std::int64_t lo, std::int64_t hi, std::int64_t& outLo, std::int64_t& outHi) {
    outLo = hi < lo ? 1 : lo;
    outHi = hi < lo ? -1 : hi;
  };
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  bool changed = false;
  range(best[kStartMin], best[kStartMax], lo, hi);
  changed = master->setStartRange(lo, hi) || changed;
  range(best[kEndMin], best[kEndMax], lo, hi);
  changed = master->setEndRange(lo, hi) || changed;
  range(best[kLengthMin], best[kLengthMax], lo, hi);
  changed = master->setLengthRange(lo, hi) || changed;
  return changed;
}

// A bound of the master can move only when its support does. The search starts from the support's
// own new value and looks for a better one. If the support's start minimum rises from 3 to 8 while
// others have 5 and 6, the member with 5 takes over and the master's start minimum becomes 5.
void SSimpleAlternativeCt::refreshSupport(Bound bound, SIntervalVar* member) {
  if (supports[bound] != member) return;
  const bool minimum = bound % 2 == 0;
  const auto value = [bound](const SIntervalDomain& d) {
    switch (bound) {
      case kStartMin: return d.startMin;
      case kStartMax: return d.startMax;
      case kLengthMin: return d.lengthMin;
      case kLengthMax: return d.lengthMax;
      case kEndMin: return d.endMin;
      case kEndMax: return d.endMax;
    }
    return d.startMin;
  };
  // These values serve an absent member: any remaining member beats best, and previous lies at the
  // far end, so the early stop does not cut the search short at an ordinary value.
  std::int64_t best = minimum ? kSPlusInf : -kSPlusInf;
  std::int64_t previous = minimum ? -kSPlusInf : kSPlusInf;
  if (!member->isAbsent()) {
    best = value(member->domain);
    // The old value is a limit for the others, since this member was the best one. Another member
    // still holding it ends the search, and the master's bound then stays where it was.
    previous = value(member->lastDomain);
  }
  bool found = !member->isAbsent();
  for (SIntervalVar* b : members) {
    if (b->isAbsent()) continue;
    const std::int64_t v = value(b->domain);
    if (!found || (minimum ? v < best : v > best)) {
      found = true;
      supports[bound] = b;
      best = v;
      // Nothing can be better than the support's old value.
      if (best == previous) break;
    }
  }
  if (!found) {
    // No member left: the master cannot be present.
    master->setAbsent();
    return;
  }
  switch (bound) {
    case kStartMin: master->setStartMin(best); break;
    case kStartMax: master->setStartMax(best); break;
    case kLengthMin: master->setLengthMin(best); break;
    case kLengthMax: master->setLengthMax(best); break;
    case kEndMin: master->setEndMin(best); break;
    case kEndMax: master->setEndMax(best); break;
  }
}

void SSimpleAlternativeCt::propagateMasterPres() {
  if (master->isAbsent()) {
    for (SIntervalVar* b : members) b->setAbsent();
    members.clear();
    return;
  }
  // With one candidate left, a present master forces it. With more, the choice stays open.
  if (master->isPresent() && members.size() == 1) members.front()->setPresent();
}

void SSimpleAlternativeCt::propagateMasterRange() {
  const SIntervalDomain& d = master->domain;
  const SIntervalDomain& last = master->lastDomain;
  // Only bounds that tightened since the last recorded domain are passed on, one setter per bound,
  // and master absence is checked again before each of them.
  const auto apply = [this](bool (SIntervalVar::*set)(std::int64_t), std::int64_t v) {
    if (master->isAbsent()) return;
    for (std::size_t i = 0; i < members.size(); ++i) (members[i]->*set)(v);
  };
  if (d.startMin > last.startMin) apply(&SIntervalVar::setStartMin, d.startMin);
  if (d.startMax < last.startMax) apply(&SIntervalVar::setStartMax, d.startMax);
  if (d.endMin > last.endMin) apply(&SIntervalVar::setEndMin, d.endMin);
  if (d.endMax < last.endMax) apply(&SIntervalVar::setEndMax, d.endMax);
  if (d.lengthMin > last.lengthMin) apply(&SIntervalVar::setLengthMin, d.lengthMin);
  if (d.lengthMax < last.lengthMax) apply(&SIntervalVar::setLengthMax, d.lengthMax);
}

void SSimpleAlternativeCt::propagateMemberPres(SIntervalVar* member) {
  if (member->isAbsent()) {
    // The member must leave the list before the size test and the support updates below, so that
    // both see only the candidates that remain.
    removeOccurrences(member);
    if (master->isPresent() && members.size() == 1) members.front()->setPresent();
    // The departed member may have supported several bounds, so all six are tried; those it did
    // not support return at once. If the list is now empty, the first supported bound makes the
    // master absent.
    for (int k = 0; k < 6; ++k) refreshSupport(static_cast<Bound>(k), member);
    return;
  }
  if (!member->isPresent()) return;
  master->setPresent();
  excludeOthers(member);
  master->restrictRanges(member->domain);
}

// Each test looks for a tightening only. A member that is not the support can tighten freely
// without touching the master, because the support still holds the outer value.
void SSimpleAlternativeCt::propagateMemberRange(SIntervalVar* member) {
  const SIntervalDomain& d = member->domain;
  const SIntervalDomain& last = member->lastDomain;
  if (d.startMin > last.startMin) refreshSupport(kStartMin, member);
  if (d.startMax < last.startMax) refreshSupport(kStartMax, member);
  if (d.endMin > last.endMin) refreshSupport(kEndMin, member);
  if (d.endMax < last.endMax) refreshSupport(kEndMax, member);
  if (d.lengthMin > last.lengthMin) refreshSupport(kLengthMin, member);
  if (d.lengthMax < last.lengthMax) refreshSupport(kLengthMax, member);
}

void SSimpleAlternativeCt::pushMaster() {
  if (master->isAbsent()) {
    for (SIntervalVar* b : members) b->setAbsent();
    members.clear();
    return;
  }
  // Ranges are handed down before the last member is forced present, so that member already
  // carries the master's narrowed ranges.
  restrictMembers();
  if (master->isPresent() && members.size() == 1) members.front()->setPresent();
}

void SSimpleAlternativeCt::pushMember(SIntervalVar* member) {
  if (member->isAbsent()) {
    // Every absent member is swept out, not only the one reported, so that the size tests below
    // count real candidates even if others became absent in the meantime.
    members.erase(std::remove_if(members.begin(), members.end(), [](const SIntervalVar* b) { return b->isAbsent(); }),
                  members.end());
    if (members.empty()) {
      master->setAbsent();
      return;
    }
    if (members.size() != 1) return;
    SIntervalVar* last = members.front();
    if (master->isPresent()) {
      last->setPresent();
      if (master->isFixed()) last->restrictRanges(master->domain);
    }
    // The last candidate is not absent, as the sweep removed those, so once it is fixed it is the
    // choice and the master takes its presence and ranges.
    if (last->isFixed()) {
      master->setPresent();
      master->restrictRanges(last->domain);
    }
    return;
  }
  if (!member->isPresent()) return;
  master->setPresent();
  excludeOthers(member);
  master->restrictRanges(member->domain);
}

bool SSimpleAlternativeCt::pullMaster() {
  if (pulling) return false;
  // Pulling a member may run this constraint's pullMember, which may
  // remove members: walk the list as it stood.
  const std::vector<SIntervalVar*> listed = members;
  // The guard is left unset during this walk so that pullMember can run for the members. It sets
  // the guard itself before pulling the master, which stops the recursion from coming back here.
  for (SIntervalVar* b : listed) b->propagateLazyListeners();
  if (model->conflict != nullptr) return true;
  // The hull is rebuilt from all members instead of going through the supports, so the lazy mode
  // does not depend on supports being current.
  return hullIntoMaster();
}

bool SSimpleAlternativeCt::pullMember(SIntervalVar* member) {
  if (pulling) return false;
  pulling = true;
  bool changed = false;
  // A present member passes its ranges to the master before the master's other listeners are
  // pulled, so that they work on the narrower master.
  if (member->isPresent()) changed = master->restrictRanges(member->domain);
  master->propagateLazyListeners();
  if (master->isAbsent()) {
    // An absent master leaves no member present.
    changed = member->setAbsent() || changed;
    pulling = false;
    return changed;
  }
  SIntervalVar* chosen = nullptr;
  // The search skips the member being pulled. If another one is present, that one is the choice
  // and excludeOthers makes the pulled member absent; otherwise the pulled member is narrowed to
  // the master.
  for (SIntervalVar* b : members) {
    if (b != member && b->isPresent()) {
      chosen = b;
      break;
    }
  }
  if (chosen != nullptr) {
    changed = master->restrictRanges(chosen->domain) || changed;
    changed = excludeOthers(chosen) || changed;
  } else {
    changed = member->restrictRanges(master->domain) || changed;
  }
  pulling = false;
  return changed;
}

}  // namespace vorlan
