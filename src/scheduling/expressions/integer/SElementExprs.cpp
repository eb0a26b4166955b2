/*
 * Ties a result variable to the entry of a constant array or square matrix picked by one or two
 * index variables. An index value outside the table makes the result absent, so index ends outside
 * it are kept while the result may be absent. Each expression remembers a support for either
 * bound, the position of the smallest and of the largest entry the result still admits. Changes of
 * the result lead to full scans that also filter the indexes, while changes of an index rescan
 * only when a support is lost. Domain changes can raise a conflict, so the model is checked before
 * work goes on.
 */
#include "scheduling/expressions/integer/SElementExprs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace selement {

// Null stands for a range index, and the callers choose between set and bounds treatment by that
// null. The kind test is what makes the cast valid.
SIntegerEnumVar* enumView(SIntegerVar* index) {
  if (index->kind() != SIntegerKind::Enumerated) return nullptr;
  return static_cast<SIntegerEnumVar*>(index);
}

// Tells whether the index may still fall in [0, n - 1], judged by its bounds alone: with n = 5,
// [-3, 0] meets the table and [5, 9] does not. Holes of an enumerated index are not looked at, and
// n = 0 is never met.
bool indexMeets(const SIntegerVar* index, std::int64_t n) {
  if (index->isAbsent()) return false;
  const std::int64_t lo = index->getMin();
  const std::int64_t hi = index->getMax();
  return lo <= hi && hi >= 0 && lo <= n - 1;
}

// Certain membership: the index is present and can take no value outside the table. An empty range
// passes too, since it has no value that lies outside.
bool indexInside(const SIntegerVar* index, std::int64_t n) {
  if (!index->isPresent()) return false;
  const std::int64_t lo = index->getMin();
  const std::int64_t hi = index->getMax();
  return hi < lo || (lo >= 0 && hi <= n - 1);
}

bool indexContains(const SIntegerVar* index, const SIntegerEnumVar* enumIndex, std::int64_t p) {
  if (enumIndex != nullptr) return enumIndex->domain().contains(p);
  return index->getMin() <= p && p <= index->getMax();
}

bool removeIndexRange(SIntegerVar* index, SIntegerEnumVar* enumIndex, std::int64_t a, std::int64_t b) {
  if (b < a) return false;
  if (enumIndex != nullptr) {
    // Only the part within the current values can remove anything; the
    // domain's own span bounds the removal's width.
    const SEnumDomain& d = enumIndex->domain();
    const std::int64_t lo = std::max(a, d.min);
    const std::int64_t hi = std::min(b, d.max);
    if (hi < lo) return false;
    return enumIndex->removeValues(SEnumDomain::range(lo, hi));
  }
  // A range can lose values only at its ends. Removing [0, 4] from [2, 9] sets the minimum to 5,
  // while removing [4, 6] would split the range and leaves it as it is. The infinity tests keep b
  // + 1 and a - 1 from stepping past the limits.
  if (index->getMin() >= a) return b < kSPlusInf && index->setMin(b + 1);
  if (index->getMax() <= b) return a > kSMinusInf && index->setMax(a - 1);
  return false;
}

// Calls f(p) for the values p of the index within [lo, hi], increasing,
// until f answers false: the set bits of an enumerated index, every
// position of a range index.
template <class F>
void forEachValue(const SIntegerVar* index, const SIntegerEnumVar* enumIndex, std::int64_t lo, std::int64_t hi,
                  F&& f) {
  lo = std::max(lo, index->getMin());
  hi = std::min(hi, index->getMax());
  if (hi < lo) return;
  if (enumIndex != nullptr) {
    // The set bits of the words covering [lo, hi]; [lo, hi] lies within the
    // domain's [min, max], hence within its covered range.
    const SEnumDomain& d = enumIndex->domain();
    const std::uint64_t first = static_cast<std::uint64_t>(lo - d.base);
    const std::uint64_t final = static_cast<std::uint64_t>(hi - d.base);
    // Positions are bit offsets from the domain's base, 64 to a word. With base 0, lo = 70 and hi
    // = 130, the walk reads words 1 and 2, drops the low 6 bits of the first and keeps the bits 0
    // to 2 of the second.
    for (std::uint64_t w = first >> 6; w <= (final >> 6); ++w) {
      // Taken as a copy, so the bits still to be visited in this word do not depend on what f
      // removes.
      std::uint64_t bits = d.words[w];
      if (w == (first >> 6)) bits &= ~std::uint64_t{0} << (first & 63);
      // A last bit of 63 needs no mask, and building one would shift by 64, which is undefined.
      if (w == (final >> 6) && (final & 63) != 63) bits &= (std::uint64_t{1} << ((final & 63) + 1)) - 1;
      while (bits != 0) {
        const std::uint64_t k = (w << 6) + static_cast<std::uint64_t>(std::countr_zero(bits));
        bits &= bits - 1;
        if (!f(d.base + static_cast<std::int64_t>(k))) return;
      }
    }
    return;
  }
  for (std::int64_t p = lo; p <= hi; ++p) {
    if (!f(p)) return;
  }
}

}  // namespace selement

