/*
 * Keeps the elements of a set, list or numeric array in ascending order, by their own value or by
 * the number a key function gives each. evaluate builds the new order in tentative_, by patching a
 * copy of the committed order when few elements changed and by sorting afresh otherwise; commit
 * swaps it in and rollback drops it. A NaN key, or a NaN element when there is no key function,
 * makes the whole result undefined and empty. sortStep does the full sort inside compiled
 * functions, on the frame's slots and per-thread scratch instead of the node's fields.
 */
#include "localsearch/kernel/collections/NodeSort.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Errors.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

bool hasNaN(const std::vector<double>& values) noexcept {
  return std::any_of(values.begin(), values.end(), [](double x) { return std::isnan(x); });
}

// Sorts `values` ascending, stably; false (values cleared) when one is NaN.
bool sortByValue(std::vector<double>& values) {
  // NaN compares false with everything, which breaks the ordering std::stable_sort requires, so it
  // has to be caught before the sort.
  if (hasNaN(values)) {
    values.clear();
    return false;
  }
  std::stable_sort(values.begin(), values.end());
  return true;
}

bool isSetValued(const KernelDag& k, NodeIndex node) noexcept {
  return k.valueClass[node] == static_cast<std::uint8_t>(NodeValueType::Set);
}

// Working memory shared by the sort steps of one thread. Nested sorts stack their keys, but pairs
// needs no stacking: it is filled and read within sortByKeys, which calls no key function.
struct StepScratch {
  std::vector<double> keys;
  std::vector<std::pair<double, double>> pairs;
};
thread_local StepScratch stepScratch;

// Slots: child #0, the key function when there is one, the output vector,
// the node's own record.
void sortStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const KernelDag& k = *frame.model;
  const bool keyed = k.nbChildren(node) == 2;
  // The output is slot 2 with a key function and slot 1 without, following the order of
  // registration in registerInSubDag.
  auto& out = *static_cast<UndefinableVector<double>*>(slots[keyed ? 2 : 1].value);
  out.values.clear();
  out.undefined = false;
  const CollectionDataBase* source = slots[0].collection();
  if (source == nullptr || ValueSource::isUndefined(*source)) {
    out.undefined = true;
    return;
  }
  appendCollectionElements(*source, out.values);
  if (!keyed) {
    out.undefined = !sortByValue(out.values);
    return;
  }
  CompiledSubDagFunction* f = slots[1].function();
  // The keys go on a per-thread stack, above those of the sorts whose key
  // functions are running this one: no allocation once it has grown.
  std::vector<double>& keys = stepScratch.keys;
  // Keys below base belong to outer sorts. If an outer sort has pushed 3 keys when its key
  // function runs this step, base is 3, the keys here start at index 3, and Pop cuts the stack
  // back to 3.
  const std::size_t base = keys.size();
  // Popped on every way out, an error of an external key function too.
  struct Pop {
    std::vector<double>& keys;
    std::size_t base;
    ~Pop() { keys.resize(base); }
  } pop{keys, base};
  double argument = 0.0;
  for (double x : out.values) {
    // Rebound at every element: a nested call of the key function leaves
    // its parameter elsewhere.
    argument = x;
    f->bindArguments(&argument, 1);
    const double key = f->evaluate(0, &frame);
    if (std::isnan(key)) {
      out.values.clear();
      out.undefined = true;
      return;
    }
    keys.push_back(key);
  }
  // The pointer is taken only now because a push_back, here or in a nested sort, can move the
  // vector's storage.
  sortByKeys(out.values, keys.data() + base, isSetValued(k, k.child(node, 0)), stepScratch.pairs);
}

}  // namespace

