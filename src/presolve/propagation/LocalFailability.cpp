// The local failability rule, one case per node kind.
//
// A node fails when evaluating it gives no value: 0/0, the root or the
// logarithm of a negative number, inf - inf in a sum, 0 * inf in a product,
// an index outside its array, an interval that may be absent, the minimum of
// a collection that may be empty, a user function that may answer NaN. The
// rule proves the opposite from the operands alone: their failable flags,
// their bounds and, for collections and intervals, their domains. It is
// conservative (true means "no proof found") and cheap, because the bound
// calculators run it on every node in every pass: one dispatch, loops over
// the operand list, no allocation. Whether a function applied over a range
// can fail is not decided here; a later refinement looks into the body.
#include "presolve/propagation/LocalFailability.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericConstants.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

using numeric_constants::kInfinity;
using numeric_constants::kTwoPow63;

bool reachesPlusInf(DoubleInterval b) noexcept { return !b.isEmpty() && b.hi == kInfinity; }
bool reachesMinusInf(DoubleInterval b) noexcept { return !b.isEmpty() && b.lo == -kInfinity; }
bool reachesInfinity(DoubleInterval b) noexcept { return reachesPlusInf(b) || reachesMinusInf(b); }
bool isFixedAt(DoubleInterval b, double v) noexcept { return !b.isEmpty() && b.lo == v && b.hi == v; }
bool hasValueBelowZero(DoubleInterval b) noexcept { return !b.isEmpty() && b.lo < 0; }

bool isScalar(PNode x) { return nodeValueTypeOf(x.type()) == NodeValueType::Scalar; }

bool anyOperandFailable(PNode node) {
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    if (node.operand(i).isFailable()) return true;
  }
  return false;
}

// Elements of an array node: its constant values plus its operands.
std::uint64_t elementCount(PNode array) { return array.nbValues() + array.operandCount(); }

const IntervalDomain* intervalDomainOf(PNode x) {
  const PDomain* d = x.domain();
  return d != nullptr && d->kind() == PDomainKind::Interval ? static_cast<const IntervalDomain*>(d) : nullptr;
}

bool mayBeVoid(const IntervalBounds& record) noexcept { return record.void_.contains(1); }

// The possible lengths of the span the interval covers, 0 when absent.
DoubleInterval effectiveLength(const IntervalBounds& record) noexcept {
  if (record.isEmpty()) return DoubleInterval::empty();
  if (!record.void_.contains(0) || record.start.isEmpty() || record.end.isEmpty() || record.length.isEmpty())
    return {0, 0};
  if (!mayBeVoid(record)) return record.length;
  return {std::fmin(record.length.lo, 0.0), std::fmax(record.length.hi, 0.0)};
}

// Whether terms summed together may hold +inf and -inf at once: at least two
// of them may be infinite, one upward and one downward. `constantPart` is
// the sum's folded constant.
class InfiniteTerms {
public:
  explicit InfiniteTerms(double constantPart) noexcept { addPoint(constantPart); }
  void add(DoubleInterval term) noexcept {
    if (term.isEmpty()) return;
    plus_ = plus_ || term.hi == kInfinity;
    minus_ = minus_ || term.lo == -kInfinity;
    if (reachesInfinity(term)) ++count_;
  }
  // A folded constant part without value (+inf and -inf folded together)
  // fails the sum whatever its terms.
  bool mayCancel() const noexcept { return constantUndefined_ || (count_ >= 2 && plus_ && minus_); }

private:
  void addPoint(double x) noexcept {
    constantUndefined_ = std::isnan(x);
    if (!std::isinf(x)) return;
    ++count_;
    (x > 0 ? plus_ : minus_) = true;
  }
  int count_ = 0;
  bool plus_ = false;
  bool minus_ = false;
  bool constantUndefined_ = false;
};

bool sumFailable(PNode node) {
  if (anyOperandFailable(node)) return true;
  InfiniteTerms terms(node.value());
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) terms.add(node.operand(i).getBounds());
  return terms.mayCancel();
}

