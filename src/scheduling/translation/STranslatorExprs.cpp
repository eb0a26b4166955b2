// Translation of one model node into the engine object that computes it.
//
// buildNode runs once per node, after every operand the node reads has its
// engine object, and dispatches on the node's kind: boolean connectives,
// integer and float comparisons, interval accessors and relations, numeric
// functions and the n-ary family (min, max, sum, product and their scaled
// forms). Relations whose bounds are exactly [1, 1] are constraints of the
// model: they are posted on the engine and stand for the constant 1.
//
// A builder answers null when the node's shape has no engine counterpart;
// a factory of an expression class this engine lacks throws SError, which
// is caught here so that the node counts as not translated and the driver
// lifts it or stops. Objects created before such a failure stay in the
// engine model: they are unreferenced and harmless.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/float/SFloatUnaryExprs.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"
#include "scheduling/expressions/integer/SIntegerIfExpr.h"
#include "scheduling/expressions/collection/SSetAlgebraExprs.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace {

// The widest start and end of an interval standing for range(a, b): one
// inside the saturated infinities, so that the ends stay finite.
constexpr std::int64_t kExprsRangeTimeBound = kIntPlusInfinity - 1;

SIntegerVar* exprsAsInteger(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  if (static_cast<SVar*>(object)->type() != SVarType::Integer) return nullptr;
  return static_cast<SIntegerVar*>(object);
}

SIntervalVar* exprsAsInterval(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  if (static_cast<SVar*>(object)->type() != SVarType::Interval) return nullptr;
  return static_cast<SIntervalVar*>(object);
}

template <class T>
bool exprsHasNull(const std::vector<T*>& vars) {
  for (const T* v : vars) {
    if (v == nullptr) return true;
  }
  return false;
}

// The bounds are exactly [1, 1]: a constraint of the model.
bool exprsConstraintForm(PNode node) { return node.lower() == 1.0 && node.upper() == 1.0; }

bool exprsIsFloatNode(PNode node) { return node.subValueType() == subvalue::kFloat; }

// The engine object of one node, built from its operands' objects; null
// when the node's shape has no engine counterpart.
class SExprNodeBuilder {
 public:
  SExprNodeBuilder(SchedulingTranslator& translator, PNode node)
      : t_(translator), m_(translator.model()), node_(node) {}

  SObject* build();

 private:
  SIntegerVar* intOperand(std::uint32_t i) const { return exprsAsInteger(t_.integerVarOf(node_.operand(i))); }
  SFloatVar* floatOperand(std::uint32_t i) const { return t_.floatVarOf(node_.operand(i)); }
  SIntervalVar* intervalOperand(std::uint32_t i) const { return exprsAsInterval(t_.engineObjectOf(node_.operand(i))); }
  bool hasOperands(std::uint32_t n) const { return node_.operandCount() == n; }

  SObject* constant();
  SObject* connective(NodeKind k);
  SObject* xorOf();
  SObject* integerComparison(NodeKind k);
  SObject* floatComparison(NodeKind k);
  SObject* intervalExpression(NodeKind k);
  SObject* rangeInterval();
  SObject* numeric(NodeKind k);
  template <SRounding R>
  SObject* rounding();
  SObject* power();
  SObject* constArray();
  SObject* collectionAlgebra(bool unionForm);

  SObject* integerNary(NodeKind k);
  SObject* floatNary(NodeKind k);

  SchedulingTranslator& t_;
  SModel& m_;
  PNode node_;
};

