/*
 * Narrows interval bounds on a resource that serves one task at a time, by reasoning on sets of
 * tasks instead of pairs. A run loads a snapshot, makes a pass, mirrors time, repeats the pass for
 * the opposite bounds, mirrors back and applies the result. During a pass new bounds wait in
 * pendingValue, so the sort orders and the theta-lambda trees keep working on fixed times;
 * commitPending copies them at the end. Optional tasks are lambda entries, so they can be tested
 * against the present ones without pushing them.
 */
#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"

#include <algorithm>
#include <utility>

#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/structures/SThetaLambdaTree.h"

namespace vorlan {

// The tree operations of the passes. A black task sits in theta with its
// duration as energy; a gray one in lambda. Removing a part that is already
// empty does nothing.
static inline void sTreeInsertBlack(SThetaLambdaTree& t, std::uint32_t i) noexcept { t.insert(i, 1, 0); }
static inline void sTreeInsertGray(SThetaLambdaTree& t, std::uint32_t i) noexcept { t.insertGray(i); }
// The result tells notLastPass whether the task was in theta, so that it puts back only what it
// took out.
static inline bool sTreeRemoveBlack(SThetaLambdaTree& t, std::uint32_t i) noexcept {
  if (t.isThetaEmpty(t.leafOf(i))) return false;
  t.removeTheta(i);
  return true;
}
static inline void sTreeRemoveGray(SThetaLambdaTree& t, std::uint32_t i) noexcept {
  if (!t.isLambdaEmpty(t.leafOf(i))) t.removeGray(i);
}
static inline const SThetaLambdaNode& sTreeRoot(const SThetaLambdaTree& t) noexcept { return t.root(); }

std::string SPropagator::ownerText() const { return owner == nullptr ? std::string() : owner->print(false); }

// snapshot is built from the member intervals, not from the parameter, which has already been
// moved from. This relies on intervals being declared before snapshot.
SDisjointPropagator::SDisjointPropagator(SModel& m, std::vector<SIntervalVar*> list, SConstraint* ownerCt)
    : SPropagator(m, ownerCt), intervals(std::move(list)), snapshot(intervals) {}

void SDisjointPropagator::makeAbsent(std::uint32_t i) noexcept {
  snapshot.entries[i].flags |= SIntervalSnapshotEntry::kAbsent;
  snapshot.changed.set(i);
}

// Bounds pending at this moment come from a state that has failed, so they are dropped and
// commitPending does not copy them.
void SDisjointPropagator::recordConflict(std::uint32_t i) noexcept {
  intervals[i]->fail();
  snapshot.pending.clear();
}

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

// With id 7 and an owner that prints as c3, the verbose text is "NFNL7(c3)"; without an owner it
// stays "NFNL7".
static std::string sDisjointPropagatorPrint(const SPropagator& p, const char* tag, bool verbose) {
  std::string text = tag + std::to_string(p.id);
  if (verbose && p.owner != nullptr) text += "(" + p.ownerText() + ")";
  return text;
}

SDisjointNFNLPropagator::SDisjointNFNLPropagator(SModel& m, std::vector<SIntervalVar*> list, SConstraint* ownerCt)
    : SDisjointPropagator(m, std::move(list), ownerCt), tree(std::make_unique<SThetaLambdaTree>(snapshot.entries, 1)) {}

// Defined here because the header only declares SThetaLambdaTree, and unique_ptr needs the
// complete type to delete it.
SDisjointNFNLPropagator::~SDisjointNFNLPropagator() = default;

std::string SDisjointNFNLPropagator::print(bool verbose) const {
  return sDisjointPropagatorPrint(*this, "NFNL", verbose);
}

void SDisjointNFNLPropagator::delayedPropagation() {
  snapshot.load();
  notLastPass();
  // On mirrored times the latest end stands for the earliest start, so the same pass now raises
  // starts. The second mirror must come before apply, or mirrored times would be written back.
  snapshot.mirror();
  notLastPass();
  snapshot.mirror();
  snapshot.apply();
}

void SDisjointNFNLPropagator::notLastPass() {
  SThetaLambdaTree& t = *tree;
  std::vector<SIntervalSnapshotEntry>& es = snapshot.entries;
  t.reset();
  snapshot.pending.clear();
  byLst_.clear();
  byLct_.clear();
  for (std::uint32_t i = 0; i < snapshot.size(); ++i) {
    if (es[i].isAbsent()) continue;
    es[i].pendingValue = es[i].lct;
    byLst_.push_back(i);
    byLct_.push_back(i);
  }
  if (byLst_.size() < 2) return;
  auto lst = [&es](std::uint32_t i) { return sSnapshotLst(es[i].lct, es[i].p); };
  // Sorted by falling latest start, so the smallest is at the back and pop_back hands the tasks
  // out in rising order.
  std::stable_sort(byLst_.begin(), byLst_.end(), [&](std::uint32_t a, std::uint32_t b) { return lst(a) > lst(b); });
  std::stable_sort(byLct_.begin(), byLct_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return es[a].lct < es[b].lct; });
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t lastPresent = kNone;
  for (std::uint32_t e : byLct_) {
    std::uint32_t lastInserted = kNone;
    // Latest ends rise from one e to the next, so inserted tasks can stay in the tree and each
    // task enters once.
    while (!byLst_.empty() && lst(byLst_.back()) < es[e].lct) {
      const std::uint32_t j = byLst_.back();
      byLst_.pop_back();
      lastInserted = j;
      if (es[j].isPresent()) {
        lastPresent = j;
        sTreeInsertBlack(t, j);
      } else {
        sTreeInsertGray(t, j);
      }
    }
    // e must not count among the others it is compared with, so it leaves theta for the tests and
    // returns at the end of the step.
    const bool wasBlack = sTreeRemoveBlack(t, e);
    const std::int64_t lstE = lst(e);
    // Not last: the present tasks other than e cannot all end before e's
    // latest start, so e ends by the latest start of one of them.
    if (lastPresent != kNone && sTreeRoot(t).envelope > lstE) {
      // lastPresent has the largest latest start of the present tasks inserted so far. If e has
      // latest end 20 and duration 5, its latest start is 15; with an envelope of 16 and a
      // lastPresent latest start of 14, e must end by 14.
      const std::int64_t v = lst(lastPresent);
      if (v < es[e].pendingValue) {
        es[e].pendingValue = v;
        snapshot.pending.set(e);
      }
    }
    // Every inserted task must start before e can end, so all of them
    // precede e: an optional task that does not fit before e is absent.
    if (lastInserted != kNone && es[e].isPresent() && lst(lastInserted) < sSnapshotEct(es[e].est, es[e].p)) {
      while (sTreeRoot(t).grayEnvelope > lstE) {
        const std::uint32_t v = sTreeRoot(t).grayEnvelopeTask;
        // No optional task is responsible, so the present tasks alone do not fit before e, and
        // removing optional ones cannot help.
        if (v == SThetaLambdaTree::kNoTask) {
          recordConflict(e);
          break;
        }
        sTreeRemoveGray(t, v);
        makeAbsent(v);
      }
    }
    if (wasBlack) sTreeInsertBlack(t, e);
  }
  commitPending(true);
}