// c * x has no value: 0 * inf, inf * 0, or a NaN coefficient.
bool weightedTermFailable(double c, DoubleInterval x) noexcept {
  if (std::isnan(c)) return true;
  if (c == 0) return reachesInfinity(x);
  return std::isinf(c) && x.contains(0);
}

double coefficientOrNan(PNode node, std::uint32_t i) {
  return i < node.coefficientCount() ? node.coefficient(i) : std::numeric_limits<double>::quiet_NaN();
}

bool weightedTermsFailable(PNode node) {
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const PNode x = node.operand(i);
    if (x.isFailable() || weightedTermFailable(coefficientOrNan(node, i), x.getBounds())) return true;
  }
  return false;
}

bool scalarSumFailable(PNode node) {
  if (weightedTermsFailable(node)) return true;
  InfiniteTerms terms(node.value());
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const double c = node.coefficient(i);
    terms.add(multiplyDoubleIntervals({c, c}, node.operand(i).getBounds()));
  }
  return terms.mayCancel();
}

// 0 * inf is possible: some factor may be 0, some may be infinite, and they
// may be two different factors. A constant factor 0 counts as a factor.
bool productFailable(PNode node) {
  if (anyOperandFailable(node)) return true;
  bool zero = node.value() == 0;
  bool infinite = false;
  int risky = zero ? 1 : 0;
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const DoubleInterval b = node.operand(i).getBounds();
    const bool z = b.contains(0);
    const bool f = reachesInfinity(b);
    zero = zero || z;
    infinite = infinite || f;
    if (z || f) ++risky;
  }
  return zero && infinite && risky >= 2;
}

bool ifFailable(PNode node) {
  const PNode condition = node.operand(0);
  if (condition.type() != kind::kConstant) return anyOperandFailable(node);
  return isFixedAt(condition.getBounds(), 1) ? node.operand(1).isFailable() : node.operand(2).isFailable();
}

bool distanceFailable(PNode node) {
  if (anyOperandFailable(node)) return true;
  const DoubleInterval a = node.operand(0).getBounds();
  const DoubleInterval b = node.operand(1).getBounds();
  return (reachesPlusInf(a) && reachesPlusInf(b)) || (reachesMinusInf(a) && reachesMinusInf(b));
}

bool divideFailable(PNode node) {
  if (anyOperandFailable(node)) return true;
  const DoubleInterval a = node.operand(0).getBounds();
  const DoubleInterval b = node.operand(1).getBounds();
  return (a.contains(0) && b.contains(0)) || (reachesInfinity(a) && reachesInfinity(b));
}

// The integral result must fit a 64-bit integer; an integer operand always
// does.
bool roundingFailable(PNode node) {
  const PNode x = node.operand(0);
  if (x.isFailable()) return true;
  if (isScalar(x) && x.subValueType() != subvalue::kFloat) return false;
  const DoubleInterval b = x.getBounds();
  return !b.isEmpty() && (b.lo <= -kTwoPow63 || b.hi >= kTwoPow63);
}

// A negative base has no real power for a fractional exponent; a double
// exponent may be one unless it is fixed at an infinity.
bool powFailable(PNode node) {
  if (anyOperandFailable(node)) return true;
  const PNode base = node.operand(0);
  const PNode exponent = node.operand(1);
  if (!isScalar(exponent) || exponent.subValueType() != subvalue::kFloat) return false;
  const DoubleInterval e = exponent.getBounds();
  if (isFixedAt(e, kInfinity) || isFixedAt(e, -kInfinity)) return false;
  const DoubleInterval b = base.getBounds();
  if (isScalar(base) && base.subValueType() != subvalue::kFloat) return hasValueBelowZero(b);
  if (!isScalar(base) || !hasValueBelowZero(b)) return false;
  if (b.lo != b.hi) return true;
  return b.lo != -kInfinity;  // (-inf)^e always has a value
}

