/*
 * Computes a truth value over a sequence of interval indices: intervals in different states must
 * not overlap and must leave the transition time between them. The sequence becomes (start, end,
 * state) triples, which are sorted, merged into groups of equal state and compared pairwise, each
 * conflict adding false terms to an AndCumulator. The full evaluation is shared by computeTValue,
 * the sub-DAG step and evaluate. When the committed value was 1, evaluate instead compares
 * committed and tentative triples and checks only a prefix of the sorted order. init must run
 * first, as it sets the committed value that evaluate bases this choice on.
 */
#include "localsearch/kernel/functions/NodeFunState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/collections/CollectionDataVisits.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Named apart: unity builds batch this file with others.
namespace fun_state_detail {

using StateTriple = NodeFunState::StateTriple;
using StateGroup = NodeFunState::StateGroup;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An earlier group together with the last start time at which a later group can still conflict
// with it.
struct ActiveGroup {
  StateGroup group;
  std::int64_t reach;
};

// A table entry, 0 outside the table.
std::int64_t entryOf(const std::vector<std::int64_t>& v, std::int64_t i) noexcept {
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0;
}

// The transition time from state a to state b (0 without a table).
double transition(const StateDataSet& s, double a, double b) noexcept {
  if (!s.table) return 0;
  std::int64_t i = toInt64Saturated(a);
  std::int64_t j = toInt64Saturated(b);
  const StateTable& t = *s.table;
  // With an index table, states are first mapped to table positions: indices {0, 2, 1} send state
  // 1 to row 2. A state outside the table becomes -1, which gives a transition time of 0 on either
  // side.
  if (!t.indices.empty()) {
    const auto index = [&](std::int64_t v) -> std::int64_t {
      return v >= 0 && static_cast<std::size_t>(v) < t.indices.size() ? t.indices[static_cast<std::size_t>(v)] : -1;
    };
    i = index(i);
    j = index(j);
  }
  if (i < 0 || static_cast<std::size_t>(i) >= t.rows.size()) return 0;
  return static_cast<double>(entryOf(t.rows[static_cast<std::size_t>(i)], j));
}

// The largest transition time out of state s (0 without the list).
double maxTransitionFrom(const StateDataSet& s, double state) noexcept {
  if (!s.extraValues) return 0;
  return static_cast<double>(entryOf(*s.extraValues, toInt64Saturated(state)));
}

// Start order is what lets a group take its first triple's start as its own, and lets
// countStateConflicts drop old groups for good.
void sortTriples(std::vector<StateTriple>& triples) {
  std::sort(triples.begin(), triples.end(), [](const StateTriple& a, const StateTriple& b) {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  });
}

// Merges neighbours of equal state in sorted order. [0,4) and [2,3) in state 1, then [6,8) in
// state 2, give a group [0,4) of count 2 and a group [6,8) of count 1. The end is a maximum
// because a later start may end earlier. A state that comes back after another one opens a new
// group.
void groupStateTriples(const std::vector<StateTriple>& triples, std::vector<StateGroup>& groups) {
  groups.clear();
  if (triples.empty()) return;
  StateGroup current{triples[0].start, triples[0].end, triples[0].state, 1};
  for (std::size_t i = 1; i < triples.size(); ++i) {
    const StateTriple& t = triples[i];
    if (t.state == current.state) {
      current.end = std::max(current.end, t.end);
      ++current.count;
    } else {
      groups.push_back(current);
      current = StateGroup{t.start, t.end, t.state, 1};
    }
  }
  groups.push_back(current);
}

// Compares each group with the earlier ones still in reach. A conflict weighs the members of both
// groups: a group of 2 ending at 5, followed by a single triple starting at 6 with a transition
// time of 3, fails since 6 < 8, and adds 3 false terms.
void countStateConflicts(const StateDataSet& s, const std::vector<StateGroup>& groups, AndCumulator& c) {
  std::vector<ActiveGroup> active;
  std::uint32_t conflicts = 0;
  for (std::size_t i = 1; i < groups.size(); ++i) {
    const StateGroup& previous = groups[i - 1];
    active.push_back({previous, toInt64Saturated(previous.end + maxTransitionFrom(s, previous.state))});
    const StateGroup& cur = groups[i];
    // Scanning backwards keeps the swap removal correct: the entry moved into place k was already
    // compared with cur.
    for (std::size_t k = active.size(); k-- > 0;) {
      const StateGroup& e = active[k].group;
      // Starts never decrease, so a group out of reach now stays out of reach. This relies on
      // extraValues bounding the transitions out of the state. A start equal to the reach keeps
      // the group in the list.
      if (cur.start > static_cast<double>(active[k].reach)) {
        active[k] = active.back();
        active.pop_back();
      } else if (cur.start >= e.end + transition(s, e.state, cur.state)) {
      } else if (e.start >= cur.end + transition(s, cur.state, e.state)) {
      } else {
        conflicts += static_cast<std::uint32_t>(e.count + cur.count);
      }
    }
  }
  // One false term per unit, so the cumulator carries the amount of conflict and not just the
  // failure.
  for (std::uint32_t k = 0; k < conflicts; ++k) c.add(0);
}

// The tentative triple of element x, read through `intervalOf(a)` (the
// interval of index a) and `stateOf(a)`; false when it is undefined.
template <class Intervals, class States>
bool tripleOf(const StateDataSet& s, double x, const Intervals& intervalOf, const States& stateOf, StateTriple& t) {
  const std::int64_t a = toInt64Saturated(x);
  // The range test comes before the callbacks, which use the index as an offset into children,
  // slots or cached views.
  if (a < 0 || a >= s.firstGroupSize) return false;
  const IntervalCell c = intervalOf(a);
  if (!c.present || !isDefinedInterval(c)) return false;
  const double state = stateOf(a);
  if (std::isnan(state)) return false;
  t = {c.start, c.end, state};
  return true;
}

// An index outside the table gives NaN, which tripleOf turns into an undefined element.
double constantState(const StateDataSet& s, std::int64_t a) noexcept {
  return a >= 0 && static_cast<std::size_t>(a) < s.values.size() ? static_cast<double>(s.values[static_cast<std::size_t>(a)])
                                                                 : kNaN;
}

// The full evaluation into c.
template <class Intervals, class States>
void evaluateState(const StateDataSet& s, const CollectionDataBase* sequence, const Intervals& intervalOf,
                   const States& stateOf, AndCumulator& c, std::vector<StateTriple>& triples,
                   std::vector<StateGroup>& groups) {
  const CollectionData<double>* view = sequence == nullptr ? nullptr : asNumberView(sequence);
  if (view == nullptr || ValueSource::isUndefined(*sequence)) {
    c.add(kNaN);
    return;
  }
  triples.clear();
  bool undefined = false;
  view->forEachElement([&](double x) {
    StateTriple t{};
    if (tripleOf(s, x, intervalOf, stateOf, t)) {
      triples.push_back(t);
    } else {
      undefined = true;
    }
  });
  // One undefined element makes the whole result undefined: a single NaN term is added, however
  // many there are, and no conflicts are counted.
  if (undefined) {
    c.add(kNaN);
    return;
  }
  sortTriples(triples);
  // An empty sequence adds no term, so c keeps its reset state.
  if (triples.empty()) return;
  groupStateTriples(triples, groups);
  countStateConflicts(s, groups, c);
}

// Null when the node carries no structure of this type; callers must test for it.
const NodeFunStateStructure* structureOf(const KernelDag& k, NodeIndex node) noexcept {
  return dynamic_cast<const NodeFunStateStructure*>(k.structure(node));
}

// Membership of such a sequence cannot change in a move, so evaluate need not ask whether an
// element was committed.
bool isConstantSequence(NodeKind k) noexcept { return k == kind::kConstArray || k == kind::kCompactArray; }

// Slots follow the child order: the sequence in slot 2, n intervals from slot 3, the state values
// from slot 3 + n when there are any, and the result after the last child. It evaluates in full on
// each call and touches no node field.
void funStateStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const KernelDag& k = *frame.model;
  double& out = slots[k.nbChildren(node)].scalarCell();
  const NodeFunStateStructure* st = structureOf(k, node);
  if (st == nullptr) {
    out = kNaN;
    return;
  }
  const StateDataSet& s = st->data;
  const auto n = static_cast<std::uint32_t>(s.firstGroupSize);
  const auto intervalOf = [&](std::int64_t a) { return tentativeIntervalOf(slots[3 + a].collection()); };
  const auto stateOf = [&](std::int64_t a) {
    return s.secondGroupSize != 0 ? slots[3 + n + a].scalar() : constantState(s, a);
  };
  // The buffers are kept per thread to save allocations; they are cleared before each use, so
  // nothing carries over between calls.
  thread_local std::vector<StateTriple> triples;
  thread_local std::vector<StateGroup> groups;
  AndCumulator c;
  c.reset();
  evaluateState(s, slots[2].collection(), intervalOf, stateOf, c, triples, groups);
  out = c.value();
}

}  // namespace fun_state_detail

