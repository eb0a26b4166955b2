// The aggregate factories (minimum, maximum and sum over optional members,
// float sums, the find of the value of the true boolean) and the element
// factories that read a constant table at a variable position. Each one
// simplifies first: it drops members that cannot matter, folds fixed
// members into one constant and answers directly when a position is fixed.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SElementExprs.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/float/SFloatSetExprs.h"
#include "scheduling/expressions/float/SFloatPiecewiseExpr.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"
#include "scheduling/expressions/integer/SIntegerFindExpr.h"
#include "scheduling/expressions/integer/SIntegerSetMinMaxExprs.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"
#include "scheduling/expressions/interval/SIntervalOverlapExprs.h"

namespace vorlan {

// The expression of a value-or-default variable (p when p is present, g
// otherwise), else null.
static const SIntegerValueExpr* aggregateValueOrDefault(const SIntegerVar* v) {
  return dynamic_cast<const SIntegerValueExpr*>(v->definingExpression());
}

// The minimum (Least) or maximum over the present members.
template <bool Least>
static SIntegerVar* createExtremePresent(SModel& model, const std::vector<SIntegerVar*>& vars) {
  // The neutral value of the fold; `folded` tells whether a fixed member or
  // a default joined it, so that a member fixed at the neutral value itself
  // (min over +oo, max over -oo) still counts.
  const std::int64_t neutral = Least ? kSPlusInf : kSMinusInf;
  std::int64_t d = neutral;
  bool folded = false;
  auto fold = [&d, &folded](std::int64_t v) {
    folded = true;
    if (d == kSUndefined || v == kSUndefined) {
      d = kSUndefined;
    } else {
      d = Least ? std::min(d, v) : std::max(d, v);
    }
  };
  std::vector<SIntegerVar*> operands;
  bool someOptional = false;
  bool hasPrecNode = false;
  auto keep = [&](SIntegerVar* v) {
    operands.push_back(v);
    if (!v->isPresent()) someOptional = true;
    if (hasPrecNetNodeThroughShift(*v)) hasPrecNode = true;
  };
  for (SIntegerVar* v : vars) {
    if (v->isPresent() && v->isFixed()) {
      fold(v->getMin());
      continue;
    }
    if (const SIntegerValueExpr* valueOrDefault = aggregateValueOrDefault(v)) {
      SIntegerVar* p = valueOrDefault->x;
      const std::int64_t g = valueOrDefault->d;
      // Exact: while p is present the member is p, otherwise g, and g never
      // beats p, so the extreme over p and g is the extreme over the member.
      if (!p->isAbsent() && (Least ? p->getMax() <= g : p->getMin() >= g)) {
        keep(p);
        fold(g);
        continue;
      }
    }
    keep(v);
  }
  if (folded) operands.push_back(model.getIntegerConstant(d));
  if (operands.empty()) return model.absentInteger;
  if (operands.size() == 1) return operands.front();
  SIntegerRangeExpr* expression = nullptr;
  if constexpr (Least) {
    if (someOptional) {
      expression = model.create<SIntegerSetMinOptExpr>(operands);
    } else {
      expression = model.create<SIntegerSetMinPresExpr>(operands);
    }
  } else {
    if (someOptional) {
      expression = model.create<SIntegerSetMaxOptExpr>(operands);
    } else {
      expression = model.create<SIntegerSetMaxPresExpr>(operands);
    }
  }
  model.addExpression(expression);
  if (hasPrecNode) expression->result->ensurePrecNetNode();
  return expression->result;
}

SIntegerVar* SModel::createMinPresent(const std::vector<SIntegerVar*>& vars) {
  return createExtremePresent<true>(*this, vars);
}

SIntegerVar* SModel::createMaxPresent(const std::vector<SIntegerVar*>& vars) {
  return createExtremePresent<false>(*this, vars);
}

SIntegerVar* SModel::createSum(const std::vector<SIntegerVar*>& vars) {
  std::vector<SIntegerVar*> operands;
  for (SIntegerVar* v : vars) {
    if (v->isAbsent() || (v->getMin() == 0 && v->getMax() == 0)) continue;
    const SIntegerValueExpr* valueOrDefault = aggregateValueOrDefault(v);
    operands.push_back(valueOrDefault != nullptr && valueOrDefault->d == 0 ? valueOrDefault->x : v);
  }
  if (operands.empty()) return getIntegerConstant(0);
  // A single present member is the sum itself. A single optional one is
  // not: the sum is 0 while it is absent, so it still gets a sum (whose
  // result is present).
  if (operands.size() == 1 && operands.front()->isPresent()) return operands.front();
  return addSetSum(create<SIntegerSetSumExpr>(operands));
}

// The variable under a positive-times view, or under 0 - c * y; else the
// variable itself.
static const SIntegerVar* aggregateUnscaled(const SIntegerVar* v) {
  if (const auto* times = dynamic_cast<const SIntegerVarProxyPosCstTimes*>(v)) return &times->viewed();
  if (const auto* minus = dynamic_cast<const SIntegerVarProxyCstMinus*>(v)) {
    if (minus->constant() == 0) {
      if (const auto* times = dynamic_cast<const SIntegerVarProxyPosCstTimes*>(&minus->viewed())) {
        return &times->viewed();
      }
    }
  }
  return v;
}

SIntegerVar* SModel::addSetSum(SIntegerSetSumExpr* sum) {
  constraints.push_back(sum);
  const bool allLengths = std::all_of(sum->members.begin(), sum->members.end(), [](const SIntegerVar* member) {
    return isIntervalLengthView(aggregateUnscaled(member));
  });
  if (allLengths) lengthSums.push_back(sum);
  integerSumResults.push_back(sum->result);
  return sum->result;
}

SFloatVar* SModel::createFloatSum(const std::vector<SFloatVar*>& vars) {
  DoubleInterval range{0.0, 0.0};
  std::vector<SFloatVar*> kept;
  for (SFloatVar* v : vars) {
    if (v->isAbsent() || (v->getMin() == 0.0 && v->getMax() == 0.0)) continue;
    kept.push_back(v);
    range = addDoubleIntervals(range, DoubleInterval{v->getMin(), v->getMax()});
  }
  if (kept.empty()) return getFloatConstant(0.0);
  // A single optional member is not the sum: the sum is 0 while it is
  // absent, so it still gets a sum (whose result is present).
  if (kept.size() == 1 && kept.front()->isPresent()) return kept.front();
  // Both sum classes hold every given member, dropped ones included.
  if (std::isinf(range.lo) || std::isinf(range.hi)) {
    return static_cast<SFloatVar*>(addExpression(create<SFloatSetSumSafeExpr>(vars)));
  }
  auto* sum = create<SFloatSetSumExpr>(vars);
  addExpression(sum);
  floatSumResults.push_back(sum->result);
  return sum->result;
}

SIntegerVar* SModel::createFind(const std::vector<SIntegerVar*>& booleans, const std::vector<std::int64_t>& values,
                                bool oneTrue) {
  if (booleans.size() != values.size()) throw SError("A find needs one value per boolean.");
  for (const SIntegerVar* b : booleans) requireBooleanVar(*b);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < booleans.size(); ++i) {
    if (!booleans[i]->isAbsent() && booleans[i]->getMax() != 0) candidates.push_back(i);
  }
  if (candidates.empty()) return absentInteger;
  if (candidates.size() == 1) {
    const SIntegerVar* b = booleans[candidates.front()];
    if (b->isPresent() && b->getMin() == 1) return getIntegerConstant(values[candidates.front()]);
  }
  // The expression takes its candidates by ascending value, ties in
  // position order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&values](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<SIntegerVar*> kept;
  std::vector<std::int64_t> keptValues;
  for (std::size_t i : candidates) {
    kept.push_back(booleans[i]);
    keptValues.push_back(values[i]);
  }
  auto* find = create<SIntegerFindExpr>(kept, keptValues, oneTrue);
  addExpression(find);
  findExprs.push_back(find);
  return find->result;
}

