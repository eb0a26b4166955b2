/*
 * Narrows the interval domains of two list elements, prev and next, to what a transition rule
 * between them still allows. A term gives the number for the index pair (iprev, inext),
 * relationRange turns it into a range, and restrictOperand cuts a start, end or length with that
 * range; the suspended rules use the work of a function instead. The filter methods return whether
 * they changed something, which the and/or combinators use to repeat their children until nothing
 * moves. An impossible pair shows as a domain with both presence flags set, so callers have to
 * test for that state as well as the result. filterDistant serves pairs with other elements in
 * between and relies on the rule being transitive.
 */
#include "scheduling/constraints/disjunctive/SListTransition.h"

#include <algorithm>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// The sources are tried in a fixed order, matrix, prev array, next array, and the constant counts
// only when all three pointers are null.
std::int64_t SListTransitionTerm::value(std::int32_t iprev, std::int32_t inext) const noexcept {
  if (matrix != nullptr) return matrix->at(iprev, inext);
  if (prevArray != nullptr) return prevArray->at(iprev);
  if (nextArray != nullptr) return nextArray->at(inext);
  return constant;
}

// For a pair that is not adjacent the matrix's effective version is read if there is one,
// otherwise the matrix itself. Arrays and constants give the same number at any distance.
std::int64_t SListTransitionTerm::distantValue(std::int32_t iprev, std::int32_t inext) const noexcept {
  if (matrix != nullptr) {
    const SConstantMatrix* usable = matrix->effective != nullptr ? matrix->effective : matrix;
    return usable->at(iprev, inext);
  }
  return value(iprev, inext);
}

// A matrix or array without values has an empty range and counts as non-negative.
bool SListTransitionTerm::isNonNegative() const noexcept {
  if (matrix != nullptr) return matrix->valueHull.empty() || matrix->valueHull.min >= 0;
  if (prevArray != nullptr || nextArray != nullptr) {
    const SConstantArray<long long>* array = prevArray != nullptr ? prevArray : nextArray;
    const auto [lo, hi] = array->valueRange();
    return hi < lo || lo >= 0;
  }
  return constant >= 0;
}

// Only a matrix needs the check. A non-negative constant or array term meets the inequality by
// itself: with a prev array holding 3 for i and 2 for j, going from i to k costs 3 directly and 5
// through j. isTransitive therefore tests the sign first.
bool SListTransitionTerm::checkTriangleInequality() const {
  if (matrix == nullptr) return true;
  return matrix->decideUsability();
}

std::string SListTransitionTerm::toString() const {
  if (matrix != nullptr) return matrix->print(false) + "[iprev,inext]";
  if (prevArray != nullptr) return prevArray->print(false) + "[iprev]";
  if (nextArray != nullptr) return nextArray->print(false) + "[inext]";
  return formatValue(constant);
}

// ---------------------------------------------------------------------------