SDisjointEFPropagator::SDisjointEFPropagator(SModel& m, std::vector<SIntervalVar*> list, SConstraint* ownerCt)
    : SDisjointPropagator(m, std::move(list), ownerCt),
      precedenceTree(std::make_unique<SThetaLambdaTree>(snapshot.entries, 1)),
      optionalTree(std::make_unique<SThetaLambdaTree>(snapshot.entries, 1)) {}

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

void SDisjointEFPropagator::edgeFindingPass() {
  SThetaLambdaTree& t1 = *precedenceTree;
  SThetaLambdaTree& t2 = *optionalTree;
  std::vector<SIntervalSnapshotEntry>& es = snapshot.entries;
  t1.reset();
  t2.reset();
  snapshot.pending.clear();
  byLct_.clear();
  for (std::uint32_t b = 0; b < snapshot.size(); ++b) {
    if (es[b].isAbsent()) continue;
    // Optional tasks enter the first tree only once the sweep has passed them, as tasks whose
    // start may be raised. In the second tree they are gray from the start, as tasks that may be
    // removed.
    if (es[b].isPresent()) {
      sTreeInsertBlack(t1, b);
      sTreeInsertBlack(t2, b);
    } else {
      sTreeInsertGray(t2, b);
    }
    es[b].pendingValue = es[b].est;
    byLct_.push_back(b);
  }
  if (byLct_.size() < 2) return;
  std::stable_sort(byLct_.begin(), byLct_.end(),
                   [&es](std::uint32_t a, std::uint32_t b) { return es[a].lct < es[b].lct; });
  if (byLct_.size() >= 3) sweepByLct();
  commitPending(false);
}

