/*
 * Turns a collection of item indices into the start and end events of a cumulative profile, for
 * nodes of the Dag and for steps of compiled functions. evaluate and cumulStep each check the
 * horizon and the collection, then call buildEvents, which takes item spans from spanOf and
 * appends their events and a closing pair. A reader parameter hides where child values come from:
 * DagReader offers the committed and the tentative state, SlotReader the single state of the
 * slots. A failed build leaves partial output, so both callers clear it and raise the undefined
 * flag. The checkChildren methods verify the child layout that the positions in spanOf and
 * buildEvents rely on.
 */
#include "localsearch/kernel/intervals/NodeCumul.h"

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
#include "localsearch/kernel/evaluation/UndefinableVector.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Named apart: unity builds batch this file with others.
namespace cumul_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A span [start, end); a NaN bound means undefined. `present` is false
// only for an absent interval item under the contains rule.
struct ItemSpan {
  // NaN by default, so that returning {} from spanOf reports an undefined span.
  double start = kNaN;
  double end = kNaN;
  bool present = true;
};

// A vector of one element serves every index; otherwise an index outside the vector gives
// `otherwise`. With {5}, item 3 gets 5; with {5, 6}, it gets the fallback.
template <class T>
T elementOf(const std::vector<T>& v, std::int64_t i, T otherwise) noexcept {
  if (v.size() == 1) return v[0];
  if (i >= 0 && static_cast<std::size_t>(i) < v.size()) return v[static_cast<std::size_t>(i)];
  return otherwise;
}

// Same rule as elementOf, with false as the fallback: the span then runs forward from the date.
bool directionOf(const std::vector<bool>& v, std::int64_t i) noexcept {
  if (v.size() == 1) return v[0];
  return i >= 0 && static_cast<std::size_t>(i) < v.size() && v[static_cast<std::size_t>(i)];
}

// The children's values in the Dag: committed or tentative.
struct DagReader {
  const Dag& dag;
  NodeIndex node;
  const std::vector<const CollectionDataBase*>& views;  // of the children, looked up at init
  double scalar(std::uint32_t p, bool committed) const noexcept {
    const NodeIndex c = dag.kernel().child(node, p);
    return committed ? dag.value(c) : dag.tValue(c);
  }
  IntervalCell interval(std::uint32_t p, bool committed) const noexcept {
    return committed ? committedIntervalOf(views[p]) : tentativeIntervalOf(views[p]);
  }
};

// The children's values in a step's slots: one state only.
struct SlotReader {
  const ValueSlot* slots;
  // The flag is ignored, so inside a compiled function an item's old span is the same as its
  // current one and buildEvents sees no moved boundary.
  double scalar(std::uint32_t p, bool) const noexcept { return slots[p].scalar(); }
  IntervalCell interval(std::uint32_t p, bool) const noexcept { return tentativeIntervalOf(slots[p].collection()); }
};

// What one evaluation reads of the node's descriptor.
struct CumulShape {
  NodeKind kind = 0;
  const NodeCumulStructure* base = nullptr;
  std::int64_t nbItems = 0;
  std::uint32_t firstWeight = 0;  // the position of the first weight child

  CumulShape(const KernelDag& k, NodeIndex node) : kind(k.kind[node]) {
    base = dynamic_cast<const NodeCumulStructure*>(k.structure(node));
    // Without a cumul descriptor, base stays null and nbItems 0; buildEvents then refuses the
    // first item it meets instead of reading through base.
    if (base == nullptr) return;
    nbItems = base->nbItems;
    // int_cumul has two date children per item, the other kinds one: with 3 items the weights
    // start at child 8 for int_cumul and at child 5 otherwise.
    const std::int64_t m = kind == kind::kIntCumul ? 2 * nbItems : nbItems;
    firstWeight = static_cast<std::uint32_t>(2 + m);
  }
};

