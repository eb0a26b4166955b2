/*
 * Computes the set of values common to a node's two children and keeps it current while moves are
 * evaluated, committed or rolled back. init reads the children's views, picks one of three
 * strategies and has setUp build, evaluate and commit the result record, whose store then backs
 * the node's view. After that, evaluate, commit and rollback forward to the strategy, so init has
 * to come first. Inside function bodies no strategy takes part: registerInSubDag registers a step
 * that intersects the two collections directly through evaluateInFrame.
 */
#include "localsearch/kernel/collections/NodeIntersection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/collections/NodeIntersectionStrategies.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace intersection_detail {

// Broader than the collection test in checkChildren, which admits lists and sets but not
// intervals.
bool isCollectionClass(std::uint8_t valueClass) noexcept {
  return valueClass == static_cast<std::uint8_t>(NodeValueType::Interval) ||
         valueClass == static_cast<std::uint8_t>(NodeValueType::Set) ||
         valueClass == static_cast<std::uint8_t>(NodeValueType::List);
}

bool isConstantArrayKind(std::uint8_t k) noexcept { return k == kind::kConstArray || k == kind::kCompactArray; }

std::string childTypeMessage(const KernelDag& k, NodeIndex node, std::uint32_t position) {
  return "Child #" + std::to_string(position) + " of " + k.describeNode(node) +
         " must be an integer array or a collection.";
}

// The step inside function bodies: slots are the two children's records,
// then the vector this node's step fills, then the node's own record.
void intersectionStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  auto& out = *static_cast<UndefinableVector<double>*>(slots[2].value);
  const CollectionDataBase* first = slots[0].collection();
  const CollectionDataBase* second = slots[1].collection();
  // A missing collection is an undefined input, not an error. Both fields are written here because
  // evaluateInFrame, which otherwise resets them, is skipped.
  if (first == nullptr || second == nullptr) {
    out.values.clear();
    out.undefined = true;
    return;
  }
  NodeIntersection::evaluateInFrame(*first, *second, frame.model->minBound[node], frame.model->maxBound[node], out);
}

// The intersection recomputed from the children's tentative values, kept
// within [lo, hi], and whether it is undefined.
struct Recomputed {
  std::unordered_set<double> values;
  bool undefined = false;
};

// Shares no state with the strategies, so isCorrectlyCommitted can check them against it. Children
// {1, 2, 2, 5} and {2, 5, 9} with bounds [0, 4] give {2}: 5 is common but above hi.
Recomputed recomputeFromScratch(const Dag& dag, NodeIndex node, std::int64_t lo, std::int64_t hi) {
  Recomputed r;
  std::unordered_set<double> first;
  const KernelDag& k = dag.kernel();
  for (std::uint32_t p = 0; p < 2; ++p) {
    const CollectionData<double>* view = collectionDataOf<double>(dag, k.child(node, p));
    if (view == nullptr || view->isUndefined()) {
      r.undefined = true;
      return r;
    }
    std::unordered_set<double> own;
    view->forEachTentative([&](double x) {
      if (std::isnan(x)) {
        r.undefined = true;
      } else {
        own.insert(x);
      }
    });
    // The callback cannot stop the walk over the elements, so a NaN found there takes effect only
    // here.
    if (r.undefined) return r;
    if (p == 0) {
      first = std::move(own);
    } else {
      for (double x : own) {
        // Testing the bounds for the second child alone is enough, since a value enters the result
        // only through this line.
        if (first.contains(x) && x >= static_cast<double>(lo) && x <= static_cast<double>(hi)) r.values.insert(x);
      }
    }
  }
  return r;
}

}  // namespace intersection_detail

// --- NodeIntersectionEval ---