SObject* SExprNodeBuilder::build() {
  const NodeKind k = node_.type();
  switch (k) {
    case kind::kConstant:
      return constant();
    case kind::kNot: {
      if (!hasOperands(1)) return nullptr;
      SIntegerVar* a = intOperand(0);
      return a == nullptr ? nullptr : m_.createNot(a);
    }
    case kind::kAnd:
    case kind::kOr:
      return connective(k);
    case kind::kXor:
      return xorOf();
    case kind::kEq:
    case kind::kNeq:
    case kind::kLeq:
    case kind::kGeq:
    case kind::kLt:
    case kind::kGt:
      return integerComparison(k);
    case kind::kDoubleEq:
    case kind::kDoubleNeq:
    case kind::kDoubleLeq:
    case kind::kDoubleGeq:
    case kind::kDoubleLt:
    case kind::kDoubleGt:
      return floatComparison(k);
    case kind::kStart:
    case kind::kEnd:
    case kind::kLength:
    case kind::kPresence:
    case kind::kBefore:
    case kind::kIntervalEq:
    case kind::kHull:
    case kind::kIntervalIntersection:
      return intervalExpression(k);
    case kind::kRange:
      return rangeInterval();
    case kind::kMin:
    case kind::kMax:
    case kind::kScalarMin:
    case kind::kScalarMax:
    case kind::kSum:
    case kind::kScalarSum:
    case kind::kProduct:
      return exprsIsFloatNode(node_) ? floatNary(k) : integerNary(k);
    case kind::kDoubleCeil:
      return rounding<SRounding::Ceil>();
    case kind::kDoubleFloor:
      return rounding<SRounding::Floor>();
    case kind::kDoubleRound:
      return rounding<SRounding::Round>();
    case kind::kDoublePow:
      return power();
    case kind::kConstArray:
      return constArray();
    case kind::kIf:
      return t_.translateIf(node_);
    case kind::kFunSum:
    case kind::kAggregateSum:
      return t_.translateCollectionAggregate(node_, SchedulingTranslator::SAggregateKind::Sum, true);
    case kind::kFunMin:
    case kind::kAggregateMin:
      return t_.translateCollectionAggregate(node_, SchedulingTranslator::SAggregateKind::Min, true);
    case kind::kFunMax:
    case kind::kAggregateMax:
      return t_.translateCollectionAggregate(node_, SchedulingTranslator::SAggregateKind::Max, true);
    case kind::kFunDistinct:
      return t_.translateCollectionAggregate(node_, SchedulingTranslator::SAggregateKind::Distinct, true);
    case kind::kPartition:
    case kind::kDisjoint:
    case kind::kCover:
      return t_.translateCollectionRelation(node_);
    case kind::kAt:
      if (exprsIsFloatNode(node_)) return t_.translateFloatAt(node_);
      return t_.translateIntegerAt(node_);
    case kind::kAtInterval:
      return t_.translateIntervalAt(node_);
    case kind::kCompactArray:
      return t_.translateCompactArray(node_);
    case kind::kPiecewise:
      return t_.translatePiecewise(node_);
    case kind::kExternalEval:
      return t_.translateExternalCall(node_);
    case kind::kIntersection:
    case kind::kUnion:
      return collectionAlgebra(k == kind::kUnion);
    case kind::kContains:
      return t_.translateContains(node_);
    case kind::kFamilyContains:
      return t_.translateFamilyContains(node_);
    case kind::kFind:
      return t_.translateFind(node_);
    case kind::kIndexOf:
      return t_.translateIndexOf(node_);
    case kind::kIntervalContains:
      return t_.translateIntervalContains(node_);
    case kind::kCount:
      return t_.translateCount(node_);
    case kind::kFunAnd:
      return t_.translateFunAnd(node_);
    default:
      return numeric(k);
  }
}

SObject* SExprNodeBuilder::constant() {
  if (exprsIsFloatNode(node_)) return m_.getFloatConstant(node_.value());
  // NaN reads as the undefined integer, the infinities as the saturated ones.
  return m_.getIntegerConstant(node_.getIntValue());
}

