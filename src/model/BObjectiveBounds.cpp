/*
 * Keeps one 64-bit cell per objective, holding either integer or double bits, together with a
 * count that overrides the cells when it is non-zero. The model supplies the type and direction of
 * an objective at each access, and the record's sign and that direction give the effective sign,
 * which settles both which value is better and which way a conversion rounds. Setters and getters
 * convert through the free functions at the top. The comparisons build on the same conversions,
 * and improveWith merges two records cell by cell. Two records that meet must agree on the
 * objective types, because one record's types are used to read the cells of both.
 */
#include "model/BObjectiveBounds.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"

namespace vorlan {

namespace {

using numeric_constants::kInfinity;

// 2^63: the nearest double to kIntPlusInfinity - k for small k, and above
// every int64.
using numeric_constants::kTwoPow63;

// Whether the integral double d lies strictly below v (d comes from
// converting a value near v, so it is within [-2^63, 2^63]).
bool integralBelow(double d, std::int64_t v) noexcept {
  // Tested before the cast: 2^63 does not fit an int64, and converting it would be undefined
  // behaviour.
  if (d >= kTwoPow63) return false;
  return static_cast<std::int64_t>(d) < v;  // exact: d is integral and in range
}

bool integralAbove(double d, std::int64_t v) noexcept {
  if (d >= kTwoPow63) return true;
  return static_cast<std::int64_t>(d) > v;
}

// Integer comparison of two defined values: +1 when c is better than v.
int compareDefined(std::int64_t c, std::int64_t v, std::int32_t sign) noexcept {
  // Compared directly rather than through sign * c, which overflows for
  // the extreme codes.
  if (c == v) return 0;
  const bool cSmaller = c < v;
  // With c = 3 and v = 5, sign 1 gives 1 because the smaller value wins, and sign -1 gives -1.
  return (sign > 0) == cSmaller ? 1 : -1;
}

}  // namespace

double intBoundToDouble(std::int64_t v, std::int32_t sign) noexcept {
  // The reserved codes are sorted out first; past this point they would be converted and nudged
  // like ordinary integers.
  if (v == kIntUndefined) return std::numeric_limits<double>::quiet_NaN();
  if (v == kIntMinusInfinity) return -kInfinity;
  if (v == kIntPlusInfinity) return kInfinity;
  // Any rounding mode yields one of the two doubles around v; one step
  // towards the valid side fixes a conversion that landed on the other.
  const double d = static_cast<double>(v);
  // For v = 2^53 + 1 = 9007199254740993, rounding to nearest gives 9007199254740992, which is
  // below v; with sign > 0 the step up returns 9007199254740994, while with sign <= 0 the first
  // double already lies on the valid side.
  if (sign > 0 && integralBelow(d, v)) return std::nextafter(d, kInfinity);
  if (sign <= 0 && integralAbove(d, v)) return std::nextafter(d, -kInfinity);
  return d;
}

int compareDoubleBounds(double a, double b, std::int32_t sign, double tol) noexcept {
  const bool aNan = std::isnan(a);
  const bool bNan = std::isnan(b);
  if (aNan || bNan) return aNan == bNan ? 0 : (bNan ? 1 : -1);
  if (approxEqual(a, b, tol)) return 0;
  // Ties and NaNs have returned by now, so whatever is not better is worse.
  return sign * b > sign * a ? 1 : -1;
}

int compareDoubleBoundsExact(double a, double b, std::int32_t sign) noexcept {
  if (sign * b > sign * a) return 1;
  if (sign * b < sign * a) return -1;
  return 0;
}

BObjectiveBounds::BObjectiveBounds(const BModel& model, std::int32_t sign, std::uint32_t infeasibility)
    : model_(&model), sign_(sign), values_(model.objectives().size(), 0), infeasibility_(infeasibility) {
  // Reads model_, sign_ and the size of values_, so it has to run after the member initialisers.
  resetToInfinity();
}

bool BObjectiveBounds::isIntObjective(std::uint32_t i) const {
  return model_->type(model_->objectives()[i]) != ExprType::Double;
}

std::int32_t BObjectiveBounds::effectiveSign(std::uint32_t i) const {
  // A dual bound (-1) of a maximised objective gets +1: the smaller upper limit is the tighter
  // one.
  return model_->objectiveDirection(i) == ObjectiveDirection::Minimize ? sign_ : -sign_;
}

std::int64_t BObjectiveBounds::intCell(std::uint32_t i) const { return std::bit_cast<std::int64_t>(values_[i]); }

double BObjectiveBounds::doubleCell(std::uint32_t i) const { return std::bit_cast<double>(values_[i]); }

void BObjectiveBounds::resetToInfinity() {
  for (std::uint32_t i = 0; i < objectiveCount(); ++i) {
    const bool worstIsPlus = effectiveSign(i) > 0;
    if (isIntObjective(i)) {
      values_[i] = std::bit_cast<std::uint64_t>(worstIsPlus ? kIntPlusInfinity : kIntMinusInfinity);
    } else {
      values_[i] = std::bit_cast<std::uint64_t>(worstIsPlus ? kInfinity : -kInfinity);
    }
  }
}

void BObjectiveBounds::setInt(std::uint32_t i, std::int64_t v) {
  if (isIntObjective(i)) {
    values_[i] = std::bit_cast<std::uint64_t>(v);
  } else {
    values_[i] = std::bit_cast<std::uint64_t>(intBoundToDouble(v, effectiveSign(i)));
  }
}

void BObjectiveBounds::setDouble(std::uint32_t i, double x) {
  if (!isIntObjective(i)) {
    values_[i] = std::bit_cast<std::uint64_t>(x);
    return;
  }
  // With x = 7.5, a primal bound of a minimised objective stores 7 and its dual bound stores 8.
  const std::int64_t v = effectiveSign(i) < 0 ? ceilToInt64(x) : floorToInt64(x);
  values_[i] = std::bit_cast<std::uint64_t>(v);
}

double BObjectiveBounds::getDouble(std::uint32_t i) const {
  return isIntObjective(i) ? intBoundToDouble(intCell(i), effectiveSign(i)) : doubleCell(i);
}

std::int64_t BObjectiveBounds::cellAsInt(std::uint32_t i) const {
  if (isIntObjective(i)) return intCell(i);
  return effectiveSign(i) < 0 ? ceilToInt64(doubleCell(i)) : floorToInt64(doubleCell(i));
}

int BObjectiveBounds::compareInt(std::uint32_t i, std::int64_t v) const {
  const std::int64_t c = cellAsInt(i);
  // Undefined is handled before compareDefined, which would rank its code as a number.
  if (c == kIntUndefined || v == kIntUndefined) {
    if (c == v) return 0;
    return c == kIntUndefined ? -1 : 1;
  }
  return compareDefined(c, v, effectiveSign(i));
}

// Integers compare exactly already; the tolerance only concerns doubles.
int BObjectiveBounds::compareIntExact(std::uint32_t i, std::int64_t v) const { return compareInt(i, v); }

int BObjectiveBounds::compareDouble(std::uint32_t i, double x) const {
  return compareDoubleBounds(getDouble(i), x, effectiveSign(i), kBoundTolerance);
}

int BObjectiveBounds::compareDoubleExact(std::uint32_t i, double x) const {
  return compareDoubleBoundsExact(getDouble(i), x, effectiveSign(i));
}

int BObjectiveBounds::compareObjectives(const BObjectiveBounds& other, std::uint32_t count) const {
  assert(count <= objectiveCount() && count <= other.objectiveCount());
  if (infeasibility_ < other.infeasibility_) return 1;
  if (other.infeasibility_ < infeasibility_) return -1;
  if (infeasibility_ != 0) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The other cell is read raw by this record's type, so no conversion happens before the
    // comparison.
    const int r = isIntObjective(i) ? compareInt(i, other.intCell(i)) : compareDouble(i, other.doubleCell(i));
    if (r != 0) return r;
  }
  return 0;
}