bool NodeIntersectionEval::usesDenseResult(double lower, double upper, std::uint64_t maxSizeIterableBitSet) noexcept {
  // Written as a negation so that a NaN bound, for which each comparison is false, is refused
  // together with an empty range.
  if (!(upper >= lower)) return false;
  const std::int64_t lo = toInt64Saturated(lower);
  const std::int64_t hi = toInt64Saturated(upper);
  // The order is tested again after the conversion because the unsigned subtraction below relies
  // on hi >= lo.
  if (numeric_detail::isInfinity(lo) || numeric_detail::isInfinity(hi) || hi < lo) return false;
  // hi >= lo: the unsigned difference is exact. A bitset holds fewer than
  // 2^32 bits, whatever the limit says.
  const std::uint64_t width = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  // The width is one less than the number of values: bounds [3, 10] give 7 for eight values, so a
  // limit of 7 still accepts them. The strict second test leaves room for that extra value within
  // 32 bits.
  return width <= maxSizeIterableBitSet && width < std::numeric_limits<std::uint32_t>::max();
}

// NaN fails both comparisons and empty bounds refuse every number. Callers that must keep a NaN as
// an undefined mark therefore test for it before calling this.
bool NodeIntersectionEval::inBounds(double x) const noexcept {
  return x >= static_cast<double>(lo_) && x <= static_cast<double>(hi_);
}

void NodeIntersectionEval::setUp(const std::vector<IntersectionChild>& children, double lower, double upper,
                                 bool incremental, std::uint64_t maxSizeIterableBitSet,
                                 std::int64_t containsThreshold) {
  incremental_ = incremental;
  containsThreshold_ = containsThreshold;
  lo_ = toInt64Saturated(lower);
  hi_ = toInt64Saturated(upper);
  result_ = std::make_unique<SetValueRecord>(usesDenseResult(lower, upper, maxSizeIterableBitSet)
                                                 ? SetValueRecord::bitset(lo_, hi_, incremental)
                                                 : SetValueRecord::hash(incremental));
  // The flags, bounds and record must be in place by now: the incremental strategies build their
  // child stores from the flags, and evaluate writes into the record. The first evaluation is a
  // full one because there is no committed result to update yet.
  initChildren(children);
  evaluate();
  commit();
  result_->commit();
}

// --- NodeIntersectionDefaultEval ---

void NodeIntersectionDefaultEval::evaluate() {
  // Each child contributes a value at most once, so after sorting, a run as long as the number of
  // children marks a common value. Children [4, 2, 2] and {2, 7} leave 2, 2, 4, 7, and only the
  // run of 2 has length two.
  SetValueRecord& out = *result_;
  // Empty bounds need no shortcut: every value fails the bound test below,
  // while an undefined child still makes the result undefined.
  out.clear();
  values_.clear();
  std::unordered_set<double> seen;
  for (const IntersectionChild& child : children_) {
    if (child.view->isUndefined()) {
      out.add(numeric_constants::kNaN);
      return;
    }
    bool undefined = false;
    // Repetitions are dropped per child. Keeping the set from one child to the next would discard
    // the second copy that proves a value is common.
    seen.clear();
    child.view->forEachTentative([&](double x) {
      if (std::isnan(x)) {
        out.add(numeric_constants::kNaN);
        undefined = true;
        return;
      }
      if (!child.distinct && !seen.insert(x).second) return;
      values_.push_back(x);
    });
    // The return inside the callback leaves only the callback, so the flag is what ends the
    // evaluation, with the undefined mark as the sole content of the record.
    if (undefined) return;
  }
  std::stable_sort(values_.begin(), values_.end());
  const std::size_t needed = children_.size();
  for (std::size_t begin = 0; begin < values_.size();) {
    std::size_t end = begin + 1;
    while (end < values_.size() && values_[end] == values_[begin]) ++end;
    // A common value outside the bounds has no place in the result.
    if (end - begin == needed && inBounds(values_[begin])) out.add(values_[begin]);
    begin = end;
  }
}

// --- NodeIntersection ---

NodeIntersection::NodeIntersection(std::uint64_t maxSizeIterableBitSet,
                                   std::uint64_t containsComplexityThreshold) noexcept
    : maxSizeIterableBitSet_(maxSizeIterableBitSet),
      containsComplexityThreshold_(static_cast<std::int64_t>(
          std::min<std::uint64_t>(containsComplexityThreshold, std::numeric_limits<std::int64_t>::max()))) {}

