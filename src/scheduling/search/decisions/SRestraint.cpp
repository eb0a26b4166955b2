/*
 * Tests, posts and negates single-variable literals by translating them into reads of the
 * variable's current domain and calls to its setters. The methods first resolve the stored
 * variable to its concrete type, and the interval and integer range classes then share one set of
 * helpers working on plain 64-bit bounds. The model's conflict pointer is the shared state: apply
 * and refute return false when it is already set, and otherwise narrow the variable and read it
 * again for their result. The truth tests leave the literal untouched, whereas update shrinks it
 * to the domain and may set its entailed flag. Merging, ordering and inclusion work on the stored
 * fields, with the class rank checked before a downcast.
 */
#include "scheduling/search/decisions/SRestraint.h"

#include <algorithm>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SValues.h"
#include "scheduling/search/SWatch.h"

namespace vorlan::scheduling {

namespace srestraint_detail {

// Checks the type tag before the static cast, so null or a variable of another type gives null and
// callers can chain these helpers as alternatives.
SIntervalVar* asInterval(SVar* var) noexcept {
  return var != nullptr && var->type() == SVarType::Interval ? static_cast<SIntervalVar*>(var) : nullptr;
}
SIntegerVar* asInteger(SVar* var) noexcept {
  return var != nullptr && var->type() == SVarType::Integer ? static_cast<SIntegerVar*>(var) : nullptr;
}
SFloatVar* asFloat(SVar* var) noexcept {
  return var != nullptr && var->type() == SVarType::Float ? static_cast<SFloatVar*>(var) : nullptr;
}
// The kind tag rejects the other integer variables cheaply, and the dynamic cast runs only for
// those tagged as enumerated.
SIntegerEnumVar* asEnum(SVar* var) noexcept {
  SIntegerVar* integer = asInteger(var);
  if (integer == nullptr || integer->kind() != SIntegerKind::Enumerated) return nullptr;
  return dynamic_cast<SIntegerEnumVar*>(integer);
}

// The listener lists of the engine variables are appended to directly: a
// watch must know its position in each list to leave it in constant time.
SListenerList& mutableList(const SListenerList& list) { return const_cast<SListenerList&>(list); }

// The rank of a restraint kind, ordering restraints of different kinds on
// one variable (an enumerated variable carries both range and enumerated
// restraints in one category).
int kindRank(const SRestraint& r) noexcept { return r.kindRank(); }

// The restraint as an R, null when it is of another class.
template <class R>
const R* asKind(const SRestraint& r) noexcept {
  // The static cast relies on kRank being unique to each restraint class; a new class that reused
  // a rank would be cast to the wrong type here.
  return r.kindRank() == R::kRank ? static_cast<const R*>(&r) : nullptr;
}

// The order of less before the kinds compare their own fields: 1 when a is
// less than b, 0 when it is not, -1 when both are on the same variable and
// of the same kind (the kind decides).
int compareHeads(const SRestraint& a, const SRestraint& b) noexcept {
  const std::uint32_t ia = a.var()->id;
  const std::uint32_t ib = b.var()->id;
  if (ia != ib) return ia < ib ? 1 : 0;
  // Two different variables sharing an id are unordered: less answers false both ways, although
  // equals, which compares pointers, also keeps them apart.
  if (a.var() != b.var()) return 0;
  const int ra = kindRank(a);
  const int rb = kindRank(b);
  // A rank difference must settle the order here, because callers downcast the other restraint to
  // their own class as soon as they get -1.
  if (ra != rb) return ra < rb ? 1 : 0;
  return -1;
}

// Compares ids rather than pointers, which is a looser match than the pointer test made by equals
// and includes.
bool sameModelIndex(const SRestraint& a, const SRestraint& b) noexcept { return a.var()->id == b.var()->id; }

// Saturates at the largest value instead of overflowing, so adjacency tests on extreme bounds stay
// defined.
std::int64_t plusOne(std::int64_t v) noexcept { return v == INT64_MAX ? v : v + 1; }
std::int64_t minusOne(std::int64_t v) noexcept { return v == INT64_MIN ? v : v - 1; }

bool isInfinite(std::int64_t v) noexcept { return v == kSPlusInf || v == kSMinusInf; }

// Narrows a range restraint [lo, hi] to the domain [dmin, dmax] (not
// empty): true when the domain lies inside the restraint (mark it
// entailed), else the range becomes the intersection.
bool narrowRange(std::int64_t& lo, std::int64_t& hi, std::int64_t dmin, std::int64_t dmax) noexcept {
  // Works on copies so that the caller's bounds stay as they were when the answer is true. With
  // domain [3, 7], a restraint [0, 10] returns true and remains [0, 10], [0, 5] becomes [3, 5],
  // and [0, 2] becomes the empty [1, -1].
  std::int64_t nlo = lo;
  std::int64_t nhi = hi;
  if (lo <= hi) {
    nlo = std::max(lo, dmin);
    nhi = std::min(hi, dmax);
    if (nhi < nlo) {
      nlo = 1;
      nhi = -1;
    }
  }
  // The intersection equals the domain exactly when the domain lies inside the restraint. An empty
  // restraint cannot match by accident, since the domain is required to be non-empty.
  if (nlo == dmin && nhi == dmax) return true;
  lo = nlo;
  hi = nhi;
  return false;
}

bool rangeIsTrue(std::int64_t lo, std::int64_t hi, std::int64_t dmin, std::int64_t dmax) noexcept {
  // An empty domain has no value that could break the restraint, so it counts as true; this test
  // must precede the one for an empty restraint.
  if (dmax < dmin) return true;
  if (hi < lo) return false;
  return lo <= dmin && dmax <= hi;
}

bool rangeIsFalse(std::int64_t lo, std::int64_t hi, std::int64_t dmin, std::int64_t dmax) noexcept {
  // Mirrors rangeIsTrue, so that an empty domain is never reported as both true and false.
  if (dmax < dmin) return false;
  return lo <= hi && (hi < dmin || dmax < lo);
}

// Removes [lo, hi] from a bound where a range can lose it: from below when
// the minimum lies in it, then from above when the maximum does.
template <class GetMin, class SetMin, class GetMax, class SetMax>
void refuteRange(const SModel& model, std::int64_t lo, std::int64_t hi, GetMin getMin, SetMin setMin, GetMax getMax,
                 SetMax setMax) {
  // Raising the minimum above plus infinity is not representable; lowering
  // the maximum below lo empties the range all the same.
  if (getMin() >= lo && hi != INT64_MAX) setMin(hi + 1);
  // The first narrowing may have failed, and the second must not be posted on a model already in
  // conflict.
  if (model.conflict != nullptr) return;
  // The maximum is read again after the first step. Refuting [0, 5] on domain [3, 9] raises the
  // minimum to 6 and stops there; refuting [5, 12] leaves the minimum and lowers the maximum to 4.
  // A range strictly inside the domain, such as [5, 6], changes neither bound.
  if (hi >= getMax()) setMax(minusOne(lo));
}

bool rangesMergeable(std::int64_t lo, std::int64_t hi, std::int64_t otherLo, std::int64_t otherHi) noexcept {
  // Ranges that merely touch also qualify, since integers leave no gap between them: [1, 3] and
  // [4, 6] pass because 3 >= 4 - 1, while [1, 3] and [5, 6] fail because 4 would be wrongly
  // covered.
  return hi >= minusOne(otherLo) && plusOne(otherHi) >= lo;
}

void mergeRanges(std::int64_t& lo, std::int64_t& hi, std::int64_t otherLo, std::int64_t otherHi) noexcept {
  // Takes the hull, which is the exact union only if rangesMergeable has accepted the pair
  // beforehand.
  lo = std::min(lo, otherLo);
  hi = std::max(hi, otherHi);
  // The hull can be inverted only when both inputs are empty, and it is then stored in the usual
  // empty form.
  if (hi < lo) {
    lo = 1;
    hi = -1;
  }
}

bool rangeIncludes(std::int64_t lo, std::int64_t hi, std::int64_t otherLo, std::int64_t otherHi) noexcept {
  // An empty range implies anything, so it is included even in another empty range; the order of
  // these two tests decides that case.
  if (otherHi < otherLo) return true;
  if (hi < lo) return false;
  return lo <= otherLo && otherHi <= hi;
}

bool isSubset(const SEnumDomain& a, const SEnumDomain& b) {
  if (a.empty()) return true;
  // The intersection never holds more values than a, so equal counts mean that no value of a is
  // absent from b.
  return SEnumDomain::intersection(a, b).count() == a.count();
}

bool disjointSets(const SEnumDomain& a, const SEnumDomain& b) {
  // Empty sets are answered before intersection is called, as in the other set helpers here.
  if (a.empty() || b.empty()) return true;
  return SEnumDomain::intersection(a, b).empty();
}

SEnumDomain minus(const SEnumDomain& a, const SEnumDomain& b) {
  // Removes from a copy, so neither operand changes and a caller may assign the result back to one
  // of them.
  SEnumDomain result = a;
  if (!b.empty() && !result.empty()) result.removeValues(b);
  return result;
}

// Width of the hull of two covered ranges, 0 when both are empty.
std::uint64_t hullWidth(SIntRange a, SIntRange b) noexcept {
  const bool emptyA = a.max < a.min;
  const bool emptyB = b.max < b.min;
  if (emptyA && emptyB) return 0;
  const std::int64_t lo = emptyA ? b.min : (emptyB ? a.min : std::min(a.min, b.min));
  const std::int64_t hi = emptyA ? b.max : (emptyB ? a.max : std::max(a.max, b.max));
  // The subtraction is unsigned because the distance between two signed 64-bit bounds may not fit
  // a signed value. For [-3, 2] and [5, 9] the width is 9 + 3 + 1 = 13, gap included.
  return static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
}

}  // namespace srestraint_detail

namespace srd = srestraint_detail;

std::string formatRestraintRange(std::int64_t lo, std::int64_t hi) {
  if (!srd::isInfinite(lo) && !srd::isInfinite(hi)) {
    if (lo == hi) return " == " + std::to_string(lo);
    return " in " + std::to_string(lo) + ".." + std::to_string(hi);
  }
  // At least one bound is infinite from here on. The lower bound is tested first, so the upper one
  // is printed alone only when the lower is minus infinity.
  if (lo != kSMinusInf) return " >= " + std::to_string(lo);
  if (hi != kSPlusInf) return " <= " + std::to_string(hi);
  return " in " + std::to_string(lo) + ".." + std::to_string(hi);
}

// Reads through the variable to its model, so a restraint needs a non-null variable attached to a
// model before it is posted.
bool SRestraint::inConflict() const noexcept { return var_->model->conflict != nullptr; }

// --- presence ---------------------------------------------------------------

void SPresenceRestraint::update() {
  // Presence has no range to narrow, so updating only records whether the literal already holds.
  if (isTrue()) markEntailed();
}

// Shared by apply and refute, which differ only in the status they ask for. A variable of none of
// the three types is left alone, and the result then just reflects the absence of conflict.
bool SPresenceRestraint::post(bool makePresent) {
  if (inConflict()) return false;
  if (SIntervalVar* interval = srd::asInterval(var_)) {
    makePresent ? interval->setPresent() : interval->setAbsent();
  } else if (SIntegerVar* integer = srd::asInteger(var_)) {
    makePresent ? integer->setPresent() : integer->setAbsent();
  } else if (SFloatVar* real = srd::asFloat(var_)) {
    makePresent ? real->setPresent() : real->setAbsent();
  }
  return !inConflict();
}

bool SPresenceRestraint::apply() { return post(present != 0); }

// The negation of presence is absence and the reverse, so refuting posts the opposite status.
bool SPresenceRestraint::refute() { return post(present == 0); }

std::string SPresenceRestraint::toString() const {
  return std::string(present == 0 ? "!" : "") + "presence(" + var_->print(false) + ")";
}

// Presence uses codes 0 to 4 and the range and enumerated restraints use 6 to 10, so a presence
// literal never shares a category with them.
std::uint8_t SPresenceRestraint::category() const {
  if (SIntegerVar* integer = srd::asInteger(var_)) {
    if (integer->kind() == SIntegerKind::Range) return 0;
    if (integer->kind() == SIntegerKind::Bool) return 1;
    return 2;
  }
  if (var_->type() == SVarType::Interval) return 3;
  return 4;
}

// False here does not mean refuted: while the variable is neither present nor absent, isTrue and
// isFalse both answer false and the literal is undecided.
bool SPresenceRestraint::isTrue() const {
  if (SIntervalVar* interval = srd::asInterval(var_)) return present != 0 ? interval->isPresent() : interval->isAbsent();
  if (SIntegerVar* integer = srd::asInteger(var_)) return present != 0 ? integer->isPresent() : integer->isAbsent();
  if (SFloatVar* real = srd::asFloat(var_)) return present != 0 ? real->isPresent() : real->isAbsent();
  return false;
}

bool SPresenceRestraint::isFalse() const {
  if (SIntervalVar* interval = srd::asInterval(var_)) return present != 0 ? interval->isAbsent() : interval->isPresent();
  if (SIntegerVar* integer = srd::asInteger(var_)) return present != 0 ? integer->isAbsent() : integer->isPresent();
  if (SFloatVar* real = srd::asFloat(var_)) return present != 0 ? real->isAbsent() : real->isPresent();
  return false;
}

std::unique_ptr<SRestraint> SPresenceRestraint::clone() const {
  auto copy = std::make_unique<SPresenceRestraint>(var_, present != 0);
  // The constructor starts with clear flags, so the entailed and no-apply marks have to be carried
  // over by hand; the other clone methods do the same.
  copy->flags = flags;
  return copy;
}

void SPresenceRestraint::subscribe(SWatch& watch) const {
  if (SIntervalVar* interval = srd::asInterval(var_)) {
    watch.attach(interval->presenceListeners);
  } else if (SIntegerVar* integer = srd::asInteger(var_)) {
    // The listener list belongs to the concrete integer class, so the kind tag selects the cast. A
    // kind not listed here gets no watch.
    switch (integer->kind()) {
      case SIntegerKind::Range:
        watch.attach(static_cast<SIntegerRangeVar*>(integer)->presenceListeners);
        break;
      case SIntegerKind::Bool:
        watch.attach(static_cast<SIntegerBoolVar*>(integer)->presenceListeners);
        break;
      case SIntegerKind::Enumerated:
        if (SIntegerEnumVar* e = srd::asEnum(var_)) watch.attach(srd::mutableList(e->presenceListeners()));
        break;
      default:
        break;
    }
  } else if (auto* real = dynamic_cast<SFloatRangeVar*>(var_)) {
    watch.attach(srd::mutableList(real->presenceListeners()));
  }
}

bool SPresenceRestraint::equals(const SRestraint& other) const {
  const auto* o = srd::asKind<SPresenceRestraint>(other);
  return o != nullptr && o->var() == var_ && o->present == present;
}

bool SPresenceRestraint::less(const SRestraint& other) const {
  const int head = srd::compareHeads(*this, other);
  if (head >= 0) return head == 1;
  // The cast is valid because a negative head guarantees the same class. Absence (0) sorts before
  // presence (1).
  return present < static_cast<const SPresenceRestraint&>(other).present;
}

// --- interval ranges --------------------------------------------------------

SIntervalRangeRestraint::SIntervalRangeRestraint(SVar* variable, SIntervalBound which, std::int64_t low,
                                                 std::int64_t high) noexcept
    : SRestraint(variable), bound(which), lo(low), hi(high) {}

// Copies out the pair of domain bounds that the literal speaks about, with Length as the default
// case. When it returns false the outputs are untouched, so callers test the result before using
// them.
bool SIntervalRangeRestraint::domainRange(std::int64_t& min, std::int64_t& max) const {
  SIntervalVar* interval = srd::asInterval(var_);
  if (interval == nullptr) return false;
  const SIntervalDomain& d = interval->domain;
  switch (bound) {
    case SIntervalBound::Start:
      min = d.startMin;
      max = d.startMax;
      break;
    case SIntervalBound::End:
      min = d.endMin;
      max = d.endMax;
      break;
    default:
      min = d.lengthMin;
      max = d.lengthMax;
      break;
  }
  return true;
}

void SIntervalRangeRestraint::update() {
  std::int64_t dmin = 0;
  std::int64_t dmax = 0;
  if (!domainRange(dmin, dmax)) return;
  // The order of the tests matters: narrowRange requires a non-empty domain and rewrites lo and hi
  // in place, so an absent interval or an empty domain must be caught first. In those two cases
  // the literal is marked entailed with its range unchanged.
  if (srd::asInterval(var_)->isAbsent() || dmax < dmin || srd::narrowRange(lo, hi, dmin, dmax)) markEntailed();
}

bool SIntervalRangeRestraint::apply() {
  if (inConflict()) return false;
  SIntervalVar* interval = srd::asInterval(var_);
  // With no interval to narrow there is nothing to contradict, so posting succeeds without effect.
  if (interval == nullptr) return true;
  switch (bound) {
    case SIntervalBound::Start:
      interval->setStartRange(lo, hi);
      break;
    case SIntervalBound::End:
      interval->setEndRange(lo, hi);
      break;
    default:
      interval->setLengthRange(lo, hi);
      break;
  }
  return !inConflict();
}

bool SIntervalRangeRestraint::refute() {
  if (inConflict()) return false;
  SIntervalVar* x = srd::asInterval(var_);
  if (x == nullptr) return true;
  // Must stay a reference to the live domain: refuteRange reads the maximum after possibly raising
  // the minimum, and a copy would hide what that first step changed.
  SIntervalDomain& d = x->domain;
  switch (bound) {
    case SIntervalBound::Start:
      srd::refuteRange(
          *var_->model, lo, hi, [&] { return d.startMin; }, [&](std::int64_t v) { x->setStartMin(v); },
          [&] { return d.startMax; }, [&](std::int64_t v) { x->setStartMax(v); });
      break;
    case SIntervalBound::End:
      srd::refuteRange(
          *var_->model, lo, hi, [&] { return d.endMin; }, [&](std::int64_t v) { x->setEndMin(v); },
          [&] { return d.endMax; }, [&](std::int64_t v) { x->setEndMax(v); });
      break;
    default:
      srd::refuteRange(
          *var_->model, lo, hi, [&] { return d.lengthMin; }, [&](std::int64_t v) { x->setLengthMin(v); },
          [&] { return d.lengthMax; }, [&](std::int64_t v) { x->setLengthMax(v); });
      break;
  }
  return !inConflict();
}

std::string SIntervalRangeRestraint::toString() const {
  const char* head = bound == SIntervalBound::Start ? "start(" : (bound == SIntervalBound::End ? "end(" : "length(");
  return head + var_->print(false) + ")" + formatRestraintRange(lo, hi);
}

bool SIntervalRangeRestraint::isTrue() const {
  std::int64_t dmin = 0;
  std::int64_t dmax = 0;
  return domainRange(dmin, dmax) && srd::rangeIsTrue(lo, hi, dmin, dmax);
}

bool SIntervalRangeRestraint::isFalse() const {
  std::int64_t dmin = 0;
  std::int64_t dmax = 0;
  return domainRange(dmin, dmax) && srd::rangeIsFalse(lo, hi, dmin, dmax);
}

std::unique_ptr<SRestraint> SIntervalRangeRestraint::clone() const {
  auto copy = std::make_unique<SIntervalRangeRestraint>(var_, bound, lo, hi);
  copy->flags = flags;
  return copy;
}

void SIntervalRangeRestraint::subscribe(SWatch& watch) const {
  SIntervalVar* interval = srd::asInterval(var_);
  if (interval == nullptr) return;
  // Attaches only to the list of the bound concerned, so changes to the interval's other bounds do
  // not reach the watch through this literal.
  switch (bound) {
    case SIntervalBound::Start:
      watch.attach(interval->startListeners);
      break;
    case SIntervalBound::End:
      watch.attach(interval->endListeners);
      break;
    default:
      watch.attach(interval->lengthListeners);
      break;
  }
}

bool SIntervalRangeRestraint::canMerge(const SRestraint& other) const {
  const auto* o = srd::asKind<SIntervalRangeRestraint>(other);
  // The bound is compared as well as the category, because End and Length restraints both have
  // category 10 and their ranges must not be joined.
  return o != nullptr && o->category() == category() && srd::sameModelIndex(*this, other) && o->bound == bound &&
         srd::rangesMergeable(lo, hi, o->lo, o->hi);
}

bool SIntervalRangeRestraint::merge(const SRestraint& other) {
  if (!canMerge(other)) return false;
  const auto& o = static_cast<const SIntervalRangeRestraint&>(other);
  // The flags are kept. An entailed mark remains valid because the merged range is never narrower
  // than the old one.
  srd::mergeRanges(lo, hi, o.lo, o.hi);
  return true;
}

bool SIntervalRangeRestraint::equals(const SRestraint& other) const {
  const auto* o = srd::asKind<SIntervalRangeRestraint>(other);
  // Flags take no part in equality, so an entailed literal equals an unmarked one with the same
  // variable, bound and range.
  return o != nullptr && o->var() == var_ && o->bound == bound && o->lo == lo && o->hi == hi;
}

bool SIntervalRangeRestraint::less(const SRestraint& other) const {
  const int head = srd::compareHeads(*this, other);
  if (head >= 0) return head == 1;
  const auto& o = static_cast<const SIntervalRangeRestraint&>(other);
  // Sorts by bound in enum order (Start, End, Length), then by lower and upper end, so literals on
  // the same bound of a variable are neighbours in a sorted list.
  if (bound != o.bound) return bound < o.bound;
  if (lo != o.lo) return lo < o.lo;
  return hi < o.hi;
}

bool SIntervalRangeRestraint::includes(const SRestraint& other) const {
  const auto* o = srd::asKind<SIntervalRangeRestraint>(other);
  // The other range has to lie within this one: start in 0..10 includes start in 2..5, but not the
  // reverse.
  return o != nullptr && o->var() == var_ && o->bound == bound && srd::rangeIncludes(lo, hi, o->lo, o->hi);
}

// --- integer ranges ---------------------------------------------------------

SIntegerRangeRestraint::SIntegerRangeRestraint(SVar* variable, std::int64_t low, std::int64_t high) noexcept
    : SRestraint(variable), lo(low), hi(high) {}

void SIntegerRangeRestraint::update() {
  SIntegerVar* x = srd::asInteger(var_);
  if (x == nullptr) return;
  const SIntRange d = x->getRange();
  // As for intervals, absence and an empty domain are tested before narrowRange, which may shrink
  // lo and hi as a side effect.
  if (x->isAbsent() || d.max < d.min || srd::narrowRange(lo, hi, d.min, d.max)) markEntailed();
}

bool SIntegerRangeRestraint::apply() {
  if (inConflict()) return false;
  if (SIntegerVar* x = srd::asInteger(var_)) x->setRange(lo, hi);
  return !inConflict();
}

bool SIntegerRangeRestraint::refute() {
  if (inConflict()) return false;
  SIntegerVar* x = srd::asInteger(var_);
  if (x == nullptr) return true;
  // The getters query the variable at each call, so the second step sees the bounds left by the
  // first. Only the ends of the domain are cut, even on an enumerated variable.
  srd::refuteRange(
      *var_->model, lo, hi, [x] { return x->getMin(); }, [x](std::int64_t v) { x->setMin(v); },
      [x] { return x->getMax(); }, [x](std::int64_t v) { x->setMax(v); });
  return !inConflict();
}

std::string SIntegerRangeRestraint::toString() const { return var_->print(false) + formatRestraintRange(lo, hi); }

std::uint8_t SIntegerRangeRestraint::category() const {
  if (SIntegerVar* x = srd::asInteger(var_)) {
    if (x->kind() == SIntegerKind::Bool) return 7;
    // Code 8 is also the category of SIntegerEnumRestraint, which lets that class accept range
    // restraints on the same enumerated variable when merging.
    if (x->kind() == SIntegerKind::Enumerated) return 8;
  }
  return 6;
}

bool SIntegerRangeRestraint::isTrue() const {
  SIntegerVar* x = srd::asInteger(var_);
  if (x == nullptr) return false;
  const SIntRange d = x->getRange();
  // Only the two bounds of the domain are compared, so holes in an enumerated domain play no part
  // in the answer.
  return srd::rangeIsTrue(lo, hi, d.min, d.max);
}

bool SIntegerRangeRestraint::isFalse() const {
  SIntegerVar* x = srd::asInteger(var_);
  if (x == nullptr) return false;
  const SIntRange d = x->getRange();
  return srd::rangeIsFalse(lo, hi, d.min, d.max);
}

std::unique_ptr<SRestraint> SIntegerRangeRestraint::clone() const {
  auto copy = std::make_unique<SIntegerRangeRestraint>(var_, lo, hi);
  copy->flags = flags;
  return copy;
}

void SIntegerRangeRestraint::subscribe(SWatch& watch) const {
  SIntegerVar* x = srd::asInteger(var_);
  if (x == nullptr) return;
  switch (x->kind()) {
    case SIntegerKind::Range:
      watch.attach(static_cast<SIntegerRangeVar*>(x)->boundsListeners);
      break;
    case SIntegerKind::Bool:
      watch.attach(static_cast<SIntegerBoolVar*>(x)->boundsListeners);
      break;
    case SIntegerKind::Enumerated:
      // An enumerated variable reports through two lists, so the watch is attached to both its
      // bounds and its domain changes.
      if (SIntegerEnumVar* e = srd::asEnum(var_)) {
        watch.attach(srd::mutableList(e->boundsListeners()));
        watch.attach(srd::mutableList(e->domainListeners()));
      }
      break;
    default:
      break;
  }
}

bool SIntegerRangeRestraint::canMerge(const SRestraint& other) const {
  // Another integer range restraint is required. An enumerated restraint is refused here even in
  // the same category; that mixed merge works only when started from the enumerated side.
  const auto* o = srd::asKind<SIntegerRangeRestraint>(other);
  return o != nullptr && o->category() == category() && srd::sameModelIndex(*this, other) &&
         srd::rangesMergeable(lo, hi, o->lo, o->hi);
}

bool SIntegerRangeRestraint::merge(const SRestraint& other) {
  if (!canMerge(other)) return false;
  const auto& o = static_cast<const SIntegerRangeRestraint&>(other);
  srd::mergeRanges(lo, hi, o.lo, o.hi);
  return true;
}

bool SIntegerRangeRestraint::equals(const SRestraint& other) const {
  const auto* o = srd::asKind<SIntegerRangeRestraint>(other);
  return o != nullptr && o->var() == var_ && o->lo == lo && o->hi == hi;
}

bool SIntegerRangeRestraint::less(const SRestraint& other) const {
  const int head = srd::compareHeads(*this, other);
  if (head >= 0) return head == 1;
  const auto& o = static_cast<const SIntegerRangeRestraint&>(other);
  if (lo != o.lo) return lo < o.lo;
  return hi < o.hi;
}

bool SIntegerRangeRestraint::includes(const SRestraint& other) const {
  const auto* o = srd::asKind<SIntegerRangeRestraint>(other);
  return o != nullptr && o->var() == var_ && srd::rangeIncludes(lo, hi, o->lo, o->hi);
}

// --- enumerated values --------------------------------------------------------

SIntegerEnumRestraint::SIntegerEnumRestraint(SVar* variable, std::int64_t low, std::int64_t high, bool isNegated)
    : SRestraint(variable), negated(isNegated ? 1 : 0) {
  // An empty range is stored as given and the variable is not consulted, which clone relies on.
  if (high < low) {
    values.min = low;
    values.max = high;
    return;
  }
  std::int64_t from = low;
  std::int64_t to = high;
  if (SIntegerVar* x = srd::asInteger(variable)) {
    // Values outside the variable's bounds cannot affect the literal, so they are dropped: 0..100
    // on a variable spanning 3..7 gives the set 3..7. Holes inside those bounds are not removed
    // until update. If nothing overlaps, the set stays in its default state.
    from = std::max(low, x->getMin());
    to = std::min(high, x->getMax());
  }
  if (from <= to) values = SEnumDomain::range(from, to);
}

void SIntegerEnumRestraint::update() {
  SIntegerEnumVar* x = srd::asEnum(var_);
  if (x == nullptr) return;
  if (x->isAbsent()) {
    markEntailed();
    return;
  }
  // Drops the values the variable has already lost, for positive and negated literals alike.
  if (!values.empty()) values = SEnumDomain::intersection(values, x->domain());
  // After the intersection the set is a part of the domain, which makes both tests sufficient. A
  // positive literal is entailed when the set is the whole domain; a negated one when no forbidden
  // value is left, as with "not in {8, 9}" on domain {1, 2, 3}.
  if (negated != 0 ? values.empty() : values.equals(x->domain())) markEntailed();
}

bool SIntegerEnumRestraint::apply() {
  if (inConflict()) return false;
  // Apply and refute use the same two narrowings with the roles swapped: keeping only the set for
  // a positive literal, removing it for a negated one.
  if (SIntegerEnumVar* x = srd::asEnum(var_)) negated != 0 ? x->removeValues(values) : x->restrictValues(values);
  return !inConflict();
}

bool SIntegerEnumRestraint::refute() {
  if (inConflict()) return false;
  if (SIntegerEnumVar* x = srd::asEnum(var_)) negated != 0 ? x->restrictValues(values) : x->removeValues(values);
  return !inConflict();
}

std::string SIntegerEnumRestraint::toString() const {
  const std::string head = var_->print(false);
  // With a single value the set's minimum is that value, so the literal can be written as an
  // equality or a disequality.
  if (values.count() == 1) return head + (negated != 0 ? " != " : " == ") + std::to_string(values.min);
  return head + (negated != 0 ? " not in " : " in ") + values.print();
}

// The distance between the set's ends, not a count of its values: a set from 3 to 7 gives 4, with
// or without holes.
std::uint32_t SIntegerEnumRestraint::width() const { return static_cast<std::uint32_t>(values.max - values.min); }

bool SIntegerEnumRestraint::isTrue() const {
  SIntegerEnumVar* x = srd::asEnum(var_);
  if (x == nullptr) return false;
  const SEnumDomain& d = x->domain();
  // An empty domain makes the literal true and not false, as for ranges.
  if (d.empty()) return true;
  // A negated literal holds once the domain shares no value with the set, a positive one once the
  // domain lies wholly inside it; isFalse swaps the two tests.
  return negated != 0 ? srd::disjointSets(d, values) : srd::isSubset(d, values);
}

bool SIntegerEnumRestraint::isFalse() const {
  SIntegerEnumVar* x = srd::asEnum(var_);
  if (x == nullptr) return false;
  const SEnumDomain& d = x->domain();
  if (d.empty()) return false;
  return negated != 0 ? srd::isSubset(d, values) : srd::disjointSets(d, values);
}

std::unique_ptr<SRestraint> SIntegerEnumRestraint::clone() const {
  // An empty caller range reads nothing from the variable.
  auto copy = std::make_unique<SIntegerEnumRestraint>(var_, 1, -1, negated != 0);
  // Copying the set directly keeps it exactly as it is, where passing its range to the constructor
  // would clip it to the variable's present bounds and fill its holes.
  copy->values = values;
  copy->flags = flags;
  return copy;
}

void SIntegerEnumRestraint::subscribe(SWatch& watch) const {
  if (SIntegerEnumVar* x = srd::asEnum(var_)) {
    watch.attach(srd::mutableList(x->boundsListeners()));
    watch.attach(srd::mutableList(x->domainListeners()));
  }
}

bool SIntegerEnumRestraint::canMerge(const SRestraint& other) const {
  // The category test admits range restraints only when they are on an enumerated variable, since
  // those alone share code 8.
  if (other.category() != category() || !srd::sameModelIndex(*this, other)) return false;
  if (const auto* e = srd::asKind<SIntegerEnumRestraint>(other)) {
    // Only the union of two positive sets grows the covered range.
    if (negated != 0 || e->negated != 0) return true;
    return srd::hullWidth(values.coveredRange(), e->values.coveredRange()) <= SEnumDomain::kMaxWidth;
  }
  if (const auto* r = srd::asKind<SIntegerRangeRestraint>(other)) {
    // An empty range contributes no values, so there is no width to check.
    if (r->hi < r->lo) return true;
    const std::uint64_t span = static_cast<std::uint64_t>(r->hi) - static_cast<std::uint64_t>(r->lo) + 1;
    // A span of 0 means that the full 64-bit range wrapped around. The limit applies before the
    // negated case is accepted, because merge has to build a set from the range whatever the sign.
    if (span == 0 || span > SEnumDomain::kMaxWidth) return false;
    // With this side negated the result is a part of the present set, so it needs no more room
    // than is already in use.
    if (negated != 0) return true;
    return srd::hullWidth(values.coveredRange(), SIntRange{r->lo, r->hi}) <= SEnumDomain::kMaxWidth;
  }
  return false;
}

bool SIntegerEnumRestraint::merge(const SRestraint& other) {
  if (!canMerge(other)) return false;
  SEnumDomain otherValues;
  bool otherNegated = false;
  if (const auto* e = srd::asKind<SIntegerEnumRestraint>(other)) {
    otherValues = e->values;
    otherNegated = e->negated != 0;
  } else {
    const auto& r = static_cast<const SIntegerRangeRestraint&>(other);
    // An empty range leaves the default empty set in place, which the cases below treat as having
    // no values.
    if (r.lo <= r.hi) otherValues = SEnumDomain::range(r.lo, r.hi);
  }
  const bool thisNegated = negated != 0;
  // The four sign combinations follow. As an example of a mixed one, "in {1, 2}" or "not in {2,
  // 3}" fails only for 3, so it becomes "not in {3}".
  if (!thisNegated && !otherNegated) {
    // x in S or x in T: x in S u T.
    if (values.empty()) {
      // Takes the other set as it is, so unionOf is never called with an empty operand.
      values = otherValues;
    } else if (!otherValues.empty()) {
      values = SEnumDomain::unionOf(values, otherValues);
    }
  } else if (!thisNegated) {
    // x in S or x not in T: x not in T \ S.
    values = srd::minus(otherValues, values);
  } else if (!otherNegated) {
    // x not in S or x in T: x not in S \ T.
    values = srd::minus(values, otherValues);
  } else {
    // x not in S or x not in T: x not in S n T.
    values = values.empty() || otherValues.empty() ? SEnumDomain() : SEnumDomain::intersection(values, otherValues);
  }
  // Only two positive literals give a positive result; one negated side is enough to turn the
  // disjunction into a set of excluded values.
  negated = (thisNegated || otherNegated) ? 1 : 0;
  return true;
}

bool SIntegerEnumRestraint::equals(const SRestraint& other) const {
  const auto* o = srd::asKind<SIntegerEnumRestraint>(other);
  // Compares range and count first, so the full comparison of the sets runs only for candidates
  // that already agree on both.
  return o != nullptr && o->var() == var_ && o->negated == negated && o->values.getRange() == values.getRange() &&
         o->values.count() == values.count() && o->values.equals(values);
}

bool SIntegerEnumRestraint::less(const SRestraint& other) const {
  const int head = srd::compareHeads(*this, other);
  if (head >= 0) return head == 1;
  const auto& o = static_cast<const SIntegerEnumRestraint&>(other);
  if (negated != o.negated) return negated < o.negated;
  // Orders sets by their printed text, so the order is lexicographic and not numeric: text
  // starting with 10 comes before text starting with 9. Code that sorts these literals can rely on
  // consistency, not on magnitude.
  return values.print() < o.values.print();
}

bool SIntegerEnumRestraint::includes(const SRestraint& other) const {
  const auto* o = srd::asKind<SIntegerEnumRestraint>(other);
  if (o == nullptr || o->var() != var_ || o->negated != negated) return false;
  // Negation reverses the inclusion: "not in {2, 3}" implies "not in {2}", so the weaker negated
  // literal is the one with the smaller set. Literals of opposite sign are never reported as
  // including one another.
  return negated != 0 ? srd::isSubset(values, o->values) : srd::isSubset(o->values, values);
}

}  // namespace vorlan::scheduling
