/*
 * Turns detected sequences of tasks on list decisions into boolean and integer variables tied
 * together by big-M rows. Detection fills a context; size, transition times and time range are
 * then checked, and a failed check ends the work before the graph gains a node. After that,
 * presence, order, start and end variables are created and recorded, the rows are written from
 * those records, and operators over the lists are rewritten with this object as the producer of
 * their literals. Replaced nodes are only queued along the way and removed in one last step,
 * during which a listener carries the records over to the new node indices.
 */
#include "presolve/linearization/SchedulingReformulator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/graph/NodeListener.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/ContainsReformulator.h"
#include "presolve/linearization/CountReformulator.h"
#include "presolve/linearization/FamilyContainsReformulator.h"
#include "presolve/linearization/FamilyReformulator.h"
#include "presolve/linearization/FindReformulator.h"
#include "presolve/linearization/IndexOfReformulator.h"
#include "presolve/routing/RoutingReformulator.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingDetectionContext.h"

namespace vorlan {

namespace scheduling_reformulator_detail {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest big-M written: every row coefficient stays an exact double.
constexpr std::int64_t kLargestBigM = std::int64_t{1} << 53;

// A bound that is neither infinite (+-INT64_MAX) nor undefined (INT64_MIN).
inline bool isFinite(std::int64_t v) noexcept { return v > -kMax64 && v < kMax64; }

inline Int64Interval integerBounds(PNode node) { return toIntInterval(DoubleInterval{node.lower(), node.upper()}); }

// A constant end counts as no end decision: the end range is then derived from the start and the
// length, and no row ties the end variable to the task's own end.
inline bool hasEndDecision(const DetectedTask& task) {
  return !task.end.isEmpty() && task.end.type() != kind::kConstant;
}

// The binding is used as an index without a check, so callers pass bindings that are known to lie
// in the context, such as those filtered by candidatesOf below.
inline const DetectedTask& taskOf(const SchedulingDetectionContext& context, int binding) {
  return context.tasks[std::size_t(context.bindings[std::size_t(binding)].task)];
}

inline std::int64_t valueOf(const SchedulingDetectionContext& context, int binding) {
  return context.bindings[std::size_t(binding)].value;
}

// The entry (row) of value v of a sequence structure; null when the
// structure has none.
inline const SequenceEntry* entryOf(const SequenceStructure& s, std::int64_t v) {
  if (v < 0 || std::uint64_t(v) >= s.entries.size()) return nullptr;
  return &s.entries[std::size_t(v)];
}

// A value without an entry has length 0, so it adds nothing to the hull or the rows.
inline std::int64_t lengthOf(const SequenceStructure& s, std::int64_t v) {
  const SequenceEntry* e = entryOf(s, v);
  return e == nullptr ? 0 : e->duration;
}

// The first entry's row stands for all rows here. A gap alone also counts as a transition, since
// it separates tasks even where no row exists.
inline bool hasTransitions(const SequenceStructure& s) {
  return (!s.entries.empty() && !s.entries.front().transitions.empty()) || s.gap != 0;
}

// offset + T[u][w], the term omitted when row u has no transition row; in
// 128 bits so that no sum overflows.
inline __int128 transitionTime(const SequenceStructure& s, std::int64_t u, std::int64_t w) {
  __int128 a = s.gap;
  const SequenceEntry* e = entryOf(s, u);
  // A target beyond the end of the row leaves just the gap. With gap 2 and row {0, 5, 3}, going to
  // 1 takes 7 and going to 9 takes 2.
  if (e != nullptr && !e->transitions.empty() && w >= 0 && std::uint64_t(w) < e->transitions.size()) {
    a += e->transitions[std::size_t(w)];
  }
  return a;
}

// The lower limit is -INT64_MAX rather than INT64_MIN, so a clamped sum can never be mistaken for
// the undefined bound.
inline std::int64_t clamp64(__int128 v) {
  if (v > kMax64) return kMax64;
  if (v < -kMax64) return -kMax64;
  return std::int64_t(v);
}

// A non-finite operand is passed through instead of being added: 5 + INT64_MAX stays INT64_MAX.
// When both are non-finite, the first one wins.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  if (!isFinite(a) || !isFinite(b)) return a == std::numeric_limits<std::int64_t>::min() ? a : (isFinite(a) ? b : a);
  return clamp64(__int128{a} + b);
}

// The candidate bindings of a structure (negative entries skipped).
inline std::vector<int> candidatesOf(const SchedulingDetectionContext& context, const SequenceStructure& s) {
  std::vector<int> out;
  for (const int b : context.candidatesOf(s)) {
    if (b >= 0 && std::size_t(b) < context.bindings.size()) out.push_back(b);
  }
  return out;
}

// Follows the graph's renumberings into the reformulator's records.
class RenumberingFollower final : public NodeListener {
public:
  explicit RenumberingFollower(std::function<void(const std::vector<std::uint32_t>&)> follow)
      : follow_(std::move(follow)) {}
  void added(PNode) override {}
  void removed(PNode) override {}
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  void renumbered(const std::vector<std::uint32_t>& renumbering) override { follow_(renumbering); }

private:
  std::function<void(const std::vector<std::uint32_t>&)> follow_;
};

}  // namespace scheduling_reformulator_detail

