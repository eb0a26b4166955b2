#include "presolve/ranges/ImpliedBounds.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/NumericConstants.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/bounds/FailabilityRefinement.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/PDomain.h"
#include "presolve/functions/FunctionBodyEvaluator.h"
#include "presolve/graph/PDag.h"
#include "presolve/propagation/AggregateRanges.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

DoubleInterval normalized(DoubleInterval r) noexcept { return r.isEmpty() ? DoubleInterval::empty() : r; }

bool isUnbounded(DoubleInterval r) noexcept { return r.lo == -kInf && r.hi == kInf; }

bool isZeroOnly(DoubleInterval r) noexcept { return r.lo == 0 && r.hi == 0; }

// The body's result node: the last operand of the function node.
DoubleInterval currentBodyBounds(PNode function) {
  const std::uint32_t n = function.operandCount();
  if (n == 0) return DoubleInterval::empty();
  return normalized(function.operand(n - 1).getBounds());
}

DoubleInterval evaluatedBody(PNode function, const std::vector<ArgumentRange>& arguments) {
  FunctionBodyEvaluator evaluator(function);
  const BodyRange r = evaluator.evaluate(arguments, nullptr);
  return normalized({r.lo, r.hi});
}

// Whether operand 1 of `node` is a function with at least one argument.
bool appliesAFunction(PNode node) {
  return node.operandCount() >= 2 && node.operand(1).type() == kind::kFunction && node.operand(1).operandCount() >= 2;
}

bool isFunctionArrayKind(NodeKind k) noexcept {
  return k == kind::kFunArray || k == kind::kPureFunArray || k == kind::kArrayFunArray;
}

}  // namespace

bool containsValue(double x, DoubleInterval range) noexcept { return range.contains(x); }

DoubleInterval bodyRange(PNode node) {
  if (!appliesAFunction(node)) {
    return node.operandCount() >= 2 ? normalized(node.operand(1).getBounds()) : DoubleInterval{-kInf, kInf};
  }
  const PNode collection = node.operand(0);
  const PNode function = node.operand(1);
  const DoubleInterval a = normalized(collection.getBounds());
  if (a.isEmpty() || isUnbounded(a)) return currentBodyBounds(function);
  return evaluatedBody(function, {{a.lo, a.hi, collection.isFailable()}});
}

DoubleInterval bodyRangeWithSecondArgument(PNode node, DoubleInterval second) {
  if (!appliesAFunction(node) || node.operand(1).operandCount() < 3) return bodyRange(node);
  const PNode collection = node.operand(0);
  const PNode function = node.operand(1);
  const DoubleInterval a = normalized(collection.getBounds());
  const DoubleInterval w = normalized(second);
  if (a.isEmpty() || isUnbounded(a) || w.isEmpty() || isUnbounded(w)) return currentBodyBounds(function);
  return evaluatedBody(function, {{a.lo, a.hi, collection.hasUnknownArrayProperty()}, {w.lo, w.hi, false}});
}

DoubleInterval funArrayRange(PNode node) {
  if (!appliesAFunction(node)) return {-kInf, kInf};
  const PNode collection = node.operand(0);
  if (collection.isInconsistent()) return DoubleInterval::empty();
  if (isZeroOnly(collection.sizeRange())) return DoubleInterval::empty();
  if (node.operand(1).operandCount() == 3) {
    const DoubleInterval v = node.operandCount() >= 3 ? normalized(node.operand(2).getBounds()) : DoubleInterval{0, 0};
    DoubleInterval w;
    if (v.isGreaterOrEqual(0)) {
      w = {0, kInf};
    } else if (v.isLessOrEqual(0)) {
      w = {-kInf, 0};
    } else {
      return {-kInf, kInf};
    }
    return bodyRangeWithSecondArgument(node, w);
  }
  return bodyRange(node);
}

// --- Node entries ---

DoubleInterval PNode::inferFloatRange() const {
  if (operandCount() < 2) return {-kInf, kInf};
  switch (type()) {
    // The aggregates of the body's values over the collection.
    case kind::kFunSum:
      return sumRange(*this, bodyRange(*this));
    case kind::kFunProduct:
      return productRange(*this, bodyRange(*this));
    case kind::kFunMin:
    case kind::kFunMax:
      return extremumRange(*this, bodyRange(*this));
    case kind::kFunAnd:
    case kind::kFunCumulative:
    case kind::kFunState:
      return andRange(*this, bodyRange(*this));
    case kind::kFunOr:
      return orRange(*this, bodyRange(*this));
    case kind::kFunXor:
      return xorRange(*this, bodyRange(*this));
    case kind::kListAdjSum: {
      if (operandCount() < 3) return {-kInf, kInf};
      const PNode values = operand(2);
      const std::uint32_t n = values.operandCount();
      const DoubleInterval last = n == 0 ? DoubleInterval::empty() : normalized(values.operand(n - 1).getBounds());
      return multiplyDoubleIntervals(last, operand(0).sizeRange());
    }
    case kind::kFunDistinct: {
      if (operand(0).isInconsistent()) return DoubleInterval::empty();
      const DoubleInterval s = operand(0).sizeRange();
      if (s.isEmpty() || !(s.hi > 0)) return DoubleInterval::empty();
      return bodyRange(*this);
    }
    case kind::kFunArray:
    case kind::kPureFunArray:
    case kind::kArrayFunArray:
      return funArrayRange(*this);
    case kind::kScalarFunCall: {
      const BodyRange r = evaluateCall(*this);
      return normalized({r.lo, r.hi});
    }
    default:
      return {-kInf, kInf};
  }
}

std::uint8_t PNode::inferBounds() const {
  const DoubleInterval own = normalized(getBounds());
  DoubleInterval r = normalized(computeFloatBounds());
  if (subValueType() == subvalue::kBool) r = normalized(intersectDoubleIntervals(r, {0, 1}));
  r = normalized(intersectDoubleIntervals(r, inferFloatRange()));
  if (r.isEmpty()) return 0;
  if (own.isEmpty()) return r.lo < 1 ? 3 : 2;
  return static_cast<std::uint8_t>((own.hi < r.hi ? 2 : 0) | (own.lo > r.lo ? 1 : 0));
}

void PNode::inferDomainInto(PDomain& domain) const {
  propagateDomainBounds(*this, domain);
  fillCollectionDomain(*this, domain);
  if (isFunctionArrayKind(type()) && isArrayDomainKind(domain.kind()) && !refineCollectionDomain(nullptr)) {
    static_cast<ArrayDomain&>(domain).clearFailableSubChild(*this);
  }
}

std::unique_ptr<PDomain> PNode::inferDomain() const {
  const PDomain* own = domain();
  if (own == nullptr) return nullptr;
  std::unique_ptr<PDomain> d = own->manager().createFull(*own);
  inferDomainInto(*d);
  return d;
}

bool PNode::checkDomain() const {
  const PDomain* own = domain();
  if (own == nullptr) return true;
  const std::unique_ptr<PDomain> implied = own->manager().createFull(*own);
  const auto includes = [own](const PDomain& other) {
    if (other.isEmpty()) return true;
    if (own->isEmpty()) return false;
    return own->includes(other);
  };
  if (includes(*implied)) return true;
  inferDomainInto(*implied);
  return includes(*implied);
}

}  // namespace vorlan