// --- element over a constant array ----------------------------------------------

namespace selementdetail {

using selement::leastValue;
using selement::mostValue;

// An empty range states that no value is left. The two overloads let the shared scan do so for
// integer and float results alike.
inline bool emptyResult(SIntegerVar* r) { return r->setRange(1, -1); }
inline bool emptyResult(SFloatVar* r) { return r->setRange(1.0, -1.0); }

}  // namespace selementdetail

template <class Base, class T>
SAtCstExpr<Base, T>::SAtCstExpr(SModel& model, SConstantArray<T>* a, SIntegerVar* i)
    : Base(model), array(a), index(i), enumIndex(selement::enumView(i)) {
  auto* r = this->result;
  if (!selement::indexMeets(index, n())) {
    r->setAbsent();
    return;
  }
  if (selement::indexInside(index, n())) r->setPresent();
  const std::pair<T, T> hull = array->valueRange();
  r->setRange(hull.first, hull.second);
}

template <class Base, class T>
int SAtCstExpr<Base, T>::exprKind() const {
  return std::is_same_v<T, double> ? 27 : 38;
}

template <class Base, class T>
std::int64_t SAtCstExpr<Base, T>::n() const {
  return array->size();
}

template <class Base, class T>
bool SAtCstExpr<Base, T>::supported(T entry) const {
  const auto* r = this->result;
  const T lo = r->getMin();
  const T hi = r->getMax();
  // A NaN entry fails both comparisons and is never supported.
  return lo <= hi && lo <= entry && entry <= hi;
}

template <class Base, class T>
void SAtCstExpr<Base, T>::save() {
  // Supports go back together with the domains. One found in a narrowed domain would still be
  // among the index values after these are widened, yet a better entry may have returned, and the
  // containment test in propagateIndex would not notice.
  savedMinSupport = minSupport;
  savedMaxSupport = maxSupport;
}

template <class Base, class T>
void SAtCstExpr<Base, T>::restore() {
  minSupport = savedMinSupport;
  maxSupport = savedMaxSupport;
}

template <class Base, class T>
std::string SAtCstExpr<Base, T>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *this->result, verbose);
  if (verbose) text += " = at(" + array->print(false) + ", " + index->print(false) + ")";
  return text;
}

template <class Base, class T>
void SAtCstExpr<Base, T>::attach() {
  using Self = SAtCstExpr<Base, T>;
  if (index->isFixed()) return;
  SModel& m = *this->model;
  auto* r = this->result;
  if (!r->isFixed()) {
    SListener* onResult =
        m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateResult, "propagateResult"));
    r->addPresenceListener(onResult);
    r->addBoundsListener(onResult);
    r->addFixedListener(onResult);
    index->addLazyListener(onResult);
  }
  SListener* onIndex =
      m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateIndex, "propagateIndex"));
  index->addPresenceListener(onIndex);
  // An enumerated index can lose a value between its bounds, and that value may be a support, so
  // it listens to the whole domain. For a range index the bounds say everything.
  if (enumIndex != nullptr) {
    enumIndex->addDomainListener(onIndex);
  } else {
    index->addBoundsListener(onIndex);
  }
  r->addLazyListener(onIndex);
  SListener* onFixed = m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::pushIndex, "pushIndex"));
  index->addFixedListener(onFixed);
}

template <class Base, class T>
bool SAtCstExpr<Base, T>::decideResultPresence() {
  // A false answer covers both an undecided presence and one that was already set; callers that
  // need the state itself ask the result.
  if (!selement::indexMeets(index, n())) return this->result->setAbsent();
  if (selement::indexInside(index, n())) return this->result->setPresent();
  return false;
}

template <class Base, class T>
bool SAtCstExpr<Base, T>::restrictIndexByResult() {
  auto* r = this->result;
  // A present result needs a present index inside the array. An absent one forbids every array
  // position, which leaves the index only values outside the array or its own absence.
  if (r->isPresent()) {
    bool changed = index->setPresent();
    changed |= index->setRange(0, n() - 1);
    return changed;
  }
  if (r->isAbsent()) return selement::removeIndexRange(index, enumIndex, 0, n() - 1);
  return false;
}