int BObjectiveBounds::compare(const BObjectiveBounds& other) const {
  const std::uint32_t count = objectiveCount();
  const int r = compareObjectives(other, count);
  if (r != 0 || infeasibility_ != 0) return r;
  for (std::uint32_t i = 0; i < count; ++i) {
    // This pass only breaks ties. Since the tolerant pass has covered the full list first, a tiny
    // difference in objective 0 cannot outweigh a real one in objective 1.
    const int exact =
        isIntObjective(i) ? compareIntExact(i, other.intCell(i)) : compareDoubleExact(i, other.doubleCell(i));
    if (exact != 0) return exact;
  }
  return 0;
}

bool BObjectiveBounds::improveWith(const BObjectiveBounds& other, std::uint32_t count) {
  assert(count <= objectiveCount() && count <= other.objectiveCount());
  // Computed before the count is overwritten. A rise from 2 to 5 alone is not reported as a
  // change; a rise from 0 is.
  bool changed = infeasibility_ == 0 && other.infeasibility_ != 0;
  infeasibility_ = std::max(infeasibility_, other.infeasibility_);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t s = effectiveSign(i);
    bool take;
    if (isIntObjective(i)) {
      const std::int64_t mine = intCell(i);
      const std::int64_t theirs = other.intCell(i);
      take = theirs != kIntUndefined && (mine == kIntUndefined || compareDefined(theirs, mine, s) > 0);
    } else {
      // The result is negative only when the other cell is strictly better, so merging the same
      // record again reports no change.
      take = compareDoubleBoundsExact(doubleCell(i), other.doubleCell(i), s) < 0;
    }
    if (take) {
      values_[i] = other.values_[i];
      changed = true;
    }
  }
  return changed;
}

std::string BObjectiveBounds::toString() const {
  if (infeasibility_ != 0) {
    return std::to_string(infeasibility_) + (sign_ > 0 ? " infeas" : " inconsistencies");
  }
  std::ostringstream out;
  out.imbue(std::locale::classic());  // no digit grouping from a host locale
  for (std::uint32_t i = 0; i < objectiveCount(); ++i) {
    if (i > 0) out << ", ";
    if (isIntObjective(i)) {
      out << intCell(i);
    } else {
      out << doubleCell(i);
    }
  }
  return out.str();
}

}  // namespace vorlan
