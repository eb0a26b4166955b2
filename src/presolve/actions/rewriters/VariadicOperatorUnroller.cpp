// Unrolling of aggregates over ranges and arrays of known, small size.
#include "presolve/actions/rewriters/VariadicOperatorUnroller.h"

#include <limits>
#include <ostream>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeArgumentMap.h"

namespace vorlan {

namespace {

// The n-ary kind an unrollable kind becomes; kNoUnrolledKind for the
// others.
constexpr NodeKind kNoUnrolledKind = kMaxNodeKind + 1;

NodeKind unrolledKindOf(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kFunSum: case kAggregateSum: return kSum;
    case kFunProduct: case kAggregateProduct: return kProduct;
    case kFunMin: case kAggregateMin: return kMin;
    case kFunMax: case kAggregateMax: return kMax;
    case kFunAnd: case kAggregateAnd: return kAnd;
    case kFunOr: case kAggregateOr: return kOr;
    case kFunXor: case kAggregateXor: return kXor;
    case kFunArray: case kPureFunArray: return kArray;
    default: return kNoUnrolledKind;
  }
}

bool unrollsAggregate(NodeKind k) noexcept {
  using namespace kind;
  return k == kAggregateSum || k == kAggregateProduct || k == kAggregateMin || k == kAggregateMax ||
         k == kAggregateAnd || k == kAggregateOr || k == kAggregateXor;
}

bool unrollsFunctionArray(NodeKind k) noexcept { return k == kind::kFunArray || k == kind::kPureFunArray; }

bool isUnrollerFunctionKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

// The value an empty operand list leaves a node of the n-ary kind with.
double neutralValueOf(NodeKind k) noexcept {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  switch (k) {
    case kind::kMax: return -kInf;
    case kind::kMin: return kInf;
    case kind::kProduct: return 1.0;
    default: return 0.0;
  }
}

bool isArrayOperandKind(NodeKind k) noexcept {
  return k == kind::kArray || k == kind::kConstArray || k == kind::kCompactArray;
}

// An element count of an array operand: its operands or its values.
std::int64_t arraySize(PNode array) {
  return array.type() == kind::kArray ? static_cast<std::int64_t>(array.operandCount())
                                      : static_cast<std::int64_t>(array.nbValues());
}

bool isInfiniteCode(std::int64_t v) noexcept {
  return v == kIntPlusInfinity || v == kIntMinusInfinity || v == kIntUndefined;
}

// A node of a body the walk may take at the given level.
bool acceptedInRegion(PNode node, std::int32_t level) {
  const NodeKind k = node.type();
  if (isUnrollerFunctionKind(k)) return false;
  if (level != 1) return true;
  if (k == kind::kIndexOf || k == kind::kListAdjSum) return false;
  return !(k == kind::kAt && node.operandCount() > 0 && node.operand(0).type() == kind::kList);
}

// A node that nothing uses: no parent and no role.
bool isUnused(PNode node) { return node.parentCount() == 0 && !node.isConstraint() && !node.isObjective(); }

}  // namespace

// --- PUpwardCollector ---

bool PUpwardCollector::collect(PDag& dag, const std::vector<PNode>& starts, const std::vector<PNode>& stops,
                               std::int32_t maxSize, std::int32_t level) {
  visited_.assign(dag.nodeCount(), false);
  stack_.clear();
  region_.clear();
  std::int64_t counter = 0;
  const auto visit = [&](PNode node) {
    visited_[node.index] = true;
    ++counter;
    if (counter >= maxSize || !acceptedInRegion(node, level)) return false;
    region_.push_back(node);
    stack_.push_back(node);
    return true;
  };
  const auto refuse = [this] {
    region_.clear();
    stack_.clear();
    return false;
  };
  for (const PNode s : starts) {
    if (!visited_[s.index] && !visit(s)) return refuse();
  }
  for (const PNode s : stops) visited_[s.index] = true;
  while (!stack_.empty()) {
    const PNode node = stack_.back();
    stack_.pop_back();
    // Copied out: visiting reads other parent lists, which may rebuild
    // this one.
    std::vector<std::uint32_t> parents;
    for (const PNode p : node.parents()) parents.push_back(p.index);
    for (const std::uint32_t p : parents) {
      if (visited_[p]) continue;
      const PNode parent = dag.node(p);
      // A node left behind by an earlier rewrite is no part of the body.
      if (isUnused(parent)) {
        visited_[p] = true;
        continue;
      }
      if (!visit(parent)) return refuse();
    }
  }
  return true;
}