template <class Base, class T>
void SAtCstExpr<Base, T>::initialPropagation() {
  if (!selement::indexMeets(index, n())) {
    this->result->setAbsent();
    return;
  }
  if (selement::indexInside(index, n())) this->result->setPresent();
  // The index is restricted before the scans so that they work on values that are still possible.
  // Both scans are full here, because no support exists yet and the index has not been filtered.
  restrictIndexByResult();
  if (this->model->conflict != nullptr || this->result->isAbsent()) return;
  scanMin(true);
  if (this->model->conflict != nullptr) return;
  scanMax(true);
}

// Walks the index values inside the array, keeps the best entry the result admits together with
// its position, and then moves one bound of the result to it. A full scan reads every position and
// so can narrow the index as well; a short one only looks for a new support and stops when it
// meets the result's current bound.
template <class Base, class T>
template <bool Least>
bool SAtCstExpr<Base, T>::scan(bool full) {
  auto* r = this->result;
  T best = Least ? selementdetail::mostValue<T>() : selementdetail::leastValue<T>();
  // In a full scan the target is the starting value of best, which a strictly better entry cannot
  // equal, so the walk never stops early. In a short scan for the least entry of 5, 2, 9, 2 with a
  // result in [2, 9], position 1 ends the walk, since nothing admitted lies below 2.
  const T target = full ? best : (Least ? static_cast<T>(r->getMin()) : static_cast<T>(r->getMax()));
  std::int64_t& support = Least ? minSupport : maxSupport;
  // Stays at -1 when no entry is admitted; propagateIndex reads that as the sign to make the
  // result absent.
  support = -1;
  const std::int64_t last = n() - 1;
  bool changed = false;
  // Support narrowing of a range index: the first and last supported
  // positions visited.
  std::int64_t first = -1;
  std::int64_t final = -1;
  // The unsupported values of an enumerated index leave it in one removal.
  std::vector<std::int64_t>& unsupported = removals;
  unsupported.clear();
  selement::forEachValue(index, enumIndex, 0, last, [&](std::int64_t p) {
    const T entry = array->at(static_cast<std::int32_t>(p));
    if (!supported(entry)) {
      if (enumIndex != nullptr) unsupported.push_back(p);
      return true;
    }
    if (first < 0) first = p;
    final = p;
    if (Least ? entry < best : entry > best) {
      best = entry;
      support = p;
      if (entry == target) return false;
    }
    return true;
  });
  // Short scans remove values too, namely the unsupported ones passed before the stop. The removal
  // waits until the walk over the domain's words is over.
  if (!unsupported.empty()) {
    changed |= enumIndex->removeValueList(unsupported);
    if (this->model->conflict != nullptr) return true;
  }
  if (full && enumIndex == nullptr) {
    const std::int64_t lo = index->getMin();
    const std::int64_t hi = index->getMax();
    std::int64_t newLo = lo;
    std::int64_t newHi = hi;
    // Only an end inside the array moves; an end outside it stands for an absent result and stays.
    // With n = 5, index [1, 6] and support at 2 and 3, the range becomes [2, 6]. With no support
    // at all it becomes [5, 6], and an index wholly inside gets newLo = 5 and newHi = -1, which
    // counts as empty.
    if (lo >= 0 && lo <= last) newLo = first >= 0 ? first : n();
    if (hi >= 0 && hi <= last) newHi = final >= 0 ? final : -1;
    if (newLo > newHi) {
      changed |= index->setRange(1, -1);
    } else {
      changed |= index->setRange(newLo, newHi);
    }
    if (this->model->conflict != nullptr) return true;
  }
  if (support < 0) {
    changed |= selementdetail::emptyResult(r);
  } else if (Least) {
    changed |= r->setMin(best);
  } else {
    changed |= r->setMax(best);
  }
  return changed;
}

template <class Base, class T>
bool SAtCstExpr<Base, T>::scanMin(bool full) {
  return scan<true>(full);
}

template <class Base, class T>
bool SAtCstExpr<Base, T>::scanMax(bool full) {
  return scan<false>(full);
}

