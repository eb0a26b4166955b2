/*
 * Keeps permutations with the present intervals in front of the absent ones, one over all interval
 * decisions and one per alternative, and draws random members from either side. The structure
 * registers a commit listener, then counts, numbers and partitions each alternative's members.
 * Before a commit the listener hands each decision whose presence differs to onPresenceChanged,
 * which flips it in the families holding it. Updates are flips, not assignments, so a change must
 * be reported exactly once or that member ends on the wrong side. The sampler trusts this order,
 * as it reads the partition by offset.
 */
#include "localsearch/intervals/IntervalFamilies.h"

#include <algorithm>

#include "core/EraseFirst.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// IntervalFamily

IntervalFamily::IntervalFamily(std::uint32_t size) { partition_.reset(size); }

IntervalFamily::~IntervalFamily() = default;

// Positions are resolved through the virtual decisionAt, so the members must be in place first: on
// an alternative family with a nonzero size that has not been built, members_.at would throw. The
// base constructor cannot do this work, because decisionAt is still pure virtual there.
void IntervalFamily::refreshPresence(const Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  for (std::uint32_t i = 0; i < size(); ++i) {
    if (intervalValueOf(dag, decisionAt(kernel, i)).tentativePresent()) {
      partition_.insert(i);
    } else {
      partition_.remove(i);
    }
  }
}

// Works from the member's current side and never looks at its presence, so two calls for one
// change put it back where it was.
void IntervalFamily::togglePresence(std::uint32_t position) {
  if (partition_.contains(position)) {
    partition_.remove(position);
  } else {
    partition_.insert(position);
  }
}

// ---------------------------------------------------------------------------
// AllIntervalsFamily

AllIntervalsFamily::AllIntervalsFamily(const KernelDag& kernel)
    : IntervalFamily(kernel.category(KernelCategory::IntervalDecisions).count()) {}

// The position is the index in the interval-decision category, which is also the index used by
// familiesOfInterval_.
std::uint32_t AllIntervalsFamily::positionOf(const KernelDag& kernel, NodeIndex decision) const {
  return kernel.category(KernelCategory::IntervalDecisions).indexOf(decision);
}

NodeIndex AllIntervalsFamily::decisionAt(const KernelDag& kernel, std::uint32_t position) const {
  return kernel.category(KernelCategory::IntervalDecisions).at(position);
}

// ---------------------------------------------------------------------------
// AlternativeIntervalFamily

AlternativeIntervalFamily::AlternativeIntervalFamily(std::uint32_t size, NodeIndex alternative)
    : IntervalFamily(size), alternative_(alternative) {}

// The numbering is private to one family: an interval read by two alternatives can have a
// different position in each, so a position must not be carried from one family to another.
std::uint32_t AlternativeIntervalFamily::positionOf(const KernelDag&, NodeIndex decision) const {
  return positions_.at(decision);
}

NodeIndex AlternativeIntervalFamily::decisionAt(const KernelDag&, std::uint32_t position) const {
  return members_.at(position);
}

// The filters here must stay equal to those of the counting loop in buildAlternativeFamilies,
// because the partition was sized from that count. With operands over an optional, a fixed and
// another optional interval, the optional ones get positions 0 and 1 and the fixed one gets none.
void AlternativeIntervalFamily::build(const IntervalMoveFixedFields& fields) {
  const KernelDag& kernel = fields.kernel();
  positions_.clear();
  members_.clear();
  for (const NodeIndex presence : kernel.childrenOf(alternative_)) {
    // An operand without children has no interval to read, and child(presence, 0) would not exist.
    if (kernel.nbChildren(presence) == 0) continue;
    const NodeIndex x = kernel.child(presence, 0);
    if (!fields.isOptionalInterval(x)) continue;
    positions_[x] = static_cast<std::uint32_t>(members_.size());
    members_.push_back(x);
  }
}

// ---------------------------------------------------------------------------
// IntervalMoveStructureListener

void IntervalMoveStructureListener::beforeCommit(Dag& dag) {
  if (structure_->fields().optionalIntervals().count() == 0) return;
  const KernelDag& kernel = dag.kernel();
  for (const NodeIndex decision : dag.commitEngine().modifiedDecisions()) {
    if (!kernel.isInterval(decision)) continue;
    const NodeInterval& value = intervalValueOf(dag, decision);
    // The comparison needs the tentative and the committed value side by side, so it has to happen
    // before the commit makes them equal. A decision that only changed its start or end toggles
    // nothing.
    if (value.tentativePresent() != value.committedPresent()) structure_->onPresenceChanged(decision);
  }
}

// ---------------------------------------------------------------------------
// IntervalMoveStructure

IntervalMoveStructure::IntervalMoveStructure(Dag& dag, const IntervalMoveFixedFields& fields, RandomGenerator& random,
                                             TargetingManager& targeting)
    : dag_(&dag),
      fields_(&fields),
      random_(&random),
      targeting_(&targeting),
      allIntervals_(dag.kernel()),
      listener_(*this) {
  dag.addCommitListener(&listener_);
  try {
    buildAlternativeFamilies();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the listener is
    // removed here; otherwise the engine would keep a pointer to a destroyed member.
    eraseFirst<CommitListener>(dag.commitEngine().commitListeners(), &listener_);
    throw;
  }
}