// The function child is only checked for its type here; the evaluations below take states from the
// structure's values or from the state children.
void NodeFunState::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t count = k.nbChildren(node);
  if (count < 3) throw KernelError("Node " + k.describeNode(node) + " must have at least 3 children.");
  const NodeIndex f = k.child(node, 1);
  if (k.kind[f] != kind::kFunction || k.valueType[f] == KernelDag::kFloatType) {
    throwChildError(k, node, "Child #1 of ", " must be an integer function.");
  }
  const NodeIndex q = k.child(node, 2);
  const NodeKind qk = k.kind[q];
  if (!(((qk == kind::kConstArray || qk == kind::kCompactArray) && k.valueType[q] <= KernelDag::kIntegerType) ||
        qk == kind::kList || qk == kind::kSet)) {
    throwChildError(k, node, "Child #2 of ", " must be a constant array or a collection.");
  }
  const NodeFunStateStructure* s = fun_state_detail::structureOf(k, node);
  const std::int64_t n = s == nullptr ? 0 : s->data.firstGroupSize;
  // Bounded by the child count, so that the loop never asks for a child the node does not have.
  // Without a structure n is 0 and no child is checked as an interval.
  const auto end = static_cast<std::uint32_t>(std::min<std::int64_t>(3 + n, count));
  const auto fail = [&](std::uint32_t j, const char* ending) {
    throw KernelError("Child #" + std::to_string(j) + " of " + k.describeNode(node) + ending);
  };
  for (std::uint32_t j = 3; j < end; ++j) {
    if (nodeValueTypeOf(k.kind[k.child(node, j)]) != NodeValueType::Interval) fail(j, " must have interval value.");
  }
  if (s != nullptr && s->data.secondGroupSize > 0) {
    for (std::uint32_t j = end; j < count; ++j) {
      if (!isScalar(k, k.child(node, j))) fail(j, " must have scalar value.");
    }
  }
}