// The caller must have checked that base is set and that i lies in 0 .. nbItems-1: neither the
// casts nor the child positions are tested here.
template <class Reader>
ItemSpan spanOf(const CumulShape& shape, const Reader& r, std::int64_t i, bool committed) noexcept {
  const auto p = static_cast<std::uint32_t>(i);
  switch (shape.kind) {
    case kind::kIntCumul: {
      const auto& s = static_cast<const NodeIntCumulStructure&>(*shape.base);
      // Item 1 reads children 4 and 5. A NaN date stays NaN after the offset is added, which is
      // how buildEvents recognises it.
      return {r.scalar(2 + 2 * p, committed) + elementOf(s.startOffsets, i, 0.0),
              r.scalar(3 + 2 * p, committed) + elementOf(s.endOffsets, i, 0.0), true};
    }
    case kind::kIntervalCumul: {
      const auto& s = static_cast<const NodeIntervalCumulStructure&>(*shape.base);
      const IntervalCell c = r.interval(2 + p, committed);
      if (!isDefinedInterval(c)) return {};
      // The absent span has ordinary numbers as bounds, so it passes the NaN test in buildEvents
      // and is then left out by its `present` flag, without making the whole array undefined.
      if (!c.present) return s.absentRule == kind::kContains ? ItemSpan{0, -1, false} : ItemSpan{};
      return {c.start, c.end, true};
    }
    default: {
      const auto& s = static_cast<const NodeStepCumulStructure&>(*shape.base);
      const std::uint8_t dateKind = elementOf(s.dateKinds, i, std::uint8_t{1});
      double date = kNaN;
      if (dateKind == 1) {
        date = r.scalar(2 + p, committed);
      } else {
        const IntervalCell c = r.interval(2 + p, committed);
        if (isDefinedInterval(c) && c.present) date = dateKind == kind::kStart ? c.start : c.end;
      }
      date += elementOf(s.dateOffsets, i, 0.0);
      if (std::isnan(date)) return {};
      // Times are integers, so date + 1 keeps the date itself inside the half-open span: date 5
      // gives (-inf, 6) in this direction and [5, +inf) in the other.
      if (directionOf(s.directions, i)) return {-kInf, date + 1, true};
      return {date, kInf, true};
    }
  }
}

// max and min as ordered comparisons: a NaN operand loses to the other
// (max takes b unless a > b; the clamp takes `last` unless a < last).
double maxOf(double a, double b) noexcept { return a > b ? a : b; }
double clampToLast(double a, double last) noexcept { return a < last ? a : last; }

// Such a collection neither gains nor loses items, so buildEvents skips the committed membership
// test and the walk over removed items.
bool isConstantCollection(NodeKind k) noexcept { return k == kind::kConstArray || k == kind::kCompactArray; }

// The events of the current items and the change bound, appended to
// `out`; false when an item is undefined. With `trackRemoved`, the
// committed items the collection lost raise the bound too.
template <class Reader>
bool buildEvents(const CumulShape& shape, const Reader& r, const CollectionData<double>& items, bool constantItems,
                 double first, double last, bool trackRemoved, std::vector<double>& out) {
  const bool isIntervalKind = shape.kind == kind::kIntervalCumul;
  const NodeCumulStructure* s = shape.base;
  double bound = first;
  bool undefined = false;
  items.forEachElement([&](double x) {
    // The walk is not interrupted; once an item is undefined, the remaining calls do nothing.
    if (undefined) return;
    const std::int64_t i = toInt64Saturated(x);
    if (s == nullptr || i < 0 || i >= shape.nbItems) {
      undefined = true;
      return;
    }
    const ItemSpan now = spanOf(shape, r, i, false);
    if (std::isnan(now.start) || std::isnan(now.end)) {
      undefined = true;
      return;
    }
    double height = elementOf(s->coefficients, i, 0.0);
    bool weightChanged = false;
    if (s->nbWeightChildren > 0) {
      // A shared weight sits at firstWeight, otherwise item i has its own: with 3 interval items,
      // item 2 reads child 5 + 2 = 7.
      const std::uint32_t w = shape.firstWeight + (s->nbWeightChildren == 1 ? 0 : static_cast<std::uint32_t>(i));
      const double weight = r.scalar(w, false);
      height *= weight;
      // A negated equality, so that a NaN weight counts as changed.
      weightChanged = !(weight == r.scalar(w, true));
    }
    const ItemSpan old = spanOf(shape, r, i, true);
    // A new item has no usable committed span. An interval that was absent is treated as new
    // because its old bounds, 0 and -1, are not real times to compare with.
    const bool isNew = (!constantItems && !items.containsCommitted(x)) || std::isnan(old.start) ||
                       std::isnan(old.end) || (isIntervalKind && !old.present && now.present);
    // The comparisons are inclusive, so a span that ends exactly at `first`, or an empty one,
    // still yields events. For the horizon [0, 10), first is 0 and last 9: [3, 7) counts, [10, 12)
    // does not.
    const bool counts = now.start <= now.end && now.start <= last && now.end >= first && now.present;
    const bool counted = !isNew && old.start <= old.end && old.start <= last && old.end >= first && old.present;
    if (counts) {
      out.push_back(now.start);
      out.push_back(height);
      // With last 9 and height 2, [3, 7) gives (3, 2), (7, -2), while [3, 12) gives only (3, 2).
      if (now.end <= last) {
        out.push_back(now.end);
        out.push_back(-height);
      }
      // A boundary that moved counts from the later of its two times; one
      // that stayed counts only for a new item or a changed weight.
      const auto raise = [&](double current, double committed) {
        double t = current;
        if (!(current == committed)) {
          if (!isNew) t = maxOf(current, committed);
        } else if (!isNew && !weightChanged) {
          return;
        }
        bound = maxOf(bound, clampToLast(t, last));
      };
      // If [3, 7) became [3, 5), the equal starts are skipped and the ends raise the bound to 7. A
      // new item [3, 7) raises it to 3, then to 7. An unmoved item with a changed weight also
      // raises it to its end.
      raise(now.start, old.start);
      raise(now.end, old.end);
    } else if (counted) {
      // The item no longer meets the horizon, so its old share of the profile vanished up to its
      // old end: moving from [3, 7) to [12, 15) with last 9 raises the bound to 7.
      bound = maxOf(bound, clampToLast(old.end, last));
    }
  });
  if (undefined) return false;
  if (trackRemoved && !constantItems) {
    // The walk above does not meet items that left the collection. A committed span with a NaN
    // bound fails the comparison below and leaves the bound alone.
    items.forEachRemovedValue([&](std::int64_t i) {
      if (s == nullptr || i < 0 || i >= shape.nbItems) return;
      const ItemSpan old = spanOf(shape, r, i, true);
      if (old.start < old.end && old.present) {
        const double t = clampToLast(old.end, last);
        if (t > bound) bound = t;
      }
    });
  }
  // Appended even when no item counts, so a successful build never leaves `out` empty.
  out.push_back(bound);
  out.push_back(0);
  return true;
}