namespace slisttransition {

const char* operandName(std::uint8_t operand) noexcept {
  switch (operand) {
    case kStartPrev:
      return "start(prev)";
    case kEndPrev:
      return "end(prev)";
    case kLengthPrev:
      return "length(prev)";
    case kStartNext:
      return "start(next)";
    case kEndNext:
      return "end(next)";
    case kLengthNext:
      return "length(next)";
    default:
      return "";
  }
}

const char* comparatorName(std::uint8_t comparator) noexcept {
  switch (comparator) {
    case kLeq:
      return "<=";
    case kEq:
      return "==";
    case kGeq:
      return ">=";
    default:
      return "";
  }
}

void relationRange(std::uint8_t comparator, std::int64_t v, std::int64_t& lo, std::int64_t& hi) noexcept {
  // The range starts out empty and stays so for an undefined value or an unknown comparator.
  // Passed on to restrictOperand, [1, -1] empties the operand, which means the relation cannot
  // hold, not that it is ignored.
  lo = 1;
  hi = -1;
  if (v == kSUndefined) return;
  switch (comparator) {
    case kLeq:
      lo = kSMinusInf;
      hi = v;
      break;
    case kEq:
      lo = v;
      hi = v;
      break;
    case kGeq:
      lo = v;
      hi = kSPlusInf;
      break;
    default:
      break;
  }
}

// Bound sums that never cut a feasible value: an infinite bound of the
// side's direction wins over anything, the rest saturates.
static std::int64_t transitionLowSum(std::int64_t a, std::int64_t b) noexcept {
  if (a <= kSMinusInf || b <= kSMinusInf) return kSMinusInf;
  return addInt64Saturated(a, b);
}

static std::int64_t transitionHighSum(std::int64_t a, std::int64_t b) noexcept {
  if (a >= kSPlusInf || b >= kSPlusInf) return kSPlusInf;
  return addInt64Saturated(a, b);
}

// Adds two ranges end by end: a start in [0, 10] shifted by [3, plus infinity] gives [3, plus
// infinity]. If either input is empty the result is the empty range [1, -1].
void shiftedRange(std::int64_t sLo, std::int64_t sHi, std::int64_t dLo, std::int64_t dHi, std::int64_t& lo,
                  std::int64_t& hi) noexcept {
  lo = 1;
  hi = -1;
  if (sHi < sLo || dHi < dLo) return;
  const std::int64_t l = transitionLowSum(sLo, dLo);
  const std::int64_t h = transitionHighSum(sHi, dHi);
  if (h < l) return;
  lo = l;
  hi = h;
}

// Intersects one start, end or length range with [lo, hi] and normalizes the domain. The result
// says only whether this range was cut, not whether normalize moved something else.
bool restrictOperand(SIntervalDomain& prev, SIntervalDomain& next, std::uint8_t operand, std::int64_t lo,
                     std::int64_t hi) noexcept {
  if (operand > kLengthNext) return false;
  SIntervalDomain& d = operand <= kLengthPrev ? prev : next;
  std::int64_t* rangeLo = nullptr;
  std::int64_t* rangeHi = nullptr;
  // The remainder picks start, end or length, so the operand codes must keep that order within
  // each group of three, with the prev group ahead of the next group.
  switch (operand % 3) {
    case 0:
      rangeLo = &d.startMin;
      rangeHi = &d.startMax;
      break;
    case 1:
      rangeLo = &d.endMin;
      rangeHi = &d.endMax;
      break;
    default:
      rangeLo = &d.lengthMin;
      rangeHi = &d.lengthMax;
      break;
  }
  // A range that is already empty is left as it is and counts as unchanged.
  if (*rangeHi < *rangeLo) return false;
  bool changed = false;
  // Both tests are independent, so the cut can leave the range crossed. [0, 10] cut with [1, -1]
  // becomes [1, -1], and normalize then receives an empty range.
  if (hi < *rangeHi) {
    *rangeHi = hi;
    changed = true;
  }
  if (lo > *rangeLo) {
    *rangeLo = lo;
    changed = true;
  }
  d.normalize();
  return changed;
}

// The operand's range, [1, -1] for an unknown code.
static void operandRange(const SIntervalDomain& prev, const SIntervalDomain& next, std::uint8_t operand,
                         std::int64_t& lo, std::int64_t& hi) noexcept {
  lo = 1;
  hi = -1;
  if (operand > kLengthNext) return;
  const SIntervalDomain& d = operand <= kLengthPrev ? prev : next;
  switch (operand % 3) {
    case 0:
      lo = d.startMin;
      hi = d.startMax;
      break;
    case 1:
      lo = d.endMin;
      hi = d.endMax;
      break;
    default:
      lo = d.lengthMin;
      hi = d.lengthMax;
      break;
  }
}

}  // namespace slisttransition

// Sets both presence flags of the domain (an inconsistent domain); true
// when one of them was not set.
static bool forbidTransitionItem(SIntervalDomain& domain) {
  const bool changed = domain.present == 0 || domain.absent == 0;
  domain.present = 1;
  domain.absent = 1;
  return changed;
}

// Both calls are made before their results are combined; joined directly with ||, a change in prev
// would leave next untouched.
static bool forbidTransitionPair(SIntervalDomain& prev, SIntervalDomain& next) {
  const bool changedPrev = forbidTransitionItem(prev);
  const bool changedNext = forbidTransitionItem(next);
  return changedPrev || changedNext;
}

static bool transitionItemInconsistent(const SIntervalDomain& domain) {
  return domain.present != 0 && domain.absent != 0;
}

static std::string transitionChildList(const std::vector<SListTransition*>& children) {
  std::string text;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i > 0) text += ", ";
    text += children[i]->print(false);
  }
  return text;
}

// Passes of the combinators stop here at the latest (a fix-point over
// bounds that creep towards an infinity would never end) or when the solve
// is asked to stop; what was narrowed so far stays sound.
static constexpr int kTransitionMaxPasses = 1000;