// keys[i] belongs to values[i] and must not be NaN. With values {5, 2, 9} and keys {1, 1, 0}, a
// list gives {9, 5, 2}, its own order deciding between 5 and 2, while a set gives {9, 2, 5}: it
// has no element order to keep, so the value decides.
void sortByKeys(std::vector<double>& values, const double* keys, bool tiesByValue,
                std::vector<std::pair<double, double>>& scratch) {
  scratch.clear();
  for (std::size_t i = 0; i < values.size(); ++i) scratch.emplace_back(keys[i], values[i]);
  if (tiesByValue) {
    std::stable_sort(scratch.begin(), scratch.end(), [](const auto& a, const auto& b) {
      return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
  } else {
    std::stable_sort(scratch.begin(), scratch.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = scratch[i].second;
}

void NodeSort::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::string d = k.describeNode(node);
  const std::uint32_t n = k.nbChildren(node);
  if (n != 1 && n != 2) throw KernelError("Node " + d + " must have one or two children.");
  const NodeIndex source = k.child(node, 0);
  const NodeValueType type = nodeValueTypeOf(k.kind[source]);
  if (type != NodeValueType::List && type != NodeValueType::Set && !isNumericArrayKind(k.kind[source])) {
    throw KernelError("Child #0 of " + d + " must be a 1D array or a collection.");
  }
  if (n == 1) return;
  const NodeIndex f = k.child(node, 1);
  // init takes the argument type from the function's first child and keyOf passes a single
  // argument of that type, so both must fit the elements of the source.
  if (k.kind[f] != kind::kFunction) throw KernelError("Child #1 of " + d + " must be a simple function.");
  if (k.nbChildren(f) != 2) throw KernelError("Child #1 of " + d + " must be a function with a single argument");
  if (k.valueType[k.child(f, 0)] != k.valueType[source]) {
    throw KernelError("Child #0 of " + k.describeNode(f) + " must have same sub value type as " +
                      k.describeNode(source) + ".");
  }
}

double NodeSort::keyOf(Dag& dag, double x) {
  return evaluateExternalCall(dag, function_, &x, &argumentType_, 1);
}

// Fills keys_ in step with values. On a NaN key both are emptied, so the caller can return false
// at once and leave an empty result.
bool NodeSort::computeKeys(Dag& dag, std::vector<double>& values) {
  keys_.clear();
  for (double x : values) {
    const double key = keyOf(dag, x);
    if (std::isnan(key)) {
      keys_.clear();
      values.clear();
      return false;
    }
    keys_.push_back(key);
  }
  return true;
}

// Sorts from the source alone, without the committed order, so that isCorrectlyCommitted can also
// use it as a reference. False means undefined, and out is then empty. keys_ and byKey_ are
// overwritten.
bool NodeSort::sortAfresh(Dag& dag, NodeIndex, std::vector<double>& out) {
  out.clear();
  if (source_ == nullptr || ValueSource::isUndefined(*source_)) return false;
  source_->forEachElement([&out](double x) { out.push_back(x); });
  if (function_ == ~NodeIndex{0}) return sortByValue(out);
  if (!computeKeys(dag, out)) return false;
  sortByKeys(out, keys_.data(), tiesByValue_, byKey_);
  return true;
}

bool NodeSort::fullSortIntoTentative(Dag& dag, NodeIndex node) {
  lastEvaluation_ = Evaluation::FullSort;
  // Set even when the order comes out the same or undefined, so that commit takes tentative_ as
  // the new value.
  modified_ = true;
  return sortAfresh(dag, node, tentative_);
}

bool NodeSort::evaluateSetPatch(Dag& dag, NodeIndex node) {
  if (source_ == nullptr || ValueSource::isUndefined(*source_)) {
    tentative_.clear();
    modified_ = true;
    return false;
  }
  const bool keyed = function_ != ~NodeIndex{0};
  // A key function evaluated in this move may give other keys to the
  // committed elements: their committed order no longer holds.
  if (committedUndefined_ || (keyed && dag.isDirty(function_))) return fullSortIntoTentative(dag, node);
  std::int64_t removed = 0;
  std::int64_t added = 0;
  source_->forEachRemovedValue([&removed](std::int64_t) { ++removed; });
  source_->forEachAddedValue([&added](std::int64_t) { ++added; });
  // Additions are weighed against the elements that stay: with 100 committed and 10 removed, a
  // patch allows at most kPatchFraction * 90 of them, provided 90 is not below kMinPatchedSetSize.
  const std::int64_t remaining = static_cast<std::int64_t>(committed_.size()) - removed;
  if (remaining < kMinPatchedSetSize || static_cast<double>(added) > kPatchFraction * static_cast<double>(remaining)) {
    return fullSortIntoTentative(dag, node);
  }
  lastEvaluation_ = Evaluation::SetPatch;
  // Removed values leave first, then the survivors get their keys, then the added values go in, so
  // no key is computed for a value that left.
  tentative_ = committed_;
  source_->forEachRemovedValue([this](std::int64_t v) {
    const double x = static_cast<double>(v);
    // With a key function tentative_ is not ordered by value, so the value is found by a linear
    // pass.
    tentative_.erase(std::remove(tentative_.begin(), tentative_.end(), x), tentative_.end());
    modified_ = true;
  });
  if (!keyed) {
    source_->forEachAddedValue([this](std::int64_t v) {
      const double x = static_cast<double>(v);
      modified_ = true;
      tentative_.insert(std::lower_bound(tentative_.begin(), tentative_.end(), x), x);
    });
    return true;
  }
  // keys_ may have been overwritten since the committed sort, so the survivors' keys are computed
  // again. The function did not change in this move, so they ascend along tentative_, as the
  // binary searches below require.
  if (!computeKeys(dag, tentative_)) {
    modified_ = true;
    return false;
  }
  bool ok = true;
  source_->forEachAddedValue([&](std::int64_t v) {
    if (!ok) return;
    const double x = static_cast<double>(v);
    modified_ = true;
    const double key = keyOf(dag, x);
    if (std::isnan(key)) {
      ok = false;
      return;
    }
    // lo and hi bound the run of equal keys. With keys {1, 4, 4, 7} and values {8, 3, 6, 2},
    // adding 5 with key 4 gives lo = 1 and hi = 3; among {3, 6} it belongs before 6, so both
    // vectors grow at index 2 and stay in step.
    const auto lo = static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
    const auto hi = static_cast<std::size_t>(std::upper_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
    // Equal keys stay ordered by value.
    const auto at = static_cast<std::size_t>(
        std::lower_bound(tentative_.begin() + static_cast<std::ptrdiff_t>(lo),
                         tentative_.begin() + static_cast<std::ptrdiff_t>(hi), x) -
        tentative_.begin());
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), key);
    tentative_.insert(tentative_.begin() + static_cast<std::ptrdiff_t>(at), x);
  });
  if (!ok) {
    tentative_.clear();
    keys_.clear();
  }
  return ok;
}

bool NodeSort::evaluateArrayPatch(Dag& dag, NodeIndex node) {
  // A patch needs the source's record of modified positions and a defined committed order to start
  // from.
  if (source_ == nullptr || source_->representation() != CollectionRepresentation::PointerArray ||
      source_->pointerArrayFields().modified == nullptr || committedUndefined_) {
    return fullSortIntoTentative(dag, node);
  }
  const PointerArrayFields& array = source_->pointerArrayFields();
  const ModifiedPositions& changed = *array.modified;
  if (static_cast<double>(changed.size()) > kPatchFraction * static_cast<double>(committed_.size()) ||
      static_cast<std::int64_t>(committed_.size()) != array.count) {
    return fullSortIntoTentative(dag, node);
  }
  lastEvaluation_ = Evaluation::ArrayPatch;
  modified_ = true;
  tentative_ = committed_;
  // tentative_ is in order again after each position, so the next searches stay valid. Changing 5
  // to 9 in {2, 5, 8} erases 5, leaving {2, 8}, then puts 9 at the end. Among duplicates one copy
  // is erased per changed position.
  for (std::uint32_t p : changed) {
    const double before = *array.committed[p];
    const double now = *array.tentative[p];
    auto it = std::lower_bound(tentative_.begin(), tentative_.end(), before);
    // A NaN now, or an old element that is not where the committed vector
    // says: the fresh sort decides (NaN makes the value undefined).
    if (std::isnan(now) || it == tentative_.end() || !(*it == before)) return fullSortIntoTentative(dag, node);
    tentative_.erase(it);
    tentative_.insert(std::lower_bound(tentative_.begin(), tentative_.end(), now), now);
  }
  return true;
}

void NodeSort::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const NodeIndex source = k.child(node, 0);
  const NodeKind sourceKind = k.kind[source];
  bool ok;
  // Set-valued sources of other kinds are sorted afresh. The array patch searches by value, which
  // works only without a key function.
  if (sourceKind == kind::kSet) {
    ok = evaluateSetPatch(dag, node);
  } else if (sourceKind == kind::kArray && k.nbChildren(source) > kLargeArrayChildren &&
             function_ == ~NodeIndex{0}) {
    ok = evaluateArrayPatch(dag, node);
  } else {
    ok = fullSortIntoTentative(dag, node);
  }
  tentativeUndefined_ = !ok;
}

void NodeSort::commit(Dag&, NodeIndex) {
  committedUndefined_ = tentativeUndefined_;
  // The swap must come before modified_ is reset. Without a modification committed_ already holds
  // the value, and whatever copy a patch left in tentative_ is dropped.
  if (modified_) committed_.swap(tentative_);
  tentative_.clear();
  modified_ = false;
}

void NodeSort::rollback(Dag&, NodeIndex) {
  tentativeUndefined_ = committedUndefined_;
  tentative_.clear();
  modified_ = false;
}

bool NodeSort::isCorrectlyCommitted(Dag& dag, NodeIndex node) {
  if (!tentative_.empty() || modified_) return false;
  // Sorting into check_ leaves tentative_ empty, as it must be between moves.
  if (!sortAfresh(dag, node, check_)) return committedUndefined_;
  if (committedUndefined_ || check_.size() != committed_.size()) return false;
  for (std::size_t i = 0; i < check_.size(); ++i) {
    const double a = check_[i];
    const double b = committed_[i];
    // Zeros must agree in sign too, since 0.0 == -0.0 is true.
    const bool same = (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
    if (!same) return false;
  }
  return true;
}

bool NodeSort::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  return tentativeUndefined_ && !dag.kernel().isFailable(node);
}

bool NodeSort::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return committedUndefined_ && !dag.kernel().isFailable(node);
}