SObject* SExprNodeBuilder::connective(NodeKind k) {
  const bool isAnd = k == kind::kAnd;
  const std::uint32_t n = node_.operandCount();
  if (n == 1) return intOperand(0);
  // A conjunction that must hold, or a disjunction that must fail, fixes
  // every operand: no connective is built for it.
  const std::int64_t forced = isAnd ? 1 : 0;
  if (node_.lower() == static_cast<double>(forced) && node_.upper() == static_cast<double>(forced)) {
    const std::vector<SIntegerVar*> vars = t_.integerOperands(node_);
    if (exprsHasNull(vars)) return nullptr;
    for (SIntegerVar* v : vars) {
      if (v->getMin() < 0 || v->getMax() > 1) return nullptr;
    }
    for (SIntegerVar* v : vars) v->setRange(forced, forced);
    return m_.getIntegerConstant(forced);
  }
  // A disjunction that must hold, or a conjunction that must fail, over
  // booleans that are surely present is a bound on their sum: at least one
  // operand true, at least one false. The engine has no connective
  // expression, and this keeps the constraint instead of relaxing it.
  const std::int64_t unforced = 1 - forced;
  if (n >= 2 && node_.lower() == static_cast<double>(unforced) && node_.upper() == static_cast<double>(unforced)) {
    const std::vector<SIntegerVar*> vars = t_.integerOperands(node_);
    if (exprsHasNull(vars)) return nullptr;
    for (SIntegerVar* v : vars) {
      if (!v->isPresent() || v->getMin() < 0 || v->getMax() > 1) return nullptr;
    }
    SIntegerVar* sum = m_.createSum(vars);
    if (isAnd) {
      m_.postLessOrEqual(sum, m_.getIntegerConstant(static_cast<std::int64_t>(n) - 1));
    } else {
      m_.postLessOrEqual(m_.getIntegerConstant(1), sum);
    }
    return m_.getIntegerConstant(unforced);
  }
  if (n == 2) {
    SIntegerVar* a = intOperand(0);
    SIntegerVar* b = intOperand(1);
    if (a == nullptr || b == nullptr) return nullptr;
    return isAnd ? m_.createAnd(a, b) : m_.createOr(a, b);
  }
  const std::vector<SIntegerVar*> vars = t_.integerOperands(node_);
  if (exprsHasNull(vars)) return nullptr;
  return isAnd ? m_.createSetAnd(vars) : m_.createSetOr(vars);
}

// xor of more than two booleans is the parity of their sum.
SObject* SExprNodeBuilder::xorOf() {
  const std::uint32_t n = node_.operandCount();
  if (n == 1) return intOperand(0);
  if (n == 2) {
    SIntegerVar* a = intOperand(0);
    SIntegerVar* b = intOperand(1);
    if (a == nullptr || b == nullptr) return nullptr;
    return m_.createXor(a, b);
  }
  const std::vector<SIntegerVar*> vars = t_.integerOperands(node_);
  if (exprsHasNull(vars)) return nullptr;
  SIntegerVar* parity = m_.createModuloConstant(m_.createSum(vars), 2);
  parity->setRange(0, 1);
  return parity;
}

SObject* SExprNodeBuilder::integerComparison(NodeKind k) {
  if (!hasOperands(2)) return nullptr;
  SIntegerVar* a = intOperand(0);
  SIntegerVar* b = intOperand(1);
  if (a == nullptr || b == nullptr) return nullptr;
  if (k == kind::kNeq) {
    // A difference that must be false is an equality of the model.
    if (node_.lower() == 0.0 && node_.upper() == 0.0) {
      m_.postEqual(a, b);
      return m_.getIntegerConstant(0);
    }
    return m_.createNot(m_.createEqual(a, b));
  }
  if (exprsConstraintForm(node_)) {
    switch (k) {
      case kind::kEq:
        m_.postEqual(a, b);
        break;
      case kind::kLeq:
        m_.postLessOrEqual(a, b);
        break;
      case kind::kGeq:
        m_.postLessOrEqual(b, a);
        break;
      case kind::kLt:
        m_.postLessOrEqual(a, m_.createPlusConstant(b, -1));
        break;
      default:  // gt
        m_.postLessOrEqual(b, m_.createPlusConstant(a, -1));
        break;
    }
    return m_.getIntegerConstant(1);
  }
  switch (k) {
    case kind::kEq:
      return m_.createEqual(a, b);
    case kind::kLeq:
      return m_.createLessOrEqual(a, b);
    case kind::kGeq:
      return m_.createLessOrEqual(b, a);
    case kind::kLt:
      return m_.createLess(a, b);
    default:  // gt
      return m_.createLess(b, a);
  }
}