// Relaxed order is enough here, because the flag only ends a loop early and no other data is read
// on the strength of it.
static bool transitionStopRequested(const SModel& model) {
  return model.stopRequested.load(std::memory_order_relaxed) != 0;
}

// ---------------------------------------------------------------------------

SListTransitionConstant::SListTransitionConstant(SModel& model, const SListTransitionTerm& valueIn)
    : SListTransitionImpl(model), value(valueIn) {}

std::string SListTransitionConstant::print(bool) const { return value.toString(); }

// The value acts as a condition: above zero the pair is allowed and nothing changes, at zero or
// below both items are made inconsistent.
bool SListTransitionConstant::filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                     std::int32_t inext) const {
  if (value.value(iprev, inext) > 0) return false;
  return forbidTransitionPair(prev, next);
}

// ---------------------------------------------------------------------------

SListTransitionUnary::SListTransitionUnary(SModel& model, std::uint8_t operandIn, std::uint8_t comparatorIn,
                                           const SListTransitionTerm& termIn)
    : SListTransitionImpl(model), operand(operandIn), comparator(comparatorIn), term(termIn) {}

std::string SListTransitionUnary::print(bool) const {
  return std::string(slisttransition::operandName(operand)) + " " + slisttransition::comparatorName(comparator) +
         " " + term.toString();
}

bool SListTransitionUnary::filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                  std::int32_t inext) const {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  // For length(prev) <= 5 the range is [minus infinity, 5], so only the length max of prev can
  // move.
  slisttransition::relationRange(comparator, term.value(iprev, inext), lo, hi);
  return slisttransition::restrictOperand(prev, next, operand, lo, hi);
}

// ---------------------------------------------------------------------------

// The bound moves of the suspended rules. Work over [a, b) of a function
// that is never negative grows with b and shrinks with a, so "work <= v"
// keeps b before the first end reaching v + 1 units from a (and a after the
// last start reaching them before b), and "work >= v" keeps b at or after
// the first end reaching v units (a at or before the last start). An
// infinite answer, or the undefined value, moves nothing.
namespace suspended_transition {

bool isFinite(std::int64_t x) noexcept { return x > kSMinusInf && x < kSPlusInf; }

bool raise(std::int64_t& lo, std::int64_t hi, std::int64_t to) noexcept {
  if (hi < lo || !isFinite(to) || to <= lo) return false;
  lo = to;
  return true;
}

bool lower(std::int64_t lo, std::int64_t& hi, std::int64_t to) noexcept {
  if (hi < lo || !isFinite(to) || to >= hi) return false;
  hi = to;
  return true;
}

// Narrows [yLo, yHi] (where the work begins) and [xLo, xHi] (where it
// ends) so that the work of f over [y, x) can stand in the relation with v.
// The lower-bound moves read the bounds as the upper-bound moves left them,
// or as they were on entry when `fromEntry` (both are sound).
bool narrow(const SConstantFunction& f, std::uint8_t comparator, std::int64_t v, bool fromEntry, std::int64_t& yLo,
            std::int64_t& yHi, std::int64_t& xLo, std::int64_t& xHi) noexcept {
  namespace lt = slisttransition;
  // An undefined value moves nothing here, unlike in the plain rules, where it empties the
  // operand. A function with negative values is refused because the moves below need work that
  // grows with the interval.
  if (v == kSUndefined || f.minValue < 0) return false;
  const std::int64_t yLoEntry = yLo;
  const std::int64_t xHiEntry = xHi;
  bool changed = false;
  if (comparator == lt::kLeq || comparator == lt::kEq) {
    // The first excluded amount is v + 1. If the function gives one unit per time step, v = 3 and
    // the work ends at 10 or later, four units are reached from 6, so it must begin at 7 or later.
    const std::int64_t w = addInt64Saturated(v, 1);
    const std::int64_t s = f.startForArea(xLo, w);
    if (isFinite(s)) changed = raise(yLo, yHi, s + 1) || changed;
    // The latest begin gives the least work for a given end. In the same example a latest begin of
    // 8 reaches four units at 12, so the end max becomes 11.
    const std::int64_t e = f.endForArea(yHi, w);
    if (isFinite(e)) changed = lower(xLo, xHi, e - 1) || changed;
  }
  // Work is never negative, so "at least v" already holds for v = 0 or less. For equality both
  // blocks apply.
  if ((comparator == lt::kEq || comparator == lt::kGeq) && v > 0) {
    const std::int64_t yLoIn = fromEntry ? yLoEntry : yLo;
    const std::int64_t xHiIn = fromEntry ? xHiEntry : xHi;
    // With one unit per time step, v = 4 and an earliest begin of 2, the work cannot end before 6;
    // with a latest end of 10 it cannot begin after 6.
    changed = raise(xLo, xHi, f.endForArea(yLoIn, v)) || changed;
    changed = lower(yLo, yHi, f.startForArea(xHiIn, v)) || changed;
  }
  return changed;
}

}  // namespace suspended_transition