// Slots: the horizon, the collection, the item and weight children, then
// the node's array.
void cumulStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const KernelDag& k = *frame.model;
  const std::uint32_t n = k.nbChildren(node);
  auto& out = *static_cast<UndefinableVector<double>*>(slots[n].value);
  // Both the values and the flag are reset before the early returns, so nothing the record held
  // before shows through.
  out.values.clear();
  out.undefined = false;
  const IntervalCell horizon = tentativeIntervalOf(slots[0].collection());
  const CollectionDataBase* collection = slots[1].collection();
  const CollectionData<double>* items = collection == nullptr ? nullptr : asNumberView(collection);
  if (!isDefinedInterval(horizon) || items == nullptr || ValueSource::isUndefined(*collection)) {
    out.undefined = true;
    return;
  }
  // An empty horizon is not told apart: both ends read NaN.
  const bool empty = !horizon.present || !(horizon.end > horizon.start);
  // Comparisons with NaN are false, so no item counts and the array is just the closing pair (NaN,
  // 0). The items are still walked, and an undefined one still makes the array undefined.
  const double first = empty ? kNaN : horizon.start;
  const double last = empty ? kNaN : horizon.end - 1;
  const CumulShape shape(k, node);
  // Removed items are not tracked: the slots hold one state, with no committed spans to compare.
  if (!buildEvents(shape, SlotReader{slots}, *items, isConstantCollection(k.kind[k.child(node, 1)]), first, last,
                   false, out.values)) {
    out.values.clear();
    out.undefined = true;
  }
}

bool isIntervalKind(const KernelDag& k, NodeIndex c) {
  return nodeValueTypeOf(k.kind[c]) == NodeValueType::Interval;
}

[[noreturn]] void throwAt(const KernelDag& k, NodeIndex node, std::uint32_t j, const char* ending) {
  throw KernelError("Child #" + std::to_string(j) + " of " + k.describeNode(node) + ending);
}

std::int64_t itemCountOf(const KernelDag& k, NodeIndex node) {
  const auto* s = dynamic_cast<const NodeCumulStructure*>(k.structure(node));
  return s == nullptr ? 0 : s->nbItems;
}

std::int64_t weightCountOf(const KernelDag& k, NodeIndex node) {
  const auto* s = dynamic_cast<const NodeCumulStructure*>(k.structure(node));
  return s == nullptr ? 0 : s->nbWeightChildren;
}

}  // namespace cumul_detail

void NodeCumul::evaluate(Dag& dag, NodeIndex node) {
  using namespace cumul_detail;
  const KernelDag& k = dag.kernel();
  tentative_.clear();
  modified_ = true;
  // The views are cached as pointers and looked up again only when the child count differs, so a
  // child must keep the same view object between evaluations.
  if (views_.size() != k.nbChildren(node)) {
    views_.clear();
    for (NodeIndex c : k.childrenOf(node)) views_.push_back(collectionViewOf(dag, c));
  }
  const IntervalCell horizon = tentativeIntervalOf(views_[0]);
  const CollectionDataBase* collection = views_[1];
  const CollectionData<double>* items = collection == nullptr ? nullptr : asNumberView(collection);
  if (!isDefinedInterval(horizon) || items == nullptr || ValueSource::isUndefined(*collection)) {
    tentativeUndefined_ = true;
    return;
  }
  tentativeUndefined_ = false;
  // The array stays empty but defined. The items are not looked at, so an undefined item has no
  // effect here.
  if (!horizon.present || !(horizon.end > horizon.start)) return;
  const CumulShape shape(k, node);
  // Items lost by the collection are considered only when the committed array was defined.
  if (!buildEvents(shape, DagReader{dag, node, views_}, *items, isConstantCollection(k.kind[k.child(node, 1)]),
                   horizon.start, horizon.end - 1, !committedUndefined_, tentative_)) {
    tentative_.clear();
    tentativeUndefined_ = true;
  }
}

