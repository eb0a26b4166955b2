// The scheduling reformulator, one member of the "Linearization" action
// group: a model whose list decisions order tasks one after the other (each
// task starting no earlier than the end of the one before it plus a
// transition time) becomes presence, order, start and end variables with
// big-M rows.
//
// A run, under downward rounding for its whole duration:
//  1. the scheduling detection fills a SchedulingDetectionContext, with the
//     collection limit floor(sqrt(maxSize)); without a structure, stop;
//  2. refusals, each leaving the graph unchanged: more literals than
//     maxSize (d(d + 1) / 2 per sequence of d candidates), a capacity
//     structure or a constant array recorded, an element of non-zero
//     length whose end is a decision, a negative transition time or one
//     that breaks the triangle inequality, a time hull that is not finite;
//  3. two shared constants (false and -1), then per sequence U and
//     candidate e the presence literal b, start variable t, end variable f,
//     and per pair of candidates the order literal x, with the rows
//        aLo·b <= t <= aHi·b,  f >= t + L - M(1 - b),
//        A - t in [aLo, aHi]·(1 - b)   (A the task's start),
//        f' - t - M·x + T'·c <= 0,  f - t' + M·x + T·c <= M,
//     c = b + b' - 1 (present when T > 0);
//  4. the collection expressions over the sequences (find,
//     family_contains, partition / disjoint / cover, count, contains,
//     index_of) are linearized over the literals;
//  5. the replaced nodes are removed.
//
// The time hull H covers 0, every task's start bounds, its end bounds (the
// end node's, or the start's shifted by the length) and the lengths; it is
// computed from the tasks before anything is created. The big-M is the
// width of H plus the largest transition time, so that a row relaxed by its
// order literal holds for every schedule inside the hull. An absent
// element has t = 0 and may take f = lower(H): the start variables range
// over the start bounds and 0, the end variables down to lower(H), and for
// a task with an end decision B the tie reads B - f in [bLo - lower(H),
// bHi - lower(H)]·(1 - b), so that it holds for the absent element too.
//
// Errors: PActionError "Some nodes could not be removed", after removing
// those that could go.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/PermutationVariables.h"

namespace vorlan {

class LinearizationState;
class PDag;
class Preprocessor;
class SchedulingDetectionContext;

class SchedulingReformulator final : public Reformulator, public ContainsReformulation, public IndexOfReformulation {
public:
  // maxSize: "maxSchedulingReformulationSize", read as unsigned;
  // maxCountDomainSize: "maxLinearizeCountUnionSumDomainSize", handed to
  // the count reformulation.
  SchedulingReformulator(Preprocessor& preprocessor, PDag& dag, std::int32_t maxSize,
                         double maxCountDomainSize) noexcept;

  std::string name() const override { return "SchedulingReformulator"; }
  std::uint32_t maxSize() const noexcept { return maxSize_; }
  double maxCountDomainSize() const noexcept { return maxCountDomainSize_; }

  // The whole pass above.
  void run(LinearizationState& state);
  // Steps 2 to 5 over a detection already made. False when the
  // reformulation was refused (the graph is then unchanged).
  bool reformulate(LinearizationState& state, const SchedulingDetectionContext& context);

  std::uint32_t nbElements(std::int32_t collection) const override;
  bool isReformulated(std::int32_t collection) const override;
  PNode containsLiteral(std::int32_t collection, std::uint32_t element) override;
  PNode indexOfNode(std::int32_t list, std::int32_t element) override;

  // One candidate element of one sequence.
  struct ElementRecord {
    PNode sequence;
    std::uint32_t element = 0;  // binding number
    PNode start;                // the task's start node
    std::int64_t value = 0;
    PNode end;                  // the end variable f
    PNode presence;             // the literal b
    // Not read by the rows: the group (sequence structure) and the start
    // variable t.
    std::uint32_t group = 0;
    PNode startVariable;
  };
  // Two candidates of one sequence, the earlier one in domain order first.
  struct PairRecord {
    PNode sequence;
    std::uint32_t firstElement = 0;
    PNode firstStart;
    std::int64_t firstValue = 0;
    std::uint32_t secondElement = 0;
    PNode secondStart;
    std::int64_t secondValue = 0;
    PNode order;  // 1 when the first precedes the second
    std::uint32_t group = 0;
  };
  struct SequenceRecord {
    std::vector<std::uint64_t> candidates;  // element-record numbers, domain order
    std::vector<std::uint64_t> pairs;       // pair-record numbers
    // For each value, the pairs it occurs in.
    std::unordered_map<std::int64_t, std::vector<std::uint64_t>> byValue;
  };

  // What the last reformulation made (node handles follow the removal at
  // its end; a removed node is the empty handle).
  const std::vector<ElementRecord>& elementRecords() const noexcept { return elementRecords_; }
  const std::vector<PairRecord>& pairRecords() const noexcept { return pairRecords_; }
  PNode falseConstant() const noexcept { return falseConstant_; }
  PNode minusOneConstant() const noexcept { return minusOneConstant_; }
  // The big-M of the last reformulation.
  std::int64_t bigM() const noexcept { return bigM_; }

  // The time hull of the context's sequence structures (see above); the
  // empty interval when a bound is infinite or undefined.
  static Int64Interval timeHull(const SchedulingDetectionContext& context);
  // The largest transition time offset + T[u][w] over the ordered pairs of
  // candidates of the groups that have transitions, at least 0.
  static std::int64_t largestTransition(const SchedulingDetectionContext& context);

private:
  void buildExclusionSets(const SchedulingDetectionContext& context);
  void buildPairExclusions(const SchedulingDetectionContext& context);
  bool isPairExcluded(std::uint32_t sequence, std::uint32_t a, std::uint32_t b) const;
  bool checkTransitions(const SchedulingDetectionContext& context) const;
  void buildVariables(LinearizationState& state, const SchedulingDetectionContext& context, std::int64_t lowHull);
  void addElementConstraints(const SchedulingDetectionContext& context, std::int64_t m, std::int64_t lowHull);
  void addPairConstraints(const SchedulingDetectionContext& context, std::int64_t m);
  void reformulateCollections();
  void queueSequenceNodes(const SchedulingDetectionContext& context);
  // Removes the queued nodes, and the function nodes of `readFunctions`
  // left without parents, with what only they read.
  void removeQueuedNodes(const std::vector<PNode>& readFunctions);
  void followRenumbering(const std::vector<std::uint32_t>& renumbering);

  // A new node of the kind, not failable.
  PNode newNode(NodeKind type, SubValueType subValueType);
  // scalar_sum (integer) of constant + sum of coefficient x operand.
  PNode linearSum(std::int64_t constant, const std::vector<std::pair<std::int64_t, PNode>>& terms);
  PNode comparison(NodeKind type, PNode a, PNode b);

  std::uint32_t maxSize_;
  double maxCountDomainSize_;
  PNode falseConstant_;
  PNode minusOneConstant_;
  std::vector<std::uint32_t> emptySequenceNodes_;
  PNodeRemovalSet removalSet_;
  std::vector<std::unordered_map<std::uint32_t, std::unordered_set<std::uint32_t>>> pairExclusions_;
  std::vector<std::unordered_set<std::uint32_t>> exclusionSets_;
  std::vector<PairRecord> pairRecords_;
  std::vector<ElementRecord> elementRecords_;
  std::unordered_map<std::uint32_t, std::unordered_map<std::int64_t, std::uint64_t>> elementRecordIndex_;
  std::unordered_map<std::uint32_t, SequenceRecord> sequenceRecords_;
  std::int64_t bigM_ = 0;
};

}  // namespace vorlan