template <class Base, class T>
bool SAtCstExpr<Base, T>::propagateResult() {
  auto* r = this->result;
  bool changed = restrictIndexByResult();
  if (this->model->conflict != nullptr || r->isAbsent()) return changed;
  const bool lazy = this->model->isLazyMode();
  // A raised minimum can disqualify the smallest entries and a lowered maximum the largest ones,
  // so each bound triggers its own scan. Lazy mode does not consult the change flags and runs
  // both.
  if (lazy || r->minChanged()) changed |= scanMin(true);
  if (this->model->conflict != nullptr) return true;
  if (lazy || r->maxChanged()) changed |= scanMax(true);
  return changed;
}

template <class Base, class T>
std::int64_t SAtCstExpr<Base, T>::firstSupported(std::int64_t from, std::int64_t to) const {
  // An empty stretch, from > to, falls through to -1. That cannot be mistaken for a position,
  // because the callers start at 0 or later.
  for (std::int64_t p = from; p <= to; ++p) {
    if (supported(array->at(static_cast<std::int32_t>(p)))) return p;
  }
  return -1;
}

template <class Base, class T>
std::int64_t SAtCstExpr<Base, T>::lastSupported(std::int64_t from, std::int64_t to) const {
  for (std::int64_t p = to; p >= from; --p) {
    if (supported(array->at(static_cast<std::int32_t>(p)))) return p;
  }
  return -1;
}

template <class Base, class T>
bool SAtCstExpr<Base, T>::propagateIndex() {
  auto* r = this->result;
  bool changed = r->isAbsent() ? restrictIndexByResult() : decideResultPresence();
  if (this->model->conflict != nullptr || r->isAbsent()) return changed;
  // While its support remains among the index values, the bound stands, because removing other
  // values cannot produce a smaller entry. A support of -1 is none at all and not a lost one.
  if (minSupport >= 0 && !selement::indexContains(index, enumIndex, minSupport)) {
    changed |= scanMin(false);
    if (this->model->conflict != nullptr) return true;
    if (minSupport < 0) return r->setAbsent() || changed;
  }
  if (maxSupport >= 0 && !selement::indexContains(index, enumIndex, maxSupport)) {
    changed |= scanMax(false);
    if (this->model->conflict != nullptr) return true;
    if (maxSupport < 0) return r->setAbsent() || changed;
  }
  if (enumIndex == nullptr && !this->model->isLazyMode()) {
    const std::int64_t last = n() - 1;
    const std::int64_t lo = index->getMin();
    const std::int64_t hi = index->getMax();
    // A moved minimum may now rest on an unsupported position and slides on to the next supported
    // one. With n = 5, index [3, 8] and no support at 3 or 4, it becomes 5, the first value past
    // the array. A minimum below 0 is outside the array and stays.
    if (index->minChanged() && lo >= 0 && lo <= hi) {
      const std::int64_t to = std::min(hi, last);
      const std::int64_t p = firstSupported(lo, to);
      changed |= index->setMin(p >= 0 ? p : to + 1);
      if (this->model->conflict != nullptr) return true;
    }
    // Read again, since the minimum may just have moved and the downward search must not go below
    // it.
    const std::int64_t lo2 = index->getMin();
    const std::int64_t hi2 = index->getMax();
    if (index->maxChanged() && hi2 < n() && lo2 <= hi2) {
      const std::int64_t from = std::max<std::int64_t>(lo2, 0);
      const std::int64_t p = lastSupported(from, hi2);
      changed |= index->setMax(p >= 0 ? p : from - 1);
    }
  }
  return changed;
}

template <class Base, class T>
void SAtCstExpr<Base, T>::pushIndex() {
  decideResultPresence();
  if (this->model->conflict != nullptr || !index->isFixed()) return;
  auto* r = this->result;
  if (index->isPresent()) {
    const std::int64_t v = index->getMin();
    if (v >= 0 && v < n()) {
      const T entry = array->at(static_cast<std::int32_t>(v));
      if constexpr (std::is_same_v<T, double>) {
        // NaN equals nothing and cannot serve as a bound, so it is answered with an empty range
        // instead.
        if (std::isnan(entry)) {
          r->setRange(1.0, -1.0);
          return;
        }
      }
      r->setRange(entry, entry);
      return;
    }
  }
  // Reached when the index is absent or its single value lies outside the array.
  r->setAbsent();
}

// The member definitions live in this source file, so other translation units can link only
// against the instantiations named here.
template class SAtCstExpr<SAtCstIntegerExpr, long long>;
template class SAtCstExpr<SAtCstFloatExpr, double>;

// --- element over a constant matrix ---------------------------------------------

