/*
 * Runs two propagators of the same shape, each over its own snapshot of interval bounds. A round
 * loads the snapshot, makes a pass, mirrors, makes the same pass again, mirrors once more and
 * applies, so one pass routine serves both directions. The base class holds the helpers that write
 * to the snapshot: new bounds are staged as pending values, then committed together and marked as
 * changed.
 */
#include "scheduling/constraints/SDisjointPropagators.h"

#include <utility>

#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"

namespace vorlan {

std::string SPropagator::ownerText() const { return owner == nullptr ? std::string() : owner->print(false); }

// The snapshot is built from the member intervals, not from list, which has been moved from by
// then; this needs intervals to be declared before snapshot in the class.
SDisjointPropagator::SDisjointPropagator(SModel& m, std::vector<SIntervalVar*> list, SConstraint* ownerCt)
    : SPropagator(m, ownerCt), intervals(std::move(list)), snapshot(intervals) {}

void SDisjointPropagator::makeAbsent(std::uint32_t i) noexcept {
  snapshot.entries[i].flags |= SIntervalSnapshotEntry::kAbsent;
  snapshot.changed.set(i);
}

// Dropping the pending bits keeps a later commitPending from writing bounds that were staged
// before the failure.
void SDisjointPropagator::recordConflict(std::uint32_t i) noexcept {
  intervals[i]->fail();
  snapshot.pending.clear();
}

// Overwrites without comparing: a pendingValue of 12 replaces an est of 15 as readily as one of 9,
// so a pending bit may be set only for a value that tightens the bound.
void SDisjointPropagator::commitPending(bool toLct) noexcept {
  for (std::uint32_t i = 0; i < snapshot.size(); ++i) {
    if (!snapshot.pending.test(i)) continue;
    SIntervalSnapshotEntry& e = snapshot.entries[i];
    if (toLct) {
      e.lct = e.pendingValue;
    } else {
      e.est = e.pendingValue;
    }
    snapshot.changed.set(i);
  }
  snapshot.pending.clear();
}

// With tag EF and id 7 the text is EF7; the verbose form without an owner is EF7().
static std::string sDisjointPropagatorPrint(const SPropagator& p, const char* tag, bool verbose) {
  std::string text = tag + std::to_string(p.id);
  if (verbose) text += "(" + p.ownerText() + ")";
  return text;
}

SDisjointNFNLPropagator::SDisjointNFNLPropagator(SModel& m, std::vector<SIntervalVar*> list, SConstraint* ownerCt)
    : SDisjointPropagator(m, std::move(list), ownerCt) {}

SDisjointNFNLPropagator::~SDisjointNFNLPropagator() = default;

std::string SDisjointNFNLPropagator::print(bool verbose) const {
  return sDisjointPropagatorPrint(*this, "NFNL", verbose);
}

void SDisjointNFNLPropagator::delayedPropagation() {
  snapshot.load();
  notLastPass();
  snapshot.mirror();
  notLastPass();
  snapshot.mirror();
  snapshot.apply();
}

void SDisjointNFNLPropagator::notLastPass() { snapshot.pending.clear(); }

SDisjointEFPropagator::SDisjointEFPropagator(SModel& m, std::vector<SIntervalVar*> list, SConstraint* ownerCt)
    : SDisjointPropagator(m, std::move(list), ownerCt) {}

SDisjointEFPropagator::~SDisjointEFPropagator() = default;

std::string SDisjointEFPropagator::print(bool verbose) const { return sDisjointPropagatorPrint(*this, "EF", verbose); }

void SDisjointEFPropagator::delayedPropagation() {
  snapshot.load();
  edgeFindingPass();
  snapshot.mirror();
  edgeFindingPass();
  snapshot.mirror();
  snapshot.apply();
}

void SDisjointEFPropagator::edgeFindingPass() { snapshot.pending.clear(); }

}  // namespace vorlan