// maxSize limits both the detection, through its square root, and the acceptance test in
// reformulate; maxCountDomainSize is merely handed on to the count step.
SchedulingReformulator::SchedulingReformulator(Preprocessor& preprocessor, PDag& dag, std::int32_t maxSize,
                                               double maxCountDomainSize) noexcept
    : Reformulator(preprocessor, dag),
      maxSize_(static_cast<std::uint32_t>(maxSize)),
      maxCountDomainSize_(maxCountDomainSize) {}

void SchedulingReformulator::run(LinearizationState& state) {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  // Each pair of candidates gets an order literal, so the literals grow with the square of a
  // sequence's length and the detection limit is the square root of the size limit. A maxSize_ of
  // 1000 gives 31.
  const auto limit = static_cast<std::uint32_t>(std::floor(std::sqrt(static_cast<double>(maxSize_))));
  SchedulingDetectionContext context(dag(), limit);
  if (!detectSchedulingStructure(context)) return;
  reformulate(state, context);
}

// Computes one interval that holds the possible starts, ends and lengths of all candidates, or the
// empty interval as soon as one bound is not finite. It begins at [0, 0] and so contains 0, the
// value an absent task's start variable takes. A start in [3, 10] with length 4 and no end
// decision gives [0, 14].
Int64Interval SchedulingReformulator::timeHull(const SchedulingDetectionContext& context) {
  namespace d = scheduling_reformulator_detail;
  std::int64_t lo = 0, hi = 0;
  bool finite = true;
  const auto cover = [&](Int64Interval x) {
    // An empty range adds nothing and does not spoil the result; the infeasibility is carried by
    // the variable's own bounds in buildVariables.
    if (x.isEmpty()) return;
    if (!d::isFinite(x.lo) || !d::isFinite(x.hi)) {
      finite = false;
      return;
    }
    lo = std::min(lo, x.lo);
    hi = std::max(hi, x.hi);
  };
  for (const SequenceStructure& s : context.sequenceStructures) {
    for (const int b : d::candidatesOf(context, s)) {
      const DetectedTask& task = d::taskOf(context, b);
      const std::int64_t length = d::lengthOf(s, d::valueOf(context, b));
      const Int64Interval start = d::integerBounds(task.start);
      cover(start);
      if (d::hasEndDecision(task)) {
        cover(d::integerBounds(task.end));
      } else if (!start.isEmpty()) {
        cover({d::saturatingAdd(start.lo, length), d::saturatingAdd(start.hi, length)});
      }
      // The length itself has to fit as well: for an absent task the row f >= length + t - m
      // becomes f >= length - m, and f can sit at the hull's low end only if m is at least length
      // minus that low end.
      cover({std::min<std::int64_t>(0, length), std::max<std::int64_t>(0, length)});
    }
  }
  return finite ? Int64Interval{lo, hi} : Int64Interval::empty();
}

// The maximum starts at 0, so negative times never shrink the big-M. Both directions of a pair are
// visited because the time from i to j may differ from the time back. Excluded pairs are counted
// too, since addPairConstraints writes rows for them as well.
std::int64_t SchedulingReformulator::largestTransition(const SchedulingDetectionContext& context) {
  namespace d = scheduling_reformulator_detail;
  __int128 largest = 0;
  for (const SequenceStructure& s : context.sequenceStructures) {
    if (!d::hasTransitions(s)) continue;
    const std::vector<int> candidates = d::candidatesOf(context, s);
    for (const int i : candidates) {
      for (const int j : candidates) {
        if (i == j) continue;
        largest = std::max(largest, d::transitionTime(s, d::valueOf(context, i), d::valueOf(context, j)));
      }
    }
  }
  return d::clamp64(largest);
}

