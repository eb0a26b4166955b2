/*
 * Splits the integer interval of an aggregate into segments on which the lambda body keeps one
 * value, so that the body is evaluated once per segment instead of once per point. The constructor
 * does the analysis: it counts how often the argument occurs, then walks the body and collects
 * breakpoints, the points where the value may change. It gives up when a part of the body fits no
 * pattern or when breakpoints become too many. Callers must check usable() before forEachSegment,
 * which visits the segments in order. Surplus breakpoints merely split a constant segment, but a
 * missing one would give wrong results.
 */
#include "model/SegmentAnalysis.h"

#include <algorithm>
#include <cassert>

#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BConstantArray.h"
#include "model/BModelPropagator.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

// The successor in the value space: undefined and the infinities stay.
std::int64_t successor(std::int64_t v) {
  if (v == kIntUndefined || v == kIntMinusInfinity || v == kIntPlusInfinity) return v;
  return v + 1;
}

bool isInfinity(std::int64_t v) { return v == kIntPlusInfinity || v == kIntMinusInfinity; }

// Step arrays of this many pairs or fewer are scanned instead of bisected.
constexpr std::size_t kLinearScanLength = 64;

}  // namespace

std::size_t SegmentAnalysis::AccessShapeHash::operator()(const AccessShape& s) const noexcept {
  // Equal shapes must hash equally, so the hash draws on the array, the offset and the fixed
  // indices and nothing else. The indices are mixed in order, since [1, 2] and [2, 1] are
  // different reads.
  std::size_t h = std::hash<std::uint32_t>()(s.array);
  auto mix = [&h](std::int64_t v) { h ^= std::hash<std::int64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(s.offset);
  for (std::int64_t j : s.fixed) mix(j);
  return h;
}

// usable_ is set on the last line alone, so each early return leaves the analysis rejected. start_
// and end_ stay undefined until the interval has passed its tests.
SegmentAnalysis::SegmentAnalysis(BSolutionPropagator& evaluator, std::uint32_t aggregate)
    : types_(evaluator.types()),
      evaluator_(evaluator),
      aggregate_(aggregate),
      start_(kIntUndefined),
      end_(kIntUndefined) {
  const BModel& m = evaluator.model();
  if (!m.stepEvalEnabled || m.operandCount(aggregate) != 2) return;
  const std::uint32_t iterable = m.operandAt(aggregate, 0);
  if (types_.typeOf(iterable) != ExprType::Interval) return;
  // The iterable is read without an evaluate call, unlike in containsPattern and nestedIteration,
  // so its value is expected to be present already.
  const BInterval* interval = evaluator.intervalValue(iterable);
  if (interval == nullptr || interval->isUndefined() || interval->start > interval->end) return;
  if (isInfinity(interval->start) || isInfinity(interval->end)) return;
  // end >= start, so the unsigned difference is the exact length.
  const std::uint64_t length = static_cast<std::uint64_t>(interval->end) - static_cast<std::uint64_t>(interval->start);
  // A length equal to the minimum is refused too; the analysis has to pay for itself on longer
  // intervals.
  if (length <= m.stepEvalMinSize) return;
  const std::uint32_t lambda = m.operandAt(aggregate, 1);
  if (m.op(lambda) != op::kLambdaFunction || m.operandCount(lambda) != 2) return;
  start_ = interval->start;
  end_ = interval->end;
  lambda_ = lambda;
  argument_ = m.operandAt(lambda, 0);
  const std::uint32_t body = m.operandAt(lambda, 1);
  // Seeded before counting because countPaths returns at once for a known entry. Without it the
  // argument, having no operands, would get 0 paths and the whole body would look constant.
  pathCounts_[argument_] = 1;
  // With start_ as a breakpoint, the first segment begins where the interval does and no leading
  // points are lost.
  if (!countPaths(body, 0) || !addBreakpoint(start_)) return;
  // Type queries on the body need the argument to be typed, so this guard must stay open while
  // analyse runs.
  LambdaTypeScope guard = openIntLambdaScope(evaluator_, lambda_);
  if (analyse(body)) usable_ = 1;
}

void SegmentAnalysis::forEachSegment(const std::function<void(std::int64_t length, std::uint32_t body)>& visit) {
  assert(usable());
  // The constructor's scope has closed by now, so the argument must be typed again before the body
  // is evaluated.
  LambdaTypeScope guard = openIntLambdaScope(evaluator_, lambda_);
  InterruptPoller poller;
  // Relies on the breakpoints being distinct and iterated in ascending order. With breakpoints 0,
  // 4, 7 and end 10 the visits get lengths 4, 3 and 3, which add up to the interval's length.
  for (auto it = breakpoints_.begin(); it != breakpoints_.end(); poller.tick()) {
    const std::int64_t first = *it;
    ++it;
    const std::int64_t next = it == breakpoints_.end() ? end_ : *it;
    // Both lie in [start, end] of finite bounds, so -first is representable.
    const std::int64_t length = addInt64Saturated(next, -first);
    // The body is evaluated at the segment's first point, and that value stands for all `length`
    // points.
    evaluator_.applyLambda(lambda_, first, [&](std::uint32_t body) { visit(length, body); });
  }
}

// --- paths and breakpoints ---

bool SegmentAnalysis::countPaths(std::uint32_t e, std::uint32_t depth) {
  // Counts the ways from e down to the outer argument, once per expression: x + x has 2. An
  // expression that uses just a nested lambda's own argument gets 0, which is how it is later told
  // apart from one that varies with the outer argument.
  if (pathCounts_.contains(e)) return true;
  const BModel& m = evaluator_.model();
  std::uint64_t total = 0;
  if (m.isArgumentDependent(e)) {
    // Depth and total limits keep the recursion short and the counts small.
    for (std::uint32_t j = 0; j < m.operandCount(e); ++j) {
      if (depth + 1 > kMaxDepth) return false;
      const std::uint32_t o = m.operandAt(e, j);
      if (!countPaths(o, depth + 1)) return false;
      total += pathCounts_[o];
      if (total > kMaxPathCount) return false;
    }
  }
  pathCounts_[e] = total;
  return true;
}

bool SegmentAnalysis::dependsOnArgument(std::uint32_t e) const {
  // Answered without the map because countPaths does not descend into such expressions, so their
  // operands may have no entry.
  if (!evaluator_.model().isArgumentDependent(e)) return false;
  const auto it = pathCounts_.find(e);
  // The whole body was counted before any question; an unknown expression
  // is treated as dependent, which can only make the analysis fail.
  assert(it != pathCounts_.end());
  return it == pathCounts_.end() || it->second != 0;
}

bool SegmentAnalysis::addBreakpoint(std::int64_t v) {
  // Points outside the interval are accepted and dropped, as they split nothing. end_ itself is
  // dropped too, because it already closes the last segment.
  if (start_ == kIntUndefined || end_ == kIntUndefined || v < start_ || v >= end_) return true;
  breakpoints_.insert(v);
  const double length = static_cast<double>(static_cast<std::uint64_t>(end_) - static_cast<std::uint64_t>(start_));
  // Fails once there are more breakpoints than half the length: a length of 10 allows 5, and the
  // sixth ends the analysis. Repeated points are not counted twice.
  return length * 0.5 >= static_cast<double>(breakpoints_.size());
}

bool SegmentAnalysis::knownIntegral(std::uint32_t e, std::int64_t& v) {
  // True means that e has an integer type, not that its value is defined. Callers must first rule
  // out dependence on the outer argument, because a single value is read here for the whole
  // interval.
  if (!types_.isIntegral(e)) return false;
  if (!evaluator_.isEvaluated(e)) evaluator_.evaluate(e);
  v = evaluator_.intValue(e);
  return true;
}

bool SegmentAnalysis::affineOffset(std::uint32_t e, std::int64_t& k) {
  // Matches e as argument + k. With n = 4, the sum 3 + x + n gives k = 7. The argument must be a
  // direct operand and occur once: x + x and (x + 1) + 2 are both refused.
  if (e == argument_) {
    k = 0;
    return true;
  }
  const BModel& m = evaluator_.model();
  // A sum over an iterable has the iterable and a lambda as operands, not terms, so it cannot be
  // read as an offset.
  if (!dependsOnArgument(e) || m.op(e) != op::kSum || types_.isLambdaOverIterable(e)) return false;
  std::uint32_t occurrences = 0;
  for (std::uint32_t j = 0; j < m.operandCount(e); ++j) {
    const std::uint32_t o = m.operandAt(e, j);
    if (o == argument_) {
      ++occurrences;
    } else if (dependsOnArgument(o) || !types_.isIntegral(o)) {
      return false;
    }
  }
  if (occurrences != 1) return false;
  std::int64_t total = 0;
  // Evaluation waits for this second pass, so nothing is evaluated for a sum that the first pass
  // refuses. That pass also proved each remaining term integral, so the result of knownIntegral
  // needs no test.
  for (std::uint32_t j = 0; j < m.operandCount(e); ++j) {
    const std::uint32_t o = m.operandAt(e, j);
    std::int64_t v = 0;
    if (o == argument_) continue;
    knownIntegral(o, v);
    total = addIntValues(total, v);
  }
  k = total;
  return true;
}

// --- analysis ---

bool SegmentAnalysis::analyse(std::uint32_t e) {
  const BModel& m = evaluator_.model();
  // Without the outer argument the value is the same at each point, so no breakpoint is needed.
  if (!dependsOnArgument(e)) return true;
  // A false result is not final, since the operands may still be analysed one by one. Breakpoints
  // left by a failed pattern do no harm to correctness.
  if (handledByPattern(e)) return true;
  if (m.operandCount(e) == 0) return false;  // the argument changes at every point
  if (types_.isLambdaOverIterable(e)) return nestedIteration(e);
  if (m.op(e) == op::kLambdaFunction) return false;
  // If each operand is constant on a segment, so is the result: (x < 5) + (x < 8) needs just
  // breakpoints 5 and 8.
  for (std::uint32_t j = 0; j < m.operandCount(e); ++j) {
    if (!analyse(m.operandAt(e, j))) return false;
  }
  return true;
}

bool SegmentAnalysis::handledByPattern(std::uint32_t e) {
  switch (evaluator_.model().op(e)) {
    case op::kContains:
      return containsPattern(e);
    case op::kEq:
    case op::kGeq:
    case op::kLeq:
    case op::kGt:
    case op::kLt:
      return comparisonPattern(e);
    case op::kAt:
      return accessPattern(e);
    default:
      return false;
  }
}

bool SegmentAnalysis::containsPattern(std::uint32_t e) {
  const BModel& m = evaluator_.model();
  if (m.operandCount(e) != 2) return false;
  const std::uint32_t container = m.operandAt(e, 0);
  std::int64_t k = 0;
  if (!affineOffset(m.operandAt(e, 1), k) || dependsOnArgument(container)) return false;
  if (types_.typeOf(container) != ExprType::Interval) return false;
  if (!evaluator_.isEvaluated(container)) evaluator_.evaluate(container);
  const BInterval* interval = evaluator_.intervalValue(container);
  // An undefined or reversed interval gives the same answer for each x, so there is nothing to
  // split.
  if (interval == nullptr || interval->isUndefined() || interval->end < interval->start) return true;
  // x + k lies in [s, e) exactly when x lies in [s - k, e - k). For x + 3 in [10, 20), the
  // breakpoints are 7 and 17.
  const std::int64_t first = subIntValues(interval->start, k);
  const std::int64_t last = subIntValues(interval->end, k);
  return addBreakpoint(first) && addBreakpoint(last);
}

bool SegmentAnalysis::comparisonPattern(std::uint32_t e) {
  const BModel& m = evaluator_.model();
  if (m.operandCount(e) != 2) return false;
  std::int64_t k0 = 0;
  std::int64_t k1 = 0;
  const bool affine0 = affineOffset(m.operandAt(e, 0), k0);
  const bool affine1 = affineOffset(m.operandAt(e, 1), k1);
  if (affine0 && affine1) return true;  // x + a against x + b: one value throughout
  // The flags are equal here only when neither side is affine, so there is no argument to solve
  // for.
  if (affine0 == affine1) return false;
  const std::uint32_t other = m.operandAt(e, affine0 ? 1 : 0);
  std::int64_t v = 0;
  // A side of type double is refused, so x < 2.5 does not match.
  if (dependsOnArgument(other) || !knownIntegral(other, v)) return false;
  // The comparison changes between d - 1 and d.
  std::int64_t d = subIntValues(v, affine0 ? k0 : k1);
  const std::uint8_t code = m.op(e);
  // The boundary moves up by one when equality belongs with the smaller x. For x + 2 <= 7, d is 5,
  // still true at 5 and false at 6, so the breakpoint is 6. For x < 7 it stays 7. With the
  // argument on the right the operators swap roles: 7 >= x changes at 8.
  if (((code == op::kLeq || code == op::kGt) && affine0) || ((code == op::kGeq || code == op::kLt) && affine1)) {
    d = successor(d);
  }
  // Equality holds at a single point, which needs a segment of its own: x == 7 gives breakpoints 7
  // and 8.
  if (code == op::kEq && !addBreakpoint(successor(d))) return false;
  return addBreakpoint(d);
}

bool SegmentAnalysis::accessPattern(std::uint32_t e) {
  if (!types_.isIntegral(e)) return false;
  AccessShape shape;
  if (!accessShape(e, shape)) return false;
  // Nested iteration can meet the same read for many inner values; its breakpoints are already in
  // the set. A shape is recorded only after its breakpoints were all added.
  if (doneAccesses_.contains(shape)) return true;
  if (!addArrayBreakpoints(shape)) return false;
  doneAccesses_.insert(std::move(shape));
  return true;
}

bool SegmentAnalysis::nestedIteration(std::uint32_t e) {
  const BModel& m = evaluator_.model();
  const std::uint32_t iterable = m.operandAt(e, 0);
  const std::uint32_t inner = m.operandAt(e, 1);
  // An iterable that varies with the outer argument would change the set of inner values from
  // point to point, so it is refused.
  if (dependsOnArgument(iterable) || m.op(inner) != op::kLambdaFunction || m.operandCount(inner) != 2) return false;
  if (!evaluator_.isEvaluated(iterable)) evaluator_.evaluate(iterable);
  const ExprType type = types_.typeOf(iterable);
  InterruptPoller poller;
  if (type == ExprType::Interval) {
    const BInterval* interval = evaluator_.intervalValue(iterable);
    // With no inner values the inner body is never applied and cannot cause a change.
    if (interval == nullptr || interval->isUndefined() || interval->start >= interval->end) return true;
    if (isInfinity(interval->start) || isInfinity(interval->end)) return false;
    const std::int64_t first = interval->start;
    const std::int64_t end = interval->end;
    LambdaTypeScope guard = openIntLambdaScope(evaluator_, inner);
    // The inner body is analysed anew for each q because breakpoints depend on it: x < q over q in
    // [0, 3) changes at 0, 1 and 2.
    for (std::int64_t q = first; q < end; ++q, poller.tick()) {
      if (!analyseInnerUse(inner, q)) return false;
    }
    return true;
  }
  if (inMask(masks::kCollection, type)) {
    const BCollection* c = evaluator_.collectionValue(iterable);
    if (c == nullptr) return true;
    LambdaTypeScope guard = openIntLambdaScope(evaluator_, inner);
    for (std::uint32_t i = 0; i < c->count(); ++i, poller.tick()) {
      if (!analyseInnerUse(inner, c->get(i))) return false;
    }
    return true;
  }
  const BArray* a = evaluator_.arrayValue(iterable);
  if (a == nullptr) return true;
  if (inMask(maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::BoolArrayN, ExprType::IntArrayN), type)) {
    // The element type is passed on so that boolean elements are typed as booleans although they
    // travel as integers.
    LambdaTypeScope guard = openIntLambdaScope(evaluator_, inner, elementTypeOf(type));
    for (std::uint32_t i = 0; i < a->count(); ++i, poller.tick()) {
      if (!analyseInnerUse(inner, arrayElementAsInt(*a, i))) return false;
    }
    return true;
  }
  LambdaTypeScope guard = openDoubleLambdaScope(evaluator_, inner);
  for (std::uint32_t i = 0; i < a->count(); ++i, poller.tick()) {
    if (!analyseInnerUse(inner, arrayElementAsDouble(*a, i))) return false;
  }
  return true;
}

