/*
 * Maintains the set of distinct values of an iterable, taken directly or through a function, while
 * a search tries moves and keeps or undoes them. init builds the record, fills it, commits it and
 * publishes a view of it. Each move then runs evaluate, which applies the child's added and
 * removed elements or refills the record, and ends in commit or rollback. In tabulated mode the id
 * counters and the record describe the same state and have to change together. Compiled function
 * bodies bypass all of this: their static steps go through distinctInFrame and touch no member.
 */
#include "localsearch/kernel/collections/NodeDistinct.h"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {


bool hasIntegerValueType(std::uint8_t t) noexcept {
  return t == KernelDag::kBooleanType || t == KernelDag::kIntegerType;
}

[[noreturn]] void throwFor(const KernelDag& k, NodeIndex node, const char* opening, const char* ending) {
  throw KernelError(std::string(opening) + k.describeNode(node) + ending);
}

// Fills `output` with the distinct defined values of `inputs` mapped by
// `map`, in order of first occurrence; a NaN value marks it undefined.
template <class Map>
void distinctInFrame(const CollectionDataBase* input, UndefinableVector<double>& output, Map&& map) {
  // Both fields are reset first, so nothing from an earlier evaluation can remain in the output.
  output.values.clear();
  output.undefined = false;
  const CollectionData<double>* view = asNumberView(input);
  // An input that has no number view is not treated as undefined here; its elements are still
  // collected below.
  if (input == nullptr || (view != nullptr && view->isUndefined())) {
    output.undefined = true;
    return;
  }
  std::vector<double> elements;
  appendCollectionElements(*input, elements);
  std::unordered_set<double> seen(8);
  for (double x : elements) {
    // Duplicates are judged after mapping: elements 4, 7, 5 mapped to 1, 2, 1 give the output 1,
    // 2. A NaN marks the output undefined but does not stop the loop, so later defined values are
    // still collected.
    const double y = map(x);
    if (std::isnan(y)) {
      output.undefined = true;
    } else if (seen.insert(y).second) {
      output.values.push_back(y);
    }
  }
}

}  // namespace

// --- NodeDistinct ---

NodeDistinct::~NodeDistinct() = default;

void NodeDistinct::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  if (k.nbChildren(node) != 1) throwFor(k, node, "Node ", " must have exactly one child.");
  const NodeIndex c = k.child(node, 0);
  const NodeValueType type = nodeValueTypeOf(k.kind[c]);
  const bool integerArray = isNumericArrayKind(k.kind[c]) && hasIntegerValueType(k.valueType[c]);
  // Boolean arrays count as integer arrays. An interval is refused here, although NodeFunDistinct
  // accepts one.
  if (!integerArray && type != NodeValueType::Set && type != NodeValueType::List) {
    throwFor(k, node, "Child #0 of ", " must be an integer array or a collection.");
  }
}

void NodeDistinct::init(Dag& dag, NodeIndex node) {
  child_ = collectionDataOf<double>(dag, dag.kernel().child(node, 0));
  // The record is told whether the child can report its changes; when it cannot, evaluate refills
  // the record on each call.
  record_ = std::make_unique<SetValueRecord>(SetValueRecord::hash(child_->isTrackable()));
  recompute(*child_);
  record_->commit();
  view_.copyFrom(CollectionData<double>(record_->store()));
}

void NodeDistinct::recompute(const CollectionData<double>& child) {
  SetValueRecord& r = *record_;
  // Elements are added with their repetitions. For 2, 2, 5 the value 2 is counted twice, so
  // removing one 2 later leaves it in the set.
  r.clear();
  if (child.isUndefined()) {
    r.add(numeric_constants::kNaN);
    return;
  }
  child.forEachElement([&r](double x) { r.add(x); });
}

void NodeDistinct::evaluate(Dag&, NodeIndex) {
  const CollectionData<double>& c = *child_;
  if (c.isUndefined()) {
    record_->clear();
    record_->add(numeric_constants::kNaN);
    return;
  }
  // The differences are used only for a trackable child without undefined elements. Otherwise the
  // cost is that of a pass over the whole child rather than of the move.
  if (c.hasUndefined() || !c.isTrackable()) {
    recompute(c);
    return;
  }
  SetValueRecord& r = *record_;
  // With counts of 2 for value 2 and 1 for value 5, removing one 2 and adding one 5 gives counts
  // of 1 and 2, and the members stay the same.
  c.forEachRemoved([&r](double x) { r.remove(x); });
  c.forEachAdded([&r](double x) { r.add(x); });
}

