/*
 * Computes the set of distinct values held by a node's children and keeps it current from move to
 * move. init must run first: it picks a counting or a membership strategy, builds that strategy's
 * record, fills it from the children, commits it and points the node's view at it. After that, a
 * move goes through evaluate, which updates the record either from the changes of dirty children
 * or from scratch, and ends in commit or rollback on that same record. Inside function bodies the
 * separate static evaluateInFrame works on frame slots and touches neither the record nor the
 * view.
 */
#include "localsearch/kernel/collections/NodeUnion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {


// The result is dereferenced unchecked, so the child must have a collection view; checkChildren
// admits only arrays, lists and sets.
const CollectionData<double>& childView(const Dag& dag, NodeIndex node, std::uint32_t position) {
  return *collectionDataOf<double>(dag, dag.kernel().child(node, position));
}

bool isIntegerElementType(std::uint8_t t) noexcept {
  return t == KernelDag::kBooleanType || t == KernelDag::kIntegerType;
}

// Counting strategy: the record holds every occurrence the children report.
class NodeUnionClassicEval final : public NodeUnionEval {
public:
  using NodeUnionEval::NodeUnionEval;

  void createResult(const Dag&, NodeIndex) override {
    // A hash record is used even over a small range, because this strategy needs a count per
    // value, which a single bit cannot hold.
    record_ = std::make_unique<SetValueRecord>(SetValueRecord::hash(incremental_));
  }

  void evaluate(const Dag& dag, NodeIndex node) override {
    SetValueRecord& r = *record_;
    r.clear();
    const std::uint32_t n = dag.kernel().nbChildren(node);
    for (std::uint32_t p = 0; p < n; ++p) {
      const CollectionData<double>& c = childView(dag, node, p);
      if (c.isUndefined()) {
        // An undefined child counts as exactly one NaN, whatever it held before;
        // evaluateIncremental relies on this when it takes that one NaN out again.
        r.add(numeric_constants::kNaN);
        continue;
      }
      c.forEachTentative([&r](double x) { r.add(x); });
    }
  }

  // Keeps one count per occurrence. With children {1, 2} and {2, 3} the counts are 1:1, 2:2, 3:1;
  // if the first child loses 2, its count drops to 1 and 2 stays in the union. Clean children are
  // skipped because their occurrences are already counted.
  void evaluateIncremental(const Dag& dag, NodeIndex node) override {
    SetValueRecord& r = *record_;
    const KernelDag& k = dag.kernel();
    const std::uint32_t n = k.nbChildren(node);
    for (std::uint32_t p = 0; p < n; ++p) {
      if (!dag.isDirty(k.child(node, p))) continue;
      const CollectionData<double>& c = childView(dag, node, p);
      const bool nowUndefined = c.isUndefined();
      const bool wasUndefined = c.hasUndefined();
      // The child's single NaN is already in the record and stays there.
      if (wasUndefined && nowUndefined) continue;
      if (wasUndefined) {
        // While undefined, the child contributed only its NaN, so its whole current content is new
        // to the record, not just what the move added.
        r.remove(numeric_constants::kNaN);
        c.forEachTentative([&r](double x) { r.add(x); });
      } else if (nowUndefined) {
        // The elements to withdraw are the committed ones, since those are what the record counted
        // for this child before the move.
        c.forEachCommitted([&r](double x) { r.remove(x); });
        r.add(numeric_constants::kNaN);
      } else {
        c.forEachAdded([&r](double x) { r.add(x); });
        c.forEachRemoved([&r](double x) { r.remove(x); });
      }
    }
  }
};

// Membership strategy: each value once; a value leaves when no other child
// holds it.
class NodeUnionContainsEval final : public NodeUnionEval {
public:
  using NodeUnionEval::NodeUnionEval;

  void createResult(const Dag& dag, NodeIndex node) override {
    const KernelDag& k = dag.kernel();
    const double lo = k.minBound[node];
    const double hi = k.maxBound[node];
    // A NaN bound fails the first comparison, and an empty or infinite range fails one of the
    // tests, so these cases end with the hash record below.
    if (lo <= hi && std::isfinite(lo) && std::isfinite(hi)) {
      const std::int64_t a = toInt64Saturated(lo);
      const std::int64_t b = toInt64Saturated(hi);
      // b - a in unsigned arithmetic: exact for any pair with a <= b.
      const std::uint64_t width = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
      // The width is the number of values less one: bounds -5 and 5 give 10 for 11 values, and a
      // limit of 10 still accepts them. The sign test comes first because a negative limit cast to
      // unsigned would become huge and accept nearly every range.
      if (denseRangeLimit_ >= 0 && width <= static_cast<std::uint64_t>(denseRangeLimit_)) {
        record_ = std::make_unique<SetValueRecord>(SetValueRecord::bitset(a, b, incremental_));
        return;
      }
    }
    record_ = std::make_unique<SetValueRecord>(SetValueRecord::hash(incremental_));
  }

