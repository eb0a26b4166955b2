// The record of the scheduling detection: what the detection recognises in a
// presolve graph written with list and set decisions, and what the
// scheduling reformulator reads of it.
//
// The pieces:
//   - collections: `list` and `set` decisions (kind 0 for the sequences,
//     kind 1 for the task collections of the capacity structures, kind 2 for
//     family members that can only be empty) and the virtual collections of
//     the capacity sums written task by task;
//   - groups: a `collection_family` with its collections, a lone collection,
//     or a virtual group; the collections held by several families share one
//     group without owner;
//   - tasks: a start node and, when it is a decision or a constant of its
//     own, an end node;
//   - bindings: task `task` stands for value (or position) `value` of the
//     collections of group `group`;
//   - the structures built on them: sequences without overlap, capacity
//     structures, release times and deadlines, membership and succession
//     conditions, work requirements, interval unions and end conditions.
//
// Records are appended only, in deques, so their numbers (indices) and
// references to them stay valid while the detection goes on. Every lookup
// by node goes through a hash map keyed by the node's index. Nothing here
// changes the graph.
//
// The reformulator's view: time items are the tasks, elements the bindings
// (the candidates of a sequence are the bindings of its collection's group,
// position k holding value k), sequences and their rows the sequence
// structures, empty sequences the idle collections, exclusion facts the
// membership conditions and pair facts the succession conditions; the
// capacity structures and the constant arrays are the structures the
// reformulation does not handle (reformulationAcceptable refuses them).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

class PDag;

// A task: its start node, and its end node when the end is a decision or an
// integer constant of its own (null when the end is written from the start,
// as start plus a duration). The ranges are the integer bounds of the nodes
// (toIntInterval); endRange is (INT64_MIN, INT64_MIN) without an end node.
struct DetectedTask {
  PNode start;
  Int64Interval startRange;
  PNode end;
  Int64Interval endRange;
};

struct CollectionGroup {
  // The collection_family, the list or set itself, or null (virtual group,
  // or the shared group of the collections held by several families).
  PNode owner;
  // The count or partition constraint that proved the group complete.
  PNode witness;
  bool complete = false;
  // The group's collections, in registration order.
  std::vector<int> collections;
  // The bindings in value order: position k holds the binding of value k.
  // Filled once, by the first check that registers a collection of the
  // group.
  std::vector<int> bindings;
};

// Collection kinds.
inline constexpr int kSequenceCollection = 0;
inline constexpr int kTaskCollection = 1;
inline constexpr int kIdleCollection = 2;

struct GroupedCollection {
  PNode node;  // null for a virtual collection
  std::uint32_t group = 0;
  int kind = 0;
  // The registering caller's number: the index of the structure the
  // collection belongs to, or for kind 2 its index in idleCollections.
  int tag = 0;
};

struct TaskBinding {
  int group = 0;
  int task = 0;
  int value = 0;
};

struct CumulativeDemand {
  int binding = 0;
  std::int64_t duration = 0;
  std::int64_t demand = 0;
};

// One time-indexed capacity constraint.
struct CumulativeStructure {
  std::uint32_t collection = 0;  // kind 1
  // The capacity as a step function from the horizon start: each entry
  // holds from its time to the next entry's; the last entry is
  // (horizon end, INT64_MAX).
  std::vector<std::pair<std::int64_t, std::int64_t>> capacitySteps;
  // One per value of the group, in value order.
  std::vector<CumulativeDemand> demands;
  std::vector<PNode> constraints;
  PNode horizonStart;
  PNode horizonEnd;
};

struct SequenceEntry {
  int binding = 0;
  std::int64_t duration = 0;
  // The task's row of transition times, indexed by value (empty without a
  // transition term).
  std::vector<std::int64_t> transitions;
};

// A list whose elements run one after the other: each ends, plus `gap`
// and the transition time to the next one, before the next one starts.
struct SequenceStructure {
  std::uint32_t collection = 0;  // kind 0
  // One per binding of the collection's group, in value order.
  std::vector<SequenceEntry> entries;
  std::int64_t gap = 0;
  PNode root;
};

