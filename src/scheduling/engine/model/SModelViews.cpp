// The view factories of the engine model: constant shifts, negations and
// positive multiples of one variable, optional constants, and the folds
// that keep chains of constant shifts one level deep and rewrite shifts of
// an interval's start, end or length onto another of its bounds.
//
// Folds combine constants with the saturating helpers. A combination whose
// operands are finite but whose sum leaves the finite range is not folded:
// the unfolded view keeps the exact value, where a folded constant would be
// clamped to an infinity. The undefined value is refused as a constant.
#include <cstdint>
#include <string>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace {

bool viewFoldIsFinite(std::int64_t v) noexcept { return v > kIntMinusInfinity && v < kIntPlusInfinity; }

// a + b when both and the sum are finite; false (out untouched) otherwise.
bool viewFoldSum(std::int64_t a, std::int64_t b, std::int64_t& out) noexcept {
  if (!viewFoldIsFinite(a) || !viewFoldIsFinite(b)) return false;
  const std::int64_t s = saturatingAdd(a, b);
  if (!viewFoldIsFinite(s)) return false;
  out = s;
  return true;
}

// a - b under the same rule.
bool viewFoldDifference(std::int64_t a, std::int64_t b, std::int64_t& out) noexcept {
  if (!viewFoldIsFinite(a) || !viewFoldIsFinite(b)) return false;
  const std::int64_t s = saturatingSub(a, b);
  if (!viewFoldIsFinite(s)) return false;
  out = s;
  return true;
}

void viewRefuseUndefined(std::int64_t c, const SIntegerVar* x, const char* form) {
  if (c != kIntUndefined) return;
  throw SError(std::string("The constant of ") + form + " over " + x->print(false) + " is undefined.");
}

constexpr int kViewStart = 3;
constexpr int kViewEnd = 4;
constexpr int kViewLength = 5;
constexpr int kViewCstPlus = 7;
constexpr int kViewCstMinus = 8;

// The interval under a start, end or length view; null for any other.
SIntervalVar* viewIntervalOf(const SIntegerVar* x) noexcept {
  switch (integerViewKind(x)) {
    case kViewStart:
      return &static_cast<const SIntegerVarProxyIntervalStart*>(x)->interval();
    case kViewEnd:
      return &static_cast<const SIntegerVarProxyIntervalEnd*>(x)->interval();
    case kViewLength:
      return &static_cast<const SIntegerVarProxyIntervalLength*>(x)->interval();
    default:
      return nullptr;
  }
}

// The fixed value of a range of an interval, when it is one finite value.
bool viewFixedPart(std::int64_t lo, std::int64_t hi, std::int64_t& out) noexcept {
  if (lo != hi || !viewFoldIsFinite(lo)) return false;
  out = lo;
  return true;
}

}  // namespace

SIntegerVar* SModel::createCstPlusView(SIntegerVar* x, std::int64_t c) {
  if (c == 0) return x;
  viewRefuseUndefined(c, x, "a shift");
  return create<SIntegerVarProxyCstPlus>(*x, c);
}

SIntegerVar* SModel::createConstantMinusView(SIntegerVar* x, std::int64_t c) {
  viewRefuseUndefined(c, x, "a difference");
  return create<SIntegerVarProxyCstMinus>(c, *x);
}

SIntegerVar* SModel::createPosTimesView(SIntegerVar* x, std::int64_t c) {
  return create<SIntegerVarProxyPosCstTimes>(c, *x);
}

SIntegerVar* SModel::createOptionalConstant(SIntegerVar* x, std::int64_t v) {
  if (x->isPresent()) return getIntegerConstant(v);
  if (x->isAbsent()) return absentInteger;
  return create<SIntegerVarProxyOptionalCst<SIntegerVar>>(*x, v);
}

SIntegerVar* SModel::createOptionalConstantOfInterval(SIntervalVar* a, std::int64_t v) {
  if (a->isPresent()) return getIntegerConstant(v);
  if (a->isAbsent()) return absentInteger;
  return create<SIntegerVarProxyOptionalCst<SIntervalVar>>(*a, v);
}

SIntegerVar* SModel::createOptionalConstantOfFloat(SFloatVar* x, std::int64_t v) {
  if (x->isPresent()) return getIntegerConstant(v);
  if (x->isAbsent()) return absentInteger;
  return create<SIntegerVarProxyOptionalCst<SFloatVar>>(*x, v);
}

SFloatVar* SModel::createFloatMinusView(SFloatVar* x) { return create<SFloatVarProxyMinus>(*x); }

SFloatVar* SModel::createFloatPosTimesView(SFloatVar* x, double c) { return create<SFloatVarProxyPosCstTimes>(*x, c); }

SFloatVar* SModel::createOptionalFloatConstant(SIntegerVar* x, double v) {
  if (x->isPresent()) return getFloatConstant(v);
  if (x->isAbsent()) return absentFloat;
  return create<SFloatVarProxyOptionalCst<SIntegerVar>>(*x, v);
}

SFloatVar* SModel::createOptionalFloatConstantOfFloat(SFloatVar* x, double v) {
  if (x->isPresent()) return getFloatConstant(v);
  if (x->isAbsent()) return absentFloat;
  return create<SFloatVarProxyOptionalCst<SFloatVar>>(*x, v);
}

