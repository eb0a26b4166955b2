/*
 * Rewrites presences of interval decisions through one helper that sends an interval's own
 * tentative window back to the Dag with a new presence flag. An attempt first tests its candidate
 * counts, then draws from the optional intervals or from one alternative family, then writes
 * tentatively. The result comes from the commit engine's list of modified decisions and not from
 * the single writes. The index and pick vectors are members, refilled by an attempt before it
 * reads them.
 */
#include "localsearch/intervals/IntervalPresenceMoves.h"

#include <algorithm>

#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Writes the decision's tentative window with the given presence.
void setPresenceKeepingWindow(Dag& dag, NodeIndex decision, bool present) {
  // Reads the tentative side, so a window that was changed earlier in the same attempt survives
  // the presence write.
  const NodeInterval& value = intervalValueOf(dag, decision);
  dag.setIntervalValue(decision, value.tentativeStart(), value.tentativeEnd(), present);
}

void flipPresenceKeepingWindow(Dag& dag, NodeIndex decision) {
  // The flip is relative to the tentative presence: two flips of one decision in the same attempt
  // would cancel out, which is why the k-flip has to skip a repeated decision.
  setPresenceKeepingWindow(dag, decision, !intervalValueOf(dag, decision).tentativePresent());
}

bool presenceMoveChangedAnything(const Dag& dag) { return !dag.commitEngine().modifiedDecisions().empty(); }

}  // namespace

// ---------------------------------------------------------------------------
// MoveIntervalKFlipPresence

MoveIntervalKFlipPresence::MoveIntervalKFlipPresence(std::uint32_t k, int weight, std::int32_t targetingRate,
                                                     IntervalMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      k_(k),
      targetingRate_(targetingRate),
      indices_(k),
      fields_(&structure.fields()),
      structure_(&structure) {
  name_ = makeMoveName(k, "IntervalKFlipPresence");
}

double MoveIntervalKFlipPresence::bonus() const {
  if (k_ == 1) return 4.0;
  return k_ == 2 ? 2.0 : 1.0;
}

bool MoveIntervalKFlipPresence::apply(HeuristicPulsar*) {
  const NodeCategory& optional = fields_->optionalIntervals();
  const std::uint32_t m = optional.count();
  if (m < k_) return false;
  Dag& context = dag();
  const KernelDag& kernel = context.kernel();

  IntervalProposal proposal;
  const bool counted = structure_->propose(targetingRate_, proposal);
  if (counted) {
    // The range test comes first so that the optional lookup sees just indices below nbNodes.
    const NodeIndex d = proposal.decision;
    // A target this move cannot flip spoils the attempt rather than being
    // replaced by a random interval.
    if (d >= kernel.nbNodes || !fields_->isOptionalInterval(d)) return false;
  }

  // A targeted interval uses up one of the k places. With k_ = 3, a counted attempt draws 2
  // indices and an uncounted one 3; with k_ = 1, a counted attempt draws none.
  const std::uint32_t c = std::min(m, counted ? k_ - 1 : k_);
  // The vector must have exactly c entries, because the loop below flips whatever it holds,
  // including entries left by an earlier attempt.
  indices_.resize(c);
  if (c > 0) random().sampleDistinct(m, c, indices_);
  if (counted) flipPresenceKeepingWindow(context, proposal.decision);
  for (const std::uint32_t index : indices_) {
    const NodeIndex decision = optional.at(index);
    // The target is already flipped, and a second flip would restore it. With k_ = 3, target 7 and
    // drawn decisions 7 and 12, just 7 and 12 change, so the attempt flips two intervals instead
    // of three.
    if (counted && decision == proposal.decision) continue;
    flipPresenceKeepingWindow(context, decision);
  }
  return presenceMoveChangedAnything(context);
}

// ---------------------------------------------------------------------------
// MoveIntervalKSwapAlternative

MoveIntervalKSwapAlternative::MoveIntervalKSwapAlternative(std::uint32_t k, int weight,
                                                           IntervalMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      k_(k),
      structure_(&structure),
      sampler_(structure, structure.random()) {
  name_ = makeMoveName(k, "IntervalSwapAlternative");
}

bool MoveIntervalKSwapAlternative::apply(HeuristicPulsar*) {
  const std::uint32_t nbFamilies = structure_->nbAlternativeFamilies();
  if (nbFamilies == 0) return false;
  const AlternativeIntervalFamily& family = structure_->alternativeFamily(random().below(nbFamilies));
  // Both sides are needed here, unlike in the flip below, where one side with k_ members is
  // enough.
  if (family.presentCount() < k_ || family.absentCount() < k_) return false;
  // Both sides are drawn before the first write, so neither draw depends on a presence this
  // attempt has changed.
  sampler_.samplePresent(family, k_, present_);
  sampler_.sampleAbsent(family, k_, absent_);
  Dag& context = dag();
  // One presence goes up for each one that goes down. With distinct picks, 5 present members and
  // k_ = 2 give 5 + 2 - 2 = 5, so the sum of presences stays put.
  for (std::uint32_t i = 0; i < k_; ++i) {
    setPresenceKeepingWindow(context, absent_[i], true);
    setPresenceKeepingWindow(context, present_[i], false);
  }
  return presenceMoveChangedAnything(context);
}

// ---------------------------------------------------------------------------
// MoveIntervalKFlipAlternative

MoveIntervalKFlipAlternative::MoveIntervalKFlipAlternative(std::uint32_t k, int weight,
                                                           IntervalMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      k_(k),
      structure_(&structure),
      sampler_(structure, structure.random()) {
  name_ = makeMoveName(k, "IntervalFlipAlternative");
}

bool MoveIntervalKFlipAlternative::apply(HeuristicPulsar*) {
  const std::uint32_t nbFamilies = structure_->nbAlternativeFamilies();
  if (nbFamilies == 0) return false;
  const AlternativeIntervalFamily& family = structure_->alternativeFamily(random().below(nbFamilies));
  const std::uint32_t present = family.presentCount();
  const std::uint32_t absent = family.absentCount();
  if (present < k_ && absent < k_) return false;

  Dag& context = dag();
  const KernelDag& kernel = context.kernel();
  const NodeIndex alternative = family.alternative();
  // The partitions follow the committed state, so the value they are
  // weighed against is the committed one too.
  const double v = context.value(alternative);
  // Written as a negation so that NaN is refused too; the test v < 0 would let it through.
  if (!(v >= 0)) return false;
  const double lo = kernel.minBound[alternative];
  const double hi = kernel.maxBound[alternative];
  // A direction needs both enough members and room in the bounds. With k_ = 1, v = 2 and bounds
  // [1, 2], adding needs hi >= 3 and is out, while removing needs lo <= 1 and is possible if a
  // member is present.
  const bool canAdd = absent >= k_ && hi >= v + k_;
  const bool canRemove = present >= k_ && lo <= v - k_;
  bool add = canAdd;
  if (canAdd && canRemove) {
    // The generator advances here just when both directions are open; a forced direction costs no
    // draw.
    add = random().below(2) == 1;
  } else if (!canAdd && !canRemove) {
    return presenceMoveChangedAnything(context);
  }
  if (add) {
    sampler_.sampleAbsent(family, k_, picks_);
  } else {
    sampler_.samplePresent(family, k_, picks_);
  }
  // The flag add doubles as the presence to write: true for picks from the absent side, false for
  // picks from the present side.
  for (const NodeIndex decision : picks_) setPresenceKeepingWindow(context, decision, add);
  return presenceMoveChangedAnything(context);
}

}  // namespace vorlan