SIntegerVar* SModel::createIndexOf(SListVar* l, std::int64_t e) {
  if (e < 0 || e >= static_cast<std::int64_t>(l->domain.size())) return absentInteger;
  auto* indexOf = create<SIntegerIndexOfListExpr>(l, static_cast<std::uint32_t>(e));
  addExpression(indexOf);
  return indexOf->result;
}

// The fixed position of a variable that is not absent, or -1 when the
// position is open. Out-of-table positions come back as they are.
static bool aggregateFixedPosition(const SIntegerVar* i, std::int64_t& k) {
  if (i->isAbsent() || i->getMin() != i->getMax()) return false;
  k = i->getMin();
  return true;
}

SIntegerVar* SModel::createAtConstantArray(SConstantArray<long long>* a, SIntegerVar* i) {
  if (i->isAbsent()) return absentInteger;
  std::int64_t k = 0;
  if (aggregateFixedPosition(i, k)) {
    if (k < 0 || k >= a->size()) return absentInteger;
    return createOptionalConstant(i, a->at(static_cast<std::int32_t>(k)));
  }
  auto* read = static_cast<SIntegerVar*>(addExpression(create<SAtCstIntegerArrayExpr>(a, i)));
  // A read at the position a find answers counts among the sums' results.
  if (dynamic_cast<const SIntegerFindExpr*>(i->definingExpression()) != nullptr) integerSumResults.push_back(read);
  return read;
}