// Takes the tasks out of theta from the largest latest end down. Once j is out, theta holds just
// present tasks that end no later than o, and j becomes gray in the first tree, where its start
// can be raised.
void SDisjointEFPropagator::sweepByLct() {
  SThetaLambdaTree& t1 = *precedenceTree;
  SThetaLambdaTree& t2 = *optionalTree;
  std::vector<SIntervalSnapshotEntry>& es = snapshot.entries;
  std::size_t k = byLct_.size() - 1;
  std::uint32_t j = byLct_[k];
  do {
    sTreeRemoveBlack(t1, j);
    // j is in at most one part of the second tree; the helpers ignore an empty part, so both calls
    // can be made without asking which.
    sTreeRemoveBlack(t2, j);
    sTreeRemoveGray(t2, j);
    if (!es[j].isAbsent()) sTreeInsertGray(t1, j);
    --k;
    const std::uint32_t o = byLct_[k];
    const std::int64_t lctO = es[o].lct;
    if (es[o].isPresent()) {
      if (sTreeRoot(t1).envelope > lctO) {
        recordConflict(o);
        return;
      }
      // Edge finding: theta plus v overloads [., lct(o)], so v ends after
      // every theta task and starts no earlier than theta's completion.
      while (sTreeRoot(t1).grayEnvelope > lctO) {
        const std::uint32_t vi = sTreeRoot(t1).grayEnvelopeTask;
        if (vi == SThetaLambdaTree::kNoTask) {
          recordConflict(o);
          break;
        }
        // With lctO = 10, a theta envelope of 9 and a gray envelope of 12, the responsible task
        // cannot finish among theta's tasks, so its start rises to 9.
        const std::int64_t ect = sTreeRoot(t1).envelope;
        if (es[vi].pendingValue < ect) {
          es[vi].pendingValue = ect;
          snapshot.pending.set(vi);
        }
        // Taking the task out of lambda exposes the next one and lets the loop end.
        sTreeRemoveGray(t1, vi);
      }
      // An optional task that does not fit with theta before lct(o).
      while (sTreeRoot(t2).grayEnvelope > lctO) {
        const std::uint32_t vi = sTreeRoot(t2).grayEnvelopeTask;
        if (vi == SThetaLambdaTree::kNoTask) {
          recordConflict(o);
          break;
        }
        makeAbsent(vi);
        sTreeRemoveGray(t2, vi);
      }
    } else if (!es[o].isAbsent()) {
      // Optional o: present, it would overload theta before its own lct.
      sTreeInsertBlack(t2, o);
      if (sTreeRoot(t2).envelope > lctO) {
        makeAbsent(o);
        sTreeRemoveGray(t2, o);
      }
      sTreeRemoveBlack(t2, o);
    }
    j = o;
  } while (k > 1);
}

}  // namespace vorlan
