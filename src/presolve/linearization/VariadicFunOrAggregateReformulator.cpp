// The terms of a reduction over a linearized set, one per element.
//
// A term is "identity when L = 0, value when L = 1". Over a weighted kind
// (scalar_sum, scalar_min, scalar_max) whose identity is 0 the term is the
// literal weighted by the value; otherwise it is its own scalar_sum
// x + (v - x) L. The identity of a minimum is the node's upper bound and
// the node's constant part holds it too, so min(U, terms) reads the
// minimum over the chosen elements whenever one of them lies at or below U:
// the set must hold an element (a sum of its literals at least 1), and when
// U is the node's own restriction rather than implied by the elements, an
// element at or below U must be chosen (a sum of those literals at least
// 1). A maximum is the mirror image. An infinite bound would make each term
// ∞ - ∞, so such a node is refused.
//
// The impure fun_sum copies the part of the lambda that depends on its
// argument once per element, the argument bound to the constant element
// value. Element j's literal pairs with the copy made for value j, which
// holds only when the set's values are exactly its element indices: the
// set's bounds must start at 0 and cover every element.
#include "presolve/linearization/VariadicFunOrAggregateReformulator.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/RoundingModeGuard.h"
#include "presolve/actions/PActionError.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeArgumentMap.h"
#include "presolve/linearization/FunctionEvaluator.h"

namespace vorlan {

namespace {

constexpr double kVfaInf = std::numeric_limits<double>::infinity();
// A sub-graph reaching this many nodes is not copied out per element.
constexpr std::size_t kVfaMaxSubDagSize = 100;

std::string vfaKindName(PNode node) { return kernelKindName(node.type()); }

bool vfaIsFunctionKind(NodeKind k) noexcept {
  return k == kind::kFunction || k == kind::kArrayFunction || k == kind::kIntervalFunction;
}

bool vfaIsMinKind(NodeKind k) noexcept { return k == kind::kFunMin || k == kind::kAggregateMin; }
bool vfaIsMaxKind(NodeKind k) noexcept { return k == kind::kFunMax || k == kind::kAggregateMax; }

bool vfaIsWeightedKind(NodeKind k) noexcept {
  return k == kind::kScalarMax || k == kind::kScalarMin || k == kind::kScalarSum || k == kind::kConstArray;
}

SubValueType vfaTermType(PNode node) noexcept {
  return node.subValueType() == subvalue::kFloat ? subvalue::kFloat : subvalue::kInt;
}

// How a reduction becomes an n-ary node over its terms.
struct AggregateOperation {
  NodeKind replacingKind;
  double identity;                   // the term of an element left out
  std::optional<double> emptyValue;  // the constant part, when the kind has one
};

// Nothing for a kind without a rewrite, and for a minimum or maximum whose
// bound, the identity of its terms, is infinite.
std::optional<AggregateOperation> vfaAggregateOperation(PNode node) {
  using namespace kind;
  const NodeKind k = node.type();
  const DoubleInterval bounds = node.getBounds();
  switch (k) {
    case kFunSum: case kAggregateSum: return AggregateOperation{kScalarSum, 0, 0.0};
    case kFunProduct: case kAggregateProduct: return AggregateOperation{kProduct, 1, 1.0};
    case kFunMin: case kAggregateMin: case kFunMax: case kAggregateMax: {
      const bool min = vfaIsMinKind(k);
      const double b = bounds.isEmpty() ? (min ? -1.0 : 1.0) : (min ? bounds.hi : bounds.lo);
      if (std::isinf(b)) return std::nullopt;
      return AggregateOperation{min ? kScalarMin : kScalarMax, b, b};
    }
    case kFunAnd: return AggregateOperation{kAnd, 1, std::nullopt};
    case kFunOr: return AggregateOperation{kOr, 0, std::nullopt};
    case kFunXor: return AggregateOperation{kXor, 0, std::nullopt};
    default: return std::nullopt;
  }
}

// A sum of literals that must reach 1, with no parent: its bounds state it.
struct MinMaxSupport {
  PNode support;
  double low = -kVfaInf;
  double high = kVfaInf;
  bool valid = false;