SIntegerAtCstMatrixExpr::SIntegerAtCstMatrixExpr(SModel& model, SConstantMatrix* m, SIntegerVar* i, SIntegerVar* j)
    : SIntegerRangeExpr(model),
      matrix(m),
      row(i),
      col(j),
      enumRow(selement::enumView(i)),
      enumCol(selement::enumView(j)) {
  const std::int64_t size = n();
  // Presence is settled by the pair: certain only when both indexes are surely inside, impossible
  // as soon as one cannot get inside, and open otherwise. Both are measured against the same size,
  // as the matrix is square.
  if (selement::indexInside(row, size) && selement::indexInside(col, size)) {
    result->setPresent();
    result->setRange(matrix->valueHull.min, matrix->valueHull.max);
  } else if (selement::indexMeets(row, size) && selement::indexMeets(col, size)) {
    result->setRange(matrix->valueHull.min, matrix->valueHull.max);
  } else {
    result->setAbsent();
  }
}

std::int64_t SIntegerAtCstMatrixExpr::n() const { return matrix->size(); }

std::int64_t SIntegerAtCstMatrixExpr::cell(std::int64_t r, std::int64_t c) const {
  // The casts narrow to 32 bits, so both positions must already be known to lie inside the matrix.
  // The walks clip to [0, n - 1], and pushIndex tests its values first.
  return matrix->at(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c));
}

bool SIntegerAtCstMatrixExpr::supported(std::int64_t value) const {
  const std::int64_t lo = result->getMin();
  const std::int64_t hi = result->getMax();
  return lo <= hi && lo <= value && value <= hi;
}

void SIntegerAtCstMatrixExpr::save() {
  savedMinSupportRow = minSupportRow;
  savedMaxSupportRow = maxSupportRow;
  savedMinSupportCol = minSupportCol;
  savedMaxSupportCol = maxSupportCol;
}

void SIntegerAtCstMatrixExpr::restore() {
  minSupportRow = savedMinSupportRow;
  maxSupportRow = savedMaxSupportRow;
  minSupportCol = savedMinSupportCol;
  maxSupportCol = savedMaxSupportCol;
}

std::string SIntegerAtCstMatrixExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) {
    text += " = at(" + matrix->print(false) + ", " + row->print(false) + ", " + col->print(false) + ")";
  }
  return text;
}

void SIntegerAtCstMatrixExpr::attach() {
  using Self = SIntegerAtCstMatrixExpr;
  if (row->isFixed() && col->isFixed()) return;
  SModel& m = *model;
  SListener* onResult =
      m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateResult, "propagateResult"));
  SListener* onIndex =
      m.addListener(std::make_unique<SListenerB0<Self>>(this, &Self::propagateIndex, "propagateIndex"));
  SListener* onFixed = m.addListener(std::make_unique<SListenerV0<Self>>(this, &Self::pushIndex, "pushIndex"));
  const bool resultOpen = !result->isFixed();
  if (resultOpen) {
    result->addPresenceListener(onResult);
    result->addBoundsListener(onResult);
    result->addFixedListener(onResult);
  }
  result->addLazyListener(onIndex);
  // Wires one index; a fixed one needs no listeners. The listener for fixing is shared by row and
  // column, because pushIndex itself waits until both are fixed, while each side gets its own
  // routine for ordinary changes.
  const auto subscribeIndex = [&](SIntegerVar* index, SIntegerEnumVar* enumIndex, bool (Self::*routine)(),
                                  const char* name) {
    if (index->isFixed()) return;
    if (resultOpen) index->addLazyListener(onResult);
    SListener* onSide = m.addListener(std::make_unique<SListenerB0<Self>>(this, routine, name));
    index->addPresenceListener(onSide);
    if (enumIndex != nullptr) {
      enumIndex->addDomainListener(onSide);
    } else {
      index->addBoundsListener(onSide);
    }
    index->addFixedListener(onFixed);
  };
  subscribeIndex(row, enumRow, &Self::propagateIndex1, "propagateIndex1");
  subscribeIndex(col, enumCol, &Self::propagateIndex2, "propagateIndex2");
}

bool SIntegerAtCstMatrixExpr::removeByAbsentResult() {
  // An absent result forbids only the pairs with both positions inside. The column can therefore
  // lose its inside positions only once the row is surely inside, and the other way round; while
  // both are open, nothing follows.
  if (selement::indexInside(row, n())) return selement::removeIndexRange(col, enumCol, 0, n() - 1);
  if (selement::indexInside(col, n())) return selement::removeIndexRange(row, enumRow, 0, n() - 1);
  return false;
}