SObject* SExprNodeBuilder::floatComparison(NodeKind k) {
  if (!hasOperands(2)) return nullptr;
  SFloatVar* a = floatOperand(0);
  SFloatVar* b = floatOperand(1);
  if (a == nullptr || b == nullptr) return nullptr;
  switch (k) {
    case kind::kDoubleEq:
      return m_.createFloatEqual(a, b);
    case kind::kDoubleNeq:
      return m_.createNot(m_.createFloatEqual(a, b));
    case kind::kDoubleLeq:
      return m_.createFloatLessOrEqual(a, b);
    case kind::kDoubleGeq:
      return m_.createFloatLessOrEqual(b, a);
    case kind::kDoubleLt:
      return m_.createNot(m_.createFloatLessOrEqual(b, a));
    default:  // gt
      return m_.createNot(m_.createFloatLessOrEqual(a, b));
  }
}

SObject* SExprNodeBuilder::intervalExpression(NodeKind k) {
  if (k == kind::kHull || k == kind::kIntervalIntersection) {
    const std::vector<SIntervalVar*> as = t_.intervalOperands(node_);
    if (exprsHasNull(as)) return nullptr;
    return k == kind::kHull ? m_.createHull(as) : m_.createIntersection(as);
  }
  const bool binary = k == kind::kBefore || k == kind::kIntervalEq;
  if (!hasOperands(binary ? 2 : 1)) return nullptr;
  SIntervalVar* x = intervalOperand(0);
  if (x == nullptr) return nullptr;
  switch (k) {
    case kind::kStart:
      return m_.createIntervalStart(x);
    case kind::kEnd:
      return m_.createIntervalEnd(x);
    case kind::kLength:
      return m_.createIntervalLength(x);
    case kind::kPresence:
      if (x->isAbsent()) return m_.getIntegerConstant(0);
      if (x->isPresent()) return m_.getIntegerConstant(1);
      return x->makePresenceVar();
    default:
      break;
  }
  SIntervalVar* y = intervalOperand(1);
  if (y == nullptr) return nullptr;
  if (k == kind::kBefore) {
    if (exprsConstraintForm(node_)) {
      m_.postLessOrEqual(m_.createIntervalEnd(x), m_.createIntervalStart(y));
      return m_.getIntegerConstant(1);
    }
    return m_.createLessOrEqual(m_.createIntervalEnd(x), m_.createIntervalStart(y));
  }
  if (exprsConstraintForm(node_)) {
    m_.postIntervalEqual(x, y);
    return m_.getIntegerConstant(1);
  }
  return m_.createIntervalEqual(x, y);
}

// A present interval tied to its two ends; it is no decision of the search,
// which decides the ends through the operands.
SObject* SExprNodeBuilder::rangeInterval() {
  if (!hasOperands(2)) return nullptr;
  SIntegerVar* a = intOperand(0);
  SIntegerVar* b = intOperand(1);
  if (a == nullptr || b == nullptr) return nullptr;
  SIntervalVar* r = m_.createIntervalVar(false, -kExprsRangeTimeBound, kExprsRangeTimeBound, -kExprsRangeTimeBound,
                                         kExprsRangeTimeBound, 0, kIntPlusInfinity);
  r->clearFlag(sflag::kDecision);
  m_.postEqual(m_.createIntervalStart(r), a);
  m_.postEqual(m_.createIntervalEnd(r), b);
  return r;
}