  bool covers(double v) const noexcept { return valid && low <= v && v <= high; }
};

PNode vfaAddAtLeastOneSum(PDag& dag) {
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  sum.setFailable(false);
  sum.intersectBounds({1, kVfaInf});
  return sum;
}

// x when the literal is 0, v when it is 1, as a term of `node`.
void vfaAddConditionalTerm(PNode node, double x, PNode literal, double v) {
  const bool weighted = vfaIsWeightedKind(node.type());
  if (weighted && x == 0) {
    node.addOperand(literal);
    node.addCoefficient(v);
    return;
  }
  PDag& dag = *node.dag;
  const PNode term = dag.addNode(kind::kScalarSum, vfaTermType(node));
  term.setFailable(false);
  dag.setValue(term.index, x);
  term.addOperand(literal);
  term.addCoefficient(v - x);
  term.refreshFloatBounds();
  term.updateFailableByKind();
  node.addOperand(term);
  if (weighted) node.addCoefficient(1.0);
}

// Rewrites `node` in place as `kind` over the terms `fill` adds, keeping
// its sub value type and what its restriction marks record. A domain the
// operands do not imply is carried over.
void vfaResetInPlace(PNode node, NodeKind k, SubValueType s, const std::function<void()>& fill) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  std::unique_ptr<PDomain> kept;
  if (node.domain() != nullptr && !node.checkDomain()) kept = node.domain()->manager().clone(*node.domain());
  resetNodeWith(node, k, s, [&] {
    fill();
    if (kept && node.domain() != nullptr) (void)kept->transferTo(node, node.domain());
  });
}

}  // namespace

// The nodes of a lambda that depend on its arguments: walked upward from
// the arguments through the parents, up to the lambda itself. The walk
// gives up at a nested lambda, whose own copies this rewrite cannot make,
// and at kVfaMaxSubDagSize nodes.
class FunctionSubDagCollector {
public:
  bool collect(PDag& dag, const std::vector<PNode>& starts, PNode boundary) {
    visited_.assign(dag.nodeCount(), false);
    nodes_.clear();
    stack_.clear();
    visited_[boundary.index] = true;
    for (const PNode s : starts) {
      if (!visit(s)) return false;
    }
    while (!stack_.empty()) {
      const PNode n = stack_.back();
      stack_.pop_back();
      for (const PNode p : n.parents()) {
        if (!visit(p)) return false;
      }
    }
    return true;
  }
  const std::vector<PNode>& nodes() const noexcept { return nodes_; }

private:
  bool visit(PNode n) {
    if (visited_[n.index]) return true;
    visited_[n.index] = true;
    nodes_.push_back(n);
    stack_.push_back(n);
    return nodes_.size() < kVfaMaxSubDagSize && !vfaIsFunctionKind(n.type());
  }

  std::vector<bool> visited_;
  std::vector<PNode> nodes_;
  std::vector<PNode> stack_;
};

// Copies of a collected sub-graph with the argument bound to a node.
class FunctionSubDagCopier {
public:
  explicit FunctionSubDagCopier(PDag& dag) noexcept : dag_(&dag) {}

  // Copies every node of `nodes` but `argument`, which `value` stands for;
  // each copy gets the operands of its original mapped to their copies
  // (operands outside the sub-graph are shared). The copies' bounds and
  // failability are then recomputed from their operands, operands first,
  // since a bound argument narrows what they can take.
  void instantiate(const std::vector<PNode>& nodes, PNode argument, PNode value) {
    copies_.clear();
    newNodes_.clear();
    for (const PNode n : nodes) {
      if (n == argument) {
        copies_[n.index] = value;
        continue;
      }
      const PNode c = dag_->cloneNode(n);
      copies_[n.index] = c;
      newNodes_.push_back({n, c});
    }
    for (const auto& [original, copy] : newNodes_) {
      operands_.clear();
      for (const PNode x : original.operands()) operands_.push_back(copyOf(x).index);
      copy.appendOperands(operands_);
    }
    refresh();
  }
  PNode copyOf(PNode node) const {
    const auto it = copies_.find(node.index);
    return it == copies_.end() ? node : it->second;
  }

private:
  void refresh() {
    std::unordered_map<std::uint32_t, bool> done;
    for (const auto& entry : newNodes_) done[entry.second.index] = false;
    std::vector<std::pair<PNode, bool>> stack;
    for (const auto& entry : newNodes_) {
      stack.push_back({entry.second, false});
      while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        auto it = done.find(n.index);
        if (it == done.end() || (it->second && !expanded)) continue;
        if (expanded) {
          n.refreshFloatBounds();
          n.updateFailableByKind();
          continue;
        }
        it->second = true;
        stack.push_back({n, true});
        for (const PNode x : n.operands()) {
          const auto jt = done.find(x.index);
          if (jt != done.end() && !jt->second) stack.push_back({x, false});
        }
      }
    }
  }

  PDag* dag_;
  std::unordered_map<std::uint32_t, PNode> copies_;
  std::vector<std::pair<PNode, PNode>> newNodes_;  // (original, copy)
  std::vector<std::uint32_t> operands_;
};