// Returns false when the structures are left as they are, and true once the rewriting has been
// carried out. Errors thrown by the graph work pass through to the caller.
bool SchedulingReformulator::reformulate(LinearizationState& state, const SchedulingDetectionContext& context) {
  namespace d = scheduling_reformulator_detail;
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  if (context.sequenceStructures.empty()) return false;
  // Literal count, the unhandled structures, the ends of non-zero lengths.
  if (!context.reformulationAcceptable(maxSize_)) return false;
  // Both kinds of exclusion must be built before checkTransitions, which reads them to leave out
  // values and successions that cannot occur.
  buildExclusionSets(context);
  buildPairExclusions(context);
  if (!checkTransitions(context)) return false;
  // The big-M from the tasks themselves, before anything is created: a
  // hull that is not finite would put infinite or undefined coefficients
  // into the rows.
  const Int64Interval hull = timeHull(context);
  if (hull.isEmpty()) return false;
  // The widest gap between an end and a start plus the largest transition time is enough to switch
  // off a pair row. A hull of [0, 14] and a transition of 3 give 17. The sum is formed in 128
  // bits, as the difference of two 64-bit bounds can overflow.
  const __int128 m = (__int128{hull.hi} - hull.lo) + largestTransition(context);
  if (m > d::kLargestBigM) return false;
  bigM_ = std::int64_t(m);

  // The function nodes read now: the bodies of the constraints the rows
  // replace go with them at the end.
  std::vector<PNode> readFunctions;
  for (std::uint32_t i = 0; i < dag().nodeCount(); ++i) {
    if (dag().type(i) == kind::kFunction && dag().node(i).parentCount() != 0) readFunctions.push_back(dag().node(i));
  }

  // These two constants must exist before the collection operators are rewritten, because
  // containsLiteral and indexOfNode hand them out as the answers for absent values.
  falseConstant_ = dag().addIntConstant(0);
  minusOneConstant_ = dag().addIntConstant(-1);
  emptySequenceNodes_.clear();
  // Idle collections get no variables; the query methods treat them as lists without elements.
  for (const PNode node : context.idleCollectionNodes()) {
    if (!node.isEmpty()) emptySequenceNodes_.push_back(node.index);
  }
  // The order matters from here on: the rows look up the records that buildVariables fills, the
  // collection steps ask for the same literals, and the lists are queued for removal only after
  // their operators have been rewritten.
  buildVariables(state, context, hull.lo);
  addElementConstraints(context, bigM_, hull.lo);
  addPairConstraints(context, bigM_);
  reformulateCollections();
  queueSequenceNodes(context);
  removeQueuedNodes(readFunctions);
  return true;
}

// Collects, per structure, the bindings that cannot occur in it. A fact of mode 1 bars the binding
// from its own sequence; with another mode the binding belongs to that sequence and is barred from
// the others. With three structures, such a fact on sequence 1 adds the binding to sets 0 and 2.
// The sets narrow checkTransitions, while variables and rows are still made for barred bindings.
void SchedulingReformulator::buildExclusionSets(const SchedulingDetectionContext& context) {
  exclusionSets_.assign(context.sequenceStructures.size(), {});
  for (const ExclusionFact& fact : context.exclusionFacts()) {
    if (fact.sequence >= exclusionSets_.size()) continue;
    if (fact.mode == 1) {
      exclusionSets_[fact.sequence].insert(fact.binding);
    } else {
      for (std::size_t q = 0; q < exclusionSets_.size(); ++q) {
        if (q != fact.sequence) exclusionSets_[q].insert(fact.binding);
      }
    }
  }
}

// For each structure and binding, collects the bindings that cannot come directly after it. The
// relation is directed: barring b after a says nothing about a after b.
void SchedulingReformulator::buildPairExclusions(const SchedulingDetectionContext& context) {
  namespace d = scheduling_reformulator_detail;
  pairExclusions_.assign(context.sequenceStructures.size(), {});
  for (const PairFact& fact : context.pairFacts()) {
    if (fact.sequence >= pairExclusions_.size()) continue;
    auto& excluded = pairExclusions_[fact.sequence][fact.first];
    if (fact.mode == 1) {
      excluded.insert(fact.second);
    } else {
      // Whenever both are in, `second` follows `first` directly: no other
      // element does.
      for (const int b : d::candidatesOf(context, context.sequenceStructures[fact.sequence])) {
        // With candidates 2, 5 and 7 and a fact that 5 follows 2, the set of 2 becomes {2, 7}.
        // That 2 itself is in it does not matter, as checkTransitions skips equal bindings.
        if (std::uint32_t(b) != fact.second) excluded.insert(std::uint32_t(b));
      }
    }
  }
}

bool SchedulingReformulator::isPairExcluded(std::uint32_t sequence, std::uint32_t a, std::uint32_t b) const {
  // An unknown sequence or a binding without facts means that nothing is excluded. The lookup uses
  // find so that asking does not create an entry.
  if (sequence >= pairExclusions_.size()) return false;
  const auto it = pairExclusions_[sequence].find(a);
  return it != pairExclusions_[sequence].end() && it->second.contains(b);
}