bool SegmentAnalysis::analyseInnerUse(std::uint32_t lambda, std::int64_t v) {
  // Values already evaluated are reused elsewhere in this class, so those that depend on the inner
  // argument must not outlast one value of it. Hence one scope per call.
  ValueScope scope(evaluator_, lambda);
  const std::uint32_t argument = evaluator_.model().operandAt(lambda, 0);
  evaluator_.setIntValue(argument, v);
  // Marked as evaluated so that knownIntegral reads the value just set instead of asking for the
  // argument to be evaluated.
  evaluator_.markEvaluated(argument);
  return analyse(evaluator_.model().operandAt(lambda, 1));
}

bool SegmentAnalysis::analyseInnerUse(std::uint32_t lambda, double v) {
  ValueScope scope(evaluator_, lambda);
  const std::uint32_t argument = evaluator_.model().operandAt(lambda, 0);
  evaluator_.setDoubleValue(argument, v);
  evaluator_.markEvaluated(argument);
  return analyse(evaluator_.model().operandAt(lambda, 1));
}

// --- array reads ---

bool SegmentAnalysis::isConstantIntArray(std::uint32_t a) const {
  const BModel& m = evaluator_.model();
  if (m.isArgumentDependent(a)) return false;
  if (!inMask(maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::BoolArrayN, ExprType::IntArrayN),
              types_.typeOf(a))) {
    return false;
  }
  const std::uint8_t code = m.op(a);
  // An array built by a lambda over an iterable is excluded because its operands are not its
  // elements.
  return code == op::kStepArray || code == op::kConstArray || (code == op::kArray && !types_.isLambdaOverIterable(a));
}