// Defined only between the first and the last breakpoint.
bool piecewiseFailable(PNode node) {
  const PNode x = node.operand(2);
  if (x.isFailable()) return true;
  const DoubleInterval b = x.getBounds();
  if (b.isEmpty()) return false;
  const std::span<const double> breakpoints = node.operand(0).coefficients();
  if (breakpoints.empty()) return true;
  const DoubleInterval domain = makeDoubleInterval(breakpoints.front(), breakpoints.back());
  return domain.isEmpty() || b.lo < domain.lo || b.hi > domain.hi;
}

bool isArrayKind(NodeKind k, bool withFamilies) {
  switch (k) {
    case kind::kArrayOfArrays:
    case kind::kArray:
    case kind::kConstArray:
    case kind::kCompactArray:
    case kind::kIntervalArray:
      return true;
    case kind::kCollectionFamily:
      return withFamilies;
    default:
      return false;
  }
}

// The least size of dimension `k` (1 the outermost) of an array.
std::uint64_t dimensionSize(PNode array, std::uint32_t k) {
  if (k == 1) return elementCount(array);
  const PDomain* d = array.domain();
  if (d == nullptr || !isMultiDimensionArrayDomainKind(d->kind())) return 0;
  const auto& sizes = static_cast<const MultiDimensionArrayDomain*>(d)->minRanges();
  return k - 1 < sizes.size() && sizes[k - 1] > 0 ? static_cast<std::uint64_t>(sizes[k - 1]) : 0;
}

bool indexBeyond(std::int64_t b, std::uint64_t size) noexcept { return b >= 0 && static_cast<std::uint64_t>(b) >= size; }

// `at` over an array: every possible index (an empty range passes) lies
// within its dimension and no element of the array may fail.
bool arrayAtFailable(PNode node) {
  const PNode array = node.operand(0);
  if (array.isFailable() || array.hasUnknownArrayProperty()) return true;
  for (std::uint32_t k = 1; k < node.operandCount(); ++k) {
    const PNode index = node.operand(k);
    if (index.isFailable()) return true;
    const Int64Interval r = toIntInterval(index.getBounds());
    if (r.isEmpty()) continue;
    if (r.lo < 0 || indexBeyond(r.hi, dimensionSize(array, k))) return true;
  }
  return false;
}

// `at` over a list: every possible index is below the least count.
bool listAtFailable(PNode node) {
  const PNode list = node.operand(0);
  const PNode index = node.operand(1);
  if (list.isFailable() || index.isFailable()) return true;
  const DoubleInterval b = index.getBounds();
  if (b.isEmpty() || b.lo < 0) return true;
  const PDomain* d = list.domain();
  if (d == nullptr || !isCollectionDomainKind(d->kind())) return true;
  const DoubleInterval count = static_cast<const CollectionDomain*>(d)->count();
  return count.isEmpty() || !(count.lo > b.hi);
}

bool atFailable(PNode node) {
  const PNode source = node.operand(0);
  if (nodeValueTypeOf(source.type()) == NodeValueType::List) return listAtFailable(node);
  if (isArrayKind(source.type(), false)) return arrayAtFailable(node);
  return true;
}

// The typed element reads take exactly one index.
bool typedAtFailable(PNode node) {
  if (node.operandCount() > 2 || node.operand(1).isFailable()) return true;
  const PNode array = node.operand(0);
  if (!isArrayKind(array.type(), true)) return true;
  const Int64Interval r = toIntInterval(node.operand(1).getBounds());
  if (r.isEmpty() || r.lo < 0 || indexBeyond(r.hi, elementCount(array))) return true;
  return array.hasUnknownArrayProperty();
}

bool anyOperandMayHoldFailure(PNode node) {
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const PNode x = node.operand(i);
    if (x.isFailable() || x.hasUnknownArrayProperty()) return true;
  }
  return false;
}

bool aggregateExtremumFailable(PNode node) {
  const PNode x = node.operand(0);
  return x.isFailable() || x.sizeRange().contains(0) || x.hasUnknownArrayProperty();
}