// Verifies that the transition times can be imposed on all ordered pairs and not just on direct
// neighbours, which is how the pair rows use them. This needs times that are not negative and a
// direct time that is no longer than a detour over a third value.
bool SchedulingReformulator::checkTransitions(const SchedulingDetectionContext& context) const {
  namespace d = scheduling_reformulator_detail;
  const std::size_t groups = context.sequenceStructures.size();
  double work = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const SequenceStructure& s = context.sequenceStructures[g];
    const double n = double(s.entries.size()), x = double(exclusionSets_[g].size());
    // Estimates the triple loop below as the cube of the remaining entries, in doubles so that it
    // cannot overflow. A single structure passes the limit with 215 entries (9,938,375) and is
    // turned down with 216 (10,077,696).
    if (d::hasTransitions(s) && n != x) work += (n - x) * (n - x) * (n - x);
  }
  if (work > 10'000'000.0) return false;
  for (std::size_t g = 0; g < groups; ++g) {
    const SequenceStructure& s = context.sequenceStructures[g];
    if (!d::hasTransitions(s) || s.entries.size() == exclusionSets_[g].size()) continue;
    std::vector<int> candidates;
    for (const SequenceEntry& e : s.entries) {
      if (e.binding >= 0 && !exclusionSets_[g].contains(std::uint32_t(e.binding))) candidates.push_back(e.binding);
    }
    const auto q = std::uint32_t(g);
    const auto time = [&](int i, int j) {
      return d::transitionTime(s, d::valueOf(context, i), d::valueOf(context, j));
    };
    for (const int i : candidates) {
      for (const int j : candidates) {
        if (i == j || isPairExcluded(q, std::uint32_t(i), std::uint32_t(j))) continue;
        const __int128 a = time(i, j);
        // A pair row carries its transition time only when it is positive, so a negative time
        // would be lost and the row would be stricter than the model.
        if (a < 0) return false;
        for (const int k : candidates) {
          if (k == i || k == j) continue;
          // A detour counts only if both of its steps may occur; an excluded step cannot be part
          // of a real sequence.
          if (isPairExcluded(q, std::uint32_t(i), std::uint32_t(k)) || isPairExcluded(q, std::uint32_t(k), std::uint32_t(j)))
            continue;
          // With time(i, j) = 10, time(i, k) = 3 and time(k, j) = 4, the row for i and j would
          // demand 10 although i, k, j may need just 7 between them, cutting off valid schedules.
          if (time(i, k) + time(k, j) < a) return false;
        }
      }
    }
  }
  return true;
}

PNode SchedulingReformulator::newNode(NodeKind type, SubValueType subValueType) {
  const PNode node = dag().addNode(type, subValueType);
  node.setFailable(false);
  return node;
}

// Builds constant + sum of coefficient * operand, with the constant kept as the node's value.
// linearSum(1, {{-1, b}}) stands for 1 - b.
PNode SchedulingReformulator::linearSum(std::int64_t constant, const std::vector<std::pair<std::int64_t, PNode>>& terms) {
  const PNode sum = newNode(kind::kScalarSum, subvalue::kInt);
  dag().setValue(sum.index, double(constant));
  for (const auto& [coefficient, operand] : terms) {
    // Operands and coefficients are two parallel lists, so both are appended in the same step to
    // keep them aligned.
    sum.addOperand(operand);
    sum.addCoefficient(double(coefficient));
  }
  return sum;
}

// The comparison is just a boolean node; it restricts nothing until the caller passes it to
// addConstraint.
PNode SchedulingReformulator::comparison(NodeKind type, PNode a, PNode b) {
  const PNode c = newNode(type, subvalue::kBool);
  c.addOperand(a);
  c.addOperand(b);
  return c;
}