std::uint32_t SegmentAnalysis::resolveConstantArray(std::uint32_t a) {
  const BModel& m = evaluator_.model();
  std::vector<std::uint32_t> reads;  // at expressions from the outermost in
  std::uint32_t current = a;
  // Peels nested reads down to a constant array, then replays them. For at(A, 1) with a literal A,
  // the walk reaches A and the replay returns its operand 1. Indices may use an inner lambda's
  // argument, so the result holds for the current inner value.
  while (!isConstantIntArray(current)) {
    if (m.op(current) != op::kAt || dependsOnArgument(current)) return kNoExpression;
    reads.push_back(current);
    current = m.operandAt(current, 0);
  }
  // Step from the innermost read outward, each index into an operand.
  for (auto it = reads.rbegin(); it != reads.rend(); ++it) {
    for (std::uint32_t j = 1; j < m.operandCount(*it); ++j) {
      std::int64_t v = 0;
      if (!knownIntegral(m.operandAt(*it, j), v)) return kNoExpression;
      // Stepping into an operand needs a literal array, the form whose operand v is element v. An
      // index out of range gives up instead of guessing a row.
      if (m.op(current) != op::kArray || v < 0 || v >= static_cast<std::int64_t>(m.operandCount(current))) {
        return kNoExpression;
      }
      current = m.operandAt(current, static_cast<std::uint32_t>(v));
    }
  }
  // Tested again because the replay may have ended on something other than an integer array, such
  // as a single element.
  return isConstantIntArray(current) ? current : kNoExpression;
}