bool SIntegerAtCstMatrixExpr::decideResultPresence() {
  const std::int64_t size = n();
  if (!selement::indexMeets(row, size) || !selement::indexMeets(col, size)) return result->setAbsent();
  if (selement::indexInside(row, size) && selement::indexInside(col, size)) return result->setPresent();
  // The result may have been absent for long, yet an index that has just become surely inside now
  // allows the other one to be pruned.
  if (result->isAbsent()) return removeByAbsentResult();
  return false;
}

bool SIntegerAtCstMatrixExpr::restrictIndexByResult() {
  // Only a change of presence gives new information here, so the work is skipped without one. Lazy
  // mode does not use that flag.
  if (!model->isLazyMode() && !result->presenceChanged()) return false;
  if (result->isPresent()) {
    bool changed = row->setPresent();
    changed |= col->setPresent();
    changed |= row->setRange(0, n() - 1);
    changed |= col->setRange(0, n() - 1);
    return changed;
  }
  if (result->isAbsent()) return removeByAbsentResult();
  return false;
}

void SIntegerAtCstMatrixExpr::initialPropagation() {
  const std::int64_t size = n();
  if (!selement::indexMeets(row, size) || !selement::indexMeets(col, size)) {
    result->setAbsent();
    return;
  }
  if (selement::indexInside(row, size) && selement::indexInside(col, size)) result->setPresent();
  if (model->conflict != nullptr) return;
  if (result->isPresent()) {
    row->setPresent();
    col->setPresent();
    row->setRange(0, size - 1);
    col->setRange(0, size - 1);
  } else if (result->isAbsent()) {
    removeByAbsentResult();
    return;
  }
  if (model->conflict != nullptr) return;
  scanMin(true);
  if (model->conflict != nullptr) return;
  scanMax(true);
}

bool SIntegerAtCstMatrixExpr::restrictIndexToHull(SIntegerVar* index, const SIntegerVar* other, SIntRange hull) {
  // If the other index may leave the matrix, the result may be absent and any position of this one
  // remains possible, so nothing can be cut.
  if (!selement::indexInside(other, n())) return false;
  const std::int64_t lo = index->getMin();
  const std::int64_t hi = index->getMax();
  if (hi < lo) return false;
  const bool below = lo < 0;
  const bool above = hi >= n();
  std::int64_t newLo = 0;
  std::int64_t newHi = 0;
  // An empty hull means that no inside position is supported, which leaves only the parts outside.
  // With n = 5, [3, 7] becomes [5, 7] and [-2, 3] becomes [-2, -1]. A range that sticks out on
  // both sides would have to be split and stays, while one wholly inside is emptied.
  if (hull.empty()) {
    if (below && above) return false;
    if (below) {
      newLo = lo;
      newHi = -1;
    } else if (above) {
      newLo = n();
      newHi = hi;
    } else {
      return index->setRange(1, -1);
    }
  } else {
    // Ends outside the matrix are kept, inside ones shrink to the hull: [-2, 3] with hull [1, 2]
    // becomes [-2, 2].
    newLo = below ? lo : hull.min;
    newHi = above ? hi : hull.max;
  }
  return index->setRange(newLo, newHi);
}