// Creates three variables per candidate (presence, end, start) and one order literal per unordered
// pair, and files them in the records that later steps read. Four candidates give 4 presence and 6
// order literals.
void SchedulingReformulator::buildVariables(LinearizationState& state, const SchedulingDetectionContext& context,
                                            std::int64_t lowHull) {
  namespace d = scheduling_reformulator_detail;
  for (std::size_t g = 0; g < context.sequenceStructures.size(); ++g) {
    const SequenceStructure& s = context.sequenceStructures[g];
    const PNode sequence = context.collections[s.collection].node;
    const auto expression = static_cast<std::int32_t>(dag().modelIndex(sequence.index));
    SequenceRecord& record = sequenceRecords_[sequence.index];
    const std::vector<int> candidates = d::candidatesOf(context, s);
    // elementRecords_ is shared by all structures, so the offset of this sequence's first record
    // is kept for the pair loop below.
    const std::size_t firstRecord = elementRecords_.size();
    for (const int b : candidates) {
      const DetectedTask& task = d::taskOf(context, b);
      const std::int64_t v = d::valueOf(context, b);
      const std::int64_t length = d::lengthOf(s, v);
      const Int64Interval start = d::integerBounds(task.start);

      const PNode presence = newNode(kind::kBoolean, subvalue::kBool);
      dag().setModelIndex(presence.index, std::uint32_t(expression));
      state.schedulingData().addLiteralLink(presence, expression, std::int32_t(v));

      // Present, f is the task's end; absent, it may sit at the hull's low
      // end, where every pair row holds.
      Int64Interval ends = d::hasEndDecision(task) ? d::integerBounds(task.end)
                           : start.isEmpty()       ? Int64Interval::empty()
                                                   : Int64Interval{d::saturatingAdd(start.lo, length),
                                                                   d::saturatingAdd(start.hi, length)};
      // For a start in [3, 10], length 4 and a hull starting at 0, the end range [7, 14] widens to
      // [0, 14].
      if (!ends.isEmpty()) ends.lo = std::min(ends.lo, lowHull);
      const PNode end = newNode(kind::kInteger, subvalue::kInt);
      // An empty range is written as the reversed bounds 1 and -1, so no value fits.
      end.setIntBounds(ends.isEmpty() ? 1 : ends.lo, ends.isEmpty() ? -1 : ends.hi);

      // Present, t is the task's start; absent, 0.
      const PNode startVariable = newNode(kind::kInteger, subvalue::kInt);
      if (start.isEmpty()) {
        startVariable.setIntBounds(1, -1);
      } else {
        // The bounds are stretched to include 0: a start in [3, 10] gives a variable in [0, 10].
        startVariable.setIntBounds(std::min<std::int64_t>(start.lo, 0), std::max<std::int64_t>(start.hi, 0));
      }

      // The size is read before the record is pushed, so it is the position the record will get.
      // Positions are stored instead of pointers because the vector moves its elements when it
      // grows.
      elementRecordIndex_[sequence.index][v] = elementRecords_.size();
      record.candidates.push_back(elementRecords_.size());
      elementRecords_.push_back(
          ElementRecord{sequence, std::uint32_t(b), task.start, v, end, presence, std::uint32_t(g), startVariable});
    }
    for (std::size_t j = 0; j < candidates.size(); ++j) {
      // Starting at j + 1 visits each pair once. The literal is 1 when the earlier candidate comes
      // first and 0 for the reverse, so no second literal is needed.
      for (std::size_t k = j + 1; k < candidates.size(); ++k) {
        const ElementRecord& first = elementRecords_[firstRecord + j];
        const ElementRecord& second = elementRecords_[firstRecord + k];
        const PNode order = newNode(kind::kBoolean, subvalue::kBool);
        dag().setModelIndex(order.index, std::uint32_t(expression));
        state.schedulingData().addOrderLink(order, expression, std::int32_t(first.value), std::int32_t(second.value));
        const std::uint64_t p = pairRecords_.size();
        pairRecords_.push_back(PairRecord{sequence, first.element, first.start, first.value, second.element,
                                          second.start, second.value, order, std::uint32_t(g)});
        record.pairs.push_back(p);
        // The pair is filed under both values, which lets indexOfNode find all pairs of an element
        // with one lookup.
        record.byValue[first.value].push_back(p);
        record.byValue[second.value].push_back(p);
      }
    }
  }
}

// Writes the rows that tie the start and end variables of a candidate to its task when it is
// present and release them when it is absent. The pair rows can then use these variables without
// asking which tasks are present.
void SchedulingReformulator::addElementConstraints(const SchedulingDetectionContext& context, std::int64_t m,
                                                   std::int64_t lowHull) {
  namespace d = scheduling_reformulator_detail;
  PDag& graph = dag();
  for (const ElementRecord& e : elementRecords_) {
    const SequenceStructure& s = context.sequenceStructures[e.group];
    const DetectedTask& task = d::taskOf(context, int(e.element));
    const Int64Interval a = d::integerBounds(task.start);
    const std::int64_t length = d::lengthOf(s, e.value);
    const PNode b = e.presence, t = e.startVariable, f = e.end;
    // Together these two rows give a.lo * b <= t <= a.hi * b: t lies in the start range when b is
    // 1 and is squeezed to 0 when b is 0.
    graph.addConstraint(comparison(kind::kLeq, t, linearSum(0, {{a.hi, b}})));
    graph.addConstraint(comparison(kind::kGeq, t, linearSum(0, {{a.lo, b}})));
    // w is 1 - b, so a term multiplied by it vanishes for a present task.
    const PNode w = linearSum(1, {{-1, b}});
    // With length 4 and m = 17, a present task starting at 3 needs f >= 7, while an absent one
    // needs only f >= -13.
    graph.addConstraint(comparison(kind::kGeq, f, linearSum(length, {{1, t}, {-m, w}})));
    // y is the task's start minus t. Present, both rows below hold it at 0 and so t equals the
    // start; absent, t is 0 and y ranges over the start's own bounds.
    const PNode y = linearSum(0, {{1, task.start}, {-1, t}});
    graph.addConstraint(comparison(kind::kGeq, y, linearSum(0, {{a.lo, w}})));
    graph.addConstraint(comparison(kind::kLeq, y, linearSum(0, {{a.hi, w}})));
    if (d::hasEndDecision(task)) {
      const Int64Interval bounds = d::integerBounds(task.end);
      // z is the task's end minus f. Present, it is 0; absent, f may rest at the hull's low end,
      // hence the shift of both bounds by lowHull. An end in [7, 14] with lowHull -2 lets z range
      // over [9, 16].
      const PNode z = linearSum(0, {{1, task.end}, {-1, f}});
      graph.addConstraint(comparison(kind::kGeq, z, linearSum(0, {{bounds.lo - lowHull, w}})));
      graph.addConstraint(comparison(kind::kLeq, z, linearSum(0, {{bounds.hi - lowHull, w}})));
    }
  }
}