bool SegmentAnalysis::accessShape(std::uint32_t e, AccessShape& shape) {
  const BModel& m = evaluator_.model();
  std::uint32_t current = resolveConstantArray(m.operandAt(e, 0));
  if (current == kNoExpression) return false;
  bool found = false;
  // Indices before the moving one are folded into the array, and later ones are kept in `fixed`.
  // at(M, 2, x + 1, 3) becomes row 2 of M, offset 1 and fixed [3].
  for (std::uint32_t j = 1; j < m.operandCount(e); ++j) {
    const std::uint32_t index = m.operandAt(e, j);
    std::int64_t v = 0;
    if (found) {
      // A second index that depends on the argument is refused. There is no upper bound test here
      // because rows may differ in length; elementAt tests it for each position.
      if (dependsOnArgument(index) || !knownIntegral(index, v) || v < 0) return false;
      shape.fixed.push_back(v);
    } else if (!isConstantIntArray(current)) {
      return false;
    } else if (dependsOnArgument(index)) {
      if (!affineOffset(index, shape.offset) || shape.offset == kIntUndefined) return false;
      shape.array = current;
      found = true;
    } else {
      if (m.op(current) != op::kArray || !knownIntegral(index, v) || v < 0 ||
          v >= static_cast<std::int64_t>(m.operandCount(current))) {
        return false;
      }
      current = m.operandAt(current, static_cast<std::uint32_t>(v));
    }
  }
  return found;
}