SListTransitionUnarySuspended::SListTransitionUnarySuspended(SModel& model, std::uint8_t operandIn,
                                                             SConstantFunction* functionIn, std::uint8_t comparatorIn,
                                                             const SListTransitionTerm& termIn)
    : SListTransitionImpl(model), operand(operandIn), function(functionIn), comparator(comparatorIn), term(termIn) {}

std::string SListTransitionUnarySuspended::print(bool) const {
  return std::string(operand > slisttransition::kLengthPrev ? "sum(next," : "sum(prev,") + function->print(false) +
         ") " + slisttransition::comparatorName(comparator) + " " + term.toString();
}

bool SListTransitionUnarySuspended::filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                           std::int32_t inext) const {
  SIntervalDomain& d = operand > slisttransition::kLengthPrev ? next : prev;
  // The work is measured between the start and end of a single item, and narrow receives
  // references to the domain's own fields, so its moves land there directly.
  return suspended_transition::narrow(*function, comparator, term.value(iprev, inext), false, d.startMin, d.startMax,
                                      d.endMin, d.endMax);
}

// ---------------------------------------------------------------------------

SListTransitionBinarySuspended::SListTransitionBinarySuspended(SModel& model, std::uint8_t fromIn, std::uint8_t toIn,
                                                               SConstantFunction* functionIn,
                                                               std::uint8_t comparatorIn,
                                                               const SListTransitionTerm& termIn)
    : SListTransitionImpl(model),
      from(fromIn),
      to(toIn),
      function(functionIn),
      comparator(comparatorIn),
      term(termIn) {}

std::string SListTransitionBinarySuspended::print(bool) const {
  return std::string("sum(") + slisttransition::operandName(from) + "..." + slisttransition::operandName(to) + "," +
         function->print(false) + ") " + slisttransition::comparatorName(comparator) + " " + term.toString();
}

// The work is measured between two operands that may belong to different items. narrow works on
// local copies, so the domains stay untouched if it finds nothing to move.
bool SListTransitionBinarySuspended::filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                            std::int32_t inext) const {
  namespace lt = slisttransition;
  std::int64_t yLo = 0;
  std::int64_t yHi = 0;
  std::int64_t xLo = 0;
  std::int64_t xHi = 0;
  lt::operandRange(prev, next, from, yLo, yHi);
  lt::operandRange(prev, next, to, xLo, xHi);
  if (!suspended_transition::narrow(*function, comparator, term.value(iprev, inext), true, yLo, yHi, xLo, xHi))
    return false;
  // If both operands lie in the same domain, the first call may already have normalized the second
  // range. restrictOperand only ever tightens, so writing the older copy cannot undo that.
  const bool toChanged = lt::restrictOperand(prev, next, to, xLo, xHi);
  const bool fromChanged = lt::restrictOperand(prev, next, from, yLo, yHi);
  return toChanged || fromChanged;
}

// ---------------------------------------------------------------------------

SListTransitionBinary::SListTransitionBinary(SModel& model, std::uint8_t fromIn, std::uint8_t toIn,
                                             std::uint8_t comparatorIn, const SListTransitionTerm& termIn)
    : SListTransitionImpl(model), from(fromIn), to(toIn), comparator(comparatorIn), term(termIn) {}

std::string SListTransitionBinary::print(bool) const {
  return std::string(slisttransition::operandName(to)) + "-" + slisttransition::operandName(from) + " " +
         slisttransition::comparatorName(comparator) + " " + term.toString();
}

// Tells whether the rule between neighbours also implies a minimum distance between elements
// further apart. If i to j needs 3 and j to k needs 4, then i to k gets at least 7, and a listed
// distance of 6 is implied.
bool SListTransitionBinary::isTransitive() const {
  namespace lt = slisttransition;
  const bool pairOk = (from == lt::kStartPrev && to == lt::kStartNext) ||
                      (from == lt::kEndPrev && to == lt::kStartNext) || (from == lt::kEndPrev && to == lt::kEndNext);
  if (!pairOk) return false;
  // An upper limit between neighbours says nothing about pairs further apart, since elements in
  // between can add distance; only rules with a lower bound qualify.
  if (comparator != lt::kEq && comparator != lt::kGeq) return false;
  if (!term.isNonNegative()) return false;
  return term.checkTriangleInequality();
}