// Writes two rows per pair, of which the order literal switches one off. If one task is absent,
// the literal is free to put that task first, where its end at the hull's low end satisfies the
// active row.
void SchedulingReformulator::addPairConstraints(const SchedulingDetectionContext& context, std::int64_t m) {
  namespace d = scheduling_reformulator_detail;
  std::vector<PNode> replaced;
  for (std::size_t g = 0; g < context.sequenceStructures.size(); ++g) {
    const SequenceStructure& s = context.sequenceStructures[g];
    const PNode sequence = context.collections[s.collection].node;
    const SequenceRecord& record = sequenceRecords_.at(sequence.index);
    const auto& index = elementRecordIndex_.at(sequence.index);
    for (const std::uint64_t p : record.pairs) {
      const PairRecord& pair = pairRecords_[p];
      const ElementRecord& first = elementRecords_[index.at(pair.firstValue)];
      const ElementRecord& second = elementRecords_[index.at(pair.secondValue)];
      const std::int64_t forward = d::clamp64(d::transitionTime(s, pair.firstValue, pair.secondValue));
      const std::int64_t backward = d::clamp64(d::transitionTime(s, pair.secondValue, pair.firstValue));
      PNode both;
      // This sum is 1 when both tasks are present, 0 with one and -1 with none, so the transition
      // time is demanded only between two present tasks. It is built only if one of the two
      // directions needs it.
      if (forward > 0 || backward > 0) both = linearSum(-1, {{1, first.presence}, {1, second.presence}});
      // The second before the first: f' + T' <= t.
      std::vector<std::pair<std::int64_t, PNode>> before{
          {1, second.end}, {-1, first.startVariable}, {-m, pair.order}};
      if (backward > 0) before.emplace_back(backward, both);
      // The row is imposed through the sum's own upper bound, without a comparison node. With T' =
      // 3, m = 17 and both present, order 0 demands f' + 3 <= t, and order 1 demands f' + 3 - t <=
      // 17, which holds anywhere in a hull of [0, 14].
      linearSum(0, before).intersectBounds({-d::kInf, 0});
      // The first before the second: f + T <= t'.
      std::vector<std::pair<std::int64_t, PNode>> after{{1, first.end}, {-1, second.startVariable}, {m, pair.order}};
      if (forward > 0) after.emplace_back(forward, both);
      // Here the literal works the other way round: with order 1 the m on both sides cancels and
      // the row is active, with order 0 the bound m leaves it slack.
      linearSum(0, after).intersectBounds({-d::kInf, double(m)});
    }
    // The constraint the rows replace.
    const PNode root = s.root;
    if (root.isEmpty()) continue;
    // The root stops being a constraint before its bounds are opened to [0, 1], so its value is no
    // longer forced, and its failability is then worked out anew for that state.
    dag().removeConstraint(root);
    root.setBoundsRounded({0, 1});
    root.setFailable(root.inferFailability() && root.computeFailable(nullptr));
    replaced.push_back(root);
  }
  // The roots are just queued, which also makes the collection passes skip them; removeQueuedNodes
  // deletes them at the end.
  removalSet_.insert(replaced.begin(), replaced.end());
}

// Rewrites the operators over collections in passes, one per kind or group of kinds. The finds,
// family and count passes come before the contains and index passes, so nodes of those kinds that
// an earlier pass adds are still picked up.
void SchedulingReformulator::reformulateCollections() {
  PDag& graph = dag();
  const auto eachNode = [&](auto accepts, const auto& visit) {
    // The count is taken once per pass: nodes added during a pass are left to later passes, and
    // the loop cannot chase its own additions.
    const std::uint32_t count = graph.nodeCount();
    for (std::uint32_t v = 0; v < count; ++v) {
      const PNode node{&graph, v};
      if (!accepts(node.type()) || removalSet_.contains(node)) continue;
      visit(node);
    }
  };
  const auto isKind = [](NodeKind k) { return [k](NodeKind type) { return type == k; }; };
  const auto queue = [&](const std::vector<PNode>& nodes) { removalSet_.insert(nodes.begin(), nodes.end()); };
  eachNode(isKind(kind::kFind), [&](PNode node) {
    FindReformulator step(preprocessor(), graph);
    step.run(node);
  });
  eachNode(isKind(kind::kFamilyContains), [&](PNode node) {
    FamilyContainsReformulator step(preprocessor(), graph);
    step.run(node);
  });
  eachNode([](NodeKind type) { return type == kind::kPartition || type == kind::kDisjoint || type == kind::kCover; },
           [&](PNode node) {
             FamilyReformulator step(preprocessor(), graph);
             queue(step.run(node, static_cast<ContainsReformulation&>(*this)));
           });
  eachNode(isKind(kind::kCount), [&](PNode node) {
    if (node.operandCount() == 0) return;
    const NodeKind collection = node.operand(0).type();
    // Other operand kinds, such as a computed collection, are left alone by this pass.
    if (collection != kind::kList && collection != kind::kSet) return;
    CountReformulator step(preprocessor(), graph, maxCountDomainSize_);
    queue(step.linearize(node, static_cast<ContainsReformulation&>(*this)));
  });
  eachNode(isKind(kind::kContains), [&](PNode node) {
    ContainsReformulator step(preprocessor(), graph);
    queue(step.linearize(node, static_cast<ContainsReformulation&>(*this)));
  });
  eachNode(isKind(kind::kIndexOf), [&](PNode node) {
    if (node.operandCount() < 2) return;
    const PNode collection = node.operand(0);
    const PNode searched = node.operand(1);
    // The list must have records here, and the checks below demand a constant boolean or integer
    // to search for, because indexOfNode takes the element as a plain number.
    if (!isReformulated(static_cast<std::int32_t>(collection.index))) return;
    if (collection.type() != kind::kList && collection.type() != kind::kSet) return;
    if (searched.type() != kind::kConstant) return;
    if (searched.subValueType() != subvalue::kBool && searched.subValueType() != subvalue::kInt) return;
    IndexOfReformulator step(preprocessor(), graph);
    queue(step.run(node, static_cast<IndexOfReformulation&>(*this)));
  });
}