void NodeDistinct::commit(Dag&, NodeIndex) { record_->commit(); }

void NodeDistinct::rollback(Dag&, NodeIndex) { record_->rollback(); }

bool NodeDistinct::isCorrectlyCommitted(Dag&, NodeIndex) { return record_->isCorrectlyCommitted(); }

bool NodeDistinct::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  return record_->isViolatedTentative(dag, node);
}

bool NodeDistinct::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return record_->isViolatedCommitted(dag, node);
}

void NodeDistinct::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeDistinct::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // Registration order gives the slots: the child is slot 0 and the output vector slot 1, as
  // subDagStep reads them.
  compiler.beginStep(node, subDagStep);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerCollectionOutput(node);
}

std::uint32_t NodeDistinct::dimension(const Dag&, NodeIndex) const { return 1; }

void NodeDistinct::subDagStep(EvaluationFrame&, NodeIndex, ValueSlot* slots) {
  distinctInFrame(slots[0].collection(), *static_cast<UndefinableVector<double>*>(slots[1].value),
                  [](double x) { return x; });
}

// --- NodeFunDistinct ---

NodeFunDistinct::~NodeFunDistinct() = default;

void NodeFunDistinct::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  if (k.nbChildren(node) != 2) throwFor(k, node, "Node ", " must have two children.");
  const NodeIndex iterable = k.child(node, 0);
  const NodeValueType type = nodeValueTypeOf(k.kind[iterable]);
  if (type != NodeValueType::Set && type != NodeValueType::List && type != NodeValueType::Interval &&
      !isNumericArrayKind(k.kind[iterable])) {
    throwFor(k, node, "Child #0 of ", " must be scalar iterable.");
  }
  const NodeIndex f = k.child(node, 1);
  if (k.kind[f] != kind::kFunction) throwFor(k, node, "Child #1 of ", " must be a function.");
  // The function has to return integers or booleans because tabulated values are looked up by
  // their int64 form.
  if (!hasIntegerValueType(k.valueType[f])) throwFor(k, node, "Child #1 of ", " must be an integer function.");
}

void NodeFunDistinct::init(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const NodeIndex f = k.child(node, 1);
  tabulated_ = false;
  functionStructure_ = dynamic_cast<const NodeFunctionStructure*>(k.structure(f));
  if (functionStructure_ != nullptr) {
    // The first context set up fills the shared table; its function body
    // is compiled before any handler is initialised.
    if (functionStructure_->tableFilled == 0) const_cast<NodeFunctionStructure*>(functionStructure_)->fill(dag, f);
    const auto nbIds = static_cast<std::uint32_t>(functionStructure_->sortedValues.size());
    // The size includes the reserved id 0. With a limit of 64, a table of 64 ids is tabulated and
    // one of 65 falls back to hashing.
    tabulated_ = static_cast<std::int64_t>(nbIds) <= bitsetSizeLimit_;
  }
  child_ = collectionDataOf<double>(dag, k.child(node, 0));
  const bool track = child_->isTrackable();
  if (tabulated_) {
    const std::vector<double>& values = functionStructure_->sortedValues;
    const auto d = static_cast<std::uint32_t>(values.size());
    committedIdCounts_.assign(d, 0);
    tentativeIdCounts_.assign(d, 0);
    changedIds_ = KernelBitset();
    changedIds_.resize(d);
    changedIdList_.clear();
    valueTable_.values = values;
    valueTable_.positions.clear();
    // Id 0 means undefined and has no value to find, so the loop starts at 1. If ids 1 and 2 hold
    // 10 and 20, positions maps 10 to 1 and 20 to 2.
    for (std::uint32_t id = 1; id < d; ++id) valueTable_.positions.emplace(toInt64Saturated(values[id]), id);
    // The bitset ranges over ids, not values, so its size ignores how far apart the values lie: 10
    // and 1000000 need three bits, id 0 included.
    record_ = std::make_unique<SetValueRecord>(SetValueRecord::bitset(0, d, track));
    const TrackedValueSet& s = record_->store();
    // The view is given addresses inside valueTable_ and record_, so both have to stay in place
    // for as long as it is read.
    view_.copyFrom(CollectionData<double>::ofIndexedSubset(
        IndexedSubsetFields{&valueTable_, &s.committedBits, &s.tentativeBits, &s.committedCount, &s.tentativeCount,
                            &s.committedUndefined, &s.tentativeUndefined}));
  } else {
    record_ = std::make_unique<SetValueRecord>(SetValueRecord::hash(track));
    view_.copyFrom(CollectionData<double>(record_->store()));
  }
  recompute(dag, node);
  // This copies the initial counters to the committed side and empties the change list. Without
  // it, a rollback of the first move would return the counters to zero.
  commit(dag, node);
}