IntervalMoveStructure::~IntervalMoveStructure() {
  eraseFirst<CommitListener>(dag_->commitEngine().commitListeners(), &listener_);
}

void IntervalMoveStructure::buildAlternativeFamilies() {
  const KernelDag& kernel = dag_->kernel();
  const NodeCategory& intervals = kernel.category(KernelCategory::IntervalDecisions);
  const NodeCategory& alternatives = fields_->alternatives();
  allIntervals_.refreshPresence(*dag_);
  maxAlternativeSize_ = 0;
  maxAlternativeUpperBound_ = 0;
  // One list per interval decision, left empty for an interval that no alternative reads.
  familiesOfInterval_.assign(intervals.count(), {});
  alternativeFamilies_.clear();
  alternativeFamilies_.reserve(alternatives.count());
  for (std::uint32_t i = 0; i < alternatives.count(); ++i) {
    const NodeIndex a = alternatives.at(i);
    std::uint32_t size = 0;
    // The members are counted ahead of build because the partition gets its size when the family
    // is constructed.
    for (const NodeIndex presence : kernel.childrenOf(a)) {
      if (kernel.nbChildren(presence) > 0 && fields_->isOptionalInterval(kernel.child(presence, 0))) ++size;
    }
    auto family = std::make_unique<AlternativeIntervalFamily>(size, a);
    family->build(*fields_);
    // Has to follow build, which fills the members that this call looks up.
    family->refreshPresence(*dag_);
    // Takes the full operand count, so the maximum can exceed the size of the families, which hold
    // optional intervals only.
    maxAlternativeSize_ = std::max(maxAlternativeSize_, kernel.nbChildren(a));
    maxAlternativeUpperBound_ = std::max(maxAlternativeUpperBound_, kernel.maxBound[a]);
    for (const NodeIndex presence : kernel.childrenOf(a)) {
      if (kernel.nbChildren(presence) == 0) continue;
      const NodeIndex x = kernel.child(presence, 0);
      // The raw pointer stays valid when the unique_ptr is moved into the vector below, since the
      // family itself does not move. The test is on the kind alone, so intervals that are not
      // optional are listed too.
      if (kernel.kind[x] == kind::kInterval) familiesOfInterval_[intervals.indexOf(x)].push_back(family.get());
    }
    alternativeFamilies_.push_back(std::move(family));
  }
}

void IntervalMoveStructure::onPresenceChanged(NodeIndex decision) {
  const KernelDag& kernel = dag_->kernel();
  const std::uint32_t position = allIntervals_.positionOf(kernel, decision);
  allIntervals_.togglePresence(position);
  // Only optional intervals are members; a fixed-presence interval read by
  // an alternative is listed for it but never numbered in its family.
  if (!fields_->optionalIntervals().containsNode(decision)) return;
  for (AlternativeIntervalFamily* family : familiesOfInterval_[position]) {
    family->togglePresence(family->positionOf(kernel, decision));
  }
}

bool IntervalMoveStructure::propose(std::int32_t rate, IntervalProposal& proposal) {
  if (rate <= 0) return false;
  // With a rate of 30, draws 0 to 29 go on to the targeting manager and 30 to 99 end here.
  if (static_cast<std::int32_t>(random_->below(100)) >= rate) return false;
  proposal = IntervalProposal{};
  return targeting_->targetIntervalValue(proposal.decision, proposal.value, proposal.part);
}

// ---------------------------------------------------------------------------
// IntervalFamilySampler

bool IntervalFamilySampler::samplePresent(const IntervalFamily& family, std::uint32_t k, std::vector<NodeIndex>& out) {
  return sample(family, 0, family.presentCount(), k, out);
}

bool IntervalFamilySampler::sampleAbsent(const IntervalFamily& family, std::uint32_t k, std::vector<NodeIndex>& out) {
  // The absent members follow the present ones, so the offset is the present count: with 8 members
  // of which 3 are present, indices 0 to 4 map to items 3 to 7.
  return sample(family, family.presentCount(), family.absentCount(), k, out);
}

bool IntervalFamilySampler::sample(const IntervalFamily& family, std::uint32_t offset, std::uint32_t count,
                                   std::uint32_t k, std::vector<NodeIndex>& out) {
  if (count < k) return false;
  indices_.resize(k);
  // A k of 0 succeeds with an empty result and leaves the generator untouched.
  if (k > 0) random_->sampleDistinct(count, k, indices_);
  const KernelDag& kernel = structure_->dag().kernel();
  out.resize(k);
  // Two translations: the drawn index selects a partition item, which is a family position, and
  // decisionAt turns that position into a node.
  for (std::uint32_t i = 0; i < k; ++i) out[i] = family.decisionAt(kernel, family.partition().item(offset + indices_[i]));
  return true;
}

}  // namespace vorlan
