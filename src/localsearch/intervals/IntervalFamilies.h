// Groups of interval decisions kept split into their present and absent
// members, so that an interval move draws k present (or k absent) members
// in O(k) instead of scanning, and the structure every interval move is
// built on.
//
// A family numbers its members 0 .. size - 1 (family positions) and keeps
// them in a permutation whose active prefix holds the present ones. Between
// moves the prefix is exactly the set of committed-present members: the
// families are partitioned once, when the structure is built, and from
// then on each commit moves the decisions whose presence changed across
// the boundary (IntervalMoveStructureListener). During a move the
// partitions still describe the committed state.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/targeting/TargetingVisitors.h"

namespace vorlan {

class Dag;
class IntervalMoveFixedFields;
class TargetingManager;

class IntervalFamily {
public:
  virtual ~IntervalFamily();
  IntervalFamily(const IntervalFamily&) = delete;
  IntervalFamily& operator=(const IntervalFamily&) = delete;

  // The family position of a member decision.
  virtual std::uint32_t positionOf(const KernelDag& kernel, NodeIndex decision) const = 0;
  // The decision at a family position (below size()).
  virtual NodeIndex decisionAt(const KernelDag& kernel, std::uint32_t position) const = 0;

  std::uint32_t size() const noexcept { return partition_.size(); }
  std::uint32_t presentCount() const noexcept { return partition_.top(); }
  std::uint32_t absentCount() const noexcept { return partition_.size() - partition_.top(); }
  // Items are family positions, the present ones first.
  const IndexedPermutation& partition() const noexcept { return partition_; }
  // Whether the member at a family position is on the present side.
  bool isOnPresentSide(std::uint32_t position) const noexcept { return partition_.contains(position); }

  // Re-partitions every member by its tentative presence in `dag`.
  void refreshPresence(const Dag& dag);
  // Moves the member at a family position to the other side of the
  // boundary (swapping it with the last present or the first absent item).
  void togglePresence(std::uint32_t position);

protected:
  // Identity partition over `size` positions, none present.
  explicit IntervalFamily(std::uint32_t size);

private:
  IndexedPermutation partition_;
};

// Every interval decision of the model; family positions are positions in
// the model's interval-decision category.
class AllIntervalsFamily final : public IntervalFamily {
public:
  explicit AllIntervalsFamily(const KernelDag& kernel);
  std::uint32_t positionOf(const KernelDag& kernel, NodeIndex decision) const override;
  NodeIndex decisionAt(const KernelDag& kernel, std::uint32_t position) const override;
};

// The optional intervals read by one alternative, in its operand order.
class AlternativeIntervalFamily final : public IntervalFamily {
public:
  AlternativeIntervalFamily(std::uint32_t size, NodeIndex alternative);
  // Throws std::out_of_range for a decision that is not a member.
  std::uint32_t positionOf(const KernelDag& kernel, NodeIndex decision) const override;
  // Throws std::out_of_range for a position not below size().
  NodeIndex decisionAt(const KernelDag& kernel, std::uint32_t position) const override;

  // Numbers the optional intervals under the alternative's presences, in
  // operand order. The family must have been made with their count.
  void build(const IntervalMoveFixedFields& fields);

  NodeIndex alternative() const noexcept { return alternative_; }
  const std::vector<NodeIndex>& members() const noexcept { return members_; }

private:
  std::vector<NodeIndex> members_;
  std::unordered_map<NodeIndex, std::uint32_t> positions_;
  NodeIndex alternative_;
};

class IntervalMoveStructure;

// Keeps the families of its structure current at every commit.
class IntervalMoveStructureListener final : public CommitListener {
public:
  explicit IntervalMoveStructureListener(IntervalMoveStructure& structure) : structure_(&structure) {}
  // When the model has optional intervals: every modified interval
  // decision whose tentative presence differs from its committed one
  // changes side in the families holding it.
  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag&) override {}

private:
  IntervalMoveStructure* structure_;
};

// A targeted proposal for an interval move: a decision, a value and the
// part of the interval it is meant for.
struct IntervalProposal {
  NodeIndex decision = kNoTargetNode;
  double value = std::numeric_limits<double>::quiet_NaN();
  IntervalPart part = IntervalPart::Start;
};