std::uint32_t NodeFunDistinct::idOf(double x) const noexcept {
  const std::int64_t v = toInt64Saturated(x);
  if (v == kIntUndefined || v < functionStructure_->lo || v > functionStructure_->hi) return 0;
  // The subtraction is unsigned because v - lo could overflow int64 when lo is very negative.
  // Since v >= lo, the result is the true distance: lo = 3 and v = 5 read rank 2.
  const auto offset = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(functionStructure_->lo);
  return offset < functionStructure_->valueRanks.size() ? functionStructure_->valueRanks[offset] : 0;
}

void NodeFunDistinct::noteId(std::uint32_t id) {
  // The bit keeps an id from being listed twice, so commit and rollback cost only the number of
  // distinct ids touched.
  if (changedIds_.test(id)) return;
  changedIds_.set(id);
  changedIdList_.push_back(id);
}

void NodeFunDistinct::resetIdCounts() {
  // Under the invariants the committed members and id 0 are the only ids
  // with a positive counter.
  tentativeIdCounts_[0] = 0;
  noteId(0);
  // The committed bits are scanned because both callers have already cleared the record's
  // tentative state. Each zeroed id is noted so that rollback can restore its counter. This has to
  // run before the move adds any element.
  const KernelBitset& committed = record_->store().committedBits;
  for (std::uint32_t id = 1; id < committed.bitCount; ++id) {
    if (!committed.test(id)) continue;
    tentativeIdCounts_[id] = 0;
    noteId(id);
  }
}

void NodeFunDistinct::addTabulated(double x) {
  const std::uint32_t id = idOf(x);
  // A defined id reaches the record only when its counter leaves 0, but each undefined element is
  // passed on. Ids 2, 2, 0, 0 add id 2 once and NaN twice, and both counters end at 2.
  if (id == 0) {
    record_->add(numeric_constants::kNaN);
  } else if (tentativeIdCounts_[id] == 0) {
    record_->add(static_cast<double>(id));
  }
  ++tentativeIdCounts_[id];
  noteId(id);
}

void NodeFunDistinct::removeTabulated(double x) {
  const std::uint32_t id = idOf(x);
  // The counter drops before the test, so the id leaves the record with its last element. The
  // element must have been counted earlier, or the counter would go negative.
  --tentativeIdCounts_[id];
  noteId(id);
  if (id == 0) {
    record_->remove(numeric_constants::kNaN);
  } else if (tentativeIdCounts_[id] == 0) {
    record_->remove(static_cast<double>(id));
  }
}

void NodeFunDistinct::addComputed(Dag& dag, NodeIndex node, double x) {
  const std::uint8_t integerArgument = KernelDag::kIntegerType;
  record_->add(evaluateExternalCall(dag, dag.kernel().child(node, 1), &x, &integerArgument, 1));
}

void NodeFunDistinct::removeComputed(Dag& dag, NodeIndex node, double x) {
  const std::uint8_t integerArgument = KernelDag::kIntegerType;
  // The function is called again for the departing element, and its result has to equal the one
  // added earlier. That is why evaluate recomputes everything when the function child is dirty.
  record_->remove(evaluateExternalCall(dag, dag.kernel().child(node, 1), &x, &integerArgument, 1));
}