// Enforces that the difference D = to - from lies in [dLo, dHi], by cutting to with from + D and
// then from with to - D. An empty D empties both operands.
bool SListTransitionBinary::filterWith(SIntervalDomain& prev, SIntervalDomain& next, std::int64_t dLo,
                                       std::int64_t dHi) const {
  namespace lt = slisttransition;
  std::int64_t yLo = 0;
  std::int64_t yHi = 0;
  std::int64_t xLo = 0;
  std::int64_t xHi = 0;
  lt::operandRange(prev, next, from, yLo, yHi);
  lt::operandRange(prev, next, to, xLo, xHi);
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  // With end(prev) in [5, 20], start(next) in [0, 15] and D at least 3, start(next) rises to 8
  // here, and below end(prev) drops to 12.
  lt::shiftedRange(yLo, yHi, dLo, dHi, lo, hi);
  const bool toChanged = lt::restrictOperand(prev, next, to, lo, hi);
  // -D; an empty D stays empty.
  const std::int64_t negLo = dHi < dLo ? 1 : -dHi;
  const std::int64_t negHi = dHi < dLo ? -1 : -dLo;
  // xLo and xHi are the bounds of to as read on entry, not as cut above. That is valid but can be
  // weaker, and a repeated call picks up the rest.
  lt::shiftedRange(xLo, xHi, negLo, negHi, lo, hi);
  const bool fromChanged = lt::restrictOperand(prev, next, from, lo, hi);
  return toChanged || fromChanged;
}

bool SListTransitionBinary::filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                   std::int32_t inext) const {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  slisttransition::relationRange(comparator, term.value(iprev, inext), lo, hi);
  return filterWith(prev, next, lo, hi);
}

bool SListTransitionBinary::filterDistant(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                          std::int32_t inext) const {
  if (!isTransitive()) return false;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  // The relation is always "at least" here, even for an equality rule: steps that are exact
  // between neighbours add up to a minimum over a longer distance, not to an exact value.
  slisttransition::relationRange(slisttransition::kGeq, term.distantValue(iprev, inext), lo, hi);
  return filterWith(prev, next, lo, hi);
}

// ---------------------------------------------------------------------------

SListTransitionIif::SListTransitionIif(SModel& model, SListTransitionConstant* conditionIn, SListTransition* thenIn,
                                       SListTransition* elseIn)
    : SListTransitionImpl(model), condition(conditionIn), thenRule(thenIn), elseRule(elseIn) {}

std::string SListTransitionIif::print(bool) const {
  return "iif(" + condition->value.toString() + ", " + thenRule->print(false) + ", " + elseRule->print(false) + ")";
}

bool SListTransitionIif::filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                std::int32_t inext) const {
  // Only the selected rule is applied. The choice depends on the two indices and not on the
  // domains, so it is the same in each pass of an enclosing combinator.
  const SListTransition* rule = condition->value.value(iprev, inext) > 0 ? thenRule : elseRule;
  return rule->filter(prev, next, iprev, inext);
}

// ---------------------------------------------------------------------------

SListTransitionAnd::SListTransitionAnd(SModel& model, const std::vector<SListTransition*>& childrenIn)
    : SListTransitionImpl(model), children(childrenIn) {}

std::string SListTransitionAnd::print(bool) const { return "and([" + transitionChildList(children) + "])"; }

// All children hold together, so a single transitive child is enough to say something about
// distant pairs.
bool SListTransitionAnd::isTransitive() const {
  return std::any_of(children.begin(), children.end(), [](const SListTransition* c) { return c->isTransitive(); });
}

bool SListTransitionAnd::filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                std::int32_t inext) const {
  bool changed = false;
  // Children are repeated because one child's cut can give an earlier child new work. The loop
  // ends after a pass without change, on a stop request or at the pass limit.
  for (int pass = 0; pass < kTransitionMaxPasses; ++pass) {
    bool passChanged = false;
    for (const SListTransition* child : children) {
      if (!child->filter(prev, next, iprev, inext)) continue;
      // For neighbours one inconsistent item already settles the pair, so the remaining children
      // are skipped.
      if (transitionItemInconsistent(prev) || transitionItemInconsistent(next)) return true;
      passChanged = true;
    }
    changed = changed || passChanged;
    if (!passChanged || transitionStopRequested(*model)) break;
  }
  return changed;
}