  void evaluate(const Dag& dag, NodeIndex node) override {
    record_->clear();
    const std::uint32_t n = dag.kernel().nbChildren(node);
    for (std::uint32_t p = 0; p < n; ++p) {
      const CollectionData<double>& c = childView(dag, node, p);
      if (c.isUndefined()) {
        record_->add(numeric_constants::kNaN);
        continue;
      }
      c.forEachTentative([this](double x) { addValue(x); });
    }
  }

  void evaluateIncremental(const Dag& dag, NodeIndex node) override {
    const KernelDag& k = dag.kernel();
    const std::uint32_t n = k.nbChildren(node);
    // A child turning undefined or defined again: the counting steps would
    // remove values other children still hold, so recompute instead.
    for (std::uint32_t p = 0; p < n; ++p) {
      if (!dag.isDirty(k.child(node, p))) continue;
      const CollectionData<double>& c = childView(dag, node, p);
      if (c.isUndefined() != c.hasUndefined()) {
        // Nothing has been applied yet at this point, and evaluate clears the record first, so the
        // switch to a full computation leaves no partial update behind.
        evaluate(dag, node);
        return;
      }
    }
    // Changes are applied only once the first pass has found no child that switched between
    // defined and undefined.
    for (std::uint32_t p = 0; p < n; ++p) {
      if (!dag.isDirty(k.child(node, p))) continue;
      const CollectionData<double>& c = childView(dag, node, p);
      if (c.isUndefined()) continue;  // undefined before and after: nothing changes
      c.forEachAdded([this](double x) { addValue(x); });
      c.forEachRemoved([&](double x) { removeValue(dag, node, x, p); });
    }
  }

private:
  // Ordinary values are entered once, but NaN is added at each occurrence, so that when one of two
  // undefined sources goes away the other still keeps the union undefined.
  void addValue(double x) {
    if (std::isnan(x)) {
      record_->add(x);
    } else if (!record_->contains(x)) {
      record_->add(x);
    }
  }

  // Mirrors addValue: a NaN takes out one occurrence without asking the other children, while an
  // ordinary value goes only if no other child still has it. If 5 leaves child 0 while child 1
  // holds it, the record is not touched.
  void removeValue(const Dag& dag, NodeIndex node, double x, std::uint32_t position) {
    if (std::isnan(x)) {
      record_->remove(x);
    } else if (!otherChildContains(dag, node, x, position)) {
      record_->remove(x);
    }
  }

  // Costs up to one membership test per other child for each removed value, which is why
  // chooseStrategy limits both the number of children and the cost of a test. Undefined children
  // are passed over because they contribute no ordinary value.
  static bool otherChildContains(const Dag& dag, NodeIndex node, double x, std::uint32_t position) {
    const std::uint32_t n = dag.kernel().nbChildren(node);
    for (std::uint32_t p = 0; p < n; ++p) {
      if (p == position) continue;
      const CollectionData<double>& c = childView(dag, node, p);
      if (!c.isUndefined() && c.contains(x)) return true;
    }
    return false;
  }
};

}  // namespace