// Works on a local cumulator and local buffers, so it can run without disturbing the tentative
// state.
double NodeFunState::computeTValue(Dag& dag, NodeIndex node) {
  using namespace fun_state_detail;
  const KernelDag& k = dag.kernel();
  const NodeFunStateStructure* st = structureOf(k, node);
  if (st == nullptr) return kNaN;
  const StateDataSet& s = st->data;
  const auto n = static_cast<std::uint32_t>(s.firstGroupSize);
  const auto intervalOf = [&](std::int64_t a) {
    return tentativeIntervalOf(collectionViewOf(dag, k.child(node, 3 + static_cast<std::uint32_t>(a))));
  };
  const auto stateOf = [&](std::int64_t a) {
    return s.secondGroupSize != 0 ? dag.tValue(k.child(node, 3 + n + static_cast<std::uint32_t>(a))) : constantState(s, a);
  };
  AndCumulator c;
  c.reset();
  std::vector<StateTriple> triples;
  std::vector<StateGroup> groups;
  evaluateState(s, collectionViewOf(dag, k.child(node, 2)), intervalOf, stateOf, c, triples, groups);
  return c.value();
}

void NodeFunState::evaluate(Dag& dag, NodeIndex node) {
  using namespace fun_state_detail;
  const KernelDag& k = dag.kernel();
  tentative_.reset();
  lastIncremental_ = false;
  const NodeFunStateStructure* st = structureOf(k, node);
  if (st == nullptr) {
    tentative_.add(kNaN);
    dag.values(node).tValue = tentative_.value();
    return;
  }
  const StateDataSet& s = st->data;
  const auto n = static_cast<std::uint32_t>(s.firstGroupSize);
  // The interval views are looked up once and reused by later evaluations, so the children's
  // collection objects must stay in place. Missing entries are padded with null to keep one per
  // index.
  if (intervalViews_.size() != n) {
    intervalViews_.clear();
    for (std::uint32_t a = 0; a < n && 3 + a < k.nbChildren(node); ++a) {
      intervalViews_.push_back(collectionViewOf(dag, k.child(node, 3 + a)));
    }
    intervalViews_.resize(n, nullptr);
  }
  const auto intervalView = [&](std::int64_t a) { return intervalViews_[static_cast<std::size_t>(a)]; };
  const auto intervalOf = [&](std::int64_t a) { return tentativeIntervalOf(intervalView(a)); };
  const auto stateChild = [&](std::int64_t a) { return k.child(node, 3 + n + static_cast<std::uint32_t>(a)); };
  const auto stateOf = [&](std::int64_t a) {
    return s.secondGroupSize != 0 ? dag.tValue(stateChild(a)) : constantState(s, a);
  };
  const CollectionDataBase* sequence = collectionViewOf(dag, k.child(node, 2));
  const CollectionData<double>* view = sequence == nullptr ? nullptr : asNumberView(sequence);
  // (A committed value of 1 has a defined committed sequence; an empty one
  // makes every element new, which the thresholds follow.)
  const bool incremental = view != nullptr && dag.value(node) > 0 && !view->hasUndefined() &&
                           !ValueSource::isUndefined(*sequence) && view->size() > 0;
  // The shortcut needs a committed value of 1: with no conflict before the move, a new one must
  // come from something that changed. A committed 0 or NaN fails the test "> 0" and leads to the
  // full evaluation.
  if (!incremental) {
    evaluateState(s, sequence, intervalOf, stateOf, tentative_, triples_, groups_);
    dag.values(node).tValue = tentative_.value();
    return;
  }
  lastIncremental_ = true;
  const bool constantSequence = isConstantSequence(k.kind[k.child(node, 2)]);
  // The latest start time that the changes can affect; minus infinity while nothing has changed.
  double threshold = -kInf;
  triples_.clear();
  triples_.reserve(static_cast<std::size_t>(view->size()));
  bool undefined = false;
  view->forEachElement([&](double x) {
    StateTriple t{};
    if (!tripleOf(s, x, intervalOf, stateOf, t)) {
      undefined = true;
      return;
    }
    triples_.push_back(t);
    const std::int64_t a = toInt64Saturated(x);
    const IntervalCell old = committedIntervalOf(intervalView(a));
    const bool oldDefined = old.present && isDefinedInterval(old);
    const double os = oldDefined ? old.start : kNaN;
    const double oe = oldDefined ? old.end : kNaN;
    const double ost = s.secondGroupSize != 0 ? dag.value(stateChild(a)) : constantState(s, a);
    // An element that is new to the sequence, or whose committed interval was undefined, counts as
    // changed throughout and has no old position to consider.
    const bool existed = (constantSequence || view->containsCommitted(x)) && oldDefined;
    // A moved start disturbs the sorted order up to the later of its old and new places. The
    // negated equality also holds for NaN, so an undefined old start counts as a change.
    if (!(os == t.start)) threshold = std::max(threshold, existed ? std::max(t.start, os) : t.start);
    // A changed end or state matters as far as the interval plus its longest transition reaches:
    // an end moved from 5 to 8 with a longest transition of 2 raises the threshold to 10.
    if (!existed || !(oe == t.end) || !(ost == t.state)) {
      const double e = existed ? std::max(t.end, oe) : t.end;
      threshold = std::max(threshold, e + maxTransitionFrom(s, t.state));
    }
  });
  if (undefined) {
    tentative_.add(kNaN);
  } else {
    sortTriples(triples_);
    if (!triples_.empty()) {
      // Every triple starting at or before the threshold, and the next.
      std::size_t keep = 1;
      // Finds the last triple at or before the threshold and keeps one more: starts 0, 4, 9, 15,
      // 20 with threshold 9 stop at i = 2 and keep 4. If none qualifies, a single triple is kept,
      // so keep - 1 below is a valid index.
      for (std::size_t i = triples_.size(); i-- > 0;) {
        if (triples_[i].start <= threshold) {
          keep = std::min(i + 2, triples_.size());
          break;
        }
      }
      // The last kept group is kept whole: a cut inside it would count
      // only part of its members in its conflicts.
      while (keep < triples_.size() && triples_[keep].state == triples_[keep - 1].state) ++keep;
      triples_.resize(keep);
      groupStateTriples(triples_, groups_);
      countStateConflicts(s, groups_, tentative_);
    }
  }
  dag.values(node).tValue = tentative_.value();
}

// The order matters: with v already stored as the committed value, a v of 1 could send evaluate
// down the incremental path before there is a committed state to compare with. The 0 forces the
// full path, which also fills tentative_ for the copy into committed_.
void NodeFunState::init(Dag& dag, NodeIndex node) {
  const double v = computeTValue(dag, node);
  // The full evaluation: the committed value is not known yet.
  dag.values(node) = ValuePair{0, v};
  evaluate(dag, node);
  dag.values(node) = ValuePair{v, v};
  committed_ = tentative_;
}

void NodeFunState::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// Inside a compiled function the node runs as funStateStep, which reads slots instead of the Dag
// and has no incremental path.
void NodeFunState::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  registerConflictStep(kernel, node, compiler, fun_state_detail::funStateStep);
}

}  // namespace vorlan