void NodeSort::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeSort::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, sortStep);
  compiler.registerNode(kernel.child(node, 0));
  if (kernel.nbChildren(node) == 2) compiler.registerFunctionChild(kernel.child(node, 1));
  compiler.registerCollectionOutput(node);
}

void NodeSort::init(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const NodeIndex source = k.child(node, 0);
  // Null when the source keeps no view of doubles; every evaluation is then undefined.
  source_ = collectionDataOf<double>(dag, source);
  tiesByValue_ = isSetValued(k, source);
  if (k.nbChildren(node) == 2) {
    function_ = k.child(node, 1);
    argumentType_ = k.valueType[k.child(function_, 0)];
  } else {
    function_ = ~NodeIndex{0};
  }
  // The sort reads source_, tiesByValue_ and function_, so they are set first, and the source must
  // already hold its value. The commit makes this first order the committed one.
  tentativeUndefined_ = !fullSortIntoTentative(dag, node);
  commit(dag, node);
  // The view keeps the addresses of the two vectors. commit exchanges their contents, not the
  // objects, so these pointers stay right.
  view_.copyFrom(CollectionData<double>::ofVectorPair(
      VectorPairFields<double>{&committed_, &tentative_, &committedUndefined_, &tentativeUndefined_, &modified_}));
}

std::uint32_t NodeSort::dimension(const Dag&, NodeIndex) const { return 1; }

}  // namespace vorlan