// Two-dimensional form of the array scan: it walks rows, and within each row the columns, for the
// best admitted cell. Along the way it collects which rows and columns have an admitted cell at
// all. These findings filter an index only where the other one is surely inside.
template <bool Least>
bool SIntegerAtCstMatrixExpr::scan(bool full) {
  const std::int64_t size = n();
  const std::int64_t last = size - 1;
  std::int64_t best = Least ? kSPlusInf : kSMinusInf;
  const std::int64_t target = full ? best : (Least ? result->getMin() : result->getMax());
  std::int64_t& supportRow = Least ? minSupportRow : maxSupportRow;
  std::int64_t& supportCol = Least ? minSupportCol : maxSupportCol;
  supportRow = -1;
  supportCol = -1;
  const bool colInside = selement::indexInside(col, size);
  // The columns that gave a supported cell: a mark per position for an
  // enumerated column, the hull for a range column.
  std::vector<std::uint8_t> columnMarks;
  // Left empty for a short scan or a range column, and the walk takes that emptiness as the sign
  // to track the hull instead.
  if (full && enumCol != nullptr) columnMarks.assign(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), 0);
  SIntRange columnHull;
  SIntRange rowHull;
  bool changed = false;
  // Returning false from the inner walk ends only the current row; this flag carries the stop on
  // to the row walk.
  bool stop = false;
  selement::forEachValue(row, enumRow, 0, last, [&](std::int64_t r) {
    bool rowSupported = false;
    selement::forEachValue(col, enumCol, 0, last, [&](std::int64_t c) {
      const std::int64_t value = cell(r, c);
      if (!supported(value)) return true;
      rowSupported = true;
      if (!columnMarks.empty()) {
        columnMarks[static_cast<std::size_t>(c)] = 1;
      } else if (columnHull.empty()) {
        columnHull = SIntRange{c, c};
      } else {
        columnHull.min = std::min(columnHull.min, c);
        columnHull.max = std::max(columnHull.max, c);
      }
      if (Least ? value < best : value > best) {
        best = value;
        supportRow = r;
        supportCol = c;
        if (value == target) {
          stop = true;
          return false;
        }
      }
      return true;
    });
    if (rowSupported && enumRow == nullptr) {
      if (rowHull.empty()) {
        rowHull = SIntRange{r, r};
      } else {
        // Rows arrive in increasing order, so only the maximum can grow. Columns start over with
        // each row and need both ends compared.
        rowHull.max = r;
      }
    }
    // The inner walk stops early only at an admitted cell, so a row without support has been read
    // in full, even in a short scan. It may go only if the column cannot lie outside, where the
    // row would still be possible with an absent result.
    if (!rowSupported && enumRow != nullptr && colInside) {
      changed |= enumRow->removeValue(r);
      if (model->conflict != nullptr) return false;
    }
    return !stop;
  });
  if (model->conflict != nullptr) return true;
  if (full && enumRow == nullptr) {
    changed |= restrictIndexToHull(row, col, rowHull);
    if (model->conflict != nullptr) return true;
  }
  // Column findings are complete only after a full scan. The row is tested again here because the
  // steps above may have changed it.
  if (full && selement::indexInside(row, size)) {
    if (enumCol != nullptr) {
      std::vector<std::int64_t> unsupported;
      selement::forEachValue(col, enumCol, 0, last, [&](std::int64_t c) {
        if (columnMarks[static_cast<std::size_t>(c)] == 0) unsupported.push_back(c);
        return true;
      });
      if (!unsupported.empty()) changed |= enumCol->removeValueList(unsupported);
    } else {
      changed |= restrictIndexToHull(col, row, columnHull);
    }
    if (model->conflict != nullptr) return true;
  }
  if (supportRow < 0) {
    changed |= result->setRange(1, -1);
  } else if (Least) {
    changed |= result->setMin(best);
  } else {
    changed |= result->setMax(best);
  }
  return changed;
}

bool SIntegerAtCstMatrixExpr::scanMin(bool full) { return scan<true>(full); }

bool SIntegerAtCstMatrixExpr::scanMax(bool full) { return scan<false>(full); }

bool SIntegerAtCstMatrixExpr::propagateResult() {
  bool changed = restrictIndexByResult();
  if (model->conflict != nullptr || result->isAbsent()) return changed;
  const bool lazy = model->isLazyMode();
  if (lazy || result->minChanged()) changed |= scanMin(true);
  if (model->conflict != nullptr) return true;
  if (lazy || result->maxChanged()) changed |= scanMax(true);
  return changed;
}

bool SIntegerAtCstMatrixExpr::propagateIndex() {
  bool changed = decideResultPresence();
  if (model->conflict != nullptr || result->isAbsent()) return changed;
  // A pair is lost as soon as either coordinate leaves its index. Coordinates of -1 mean that no
  // support was recorded and do not count as lost.
  const auto lost = [&](std::int64_t r, std::int64_t c) {
    return (r >= 0 && !selement::indexContains(row, enumRow, r)) ||
           (c >= 0 && !selement::indexContains(col, enumCol, c));
  };
  if (lost(minSupportRow, minSupportCol)) {
    changed |= scanMin(false);
    if (model->conflict != nullptr) return true;
    if (minSupportRow < 0 || minSupportCol < 0) return result->setAbsent() || changed;
  }
  if (lost(maxSupportRow, maxSupportCol)) {
    changed |= scanMax(false);
    if (model->conflict != nullptr) return true;
    if (maxSupportRow < 0 || maxSupportCol < 0) return result->setAbsent() || changed;
  }
  return changed;
}

bool SIntegerAtCstMatrixExpr::rowHasSupport(std::int64_t r) const {
  bool found = false;
  // The walk goes on while nothing is found, so one admitted cell is enough to end it.
  selement::forEachValue(col, enumCol, 0, n() - 1, [&](std::int64_t c) {
    found = supported(cell(r, c));
    return !found;
  });
  return found;
}