VariadicFunOrAggregateReformulator::VariadicFunOrAggregateReformulator(Preprocessor& preprocessor, PDag& dag,
                                                                       std::int32_t maxRange)
    : Reformulator(preprocessor, dag),
      purity_(dag),
      nonEmptyRequired_((dag.nodeCount() + 31) / 32, 0),
      maxRange_(maxRange) {}

VariadicFunOrAggregateReformulator::~VariadicFunOrAggregateReformulator() = default;

bool VariadicFunOrAggregateReformulator::isRewrittenKind(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kFunSum: case kAggregateSum: case kFunProduct: case kAggregateProduct: case kFunMin: case kAggregateMin:
    case kFunMax: case kAggregateMax: case kFunAnd: case kFunOr: case kFunXor:
      return true;
    default:
      return false;
  }
}

std::vector<PNode> VariadicFunOrAggregateReformulator::linearize(PNode node, ContainsReformulation& contains) {
  using namespace kind;
  const NodeKind k = node.type();
  if (isRewrittenKind(k)) {
    if (node.operandCount() == 0 || node.operand(0).type() != kSet) {
      throw PActionError("Cannot linearize variadic/aggregate node of type " + vfaKindName(node) +
                         " not applied to a set");
    }
    return isAggregateKind(k) ? linearizeAggregate(node, contains) : linearizeVariadic(node, contains);
  }
  switch (k) {
    case kFunDistinct: case kFunHull: case kFunCumulative: case kFunState: case kFunArray: case kPureFunArray:
    case kArrayFunArray:
      throw PActionError("Cannot linearize variadic node of type " + vfaKindName(node));
    case kAggregateAnd: case kAggregateOr: case kAggregateXor:
      throw PActionError("Cannot linearize aggregate node of type " + vfaKindName(node));
    default:
      return {};
  }
}

void VariadicFunOrAggregateReformulator::requireNonEmpty(PNode set, ContainsReformulation& contains) {
  const std::uint32_t word = set.index / 32;
  const std::uint32_t bit = 1u << (set.index % 32);
  if (word >= nonEmptyRequired_.size()) nonEmptyRequired_.resize(word + 1, 0);
  if ((nonEmptyRequired_[word] & bit) != 0) return;
  nonEmptyRequired_[word] |= bit;
  const PNode sum = vfaAddAtLeastOneSum(dag());
  const std::int32_t collection = static_cast<std::int32_t>(set.index);
  const std::uint32_t n = contains.nbElements(collection);
  for (std::uint32_t i = 0; i < n; ++i) sum.addOperand(contains.containsLiteral(collection, i));
}

namespace {

// For a minimum (maximum): the set must hold an element, and when the
// node's upper (lower) bound is its own restriction, the sum that an
// element within it must join.
MinMaxSupport vfaMakeMinMaxSupport(PNode node, const std::function<void()>& requireNonEmpty) {
  MinMaxSupport s;
  const NodeKind k = node.type();
  if (!vfaIsMinKind(k) && !vfaIsMaxKind(k)) return s;
  const DoubleInterval b = node.getBounds();
  const std::uint8_t mark = vfaIsMinKind(k) ? kMarkUpper : kMarkLower;
  if (!b.isEmpty()) {
    if (vfaIsMinKind(k)) {
      s.high = b.hi;
    } else {
      s.low = b.lo;
    }
    s.valid = (node.restrictionMarks() & mark) != 0;
  }
  requireNonEmpty();
  if (s.valid) s.support = vfaAddAtLeastOneSum(*node.dag);
  return s;
}

void vfaFinishSupport(const MinMaxSupport& s) {
  if (!s.valid) return;
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  s.support.refreshFloatBounds();
}

// The bounds the new terms allow, and the failability they lead to.
void vfaRefreshRewritten(PNode node) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  node.refreshFloatBounds();
  if (node.inferFailability()) node.setFailable(true);
  node.refreshFailableAndArrayDomain();
}

}  // namespace