// --- PSubDagCopier ---

void PSubDagCopier::copy(const std::vector<PNode>& region, PNode first, PNode firstValue, PNode second,
                         PNode secondValue) {
  copies_.clear();
  copyList_.clear();
  for (const PNode r : region) {
    PNode c;
    if (r == first) {
      c = firstValue;
    } else if (!second.isEmpty() && r == second) {
      c = secondValue;
    } else {
      c = dag_->cloneNode(r);
    }
    copies_.emplace(r.index, c);
    copyList_.push_back(c);
  }
  for (std::size_t i = 0; i < region.size(); ++i) {
    const PNode r = region[i];
    if (r == first || (!second.isEmpty() && r == second)) continue;
    const PNode c = copyList_[i];
    const std::uint32_t n = r.operandCount();
    for (std::uint32_t k = 0; k < n; ++k) {
      const PNode operand = r.operand(k);
      const auto it = copies_.find(operand.index);
      c.addOperand(it == copies_.end() ? operand : it->second);
    }
  }
}

PNode PSubDagCopier::copyOf(PNode node) const {
  const auto it = copies_.find(node.index);
  return it == copies_.end() ? node : it->second;
}

// --- VariadicOperatorUnroller ---

VariadicOperatorUnroller::VariadicOperatorUnroller(PDag& dag, const VariadicOperatorUnrollerSettings& settings)
    : dag_(&dag),
      level_(settings.level),
      maxRange_(settings.maxRange),
      maxSubDagFunctionSize_(settings.maxSubDagFunctionSize),
      maxNbPasses_(settings.maxNbPasses) {}

VariadicOperatorUnroller::~VariadicOperatorUnroller() = default;

std::optional<std::int64_t> VariadicOperatorUnroller::knownIntValue(PNode node) {
  if (nodeValueTypeOf(node.type()) != NodeValueType::Scalar || node.subValueType() == subvalue::kFloat) {
    return std::nullopt;
  }
  const DoubleInterval b = node.getBounds();
  if (!node.isFailable() && !b.isEmpty() && b.lo == b.hi) return toInt64Saturated(b.lo);
  if (node.type() == kind::kCount && node.operandCount() == 1 && isArrayOperandKind(node.operand(0).type())) {
    return arraySize(node.operand(0));
  }
  return std::nullopt;
}

std::optional<std::int64_t> VariadicOperatorUnroller::iterationCount(PNode collection) {
  const NodeKind k = collection.type();
  if (isArrayOperandKind(k)) return arraySize(collection);
  if (k != kind::kRange || collection.operandCount() != 2) return std::nullopt;
  const std::optional<std::int64_t> a = knownIntValue(collection.operand(0));
  const std::optional<std::int64_t> b = knownIntValue(collection.operand(1));
  if (!a || !b || isInfiniteCode(*a) || isInfiniteCode(*b)) return std::nullopt;
  return *a < *b ? *b - *a : 0;
}

std::vector<PNode> VariadicOperatorUnroller::collectionElements(PNode collection) {
  std::vector<PNode> elements;
  PDag& dag = *collection.dag;
  switch (collection.type()) {
    case kind::kArray:
      for (const PNode e : collection.operands()) elements.push_back(e);
      break;
    case kind::kConstArray:
    case kind::kCompactArray: {
      const std::uint64_t n = collection.nbValues();
      const bool isFloat = collection.subValueType() == subvalue::kFloat;
      for (std::uint64_t k = 0; k < n; ++k) {
        const double v = collection.valueAt(k);
        elements.push_back(isFloat ? dag.addFloatConstant(v) : dag.addIntConstant(toInt64Saturated(v)));
      }
      break;
    }
    case kind::kRange: {
      const std::optional<std::int64_t> n = iterationCount(collection);
      if (!n) break;
      const std::int64_t a = *knownIntValue(collection.operand(0));
      for (std::int64_t k = 0; k < *n; ++k) elements.push_back(dag.addIntConstant(a + k));
      break;
    }
    default:
      break;
  }
  return elements;
}