NodeIntersection::~NodeIntersection() = default;

// Sorting reorders values without adding or removing any, so the node beneath the sorts decides.
// The child count test keeps the walk from asking a sort without children for its first child.
bool NodeIntersection::hasDistinctElements(const KernelDag& kernel, NodeIndex node) noexcept {
  // A sort of a sort of ... ends at a node that is not a sort.
  while (kernel.kind[node] == kind::kSort && kernel.nbChildren(node) > 0) node = kernel.child(node, 0);
  return intersection_detail::isCollectionClass(kernel.valueClass[node]);
}

// Reads only kinds, types and classes from the kernel, not the children's views; init checks
// those.
void NodeIntersection::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  if (k.nbChildren(node) != 2) throw KernelError("Node" + k.describeNode(node) + " must have exactly two children.");
  for (std::uint32_t p = 0; p < 2; ++p) {
    const NodeIndex c = k.child(node, p);
    const bool integerArray = isNumericArrayKind(k.kind[c]) &&
                              (k.valueType[c] == KernelDag::kBooleanType || k.valueType[c] == KernelDag::kIntegerType);
    const bool collection = k.valueClass[c] == static_cast<std::uint8_t>(NodeValueType::List) ||
                            k.valueClass[c] == static_cast<std::uint8_t>(NodeValueType::Set);
    if (!integerArray && !collection) throw KernelError(intersection_detail::childTypeMessage(k, node, p));
  }
}

// Contains is preferred, then classic, then default. With a threshold of 10, a set of cost 1 and a
// constant array of cost 3, both reporting changes, give contains. If the set has no cost, classic
// remains; if the array costs 20 instead, only default is left.
void NodeIntersection::init(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  std::vector<IntersectionChild> children;
  bool allReport = true;
  bool containsPossible = true;
  bool classicPossible = true;
  for (std::uint32_t p = 0; p < k.nbChildren(node); ++p) {
    IntersectionChild child;
    child.node = k.child(node, p);
    child.view = collectionDataOf<double>(dag, child.node);
    if (child.view == nullptr) throw KernelError(intersection_detail::childTypeMessage(k, node, p));
    child.constant = intersection_detail::isConstantArrayKind(k.kind[child.node]);
    child.collection = intersection_detail::isCollectionClass(k.valueClass[child.node]);
    child.distinct = hasDistinctElements(k, child.node);
    children.push_back(child);
    if (!containsPossible && !classicPossible) continue;  // the default strategy is settled
    const bool reports = child.view->isTrackable();
    const std::optional<std::int64_t> cost = child.view->containsCost();
    // A child that gives no membership cost counts as expensive.
    const bool cheap = cost.has_value() && *cost <= containsComplexityThreshold_;
    const bool distinct = child.distinct || child.constant;
    allReport = allReport && reports;
    containsPossible = containsPossible && allReport && cheap && distinct;
    // Classic tests constant children in place for each value it filters, so those must be cheap.
    // An expensive non-constant child is acceptable because its store is a counted copy.
    classicPossible = classicPossible && allReport && (!child.constant || cheap);
  }
  eval_.reset();
  if (containsPossible) {
    eval_ = std::make_unique<NodeIntersectionContainsEval>();
  } else if (classicPossible) {
    eval_ = std::make_unique<NodeIntersectionClassicEval>();
  } else {
    eval_ = std::make_unique<NodeIntersectionDefaultEval>();
  }
  eval_->setUp(children, k.minBound[node], k.maxBound[node], allReport, maxSizeIterableBitSet_,
               containsComplexityThreshold_);
  // The view must be taken again at each init, because setUp creates a new record and the previous
  // one went away with the old strategy.
  view_.copyFrom(CollectionData<double>(eval_->result().store()));
}