std::vector<PNode> VariadicFunOrAggregateReformulator::linearizeAggregate(PNode node,
                                                                          ContainsReformulation& contains) {
  const std::string kindName = vfaKindName(node);
  const std::optional<AggregateOperation> op = vfaAggregateOperation(node);
  if (!op) throw PActionError("The following aggregate node cannot be linearized: " + node.toString());
  const PNode set = node.operand(0);
  const MinMaxSupport support = vfaMakeMinMaxSupport(node, [&] { requireNonEmpty(set, contains); });
  const std::int32_t collection = static_cast<std::int32_t>(set.index);
  const std::uint32_t n = contains.nbElements(collection);
  vfaResetInPlace(node, op->replacingKind, node.subValueType(), [&] {
    for (std::uint32_t i = 0; i < n; ++i) {
      const PNode literal = contains.containsLiteral(collection, i);
      const double value = static_cast<double>(i);
      if (value != op->identity) vfaAddConditionalTerm(node, op->identity, literal, value);
      if (support.covers(value)) support.support.addOperand(literal);
    }
    if (op->emptyValue) node.dag->setValue(node.index, *op->emptyValue);
  });
  vfaFinishSupport(support);
  vfaRefreshRewritten(node);
  if (node.isFailable()) {
    throw PActionError("An aggregate function of type " + kindName + " is failable and cannot be linearized");
  }
  return {};
}

std::vector<PNode> VariadicFunOrAggregateReformulator::linearizeVariadic(PNode node,
                                                                         ContainsReformulation& contains) {
  const std::string kindName = vfaKindName(node);
  const PNode set = node.operand(0);
  const PNode function = node.operand(1);
  const std::int32_t collection = static_cast<std::int32_t>(set.index);
  const FunctionPurity purity = analyzeFunctionPurity(purity_, function);
  if (purity.pure) {
    const std::optional<AggregateOperation> op = vfaAggregateOperation(node);
    if (!op) throw PActionError("The following variadic node cannot be linearized: " + node.toString());
    // Every value is known before the node is touched, so an undefined one
    // refuses the node as it was.
    const std::uint32_t n = contains.nbElements(collection);
    std::vector<double> values(n);
    {
      FunctionEvaluator evaluator(purity);
      RoundingModeGuard downward(RoundingModeGuard::kDownward);
      for (std::uint32_t i = 0; i < n; ++i) {
        values[i] = evaluator.evaluate(static_cast<double>(i));
        if (std::isnan(values[i])) {
          throw PActionError("Linearization failed: FunctionEvaluator evaluated to NaN or is not able to evaluate " +
                             function.toString() + " on value " + std::to_string(i));
        }
      }
    }
    const MinMaxSupport support = vfaMakeMinMaxSupport(node, [&] { requireNonEmpty(set, contains); });
    vfaResetInPlace(node, op->replacingKind, node.subValueType(), [&] {
      for (std::uint32_t i = 0; i < n; ++i) {
        const PNode literal = contains.containsLiteral(collection, i);
        if (values[i] != op->identity) vfaAddConditionalTerm(node, op->identity, literal, values[i]);
        if (support.covers(values[i])) support.support.addOperand(literal);
      }
      if (op->emptyValue) node.dag->setValue(node.index, *op->emptyValue);
    });
    vfaFinishSupport(support);
  } else {
    const Int64Interval b = toIntInterval(set.getBounds());
    const std::uint32_t n = contains.nbElements(collection);
    // Element j pairs with the copy for value j: the values must be the
    // element indices, all of them within reach.
    const bool valid = set.type() == kind::kSet &&
                       (b.isEmpty() ? n == 0
                                    : b.lo == 0 && b.width() <= maxRange_ && b.width() >= static_cast<std::int64_t>(n) - 1);
    if (!valid) {
      throw PActionError("A variadic node of type " + kindName +
                         " with an impure function cannot be linearized because its iterable is not a valid set var");
    }
    if (node.type() != kind::kFunSum) {
      throw PActionError("A variadic node of type " + kindName + " cannot be linearized with an impure function");
    }
    if (!linearizeImpureFunSum(node, contains)) {
      throw PActionError(std::string("A variadic node of type ") + "fun_sum" +
                         " with an impure function cannot be linearized because its function" +
                         " is too large or contains nested functions");
    }
  }
  vfaRefreshRewritten(node);
  if (node.isFailable()) {
    throw PActionError("A variadic function of type " + kindName + " is failable and cannot be linearized");
  }
  return {function};
}