// Queues the lists and their remaining parents. This has to follow reformulateCollections, whose
// passes skip queued nodes and would otherwise leave the operators over these lists unrewritten.
void SchedulingReformulator::queueSequenceNodes(const SchedulingDetectionContext& context) {
  for (const SequenceStructure& s : context.sequenceStructures) {
    const PNode sequence = context.collections[s.collection].node;
    if (sequence.isEmpty()) continue;
    // parents() rebuilds the stale parent lists first.
    for (const PNode parent : sequence.parents()) {
      // A parent that carries a restriction or keep mark is not queued.
      if (removalSet_.contains(parent) || parent.restrictionMarks() != 0 || parent.keepMarks() != 0) continue;
      removalSet_.insert(parent);
    }
    removalSet_.insert(sequence);
  }
}

// Deletes the queued nodes while a temporary listener keeps this object's records in step with the
// new indices, so that its query methods can still be used afterwards.
void SchedulingReformulator::removeQueuedNodes(const std::vector<PNode>& readFunctions) {
  // The list indices are copied out first, because a renumbering replaces sequenceRecords_ itself.
  std::set<std::uint32_t> lists;
  for (const auto& [node, record] : sequenceRecords_) lists.insert(node);
  scheduling_reformulator_detail::RenumberingFollower follower(
      [this](const std::vector<std::uint32_t>& renumbering) { followRenumbering(renumbering); });
  PDag& graph = dag();
  graph.addListener(&follower);
  try {
    removeObsoleteNodes(graph, removalSet_, lists, readFunctions);
  } catch (...) {
    // The follower lives on the stack, so it has to be unregistered on the error path too;
    // otherwise the graph would keep a dangling pointer.
    graph.removeListener(&follower);
    removalSet_.clear();
    throw;
  }
  graph.removeListener(&follower);
  removalSet_.clear();
}

// Moves all recorded nodes to their new indices. With the renumbering {0, kNoNode, 1}, node 2
// becomes 1, while node 1 and any index past the table count as removed.
void SchedulingReformulator::followRenumbering(const std::vector<std::uint32_t>& renumbering) {
  const auto follow = [&](PNode& node) {
    if (node.isEmpty()) return;
    const std::uint32_t to = node.index < renumbering.size() ? renumbering[node.index] : kNoNode;
    if (to == kNoNode) {
      // The handle is emptied but its record stays, because the sequence records and the value
      // index refer to element and pair records by position.
      node = PNode{};
    } else {
      node.index = to;
    }
  };
  const auto followIndex = [&](std::uint32_t i) { return i < renumbering.size() ? renumbering[i] : kNoNode; };
  for (ElementRecord& e : elementRecords_) {
    follow(e.sequence);
    follow(e.start);
    follow(e.end);
    follow(e.presence);
    follow(e.startVariable);
  }
  for (PairRecord& p : pairRecords_) {
    follow(p.sequence);
    follow(p.firstStart);
    follow(p.secondStart);
    follow(p.order);
  }
  follow(falseConstant_);
  follow(minusOneConstant_);
  std::vector<std::uint32_t> empty;
  for (const std::uint32_t i : emptySequenceNodes_) {
    if (const std::uint32_t to = followIndex(i); to != kNoNode) empty.push_back(to);
  }
  emptySequenceNodes_ = std::move(empty);
  // The map is rebuilt rather than edited in place, as a new index may equal the old index of an
  // entry not yet moved. Entries of removed lists are dropped.
  std::unordered_map<std::uint32_t, SequenceRecord> records;
  for (auto& [i, record] : sequenceRecords_) {
    if (const std::uint32_t to = followIndex(i); to != kNoNode) records.emplace(to, std::move(record));
  }
  sequenceRecords_ = std::move(records);
  std::unordered_map<std::uint32_t, std::unordered_map<std::int64_t, std::uint64_t>> index;
  for (auto& [i, byValue] : elementRecordIndex_) {
    if (const std::uint32_t to = followIndex(i); to != kNoNode) index.emplace(to, std::move(byValue));
  }
  elementRecordIndex_ = std::move(index);
  // Elements of a set cannot be changed where they are, so the nodes are copied out, renumbered
  // and inserted again.
  std::vector<PNode> queued(removalSet_.begin(), removalSet_.end());
  removalSet_.clear();
  for (PNode node : queued) {
    follow(node);
    if (!node.isEmpty()) removalSet_.insert(node);
  }
}