// A reduction of a function over a collection or range: only the
// collection is judged here. `failsWhenEmpty` for the minimum and maximum.
bool functionReductionFailable(PNode node, bool failsWhenEmpty) {
  const PNode x = node.operand(0);
  if (x.isInconsistent()) return false;
  if (x.isFailable()) return true;
  const DoubleInterval b = x.getBounds();
  if (b.isEmpty()) return failsWhenEmpty;
  if (std::isinf(b.lo) || std::isinf(b.hi)) return true;
  if (x.sizeRange() == DoubleInterval{0, 0}) return failsWhenEmpty;
  return true;
}

// An interval operand fails the reader when it is failable, empty or may be
// absent.
bool intervalOperandFailable(PNode x) {
  if (x.isFailable()) return true;
  const PDomain* d = x.domain();
  if (d == nullptr || d->isEmpty()) return true;
  const IntervalDomain* interval = intervalDomainOf(x);
  return interval == nullptr || mayBeVoid(interval->bounds());
}

bool intervalReaderFailable(PNode node) {
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    const PNode x = node.operand(i);
    if (nodeValueTypeOf(x.type()) == NodeValueType::Interval && intervalOperandFailable(x)) return true;
  }
  return false;
}

bool intervalContainsFailable(PNode node) {
  if (anyOperandFailable(node)) return true;
  const IntervalDomain* interval = intervalDomainOf(node.operand(1));
  return interval == nullptr || mayBeVoid(interval->bounds());
}

// Whether the external function may answer NaN, as its data set records.
bool externalEvalFailable(PNode node) {
  const PDataSet* data = node.operand(0).dataSet();
  if (const auto* ints = dynamic_cast<const NativeDataSet<std::int64_t>*>(data)) return ints->failable;
  if (const auto* doubles = dynamic_cast<const NativeDataSet<double>*>(data)) return doubles->failable;
  return true;
}

// Aggregates of compact arrays over the span of interval operand 0, in the
// compact array that operand 1 selects among operands 2 .. n-1.
bool compactAggregateFailable(PNode node, bool failsWhenEmpty) {
  const PNode span = node.operand(0);
  if (span.isFailable()) return true;
  const IntervalDomain* interval = intervalDomainOf(span);
  if (interval == nullptr || interval->isEmpty()) return true;
  const IntervalBounds& record = interval->bounds();
  const DoubleInterval length = effectiveLength(record);
  if (failsWhenEmpty ? length.contains(0) : length == DoubleInterval{0, 0}) return failsWhenEmpty;
  if (hasValueBelowZero(record.start)) return true;
  const Int64Interval end = toIntInterval(record.end);
  for (std::uint32_t k = 2; k < node.operandCount(); ++k) {
    if (!end.isEmpty() && end.hi >= 0 && static_cast<std::uint64_t>(end.hi) > node.operand(k).nbValues()) return true;
  }
  const PNode selector = node.operand(1);
  if (selector.isFailable()) return true;
  const DoubleInterval s = selector.getBounds();
  if (s.isEmpty()) return false;
  if (s.lo < 0) return true;
  return s.hi > static_cast<double>(static_cast<std::uint32_t>(node.operandCount() - 3));
}

}  // namespace