void NodeCumul::init(Dag& dag, NodeIndex node) {
  evaluate(dag, node);
  commit(dag, node);
  bindView();
}

// Registering the children in order makes slot p hold child p, so spanOf and buildEvents use the
// same positions with either reader; the array's record then falls at slots[n], where cumulStep
// writes.
void NodeCumul::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, cumul_detail::cumulStep);
  for (NodeIndex child : kernel.childrenOf(node)) compiler.registerNode(child);
  compiler.registerCollectionOutput(node);
}

std::uint32_t NodeCumul::dimension(const Dag&, NodeIndex) const { return 1; }

void NodeCumul::checkHorizonAndCollection(const KernelDag& k, NodeIndex node) {
  if (!cumul_detail::isIntervalKind(k, k.child(node, 0))) {
    throwChildError(k, node, "Child #0 of ", " must have an interval domain.");
  }
  const NodeIndex c = k.child(node, 1);
  const NodeKind ck = k.kind[c];
  // Only constant arrays have their element type tested; a list or a set is accepted by its kind
  // alone.
  const bool ok = ((ck == kind::kConstArray || ck == kind::kCompactArray) && k.valueType[c] <= KernelDag::kIntegerType) ||
                  ck == kind::kList || ck == kind::kSet;
  if (!ok) throwChildError(k, node, "Child #1 of ", " must be a constant array or a collection.");
}

void NodeCumul::checkWeightChildren(const KernelDag& k, NodeIndex node, std::uint32_t firstWeight) {
  if (cumul_detail::weightCountOf(k, node) <= 0) return;
  for (std::uint32_t j = firstWeight; j < k.nbChildren(node); ++j) {
    if (!isScalar(k, k.child(node, j))) cumul_detail::throwAt(k, node, j, " must have scalar value.");
  }
}

void NodeCumul::checkItemChildren(const KernelDag& k, NodeIndex node, std::uint32_t datesPerItem,
                                  bool (*accepts)(const KernelDag&, NodeIndex), const char* ending) {
  checkHorizonAndCollection(k, node);
  const std::int64_t n = cumul_detail::itemCountOf(k, node);
  // For 3 items of int_cumul, the dates are children 2 to 7 and the weights start at 8. The
  // minimum keeps the loop inside the child list when the descriptor announces more items than
  // there are children.
  const std::uint32_t end =
      static_cast<std::uint32_t>(std::min<std::int64_t>(2 + datesPerItem * n, k.nbChildren(node)));
  for (std::uint32_t j = 2; j < end; ++j) {
    if (!accepts(k, k.child(node, j))) cumul_detail::throwAt(k, node, j, ending);
  }
  checkWeightChildren(k, node, end);
}

void NodeIntCumul::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t count = k.nbChildren(node);
  if (count < 4) throw KernelError("Node " + k.describeNode(node) + " must have at least 4 children.");
  const bool weighted = cumul_detail::weightCountOf(k, node) > 0;
  // Unweighted nodes have 2 + 2n children; weighted ones have 2 + 3n, or 3 + 2n when the weight is
  // shared. For 3 items that makes 8, 11 or 9.
  if (weighted ? !((count - 2) % 3 == 0 || count % 2 == 1) : count % 2 != 0) {
    throw KernelError("Node " + k.describeNode(node) +
                      " have a wrong number of children.\n2n 'date' children are expected, with potentially n "
                      "'weights' children");
  }
  checkItemChildren(k, node, 2, isIntegerScalar, " must have integer value.");
}

void NodeIntervalCumul::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t count = k.nbChildren(node);
  if (count < 3) throw KernelError("Node " + k.describeNode(node) + " must have at least 3 children.");
  checkItemChildren(k, node, 1, cumul_detail::isIntervalKind, " must have interval value.");
}

void NodeStepCumul::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t count = k.nbChildren(node);
  if (count < 3) throw KernelError("Node " + k.describeNode(node) + " must have at least 3 children.");
  // Both types are accepted because spanOf reads a date from a scalar or from an interval child,
  // depending on the item's dateKind.
  const auto intervalOrInteger = [](const KernelDag& kernel, NodeIndex c) {
    return cumul_detail::isIntervalKind(kernel, c) || isIntegerScalar(kernel, c);
  };
  checkItemChildren(k, node, 1, intervalOrInteger, " must have interval or integer value.");
}

void NodeIntCumul::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeIntervalCumul::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
void NodeStepCumul::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

}  // namespace vorlan