void NodeFunDistinct::recompute(Dag& dag, NodeIndex node) {
  record_->clear();
  if (tabulated_) resetIdCounts();
  if (child_->isUndefined()) {
    // This NaN stands for the iterable itself, not for an element, so no id counter is raised.
    record_->add(numeric_constants::kNaN);
    return;
  }
  if (tabulated_) {
    child_->forEachElement([this](double x) { addTabulated(x); });
  } else {
    child_->forEachElement([&](double x) { addComputed(dag, node, x); });
  }
}

void NodeFunDistinct::evaluate(Dag& dag, NodeIndex node) {
  const CollectionData<double>& c = *child_;
  if (c.isUndefined()) {
    record_->clear();
    if (tabulated_) resetIdCounts();
    record_->add(numeric_constants::kNaN);
    return;
  }
  if (dag.isDirty(dag.kernel().child(node, 1)) || c.hasUndefined() || !c.isTrackable()) {
    recompute(dag, node);
    return;
  }
  if (tabulated_) {
    // Additions come first so that a replaced element causes no churn. If 4 leaves and 7 enters
    // and both map to id 2, its counter goes 1, 2, 1 and the record is not touched; the reverse
    // order would remove the id and add it back.
    c.forEachAdded([this](double x) { addTabulated(x); });
    c.forEachRemoved([this](double x) { removeTabulated(x); });
  } else {
    c.forEachAdded([&](double x) { addComputed(dag, node, x); });
    c.forEachRemoved([&](double x) { removeComputed(dag, node, x); });
  }
}

void NodeFunDistinct::commit(Dag&, NodeIndex) {
  // In hashed mode no id is ever noted, so this loop is empty and only the record is committed.
  for (std::uint32_t id : changedIdList_) {
    committedIdCounts_[id] = tentativeIdCounts_[id];
    changedIds_.reset(id);
  }
  changedIdList_.clear();
  record_->commit();
}

void NodeFunDistinct::rollback(Dag&, NodeIndex) {
  // Only the noted ids are restored, so a counter changed without a call to noteId would keep its
  // tentative value.
  for (std::uint32_t id : changedIdList_) {
    tentativeIdCounts_[id] = committedIdCounts_[id];
    changedIds_.reset(id);
  }
  changedIdList_.clear();
  record_->rollback();
}

bool NodeFunDistinct::isCorrectlyCommitted(Dag&, NodeIndex) {
  if (tabulated_) {
    // Unlike commit, this compares the counters in full, so it also finds a change that was never
    // noted. The loop over the words catches a bit left set without a list entry.
    if (!changedIdList_.empty() || tentativeIdCounts_ != committedIdCounts_) return false;
    for (std::uint32_t word : changedIds_.words) {
      if (word != 0) return false;
    }
  }
  return record_->isCorrectlyCommitted();
}

bool NodeFunDistinct::isViolatedTentative(const Dag& dag, NodeIndex node) const {
  return record_->isViolatedTentative(dag, node);
}

bool NodeFunDistinct::isViolatedCommitted(const Dag& dag, NodeIndex node) const {
  return record_->isViolatedCommitted(dag, node);
}

void NodeFunDistinct::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeFunDistinct::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, subDagStep);
  compiler.registerNode(kernel.child(node, 0));
  // The compiled function takes slot 1, which moves the output vector to slot 2.
  compiler.registerFunctionChild(kernel.child(node, 1));
  compiler.registerCollectionOutput(node);
}

std::uint32_t NodeFunDistinct::dimension(const Dag&, NodeIndex) const { return 1; }

void NodeFunDistinct::subDagStep(EvaluationFrame& frame, NodeIndex, ValueSlot* slots) {
  CompiledSubDagFunction* f = slots[1].function();
  // The argument buffer is allocated once per step and refilled for each element, with x in every
  // parameter position. Arguments have to be bound before evaluate runs. The value table is not
  // consulted on this path.
  std::vector<double> arguments(f->parameterCount());
  distinctInFrame(slots[0].collection(), *static_cast<UndefinableVector<double>*>(slots[2].value), [&](double x) {
    arguments.assign(arguments.size(), x);
    f->bindArguments(arguments.data(), static_cast<std::uint32_t>(arguments.size()));
    return f->evaluate(0, &frame);
  });
}

}  // namespace vorlan