// Release times and deadlines of one task's start, per collection.
struct TaskWindow {
  int binding = 0;
  PNode constraint;
  std::vector<std::pair<int, std::int64_t>> releases;   // (collection, earliest start)
  std::vector<std::pair<int, std::int64_t>> deadlines;  // (collection, latest start)
};

// Membership kinds.
inline constexpr int kMustBeIn = 0;
inline constexpr int kMustBeOut = 1;

// The task of `binding` must be (kind 0) or must not be (kind 1) in
// `collection`.
struct MembershipCondition {
  PNode constraint;
  std::uint32_t collection = 0;
  std::uint32_t binding = 0;
  int kind = 0;
};

// Succession kinds.
inline constexpr int kMustFollow = 0;
inline constexpr int kMustNotFollow = 1;

// When both values are in the list, secondValue comes (kind 0) or does not
// come (kind 1) directly after firstValue.
struct SuccessionCondition {
  PNode constraint;
  std::uint32_t collection = 0;
  std::uint32_t firstValue = 0;
  std::uint32_t firstBinding = 0;
  std::uint32_t secondValue = 0;
  std::uint32_t secondBinding = 0;
  int kind = 0;
};

// A value forced at, or values excluded from, one end of a list.
struct EndCondition {
  // The matched root; for the inequality form of the family rule also the
  // element expression.
  std::vector<PNode> nodes;
  // The list concerned, or every operand of the family in operand order.
  std::vector<PNode> collections;
  std::vector<int> values;
  std::uint32_t forbidden = 0;  // 1: the values are excluded; 0: the value is forced
  std::uint32_t atEnd = 0;      // 1: last element; 0: first element
  bool lowerBoundNonNegative = false;
};

// An integer expression restricted to a union of intervals.
struct IntervalUnion {
  PNode constraint;
  PNode expression;
  // 1 on the allowed values of 0 .. the expression's upper bound, 0
  // elsewhere, with its running count.
  ValueSetState indicator;
};

// An array sum over a task's time span that must reach an amount.
struct WorkRequirement {
  PNode constraint;
  bool perCollection = false;
  // Key -1 without a family, else the node index of each family operand:
  // (index in constArrays, smallest amount).
  std::map<int, std::pair<int, std::int64_t>> amounts;
};

struct PairOfNodeIndicesHash {
  std::size_t operator()(const std::pair<std::uint32_t, std::uint32_t>& p) const noexcept {
    return std::hash<std::uint64_t>()((std::uint64_t(p.first) << 32) | p.second);
  }
};

// Facts in the reformulator's terms. An exclusion fact of mode 1 keeps
// element `binding` out of sequence `sequence`; mode 0 forces it there,
// which keeps it out of every other sequence. A pair fact of mode 1 says
// `second` never directly follows `first` in the sequence; mode 0 that it
// does whenever both are in.
struct ExclusionFact {
  std::uint32_t sequence = 0;
  std::uint32_t binding = 0;
  int mode = 0;
};
struct PairFact {
  std::uint32_t sequence = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  int mode = 0;
};

class SchedulingDetectionContext {
public:
  // `dag` must outlive the context; the type counts are taken now.
  // `maxCollectionSize` is floor(sqrt(maxSchedulingReformulationSize)): a
  // collection with this many values or more is never a task collection.
  SchedulingDetectionContext(PDag& dag, std::uint32_t maxCollectionSize);
  SchedulingDetectionContext(const SchedulingDetectionContext&) = delete;
  SchedulingDetectionContext& operator=(const SchedulingDetectionContext&) = delete;