SObject* SExprNodeBuilder::numeric(NodeKind k) {
  const bool isFloat = exprsIsFloatNode(node_);
  switch (k) {
    case kind::kAbs:
      if (!hasOperands(1)) return nullptr;
      if (isFloat) {
        SFloatVar* a = floatOperand(0);
        return a == nullptr ? nullptr : m_.createFloatAbs(a);
      } else {
        SIntegerVar* a = intOperand(0);
        return a == nullptr ? nullptr : m_.createAbs(a);
      }
    case kind::kDistance:
      if (!hasOperands(2)) return nullptr;
      if (isFloat) {
        SFloatVar* a = floatOperand(0);
        SFloatVar* b = floatOperand(1);
        if (a == nullptr || b == nullptr) return nullptr;
        return m_.createFloatAbs(m_.createFloatPlus(a, m_.createFloatMinusView(b)));
      } else {
        SIntegerVar* a = intOperand(0);
        SIntegerVar* b = intOperand(1);
        if (a == nullptr || b == nullptr) return nullptr;
        return m_.createAbs(m_.createPlus(a, m_.createMinus(b)));
      }
    case kind::kModulo: {
      if (!hasOperands(2)) return nullptr;
      SIntegerVar* a = intOperand(0);
      SIntegerVar* b = intOperand(1);
      if (a == nullptr || b == nullptr) return nullptr;
      return m_.createModulo(a, b);
    }
    case kind::kDoubleDivide: {
      if (!hasOperands(2)) return nullptr;
      SFloatVar* a = floatOperand(0);
      SFloatVar* b = floatOperand(1);
      if (a == nullptr || b == nullptr) return nullptr;
      SFloatVar* q = m_.createFloatDivide(a, b);
      q->setPresent();
      return q;
    }
    case kind::kDoubleLog:
    case kind::kDoubleExp:
    case kind::kDoubleCos:
    case kind::kDoubleSin:
    case kind::kDoubleTan:
    case kind::kDoubleSqrt: {
      if (!hasOperands(1)) return nullptr;
      SFloatVar* a = floatOperand(0);
      if (a == nullptr) return nullptr;
      if (k == kind::kDoubleExp) return m_.createExp(a);
      if (k == kind::kDoubleCos) return m_.createCos(a);
      if (k == kind::kDoubleSin) return m_.createSin(a);
      // The tangent stays absent on a pole; the logarithm and the square
      // root must be defined.
      if (k == kind::kDoubleTan) return m_.createTan(a);
      SFloatVar* r = k == kind::kDoubleLog
                         ? m_.createLog(a)
                         : static_cast<SFloatVar*>(m_.addExpression(m_.create<SFloatSqrtExpr>(a)));
      r->setPresent();
      return r;
    }
    default:
      // Every other kind is translated elsewhere or not at all.
      return nullptr;
  }
}

template <SRounding R>
SObject* SExprNodeBuilder::rounding() {
  if (!hasOperands(1)) return nullptr;
  SFloatVar* x = floatOperand(0);
  if (x == nullptr) return nullptr;
  return m_.addExpression(m_.create<SIntegerRoundingExpr<R>>(x));
}