// The default strategy's incremental update is itself a full evaluation, so for it both branches
// do the same work.
void NodeIntersection::evaluate(Dag&, NodeIndex) {
  if (eval_->incremental()) {
    eval_->evaluateIncremental();
  } else {
    eval_->evaluate();
  }
}

// The strategy's stores and the result must move together: the next incremental update applies the
// children's changes to both and assumes they describe the same committed state.
void NodeIntersection::commit(Dag&, NodeIndex) {
  eval_->commit();
  eval_->result().commit();
}

void NodeIntersection::rollback(Dag&, NodeIndex) {
  eval_->rollback();
  eval_->result().rollback();
}

// The recomputation reads the children's tentative values, so the answer is meaningful only once
// the children have been committed too.
bool NodeIntersection::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  if (eval_ == nullptr || !eval_->isCommitted() || !eval_->result().isCorrectlyCommitted()) return false;
  const intersection_detail::Recomputed r =
      intersection_detail::recomputeFromScratch(dag, node, eval_->lo(), eval_->hi());
  if (r.undefined != view_.hasUndefined()) return false;
  // Values are not compared in this case, since the recomputation stops at the first undefined
  // child without a complete set.
  if (r.undefined) return true;
  if (view_.size() != static_cast<std::int64_t>(r.values.size())) return false;
  // Equal sizes plus inclusion one way prove the sets equal. Inclusion alone would miss a surplus
  // value in the view, such as {2, 5} against a recomputed {2}.
  return std::all_of(r.values.begin(), r.values.end(), [&](double x) { return view_.contains(x); });
}

// Before init there is no result, and the node counts as not violated.
bool NodeIntersection::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  return eval_ != nullptr && eval_->result().isViolatedTentative(dag, node);
}

bool NodeIntersection::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return eval_ != nullptr && eval_->result().isViolatedCommitted(dag, node);
}

void NodeIntersection::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

// The order of registration matches the slots that intersectionStep reads: child 0, child 1, then
// the output vector.
void NodeIntersection::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, intersection_detail::intersectionStep);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerNode(kernel.child(node, 1));
  compiler.registerCollectionOutput(node);
}

std::uint32_t NodeIntersection::dimension(const Dag&, NodeIndex) const { return 1; }

// Erasing from the pending set tests membership and prevents repeats in one step. With first [3,
// 1, 3], second [1, 3, 1] and bounds [0, 5], 1 and 3 are appended, and the last 1 finds nothing
// left to erase.
void NodeIntersection::evaluateInFrame(const CollectionDataBase& first, const CollectionDataBase& second,
                                       double lower, double upper, UndefinableVector<double>& out) {
  out.values.clear();
  out.undefined = false;
  const CollectionData<double>* a = asNumberView(&first);
  const CollectionData<double>* b = asNumberView(&second);
  if (a == nullptr || b == nullptr || a->isUndefined() || b->isUndefined()) {
    out.undefined = true;
    return;
  }
  // Scratch kept per thread: a frame evaluation allocates only while the
  // buffers grow.
  thread_local std::vector<double> elements;
  thread_local std::unordered_set<double> pending;
  // The buffers still hold what the previous call on this thread left in them.
  elements.clear();
  pending.clear();
  // The same saturating conversion as in setUp, so that a function body and the node itself keep
  // the same values.
  const auto low = static_cast<double>(toInt64Saturated(lower));
  const auto high = static_cast<double>(toInt64Saturated(upper));
  appendCollectionElements(*a, elements);
  for (double x : elements) {
    // A NaN raises the flag but the walk goes on, so the output can hold numbers while it is
    // undefined; readers must look at the flag first.
    if (std::isnan(x)) {
      out.undefined = true;
    } else {
      pending.insert(x);
    }
  }
  // The helper appends. Without this clear, the first child's own values would be matched against
  // the pending set and pass as common.
  elements.clear();
  appendCollectionElements(*b, elements);
  for (double x : elements) {
    if (std::isnan(x)) {
      out.undefined = true;
    } else if (pending.erase(x) != 0 && x >= low && x <= high) {
      out.values.push_back(x);
    }
  }
}

}  // namespace vorlan