SIntegerVar* SModel::createPlusConstantView(SIntegerVar* x, std::int64_t c) {
  viewRefuseUndefined(c, x, "a shift");
  if (integerViewKind(x) == kViewCstMinus) {
    // (c' - y) + c = (c + c') - y
    const auto* minus = static_cast<const SIntegerVarProxyCstMinus*>(x);
    std::int64_t folded = 0;
    if (viewFoldSum(c, minus->constant(), folded)) return createConstantMinus(&minus->viewed(), folded);
    return createCstPlusView(x, c);
  }
  if (integerViewKind(x) == kViewCstPlus) {
    // (y + c') + c = y + (c + c'), one level only.
    const auto* plus = static_cast<const SIntegerVarProxyCstPlus*>(x);
    std::int64_t folded = 0;
    if (viewFoldSum(c, plus->constant(), folded)) {
      x = &plus->viewed();
      c = folded;
    }
  }
  if (c == 0) return x;
  SIntervalVar* interval = viewIntervalOf(x);
  if (interval != nullptr) {
    const SIntervalDomain& d = interval->domain;
    std::int64_t fixed = 0;
    std::int64_t shift = 0;
    switch (integerViewKind(x)) {
      case kViewStart:
        // start + c = end + (c - L)
        if (c > 0 && viewFixedPart(d.lengthMin, d.lengthMax, fixed) && c >= fixed &&
            viewFoldDifference(c, fixed, shift)) {
          return createCstPlusView(createIntervalEnd(interval), shift);
        }
        break;
      case kViewEnd:
        // end + c = start + (c + L)
        if (c < 0 && viewFixedPart(d.lengthMin, d.lengthMax, fixed) && -c >= fixed && viewFoldSum(c, fixed, shift)) {
          return createCstPlusView(createIntervalStart(interval), shift);
        }
        break;
      case kViewLength:
        // length + c = end + (c - S)
        if (viewFixedPart(d.startMin, d.startMax, fixed) && viewFoldDifference(c, fixed, shift)) {
          return createCstPlusView(createIntervalEnd(interval), shift);
        }
        break;
      default:
        break;
    }
  }
  return createCstPlusView(x, c);
}

SIntegerVar* SModel::createConstantMinus(SIntegerVar* x, std::int64_t c) {
  viewRefuseUndefined(c, x, "a difference");
  if (integerViewKind(x) == kViewCstMinus) {
    // c - (c' - y) = y + (c - c')
    const auto* minus = static_cast<const SIntegerVarProxyCstMinus*>(x);
    std::int64_t folded = 0;
    if (viewFoldDifference(c, minus->constant(), folded)) return createPlusConstantView(&minus->viewed(), folded);
    return createConstantMinusView(x, c);
  }
  if (integerViewKind(x) == kViewCstPlus) {
    // c - (y + c') = (c - c') - y
    const auto* plus = static_cast<const SIntegerVarProxyCstPlus*>(x);
    std::int64_t folded = 0;
    if (viewFoldDifference(c, plus->constant(), folded)) {
      x = &plus->viewed();
      c = folded;
    }
  }
  SIntervalVar* interval = viewIntervalOf(x);
  if (interval != nullptr) {
    const SIntervalDomain& d = interval->domain;
    std::int64_t end = 0;
    std::int64_t shift = 0;
    if (viewFixedPart(d.endMin, d.endMax, end) && viewFoldDifference(c, end, shift)) {
      // c - start = length + (c - E); c - length = start + (c - E)
      if (integerViewKind(x) == kViewStart) return createCstPlusView(createIntervalLength(interval), shift);
      if (integerViewKind(x) == kViewLength) return createCstPlusView(createIntervalStart(interval), shift);
    }
  }
  return createConstantMinusView(x, c);
}

SIntegerVar* SModel::tryPlusView(SIntegerVar* x, SIntegerVar* y) {
  if (x->isPresent() && x->isFixed() && viewFoldIsFinite(x->getMin())) return createPlusConstantView(y, x->getMin());
  if (y->isPresent() && y->isFixed() && viewFoldIsFinite(y->getMin())) return createPlusConstantView(x, y->getMin());
  std::int64_t a1 = 0;
  std::int64_t a2 = 0;
  if (integerViewKind(x) == kViewCstPlus) {
    const auto* plus = static_cast<const SIntegerVarProxyCstPlus*>(x);
    a1 = plus->constant();
    x = &plus->viewed();
  }
  if (integerViewKind(y) == kViewCstPlus) {
    const auto* plus = static_cast<const SIntegerVarProxyCstPlus*>(y);
    a2 = plus->constant();
    y = &plus->viewed();
  }
  std::int64_t a = 0;
  if (!viewFoldSum(a1, a2, a)) return nullptr;
  const int kx = integerViewKind(x);
  const int ky = integerViewKind(y);
  // start + length = end
  if (((kx == kViewStart && ky == kViewLength) || (kx == kViewLength && ky == kViewStart)) &&
      viewIntervalOf(x) == viewIntervalOf(y)) {
    return createCstPlusView(createIntervalEnd(viewIntervalOf(x)), a);
  }
  if (kx != kViewEnd && ky != kViewEnd) return nullptr;
  // end + (c - length) = start + c; end + (c - start) = length + c
  auto overEnd = [this, a](SIntegerVar* minusView, SIntegerVar* endView) -> SIntegerVar* {
    const auto* minus = static_cast<const SIntegerVarProxyCstMinus*>(minusView);
    SIntervalVar* interval = viewIntervalOf(endView);
    SIntegerVar* z = &minus->viewed();
    if (viewIntervalOf(z) != interval) return nullptr;
    std::int64_t shift = 0;
    if (!viewFoldSum(a, minus->constant(), shift)) return nullptr;
    if (integerViewKind(z) == kViewLength) return createCstPlusView(createIntervalStart(interval), shift);
    if (integerViewKind(z) == kViewStart) return createCstPlusView(createIntervalLength(interval), shift);
    return nullptr;
  };
  if (kx == kViewCstMinus) return ky == kViewEnd ? overEnd(x, y) : nullptr;
  if (ky == kViewCstMinus) return kx == kViewEnd ? overEnd(y, x) : nullptr;
  return nullptr;
}

}  // namespace vorlan