// Idle, unknown and negative collections all count 0 elements; otherwise this is the number of
// candidates, not the size of the universe.
std::uint32_t SchedulingReformulator::nbElements(std::int32_t collection) const {
  if (collection < 0) return 0;
  const auto c = std::uint32_t(collection);
  if (std::find(emptySequenceNodes_.begin(), emptySequenceNodes_.end(), c) != emptySequenceNodes_.end()) return 0;
  const auto it = sequenceRecords_.find(c);
  return it == sequenceRecords_.end() ? 0 : std::uint32_t(it->second.candidates.size());
}

// Asks only for a sequence record, so an idle collection that has none answers false.
bool SchedulingReformulator::isReformulated(std::int32_t collection) const {
  return collection >= 0 && sequenceRecords_.contains(std::uint32_t(collection));
}

// Answers with the presence variable made in buildVariables, or with the shared constant 0 for an
// idle or unknown collection, so no node is created here.
PNode SchedulingReformulator::containsLiteral(std::int32_t collection, std::uint32_t element) {
  const auto c = std::uint32_t(collection);
  if (collection < 0 ||
      std::find(emptySequenceNodes_.begin(), emptySequenceNodes_.end(), c) != emptySequenceNodes_.end()) {
    return falseConstant_;
  }
  const auto list = elementRecordIndex_.find(c);
  if (list == elementRecordIndex_.end()) return falseConstant_;
  const auto record = list->second.find(std::int64_t{element});
  // A value that is no candidate is never in the list.
  return record == list->second.end() ? falseConstant_ : elementRecords_[record->second].presence;
}

// Expresses the position as the number of present values that come before the element, and -1 when
// the element itself is absent. If the candidates are 4, 6 and 9 and the list is 9, 4, then for
// element 4 the pair with 9 adds 1 and the pair with 6 adds 0, which gives position 1.
PNode SchedulingReformulator::indexOfNode(std::int32_t list, std::int32_t element) {
  const auto u = std::uint32_t(list);
  if (list < 0 || std::find(emptySequenceNodes_.begin(), emptySequenceNodes_.end(), u) != emptySequenceNodes_.end()) {
    return minusOneConstant_;
  }
  const std::uint32_t c = nbElements(list);
  const PNode present = containsLiteral(list, std::uint32_t(element));
  // A sole candidate can only be at position 0, so no sum is needed; falseConstant_ serves as that
  // 0.
  if (c == 1) {
    const PNode node = newNode(kind::kIf, subvalue::kInt);
    node.addOperand(present);
    node.addOperand(falseConstant_);
    node.addOperand(minusOneConstant_);
    return node;
  }
  const PNode position = newNode(kind::kSum, subvalue::kInt);
  position.setIntBounds(0, std::int64_t{c});
  const auto records = sequenceRecords_.find(u);
  if (records != sequenceRecords_.end()) {
    const auto pairs = records->second.byValue.find(element);
    // An element without pairs leaves the sum empty; if it is no candidate, its presence literal
    // is the constant 0 and the result is -1.
    if (pairs != records->second.byValue.end()) {
      for (const std::uint64_t p : pairs->second) {
        const PairRecord& pair = pairRecords_[p];
        // The order literal alone is not enough, since its value means nothing when the other task
        // is absent; the other value's presence must hold too.
        const PNode both = newNode(kind::kAnd, subvalue::kBool);
        if (pair.secondValue == element) {
          // The other value comes first.
          both.addOperand(pair.order);
          both.addOperand(containsLiteral(list, std::uint32_t(pair.firstValue)));
        } else {
          // The element is the first value of the pair, so the other one precedes it when the
          // order literal is 0.
          const PNode notBefore = newNode(kind::kNot, subvalue::kBool);
          notBefore.setIntBounds(0, 1);
          notBefore.addOperand(pair.order);
          both.addOperand(notBefore);
          both.addOperand(containsLiteral(list, std::uint32_t(pair.secondValue)));
        }
        position.addOperand(both);
      }
    }
  }
  const PNode node = newNode(kind::kIf, subvalue::kInt);
  // The last position is one less than the number of candidates: three candidates give the range
  // -1 to 2.
  node.setIntBounds(-1, std::int64_t{c} - 1);
  const PNode minusOne = dag().addIntConstant(-1);
  node.addOperand(present);
  node.addOperand(position);
  node.addOperand(minusOne);
  return node;
}

}  // namespace vorlan