bool VariadicOperatorUnroller::expandFunction(PNode candidate, std::int64_t count) {
  if (candidate.operandCount() < 2) return false;
  const PNode function = candidate.operand(1);
  const std::uint32_t nbArguments = function.operandCount() - (function.operandCount() > 0 ? 1 : 0);
  if (!isUnrollerFunctionKind(function.type()) || nbArguments < 1 || nbArguments > 2) return false;
  const PNode first = function.operand(0);
  const PNode body = function.operand(function.operandCount() - 1);
  PNode second;
  PNode initial;
  if (nbArguments == 2) {
    // The second argument is the previous element of a function array,
    // starting from the third operand; no other aggregate takes one.
    if (!unrollsFunctionArray(candidate.type()) || candidate.operandCount() < 3) return false;
    second = function.operand(1);
    initial = candidate.operand(2);
  }
  if (!arguments_) arguments_ = std::make_unique<PNodeArgumentMap>(*dag_);
  if (!arguments_->dependsOnArgument(body)) {
    terms_.assign(static_cast<std::size_t>(count), body);
    return true;
  }
  if (!second.isEmpty() && body == second) {
    terms_.assign(static_cast<std::size_t>(count), initial);
    return true;
  }
  if (!collector_) collector_ = std::make_unique<PUpwardCollector>();
  std::vector<PNode> starts{first};
  if (!second.isEmpty()) starts.push_back(second);
  if (!collector_->collect(*dag_, starts, {function}, maxSubDagFunctionSize_, level_)) return false;
  // Only the nodes the body reaches are copied: a node above the arguments
  // that the body does not use (left by an earlier rewrite) is not part of
  // any term.
  std::vector<bool> inRegion(dag_->nodeCount(), false);
  for (const PNode r : collector_->region()) inRegion[r.index] = true;
  if (!inRegion[body.index]) return false;
  std::vector<bool> reached(dag_->nodeCount(), false);
  std::vector<PNode> stack{body};
  reached[body.index] = true;
  while (!stack.empty()) {
    const PNode n = stack.back();
    stack.pop_back();
    for (const PNode x : n.operands()) {
      if (inRegion[x.index] && !reached[x.index]) {
        reached[x.index] = true;
        stack.push_back(x);
      }
    }
  }
  std::vector<PNode> region;
  for (const PNode r : collector_->region()) {
    if (reached[r.index]) region.push_back(r);
  }
  if (!copier_) copier_ = std::make_unique<PSubDagCopier>(*dag_);
  const std::vector<PNode> elements = collectionElements(candidate.operand(0));
  PNode previous = initial;
  for (const PNode e : elements) {
    copier_->copy(region, first, e, second, previous);
    terms_.push_back(copier_->copyOf(body));
    previous = terms_.back();
  }
  return true;
}

void VariadicOperatorUnroller::run() {
  if (level_ == 0) return;
  if (auto* os = trace(TraceChannel::Preprocessing, 4)) *os << std::endl;
  for (std::int32_t pass = 0;; ++pass) {
    if (pass == maxNbPasses_) {
      if (auto* os = trace(TraceChannel::Preprocessing, 4)) *os << "Fix point not reached" << std::endl;
      break;
    }
    std::vector<std::pair<PNode, std::int64_t>> candidates;
    const std::uint32_t n = dag_->nodeCount();
    for (std::uint32_t i = 0; i < n; ++i) {
      const PNode node = dag_->node(i);
      if (unrolledKindOf(node.type()) == kNoUnrolledKind || node.operandCount() == 0) continue;
      const std::optional<std::int64_t> count = iterationCount(node.operand(0));
      if (count && *count > 0 && *count < maxRange_) candidates.emplace_back(node, *count);
    }
    std::int64_t unrolled = 0;
    for (const auto& [candidate, count] : candidates) {
      terms_.clear();
      if (unrollsAggregate(candidate.type())) {
        terms_ = collectionElements(candidate.operand(0));
      } else if (!expandFunction(candidate, count)) {
        continue;
      }
      const NodeKind target = unrolledKindOf(candidate.type());
      resetNodeContent(candidate, target, candidate.subValueType(), kResetDropOperands | kResetDropValue);
      if (kindHasValueAttribute(target)) dag_->setValue(candidate.index, neutralValueOf(target));
      for (const PNode t : terms_) candidate.addOperand(t);
      ++unrolled;
    }
    if (auto* os = trace(TraceChannel::Preprocessing, 4)) {
      *os << "Unrolled " << unrolled << " nodes at iteration " << pass << std::endl;
    }
    if (unrolled == 0) break;
  }
  arguments_.reset();
  collector_.reset();
  copier_.reset();
  terms_.clear();
}

}  // namespace vorlan
