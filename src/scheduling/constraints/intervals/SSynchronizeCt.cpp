// The synchronisation of optional intervals with a master: a present
// member coincides with the master and makes it present, an absent master
// makes every member absent; the master may be present with no member.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// Passes presence and ranges between a master and its members, by different rules in each
// direction. The master's ranges cut members even while presences are open, whereas a member acts
// on the master once it is present. Absent members leave the list, in presolve and later through
// propagateMember, so passes that may trigger removals walk a copy. The propagate methods serve
// the event listeners; pullMaster and pullMember serve the lazy ones and report whether they
// changed something.
SSynchronizeCt::SSynchronizeCt(SModel& owner, SIntervalVar* m) : SAlternativeBaseCt(owner, m, {}, true) {}

void SSynchronizeCt::presolve() {
  for (std::size_t i = 0; i < members.size();) {
    SIntervalVar* b = members[i];
    if (master->isAbsent() || b->isAbsent()) {
      b->setAbsent();
      // The last member fills the gap and i stays, so the moved one is tested next: [A, B, C] with
      // A absent becomes [C, B] and C is looked at. Order is not kept.
      members[i] = members.back();
      members.pop_back();
      continue;
    }
    ++i;
  }
  // Without members nothing here limits the master.
  if (members.empty()) setFlag(sflag::kInactive);
}

std::string SSynchronizeCt::print(bool verbose) const { return printForm(verbose, "synchronize", ""); }

void SSynchronizeCt::attach() {
  SModel& m = *model;
  using V0 = SListenerV0<SSynchronizeCt>;
  using V1 = SListenerV1<SSynchronizeCt, SIntervalVar*>;
  using B0 = SListenerB0<SSynchronizeCt>;
  using B1 = SListenerB1<SSynchronizeCt, SIntervalVar*>;
  if (!master->isFixed()) {
    if (!master->isPresenceFixed()) {
      master->addPresenceListener(
          m.addListener(std::make_unique<V0>(this, &SSynchronizeCt::propagateMaster, "propagateMaster")));
    }
    master->addBoundsListener(
        m.addListener(std::make_unique<V0>(this, &SSynchronizeCt::propagateMaster, "propagateMaster")));
  }
  for (SIntervalVar* b : members) {
    if (!b->isPresenceFixed()) {
      b->addPresenceListener(
          m.addListener(std::make_unique<V1>(this, &SSynchronizeCt::propagateMember, "propagateMember", b)));
    }
    if (!b->isFixed()) {
      b->addBoundsListener(
          m.addListener(std::make_unique<V1>(this, &SSynchronizeCt::propagateMember, "propagateMember", b)));
    }
  }
  if (!master->isFixed()) {
    master->addFixedListener(m.addListener(std::make_unique<V0>(this, &SSynchronizeCt::propagateMaster, "pushMaster")));
    master->addLazyListener(m.addListener(std::make_unique<B0>(this, &SSynchronizeCt::pullMaster, "pullMaster")));
  }
  for (SIntervalVar* b : members) {
    if (b->isFixed()) continue;
    b->addFixedListener(m.addListener(std::make_unique<V1>(this, &SSynchronizeCt::propagateMember, "pushMember", b)));
    b->addLazyListener(m.addListener(std::make_unique<B1>(this, &SSynchronizeCt::pullMember, "pullMember", b)));
  }
}

void SSynchronizeCt::initialPropagation() {
  propagateMaster();
  // Each member of the list as the pass begins, once, whatever the pass
  // removes.
  const std::vector<SIntervalVar*> listed = members;
  for (SIntervalVar* b : listed) propagateMember(b);
}

void SSynchronizeCt::propagateMaster() {
  if (!master->isAbsent()) {
    // An undecided master may cut its members too: a member that turns present coincides with it.
    restrictMembers();
    return;
  }
  for (SIntervalVar* b : members) b->setAbsent();
}

void SSynchronizeCt::propagateMember(SIntervalVar* member) {
  if (member->isAbsent()) {
    removeOccurrences(member);
    return;
  }
  // The master can run without this member, so an undecided one tells it nothing.
  if (!member->isPresent()) return;
  master->setPresent();
  master->restrictRanges(member->domain);
}

bool SSynchronizeCt::pullMaster() {
  if (pulling) return false;
  bool changed = false;
  const std::vector<SIntervalVar*> listed = members;
  for (SIntervalVar* b : listed) {
    // The member is brought up to date before its presence and domain are read.
    b->propagateLazyListeners();
    if (!b->isPresent()) continue;
    // The call stands left of || so that it runs even when changed is already true.
    changed = master->setPresent() || changed;
    changed = master->restrictRanges(b->domain) || changed;
  }
  return changed;
}

bool SSynchronizeCt::pullMember(SIntervalVar* member) {
  if (master->isAbsent()) return member->setAbsent();
  if (member->isAbsent()) return false;
  return member->restrictRanges(master->domain);
}

}  // namespace vorlan