// What every interval move holds: the context, the fixed fields, the
// search's generator, its targeting manager, the family of all interval
// decisions and one family per alternative. Built by the task set-up only
// for models with interval decisions; every argument must outlive it.
class IntervalMoveStructure {
public:
  // Registers the listener with the context's commit engine and partitions
  // every family by the context's tentative presences.
  IntervalMoveStructure(Dag& dag, const IntervalMoveFixedFields& fields, RandomGenerator& random,
                        TargetingManager& targeting);
  // Unregisters the listener.
  ~IntervalMoveStructure();
  IntervalMoveStructure(const IntervalMoveStructure&) = delete;
  IntervalMoveStructure& operator=(const IntervalMoveStructure&) = delete;

  Dag& dag() const noexcept { return *dag_; }
  const IntervalMoveFixedFields& fields() const noexcept { return *fields_; }
  RandomGenerator& random() const noexcept { return *random_; }
  TargetingManager& targeting() const noexcept { return *targeting_; }

  const AllIntervalsFamily& allIntervals() const noexcept { return allIntervals_; }
  // The largest operand count of an alternative (0 without alternatives).
  std::uint32_t maxAlternativeSize() const noexcept { return maxAlternativeSize_; }
  // The largest upper bound of an alternative (0 without alternatives).
  double maxAlternativeUpperBound() const noexcept { return maxAlternativeUpperBound_; }
  std::uint32_t nbAlternativeFamilies() const noexcept { return static_cast<std::uint32_t>(alternativeFamilies_.size()); }
  // In the order of the alternatives category.
  const AlternativeIntervalFamily& alternativeFamily(std::uint32_t i) const noexcept { return *alternativeFamilies_[i]; }
  // The alternative families whose alternative reads the interval decision
  // at this position of the interval-decision category (whatever its
  // presence mode).
  const std::vector<AlternativeIntervalFamily*>& familiesOfInterval(std::uint32_t position) const noexcept {
    return familiesOfInterval_[position];
  }

  // Moves a decision whose presence changed to the other side in the
  // family of all intervals and in every alternative family holding it.
  void onPresenceChanged(NodeIndex decision);

  // The targeted opening shared by the interval moves with a targeting
  // rate (a percentage): when the rate is not 0 the generator advances, and
  // when the draw falls below the rate the targeting manager is asked for
  // an interval decision, a value and a part. False, `proposal` then
  // unspecified, when there is no proposal.
  bool propose(std::int32_t rate, IntervalProposal& proposal);

private:
  void buildAlternativeFamilies();

  Dag* dag_;
  const IntervalMoveFixedFields* fields_;
  RandomGenerator* random_;
  TargetingManager* targeting_;
  AllIntervalsFamily allIntervals_;
  std::uint32_t maxAlternativeSize_ = 0;
  double maxAlternativeUpperBound_ = 0;
  std::vector<std::unique_ptr<AlternativeIntervalFamily>> alternativeFamilies_;
  std::vector<std::vector<AlternativeIntervalFamily*>> familiesOfInterval_;
  IntervalMoveStructureListener listener_;
};

// Draws distinct present or absent members of a family; reuses its index
// buffer, so a draw allocates nothing once it has held k indices.
class IntervalFamilySampler {
public:
  IntervalFamilySampler(const IntervalMoveStructure& structure, RandomGenerator& random)
      : structure_(&structure), random_(&random) {}

  // k distinct present (absent) members, in draw order, into `out` (resized
  // to k). False, `out` untouched and nothing drawn, when the family has
  // fewer than k such members.
  bool samplePresent(const IntervalFamily& family, std::uint32_t k, std::vector<NodeIndex>& out);
  bool sampleAbsent(const IntervalFamily& family, std::uint32_t k, std::vector<NodeIndex>& out);

private:
  bool sample(const IntervalFamily& family, std::uint32_t offset, std::uint32_t count, std::uint32_t k,
              std::vector<NodeIndex>& out);

  const IntervalMoveStructure* structure_;
  RandomGenerator* random_;
  std::vector<std::uint32_t> indices_;
};

}  // namespace vorlan