// pow(a, y) with a constant base a >= 0 and an exponent that is never
// negative, pow(x, e) with a constant exponent, or pow(x, y) with a base
// that is surely positive, as exp(y * log(x)). The model gives
// pow(0, 0) = 1: a zero base is the constant 0 only when the exponent is
// surely positive.
SObject* SExprNodeBuilder::power() {
  if (!hasOperands(2)) return nullptr;
  const PNode base = node_.operand(0);
  const PNode exponent = node_.operand(1);
  SFloatVar* result = nullptr;
  if (base.type() == kind::kConstant) {
    const double a = base.value();
    if (!(a >= 0.0)) return nullptr;
    if (exponent.lower() <= exponent.upper() && exponent.lower() < 0.0) return nullptr;
    SFloatVar* y = floatOperand(1);
    if (y == nullptr) return nullptr;
    const double lo = y->getMin();
    const double hi = y->getMax();
    if (y->isPresent() && lo == hi) {
      result = m_.getFloatConstant(std::pow(a, lo));
    } else if (y->isPresent() && a == 1.0) {
      result = m_.getFloatConstant(1.0);
    } else if (y->isPresent() && a == 0.0 && lo > 0.0) {
      result = m_.getFloatConstant(0.0);
    } else {
      result = m_.createConstantPow(a, y);
    }
  } else if (exponent.type() == kind::kConstant) {
    SFloatVar* x = floatOperand(0);
    if (x == nullptr) return nullptr;
    result = m_.createPow(x, exponent.value());
  } else {
    // x^y = exp(y log x) holds for every x > 0 only (the engine's positive
    // floats start at 2^-1022).
    SFloatVar* x = floatOperand(0);
    SFloatVar* y = floatOperand(1);
    if (x == nullptr || y == nullptr || !(x->getMin() >= nextUp(0.0))) return nullptr;
    result = m_.createExp(m_.createFloatTimes(y, m_.createLog(x)));
  }
  result->setPresent();
  return result;
}

SObject* SExprNodeBuilder::constArray() {
  const std::uint32_t n = node_.coefficientCount();
  if (exprsIsFloatNode(node_)) {
    const std::vector<double> values(node_.coefficients().begin(), node_.coefficients().end());
    return t_.constantDoubleArrayFor(values);
  }
  std::vector<std::int64_t> values;
  values.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) values.push_back(node_.getIntCoefficient(i));
  return t_.constantIntArrayFor(values);
}

// The union or intersection of two operands, each a list, a set or a
// constant integer array (const_array or compact_array over integers or
// booleans); a collection goes first to the mixed forms. Two arrays, or an
// operand of any other class, are not translated.
SObject* SExprNodeBuilder::collectionAlgebra(bool unionForm) {
  if (!hasOperands(2)) return nullptr;
  struct Operand {
    SListVar* list = nullptr;
    SSetVar* set = nullptr;
    SConstantArray<long long>* array = nullptr;
  };
  auto operandOf = [&](std::uint32_t i) {
    Operand o;
    const PNode n = node_.operand(i);
    if (!t_.hasNodeObject(n)) return o;
    if (n.type() == kind::kConstArray || n.type() == kind::kCompactArray) {
      if (n.subValueType() == subvalue::kInt || n.subValueType() == subvalue::kBool) {
        o.array = t_.constantIntArrayOf(n);
      }
      return o;
    }
    o.list = t_.listVarOf(n);
    if (o.list == nullptr) o.set = t_.setVarOf(n);
    return o;
  };
  Operand a = operandOf(0);
  Operand b = operandOf(1);
  // The operations are symmetric: a collection first, a list before a set.
  if (a.array != nullptr || (a.set != nullptr && b.list != nullptr)) std::swap(a, b);
  if (a.list == nullptr && a.set == nullptr) return nullptr;
  auto built = [&](SSetExpr* e) -> SObject* { return m_.addExpression(e); };
  if (b.array != nullptr) {
    if (a.list != nullptr) {
      return unionForm ? m_.createListUnionWithArray(a.list, b.array)
                       : m_.createListIntersectionWithArray(a.list, b.array);
    }
    return unionForm ? m_.createSetUnionWithArray(a.set, b.array) : m_.createSetIntersectionWithArray(a.set, b.array);
  }
  if (a.list != nullptr && b.set != nullptr) {
    return unionForm ? m_.createCollectionUnion(a.list, b.set) : m_.createCollectionIntersection(a.list, b.set);
  }
  if (a.list != nullptr && b.list != nullptr) {
    if (unionForm) return built(m_.create<SSetUnionCollectionsExpr<SListVar, SListVar>>(a.list, b.list));
    return built(m_.create<SSetIntersectionCollectionsExpr<SListVar, SListVar>>(a.list, b.list));
  }
  if (a.set != nullptr && b.set != nullptr) {
    if (unionForm) return built(m_.create<SSetUnionCollectionsExpr<SSetVar, SSetVar>>(a.set, b.set));
    return built(m_.create<SSetIntersectionCollectionsExpr<SSetVar, SSetVar>>(a.set, b.set));
  }
  return nullptr;
}