namespace {

// A limit read as an unsigned parameter, capped to the signed range.
std::int64_t signedLimit(std::uint64_t v) noexcept {
  // Without the cap, the largest unsigned value would turn into -1, and a limit meant to be
  // unbounded would reject everything.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

NodeUnion::NodeUnion(const CollectionEvalThresholds& thresholds) noexcept
    : maxSizeIterableBitSet_(signedLimit(thresholds.maxSizeIterableBitSet)),
      maxNbChildrenContainsEval_(signedLimit(thresholds.maxNbChildrenUnionContainsEval)),
      containsComplexityThreshold_(signedLimit(thresholds.containsComplexityThreshold)) {}

NodeUnion::~NodeUnion() = default;

void NodeUnion::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  for (std::uint32_t p = 0; p < n; ++p) {
    const NodeIndex c = k.child(node, p);
    const NodeValueType type = nodeValueTypeOf(k.kind[c]);
    // The element type is tested for arrays only; boolean arrays pass as integer ones, and lists
    // and sets pass whatever their element type.
    const bool integerArray = isNumericArrayKind(k.kind[c]) && isIntegerElementType(k.valueType[c]);
    if (!integerArray && type != NodeValueType::List && type != NodeValueType::Set) {
      throw KernelError("Child " + std::to_string(p) + " of " + k.describeNode(node) +
                        " must be an integer array or a collection.");
    }
  }
}

// Both limits are inclusive: with a limit of 3 children and a cost limit of 10, three children of
// cost 10 still get the membership strategy, while a fourth child or a cost of 11 leads to
// counting. A child that reports no cost also leads to counting. Without children, the membership
// strategy is chosen.
NodeUnion::Strategy NodeUnion::chooseStrategy(const Dag& dag, NodeIndex node) const {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  if (static_cast<std::int64_t>(n) > maxNbChildrenContainsEval_) return Strategy::Classic;
  for (std::uint32_t p = 0; p < n; ++p) {
    const std::optional<std::int64_t> cost = childView(dag, node, p).containsCost();
    if (!cost || *cost > containsComplexityThreshold_) return Strategy::Classic;
  }
  return Strategy::Contains;
}

void NodeUnion::init(Dag& dag, NodeIndex node) {
  strategy_ = chooseStrategy(dag, node);
  bool incremental = true;
  const std::uint32_t n = dag.kernel().nbChildren(node);
  // One child that cannot list its changes is enough to clear the flag for the whole node.
  for (std::uint32_t p = 0; p < n && incremental; ++p) incremental = childView(dag, node, p).isTrackable();
  if (strategy_ == Strategy::Classic) {
    eval_ = std::make_unique<NodeUnionClassicEval>(maxSizeIterableBitSet_, incremental);
  } else {
    eval_ = std::make_unique<NodeUnionContainsEval>(maxSizeIterableBitSet_, incremental);
  }
  eval_->createResult(dag, node);
  eval_->evaluate(dag, node);
  eval_->record().commit();
  // The view comes last because it refers to the store of the record built above; replacing the
  // record later without redoing this step would leave the view on the old one.
  view_.copyFrom(CollectionData<double>(eval_->record().store()));
}

void NodeUnion::evaluate(Dag& dag, NodeIndex node) {
  bool incremental = eval_->incremental();
  // Even when some child cannot list its changes, a move that leaves that child clean can still be
  // handled incrementally, so the dirty children alone are checked again at each move.
  if (!incremental) {
    incremental = true;
    const KernelDag& k = dag.kernel();
    const std::uint32_t n = k.nbChildren(node);
    for (std::uint32_t p = 0; p < n && incremental; ++p) {
      if (dag.isDirty(k.child(node, p))) incremental = childView(dag, node, p).isTrackable();
    }
  }
  if (incremental) {
    eval_->evaluateIncremental(dag, node);
  } else {
    eval_->evaluate(dag, node);
  }
}

void NodeUnion::commit(Dag&, NodeIndex) { eval_->record().commit(); }

// The record restores its committed state by itself; the children are not read again.
void NodeUnion::rollback(Dag&, NodeIndex) { eval_->record().rollback(); }

// Recomputes the union from the children independently of the strategy and compares it with the
// view. It reads the children's tentative elements, so it is meaningful between moves, when these
// match the committed ones.
bool NodeUnion::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  if (!eval_->record().isCorrectlyCommitted()) return false;
  std::unordered_set<double> values;
  bool undefined = false;
  const std::uint32_t n = dag.kernel().nbChildren(node);
  for (std::uint32_t p = 0; p < n && !undefined; ++p) {
    const CollectionData<double>& c = childView(dag, node, p);
    if (c.isUndefined()) {
      undefined = true;
      break;
    }
    c.forEachTentative([&](double x) {
      if (std::isnan(x)) {
        undefined = true;
      } else {
        values.insert(x);
      }
    });
  }
  if (view_.hasUndefined() != undefined) return false;
  // The loop may have stopped early, so the collected values can be incomplete and must not be
  // compared.
  if (undefined) return true;
  // With equal sizes and no duplicates on either side, checking inclusion in one direction proves
  // equality: {1, 2} against {1, 3} passes here and fails on 2 below.
  if (view_.size() != static_cast<std::int64_t>(values.size())) return false;
  for (double x : values) {
    if (!view_.contains(x)) return false;
  }
  return true;
}

bool NodeUnion::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  return eval_->record().isViolatedTentative(dag, node);
}

bool NodeUnion::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return eval_->record().isViolatedCommitted(dag, node);
}

void NodeUnion::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeUnion::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, evaluateInFrame);
  // Children are registered in order and before the output, matching evaluateInFrame, which reads
  // them from slots 0 to n-1 and writes to slot n.
  for (NodeIndex child : kernel.childrenOf(node)) compiler.registerNode(child);
  compiler.registerCollectionOutput(node);
}

std::uint32_t NodeUnion::dimension(const Dag&, NodeIndex) const { return 1; }

void NodeUnion::evaluateInFrame(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t n = frame.model->nbChildren(node);
  auto& result = *static_cast<UndefinableVector<double>*>(slots[n].value);
  // The output vector may still hold an earlier result; clearing it here also makes the early
  // return below leave it empty.
  result.values.clear();
  result.undefined = false;
  std::unordered_set<double> seen(8);
  seen.max_load_factor(1.0f);
  std::vector<double> elements;
  for (std::uint32_t p = 0; p < n; ++p) {
    const CollectionDataBase* record = slots[p].collection();
    const CollectionData<double>* view = asNumberView(record);
    // A missing record counts as undefined, but a missing number view does not: the elements are
    // then still read through the record.
    if (record == nullptr || (view != nullptr && view->isUndefined())) {
      result.undefined = true;
      return;
    }
    elements.clear();
    appendCollectionElements(*record, elements);
    for (double x : elements) {
      // NaN is kept out of the hash set because it never equals itself, so each one would be
      // stored as a separate value.
      if (std::isnan(x)) {
        result.undefined = true;
      } else {
        seen.insert(x);
      }
    }
  }
  // Written once all children are merged: [3, 1] and {1, 4} give 1, 3 and 4 in the order of the
  // hash set, so callers must not rely on positions.
  result.values.assign(seen.begin(), seen.end());
}

}  // namespace vorlan