namespace {

// R[p][j1]...[jm], undefined where an index leaves the array it selects in.
std::int64_t elementAt(const BArray* value, std::int64_t p, const std::vector<std::int64_t>& fixed) {
  if (value == nullptr || p < 0 || p >= static_cast<std::int64_t>(value->count())) return kIntUndefined;
  const BArray* current = value;
  auto index = static_cast<std::uint32_t>(p);
  for (std::int64_t j : fixed) {
    const BArrayArray* nested = current->asArrayArray();
    if (nested == nullptr) return kIntUndefined;
    current = nested->get(index);
    // Only the upper bound of j is tested, as accessShape has already refused negative indices.
    if (current == nullptr || j >= static_cast<std::int64_t>(current->count())) return kIntUndefined;
    index = static_cast<std::uint32_t>(j);
  }
  return arrayElementAsInt(*current, index);
}

}  // namespace

bool SegmentAnalysis::addArrayBreakpoints(const AccessShape& shape) {
  const std::int64_t d = shape.offset;
  std::int64_t lo = 0;
  if (d == kIntPlusInfinity) {
    lo = kIntPlusInfinity;
  } else if (d != kIntUndefined && d != kIntMinusInfinity) {
    // Position p is read at x = p - d. Negative positions are all undefined, so the scan starts at
    // 0: with start 0, end 10 and d = -3 it covers positions 0 to 6, and the first breakpoint is x
    // = 3.
    lo = std::max<std::int64_t>(addIntValues(start_, d), 0);
  }
  const std::int64_t hi = addIntValues(end_, d);
  if (!evaluator_.isEvaluated(shape.array)) evaluator_.evaluate(shape.array);
  const BArray* value = evaluator_.arrayValue(shape.array);
  // A step array can be split by its pairs without visiting each position, but only when no
  // further index selects inside its elements.
  if (value != nullptr && value->isStepArray() && value->asIntStepArray() != nullptr && shape.fixed.empty()) {
    return addStepArrayBreakpoints(shape, *value, lo, hi);
  }
  // Past the first index's size every read is undefined: nothing changes
  // after position count, so the scan stops there.
  const std::int64_t count = value == nullptr ? 0 : static_cast<std::int64_t>(value->count());
  // Position count is included so that the change from the last element to undefined gets its
  // breakpoint.
  const std::int64_t stop = std::min(hi, count + 1);
  InterruptPoller poller;
  std::int64_t previous = kIntUndefined;
  for (std::int64_t p = lo; p < stop; ++p, poller.tick()) {
    const std::int64_t element = elementAt(value, p, shape.fixed);
    // Equal neighbours share a segment: elements 4, 4, 9 with d = 0 give breakpoints 0 and 2. The
    // first position is always added because `previous` holds no element yet.
    if ((p == lo || element != previous) && !addBreakpoint(subIntValues(p, d))) return false;
    previous = element;
  }
  return true;
}