// Integer min, max, sum and product, plain or scaled, with the constant
// part applied last unless it is the neutral value of the operation.
SObject* SExprNodeBuilder::integerNary(NodeKind k) {
  const std::int64_t c = node_.getIntValue();
  if (c == kIntUndefined) return nullptr;
  std::vector<SIntegerVar*> vars;
  if (k == kind::kScalarMin || k == kind::kScalarMax || k == kind::kScalarSum) {
    vars = t_.scaledIntegerOperands(node_);
  } else if (k == kind::kSum) {
    vars = t_.sumIntegerOperands(node_);
  } else {
    vars = t_.integerOperands(node_);
  }
  if (exprsHasNull(vars)) return nullptr;
  const std::size_t n = vars.size();
  if (k == kind::kMin || k == kind::kScalarMin) {
    SIntegerVar* r = n == 1 ? vars[0] : n == 2 ? m_.createMin(vars[0], vars[1]) : m_.createMinPresent(vars);
    return c == kIntPlusInfinity ? r : m_.createMinConstant(r, c);
  }
  if (k == kind::kMax || k == kind::kScalarMax) {
    SIntegerVar* r = n == 1 ? vars[0] : n == 2 ? m_.createMax(vars[0], vars[1]) : m_.createMaxPresent(vars);
    return c == kIntMinusInfinity ? r : m_.createMaxConstant(r, c);
  }
  if (k == kind::kProduct) {
    if (n == 0) return m_.getIntegerConstant(c);
    SIntegerVar* r = vars[0];
    for (std::size_t i = 1; i < n; ++i) r = m_.createTimes(r, vars[i]);
    return c == 1 ? r : m_.createTimesConstant(r, c);
  }
  SIntegerVar* r = n == 1 ? vars[0] : n == 2 ? m_.createPlus(vars[0], vars[1]) : m_.createSum(vars);
  return c == 0 ? r : m_.createPlusConstant(r, c);
}

// The float forms; an operand whose coefficient is NaN has no variable,
// and the node is then left untranslated rather than built without it.
SObject* SExprNodeBuilder::floatNary(NodeKind k) {
  const double c = node_.value();
  if (std::isnan(c)) return nullptr;
  const bool scaled = k == kind::kScalarMin || k == kind::kScalarMax || k == kind::kScalarSum;
  const std::vector<SFloatVar*> vars = scaled ? t_.scaledFloatOperands(node_) : t_.floatOperands(node_);
  if (exprsHasNull(vars)) return nullptr;
  const std::size_t n = vars.size();
  if (k == kind::kMin || k == kind::kScalarMin) return t_.floatMin(vars, c);
  if (k == kind::kMax || k == kind::kScalarMax) return t_.floatMax(vars, c);
  if (k == kind::kProduct) {
    if (n == 0) return m_.getFloatConstant(c);
    SFloatVar* r = vars[0];
    for (std::size_t i = 1; i < n; ++i) r = m_.createFloatTimes(r, vars[i]);
    return c == 1.0 ? r : m_.createFloatTimesConstant(r, c);
  }
  SFloatVar* r = n == 1 ? vars[0] : n == 2 ? m_.createFloatPlus(vars[0], vars[1]) : m_.createFloatSum(vars);
  return c == 0.0 ? r : m_.createFloatPlusConstant(r, c);
}

}  // namespace

bool SchedulingTranslator::buildNode(PNode node) {
  try {
    if (isCapturedNode(node)) return capturingNodeOf(node)->build(*this);
    SObject* result = SExprNodeBuilder(*this, node).build();
    if (result == nullptr) return false;
    recordTranslation(node, result, true, false);
    return true;
  } catch (const SError&) {
    // An expression class this engine does not provide: not translated.
    return false;
  }
}

}  // namespace vorlan