SFloatVar* SModel::createAtFloatConstantArray(SConstantArray<double>* a, SIntegerVar* i) {
  if (i->isAbsent()) return absentFloat;
  std::int64_t k = 0;
  if (aggregateFixedPosition(i, k)) {
    if (k < 0 || k >= a->size()) return absentFloat;
    return createOptionalFloatConstant(i, a->at(static_cast<std::int32_t>(k)));
  }
  return static_cast<SFloatVar*>(addExpression(create<SAtCstFloatArrayExpr>(a, i)));
}

SIntegerVar* SModel::createAtConstantMatrix(SConstantMatrix* m, SIntegerVar* i, SIntegerVar* j) {
  if (i->isAbsent() || j->isAbsent()) return absentInteger;
  std::int64_t k = 0;
  std::int64_t l = 0;
  // Folding needs both positions present: an optional one would have to
  // carry its presence into the constant.
  if (i->isPresent() && j->isPresent() && aggregateFixedPosition(i, k) && aggregateFixedPosition(j, l)) {
    const std::int64_t n = m->size();
    if (k < 0 || k >= n || l < 0 || l >= n) return absentInteger;
    return getIntegerConstant(m->at(static_cast<std::int32_t>(k), static_cast<std::int32_t>(l)));
  }
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerAtCstMatrixExpr>(m, i, j)));
}

SIntegerVar* SModel::createAtConstantFunction(SConstantFunction* f, SIntegerVar* x) {
  if (x->isAbsent()) return absentInteger;
  const std::int64_t lo = x->getMin();
  const std::int64_t hi = x->getMax();
  // The half-open end of x's range; the infinities and the undefined value
  // stay as they are, and a finite end one short of +oo reaches +oo.
  const std::int64_t hiOpen = (hi == kSPlusInf || hi == kSMinusInf || hi == kSUndefined) ? hi : hi + 1;
  const SStepValue least = f->minOver(lo, hiOpen);
  const SStepValue greatest = f->maxOver(lo, hiOpen);
  if (least.value != kSUndefined && greatest.value != kSUndefined && least.value == greatest.value) {
    return createOptionalConstant(x, least.value);
  }
  return static_cast<SIntegerVar*>(addExpression(create<SIntegerAtCstFunctionExpr>(f, x)));
}

SFloatVar* SModel::createAtConstantPiecewise(SConstantPiecewise* p, SIntegerVar* x) {
  if (x->isFixed() && !x->isPresent()) return absentFloat;
  if (x->isFixed()) {
    const double v = int64ToDouble(x->getMin());
    if (!p->inDomain(v)) return absentFloat;
    // The segment's bounds enclose the value only when rounded downward.
    const sfloatexpr::DownwardScope rounding;
    const SFloatRange r = p->valueRange(p->segmentIndex(v), v);
    if (r.empty()) return absentFloat;
    if (r.min == r.max) return getFloatConstant(r.min);
    return createFloatVar(false, r.min, r.max);
  }
  return static_cast<SFloatVar*>(addExpression(create<SFloatAtPiecewiseExpr<SIntegerVar>>(p, x)));
}

SFloatVar* SModel::createFloatAtConstantPiecewise(SConstantPiecewise* p, SFloatVar* x) {
  if (x->isAbsent()) return absentFloat;
  if (x->isPresent() && x->getMin() == x->getMax()) {
    const double v = x->getMin();
    if (!p->inDomain(v)) return absentFloat;
    const sfloatexpr::DownwardScope rounding;
    const SFloatRange r = p->valueRange(p->segmentIndex(v), v);
    if (r.empty()) return absentFloat;
    if (r.min == r.max) return getFloatConstant(r.min);
    return createFloatVar(false, r.min, r.max);
  }
  return static_cast<SFloatVar*>(addExpression(create<SFloatAtPiecewiseExpr<SFloatVar>>(p, x)));
}

}  // namespace vorlan