  PDag* dag;
  PDagTypeCounts typeCounts;
  std::uint32_t maxCollectionSize;
  // Every collection_family whose operands are all list or set nodes.
  std::unordered_map<std::uint32_t, PNode> familyNodes;
  // For every operand of such a family: the families that hold it.
  std::unordered_map<std::uint32_t, std::unordered_set<std::uint32_t>> familiesOfCollection;
  std::deque<TaskWindow> taskWindows;
  std::deque<MembershipCondition> membershipConditions;
  std::deque<SuccessionCondition> successionConditions;
  std::vector<EndCondition> endConditions;
  std::vector<IntervalUnion> intervalUnions;
  // 1 for the start node of a task, 2 for its end node.
  std::unordered_map<std::uint32_t, int> taskNodeRole;
  std::deque<DetectedTask> tasks;
  std::deque<CollectionGroup> groups;
  std::deque<GroupedCollection> collections;
  std::deque<TaskBinding> bindings;
  std::deque<SequenceStructure> sequenceStructures;
  std::deque<CumulativeStructure> cumulativeStructures;
  // Collection numbers of the family members that can only be empty.
  std::vector<int> idleCollections;
  std::unordered_map<std::pair<std::uint32_t, std::uint32_t>, std::vector<WorkRequirement>, PairOfNodeIndicesHash>
      workRequirements;
  std::deque<CompactArrayDataSet<std::int64_t>> constArrays;
  std::unordered_map<std::uint32_t, int> constArrayOfNode;
  std::unordered_map<int, std::vector<int>> bindingsOfTask;
  std::unordered_map<std::uint32_t, int> taskOfNode;
  std::unordered_map<std::uint32_t, int> collectionOfNode;
  std::unordered_map<std::uint32_t, int> groupOfNode;

  // --- Registration, used by the checks and passes ---

  // The node's only family, the node itself when no family holds it, null
  // when several do.
  PNode ownerOf(PNode node) const;
  // The group of `owner`, appended when new. All null owners share one
  // group.
  int groupOf(PNode owner);
  // The collection number of `node`, -1 when it has none.
  int collectionIndexOf(PNode node) const;
  // The collection of `node`, registered with kind and tag when new (an
  // existing one keeps its kind and tag).
  int findOrAddCollection(PNode node, int kind, int tag);
  // A new virtual collection in a fresh group of its own.
  int addVirtualCollection(int tag);
  // Always a new task; `end` may be null.
  int addTask(PNode start, PNode end);
  // The task of (start, end), added when neither node is known; -1 when
  // the nodes belong to different tasks, only one is known, or (end null)
  // the start is known as an end.
  int findOrAddTask(PNode start, PNode end);
  // addTask when the start or the end is a constant (constants never
  // identify a task), else findOrAddTask.
  int findOrAddTaskOfPair(PNode start, PNode end);
  // `candidate` when it is another node than `start` and a boolean, integer
  // or float decision or a bool or int constant; else null.
  static PNode endNodeOf(PNode start, PNode candidate);
  // The binding (group, task, value), appended when new.
  int findOrAddBinding(int group, int task, int value);

  // --- Queries ---

  // The group of collection c.
  const CollectionGroup& groupOfCollection(int c) const { return groups[collections[std::size_t(c)].group]; }
  // The binding of value k in the group of collection c, -1 when the group
  // has no binding at k.
  int bindingOfValue(int c, std::int64_t k) const;
  // The DomainSizeDataSet size of a list, set or family node; nullopt
  // without one.
  static std::optional<std::int64_t> domainSizeOf(PNode node);

  // --- The reformulator's view ---

  // The candidate elements of a sequence structure: the bindings of its
  // collection's group, in value order.
  const std::vector<int>& candidatesOf(const SequenceStructure& s) const {
    return groupOfCollection(int(s.collection)).bindings;
  }
  // The first sequence structure over collection c, -1 when none.
  int sequenceOfCollection(int c) const;
  // The sum over the sequence structures of d(d + 1) / 2, d the number of
  // candidates (presence plus order literals), saturated.
  std::uint64_t literalCount() const;
  // What the reformulation requires of a successful detection: at most
  // maxSize literals, no capacity structure, no constant array, and every
  // entry of non-zero duration on a task without end node or with a
  // constant one.
  bool reformulationAcceptable(std::uint64_t maxSize) const;
  // The membership conditions on collections that have a sequence
  // structure, as exclusion facts, in record order.
  std::vector<ExclusionFact> exclusionFacts() const;
  // The succession conditions on collections that have a sequence
  // structure, as pair facts of binding numbers, in record order.
  std::vector<PairFact> pairFacts() const;
  // The nodes of the idle collections, in order.
  std::vector<PNode> idleCollectionNodes() const;

private:
  // The group of all collections without owner, -1 until needed.
  int ownerlessGroup_ = -1;
};

}  // namespace vorlan