bool VariadicFunOrAggregateReformulator::collectFunctionSubDag(PNode function) {
  if (!collector_) collector_ = std::make_unique<FunctionSubDagCollector>();
  std::vector<PNode> starts;
  for (std::uint32_t i = 0; i + 1 < function.operandCount(); ++i) starts.push_back(function.operand(i));
  return collector_->collect(dag(), starts, function);
}

bool VariadicFunOrAggregateReformulator::linearizeImpureFunSum(PNode node, ContainsReformulation& contains) {
  const PNode set = node.operand(0);
  const PNode function = node.operand(1);
  const PNode argument = function.operand(0);
  const PNode body = function.operand(function.operandCount() - 1);
  const std::int32_t collection = static_cast<std::int32_t>(set.index);
  const std::uint32_t n = contains.nbElements(collection);
  if (!arguments_) arguments_ = std::make_unique<PNodeArgumentMap>(dag());
  std::vector<PNode> bodies;
  if (!vfaIsFunctionKind(body.type()) && !arguments_->dependsOnArgument(body)) {
    bodies.assign(n, body);
  } else {
    if (!collectFunctionSubDag(function)) return false;
    // Only what the body reaches is copied: a node above the argument that
    // the body does not use (left by an earlier rewrite) is no part of a term.
    std::unordered_map<std::uint32_t, bool> inSubDag;
    for (const PNode x : collector_->nodes()) inSubDag[x.index] = false;
    std::vector<PNode> stack;
    if (auto it = inSubDag.find(body.index); it != inSubDag.end()) {
      it->second = true;
      stack.push_back(body);
    }
    while (!stack.empty()) {
      const PNode x = stack.back();
      stack.pop_back();
      for (const PNode y : x.operands()) {
        auto it = inSubDag.find(y.index);
        if (it != inSubDag.end() && !it->second) {
          it->second = true;
          stack.push_back(y);
        }
      }
    }
    std::vector<PNode> copied;
    for (const PNode x : collector_->nodes()) {
      if (inSubDag[x.index]) copied.push_back(x);
    }
    if (!copier_) copier_ = std::make_unique<FunctionSubDagCopier>(dag());
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    // The set's bounds start at 0 and cover every element: element j has
    // the value j.
    for (std::uint32_t v = 0; v < n; ++v) {
      const PNode value = dag().addIntConstant(v);
      copier_->instantiate(copied, argument, value);
      bodies.push_back(copier_->copyOf(body));
    }
  }
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  node.clearOperands();  // the set and the lambda lose this parent
  std::vector<PNode> terms;
  terms.reserve(n);
  for (std::uint32_t j = 0; j < n; ++j) {
    const PNode product = dag().addNode(kind::kProduct, vfaTermType(node));
    product.setFailable(false);
    dag().setValue(product.index, 1.0);
    product.addOperand(contains.containsLiteral(collection, j));
    product.addOperand(bodies[j]);
    product.refreshFloatBounds();
    // The product evaluates its body whatever the literal: a body that may
    // fail makes the term, and so the sum, failable.
    if (product.inferFailability()) product.setFailable(true);
    terms.push_back(product);
  }
  vfaResetInPlace(node, kind::kSum, vfaTermType(node), [&] {
    node.addOperands(terms);
    node.dag->setValue(node.index, 0.0);
  });
  return true;
}

}  // namespace vorlan