bool SegmentAnalysis::addStepArrayBreakpoints(const AccessShape& shape, const BArray& value, std::int64_t lo,
                                              std::int64_t hi) {
  const std::int64_t d = shape.offset;
  if (!addBreakpoint(subIntValues(lo, d))) return false;
  const auto& pairs = value.asIntStepArray()->steps().pairs();
  // With no pair after lo, the value does not change again within the range.
  if (pairs.empty() || lo >= pairs.back().position) return true;
  // The first pair after lo: bisect, then scan the last stretch.
  std::size_t first = 0;
  std::size_t last = pairs.size();
  // Needs pairs sorted by position. Pairs before `first` are at or below lo, and those from `last`
  // on are above it.
  while (last - first > kLinearScanLength) {
    const std::size_t mid = first + (last - first) / 2;
    if (pairs[mid].position <= lo) {
      first = mid + 1;
    } else {
      last = mid;
    }
  }
  while (first < last && pairs[first].position <= lo) ++first;
  InterruptPoller poller;
  // Each later pair position is a possible change. A position equal to hi maps to end_, which
  // addBreakpoint drops.
  for (std::size_t k = first; k < pairs.size() && pairs[k].position <= hi; ++k, poller.tick()) {
    if (!addBreakpoint(subIntValues(pairs[k].position, d))) return false;
  }
  return true;
}

}  // namespace vorlan