bool inferFailabilityByKind(PNode node) {
  using namespace kind;
  const NodeKind k = node.type();
  if (k > kMaxNodeKind) return true;
  switch (k) {
    case kConstant:
      // A constant folded from operands without a value (-intinf + intinf)
      // never has one: it fails wherever it is read.
      return std::isnan(node.value());

    case kBoolean:
    case kInteger:
    case kFloat:
    case kArrayOfArrays:
    case kArray:
    case kConstArray:
    case kList:
    case kSet:
    case kPartition:
    case kDisjoint:
    case kArrayExternalEval:
    case kCover:
    case kCollectionFamily:
    case kCompactArray:
    case kInterval:
    case kIntervalArray:
      return false;

    case kStock:
    case kFunction:
    case kArrayFunction:
    case kIntervalFunction:
    case kFunArg:
    case kArrayFunArg:
    case kListAdjSum:
    case kScalarFunCall:
    case kArrayFunCall:
    case kIntervalFunCall:
    case kExternal:
    case kArrayExternal:
    case kBlackBox:
    case kBlackBoxEval:
    case kArrayBlackBox:
    case kArrayBlackBoxEval:
      return true;

    case kAbs:
    case kAnd:
    case kEq:
    case kGeq:
    case kGt:
    case kLeq:
    case kLt:
    case kMax:
    case kMin:
    case kNeq:
    case kNot:
    case kOr:
    case kXor:
    case kDoubleEq:
    case kDoubleGeq:
    case kDoubleGt:
    case kDoubleLeq:
    case kDoubleLt:
    case kDoubleNeq:
    case kDoubleExp:
    case kCount:
    case kIndexOf:
    case kRange:
    case kContains:
    case kFamilyContains:
    case kFind:
    case kIntCumul:
    case kIntervalCumul:
    case kStepCumul:
    case kPresence:
    case kIntervalIntersection:
    case kHull:
      return anyOperandFailable(node);

    case kIf:
      return ifFailable(node);
    case kModulo:
      return anyOperandFailable(node) || node.operand(1).getBounds().contains(0);
    case kDistance:
      return distanceFailable(node);
    case kDoubleDivide:
      return divideFailable(node);
    case kDoubleSqrt:
    case kDoubleLog:
      return node.operand(0).isFailable() || hasValueBelowZero(node.operand(0).getBounds());
    case kDoubleCos:
    case kDoubleSin:
    case kDoubleTan:
      return node.operand(0).isFailable() || reachesInfinity(node.operand(0).getBounds());
    case kDoubleCeil:
    case kDoubleFloor:
    case kDoubleRound:
      return roundingFailable(node);
    case kDoublePow:
      return powFailable(node);
    case kPiecewise:
      return piecewiseFailable(node);
    case kSum:
      return sumFailable(node);
    case kScalarSum:
      return scalarSumFailable(node);
    case kScalarMax:
    case kScalarMin:
      return weightedTermsFailable(node);
    case kProduct:
      return productFailable(node);

    case kAt:
    case kAtInterval:
      return atFailable(node);
    case kAtScalarArray:
    case kAtFunArray:
    case kAtArrayOfArrays:
    case kAtList:
    case kAtSet:
    case kAtIntervalArray:
      return typedAtFailable(node);
    case kSort:
      return (node.operandCount() == 1 && node.operand(0).hasUnknownArrayProperty()) || anyOperandFailable(node);
    case kAggregateSum:
    case kAggregateProduct:
    case kAggregateAnd:
    case kAggregateOr:
    case kAggregateXor:
    case kDistinct:
    case kIntersection:
    case kUnion:
      return anyOperandMayHoldFailure(node);
    case kAggregateMin:
    case kAggregateMax:
      return aggregateExtremumFailable(node);
    case kFunArray:
    case kPureFunArray:
    case kArrayFunArray:
      return node.operand(0).isFailable();
    case kFunMin:
    case kFunMax:
      return functionReductionFailable(node, true);
    case kFunSum:
    case kFunProduct:
    case kFunAnd:
    case kFunOr:
    case kFunXor:
    case kFunCumulative:
    case kFunState:
    case kFunDistinct:
    case kFunHull:
      return functionReductionFailable(node, false);
    case kIntervalEq:
    case kStart:
    case kEnd:
    case kLength:
    case kBefore:
      return intervalReaderFailable(node);
    case kIntervalContains:
      return intervalContainsFailable(node);
    case kExternalEval:
      return externalEvalFailable(node);
    case kCompactArraySum:
    case kCompactArrayAnd:
    case kCompactArrayOr:
      return compactAggregateFailable(node, false);
    case kCompactArrayMin:
    case kCompactArrayMax:
      return compactAggregateFailable(node, true);
    default:
      return true;
  }
}

bool PNode::inferFailability() const { return inferFailabilityByKind(*this); }

// Flags only ever go from failable to not failable during the bound
// calculation, so a flag that an engine cleared is never set again here.
bool PNode::updateFailableByKind() const { return isFailable() && !inferFailabilityByKind(*this) && setFailable(false); }

}  // namespace vorlan