bool SListTransitionAnd::filterDistant(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                       std::int32_t inext) const {
  bool changed = false;
  for (const SListTransition* child : children) {
    // Only children that carry over to distant pairs may cut here. This is a single pass, and it
    // ends early only once both items are inconsistent.
    if (!child->isTransitive()) continue;
    if (!child->filterDistant(prev, next, iprev, inext)) continue;
    changed = true;
    if (transitionItemInconsistent(prev) && transitionItemInconsistent(next)) return true;
  }
  return changed;
}

// ---------------------------------------------------------------------------

SListTransitionOr::SListTransitionOr(SModel& model, const std::vector<SListTransition*>& childrenIn)
    : SListTransitionImpl(model), children(childrenIn) {}

std::string SListTransitionOr::print(bool) const { return "or([" + transitionChildList(children) + "])"; }

// Every child has to be transitive. One that cannot narrow a distant pair leaves its copy of the
// domains as wide as before, and the union would then cut nothing.
bool SListTransitionOr::isTransitive() const {
  return std::all_of(children.begin(), children.end(), [](const SListTransition* c) { return c->isTransitive(); });
}

// Narrows a real domain by the union of what the children left: absent
// when no child keeps the item, present when every child makes it present,
// and each non-empty range within the union's hull.
static bool narrowTransitionItem(SIntervalDomain& d, const SIntervalDomain& acc) {
  // An accumulator that is still marked absent means no child kept the item. If the item is
  // already present it now has both flags set, which the caller recognizes as inconsistent.
  if (acc.absent != 0) {
    const bool changed = d.absent == 0;
    d.absent = 1;
    return changed;
  }
  bool changed = false;
  if (acc.present != 0 && d.present == 0) {
    d.present = 1;
    changed = true;
  }
  // intersect stands first so that it runs even when the presence flag has already changed.
  return d.intersect(acc) || changed;
}

// Runs each child on its own copy of the pair and keeps only what lies within the union of the
// results. If one child allows start(next) from 10 and another from 20, only starts before 10 can
// be removed.
bool SListTransitionOr::filterUnion(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                    std::int32_t inext, bool distant) const {
  bool changed = false;
  for (int pass = 0; pass < kTransitionMaxPasses; ++pass) {
    // The accumulators start with empty ranges and both flags set, so if every child fails,
    // narrowTransitionItem still finds absent set and forbids the items.
    SIntervalDomain accPrev(false, 1, -1, 1, -1, 1, -1);
    accPrev.present = 1;
    accPrev.absent = 1;
    SIntervalDomain accNext = accPrev;
    for (const SListTransition* child : children) {
      SIntervalDomain p = prev;
      SIntervalDomain n = next;
      if (distant) {
        child->filterDistant(p, n, iprev, inext);
      } else {
        child->filter(p, n, iprev, inext);
      }
      // A child that leaves either item inconsistent is no longer a possible alternative, so
      // neither of its copies may widen the union. This also covers a contradiction that was there
      // before the child ran.
      if (transitionItemInconsistent(p) || transitionItemInconsistent(n)) continue;
      accPrev.unite(p);
      accNext.unite(n);
    }
    const bool prevChanged = narrowTransitionItem(prev, accPrev);
    const bool nextChanged = narrowTransitionItem(next, accNext);
    changed = changed || prevChanged || nextChanged;
    const bool prevBad = transitionItemInconsistent(prev);
    const bool nextBad = transitionItemInconsistent(next);
    // A neighbouring pair is settled when one item is inconsistent, a distant pair only when both
    // are.
    if (distant ? (prevBad && nextBad) : (prevBad || nextBad)) return true;
    // Another pass is useful after a change, since the narrower domains may rule out a further
    // child and shrink the union again.
    if (!(prevChanged || nextChanged) || transitionStopRequested(*model)) break;
  }
  return changed;
}

bool SListTransitionOr::filter(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                               std::int32_t inext) const {
  return filterUnion(prev, next, iprev, inext, false);
}

bool SListTransitionOr::filterDistant(SIntervalDomain& prev, SIntervalDomain& next, std::int32_t iprev,
                                      std::int32_t inext) const {
  return filterUnion(prev, next, iprev, inext, true);
}

}  // namespace vorlan