bool SIntegerAtCstMatrixExpr::columnHasSupport(std::int64_t c) const {
  bool found = false;
  selement::forEachValue(row, enumRow, 0, n() - 1, [&](std::int64_t r) {
    found = supported(cell(r, c));
    return !found;
  });
  return found;
}

bool SIntegerAtCstMatrixExpr::tightenEnds(SIntegerVar* index, const SIntegerVar* other, bool isRow,
                                          bool onlyMoved) {
  if (!other->isPresent()) return false;
  const std::int64_t size = n();
  // The other index must be surely inside, otherwise an unsupported position could still go with
  // an absent result. An empty range is let through; no position finds support against it.
  if (other->getMin() <= other->getMax() && !selement::indexInside(other, size)) return false;
  const auto has = [&](std::int64_t p) { return isRow ? rowHasSupport(p) : columnHasSupport(p); };
  bool changed = false;
  std::int64_t lo = index->getMin();
  std::int64_t hi = index->getMax();
  // Each end slides inward to the first supported position. If there is none, p stops one past the
  // last one tested: with n = 5 and index [3, 8] the minimum becomes 5. With onlyMoved set, an end
  // that did not change is not tested again, which saves a walk over the other index.
  if ((!onlyMoved || index->minChanged()) && lo >= 0 && lo <= hi) {
    const std::int64_t to = std::min(hi, size - 1);
    std::int64_t p = lo;
    while (p <= to && !has(p)) ++p;
    changed |= index->setMin(p);
    if (model->conflict != nullptr) return true;
  }
  lo = index->getMin();
  hi = index->getMax();
  if ((!onlyMoved || index->maxChanged()) && hi < size && lo <= hi) {
    const std::int64_t from = std::max<std::int64_t>(lo, 0);
    std::int64_t p = hi;
    while (p >= from && !has(p)) --p;
    changed |= index->setMax(p);
  }
  return changed;
}

bool SIntegerAtCstMatrixExpr::filterEnumerated(SIntegerEnumVar* index, bool isRow) {
  // Collected first and removed afterwards, so that the domain stays unchanged while it is being
  // walked.
  std::vector<std::int64_t> unsupported;
  selement::forEachValue(index, index, 0, n() - 1, [&](std::int64_t p) {
    if (!(isRow ? rowHasSupport(p) : columnHasSupport(p))) unsupported.push_back(p);
    return true;
  });
  if (unsupported.empty()) return false;
  return index->removeValueList(unsupported);
}

bool SIntegerAtCstMatrixExpr::propagateIndexSide(bool isRow) {
  bool changed = propagateIndex();
  if (model->conflict != nullptr || result->isAbsent()) return changed;
  SIntegerVar* self = isRow ? row : col;
  SIntegerVar* other = isRow ? col : row;
  SIntegerEnumVar* otherEnum = isRow ? enumCol : enumRow;
  // Losing values of its own never costs the remaining positions of an index their support. For a
  // range, however, the new end may be an unsupported position that lay hidden between the old
  // ends, so the moved ends are tested.
  if ((isRow ? enumRow : enumCol) == nullptr) {
    changed |= tightenEnds(self, other, isRow, true);
    if (model->conflict != nullptr) return true;
  }
  // Values lost on this side may have been the only support of positions on the other side. The
  // whole other index is therefore checked, both ends of a range whether they moved or not, or
  // every value of a set.
  if (selement::indexInside(self, n())) {
    if (otherEnum == nullptr) {
      changed |= tightenEnds(other, self, !isRow, false);
    } else {
      changed |= filterEnumerated(otherEnum, !isRow);
    }
  }
  return changed;
}

bool SIntegerAtCstMatrixExpr::propagateIndex1() { return propagateIndexSide(true); }

bool SIntegerAtCstMatrixExpr::propagateIndex2() { return propagateIndexSide(false); }

void SIntegerAtCstMatrixExpr::pushIndex() {
  decideResultPresence();
  // Called when either index becomes fixed; until the other one follows, only the presence can be
  // decided.
  if (model->conflict != nullptr || !row->isFixed() || !col->isFixed()) return;
  const std::int64_t size = n();
  if (row->isPresent() && col->isPresent()) {
    const std::int64_t r = row->getMin();
    const std::int64_t c = col->getMin();
    // Any other fixed pair, with an index absent or a position outside, falls through and makes
    // the result absent.
    if (r >= 0 && r < size && c >= 0 && c < size) {
      const std::int64_t value = cell(r, c);
      result->setRange(value, value);
      return;
    }
  }
  result->setAbsent();
}

}  // namespace vorlan
