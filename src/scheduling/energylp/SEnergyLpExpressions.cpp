// The time-indexed part of the energy LP that follows the model's
// arithmetic: a column per integer or float variable that takes part in a
// sum or a pair constraint, definition rows for the views and expressions
// that are linear (shifts, negations, positive scalings, sums) and the rows
// of the integer pair constraints.
//
// Only present variables get columns. An optional operand of a sum counts
// by its optional range (its value when present, 0 when absent) as a
// constant of the definition row, so the row holds whatever the operand's
// presence turns out to be. Each variable gets at most one column, found
// again through its object id.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "scheduling/constraints/networks/SPairConstraints.h"
#include "scheduling/energylp/SEnergyLp.h"
#include "scheduling/energylp/SEnergyLpNumbers.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatViews.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerBinaryExprs.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan {

namespace energy_lp_expressions {

// A double the program holds as a row constant: finite and below 1e15.
bool isExactDouble(double v) { return std::isfinite(v) && std::fabs(v) < 1e15; }

// An integer range as doubles, inexact ends widened to the infinities.
std::pair<double, double> toDoubles(std::pair<std::int64_t, std::int64_t> r) {
  return {energy_lp::columnBound(r.first), energy_lp::columnBound(r.second)};
}

std::pair<double, double> addRanges(std::pair<double, double> a, std::pair<double, double> b) {
  // An empty operand makes the sum empty.
  if (!(a.first <= a.second) || !(b.first <= b.second)) return {1.0, -1.0};
  return {a.first + b.first, a.second + b.second};
}

}  // namespace energy_lp_expressions

std::pair<std::int64_t, std::int64_t> SRelaxNRJLP::optionalIntegerRange(const SIntegerVar& v) {
  if (v.isAbsent()) return {0, 0};
  const std::int64_t lo = v.getMin();
  const std::int64_t hi = v.getMax();
  if (v.isPresent()) return {lo, hi};
  if (lo > hi) return {0, 0};
  return {std::min<std::int64_t>(lo, 0), std::max<std::int64_t>(hi, 0)};
}

std::pair<double, double> SRelaxNRJLP::optionalFloatRange(const SFloatVar& v) {
  if (v.isAbsent()) return {0.0, 0.0};
  const double lo = v.getMin();
  const double hi = v.getMax();
  if (v.isPresent()) return {lo, hi};
  if (!(lo <= hi)) return {1.0, -1.0};
  return {std::min(lo, 0.0), std::max(hi, 0.0)};
}

void SRelaxNRJLP::addDefinitionRow(std::int32_t column, std::pair<double, double> range,
                                   const std::vector<Term>& terms) {
  if (terms.empty()) return;
  // An empty constant range leaves the result undefined: no row.
  if (!(range.first <= range.second)) return;
  std::map<std::int32_t, double> merged;
  for (const Term& t : terms) merged[t.first] += t.second;
  std::vector<Term> row{{column, 1.0}};
  for (const auto& [c, value] : merged) row.emplace_back(c, -value);
  addRow(row, Kind::Ranged, range.first, range.second);
}

std::int32_t SRelaxNRJLP::columnOfIntegerVar(SIntegerVar* v) {
  if (v == nullptr || !v->isPresent()) return -1;
  if (const auto it = integerVarColumns.find(v->id); it != integerVarColumns.end()) return it->second;
  if (v->kind() == SIntegerKind::View) {
    auto* view = static_cast<SIntegerVarProxy*>(v);
    // Kinds 2 to 5 read an interval, the others an integer decision.
    const auto interval = [view] { return static_cast<const SIntervalVar*>(view->underlying()); };
    switch (view->proxyKind()) {
      case 2:
        return interval()->isAbsent() ? zeroColumn : presenceColumns.at(interval()->id);
      case 3:
        return startColumns.at(interval()->id);
      case 4:
        return endColumns.at(interval()->id);
      case 5:
        return durationColumns.at(interval()->id);
      case 7:
      case 8:
      case 9: {
        auto* x = static_cast<SIntegerVar*>(view->underlying());
        const std::int32_t b = columnOfIntegerVar(x);
        if (b < 0) return -1;
        const std::int32_t r = addColumn(v->getMin(), v->getMax());
        integerVarColumns[v->id] = r;
        std::int64_t c = 0;
        if (view->proxyKind() == 7) c = static_cast<SIntegerVarProxyCstPlus*>(view)->constant();
        if (view->proxyKind() == 8) c = static_cast<SIntegerVarProxyCstMinus*>(view)->constant();
        if (view->proxyKind() == 9) c = static_cast<SIntegerVarProxyPosCstTimes*>(view)->constant();
        if (!energy_lp::isFinite(c) || !energy_lp::isExact(c)) return r;
        const double k = static_cast<double>(c);
        if (view->proxyKind() == 7) addRow({{r, 1.0}, {b, -1.0}}, Kind::Ranged, k, k);    // r = x + c
        if (view->proxyKind() == 8) addRow({{r, 1.0}, {b, 1.0}}, Kind::Ranged, k, k);     // r = c - x
        if (view->proxyKind() == 9) addRow({{r, 1.0}, {b, -k}}, Kind::Ranged, 0.0, 0.0);  // r = c x
        return r;
      }
      default:
        break;
    }
  }
  if (SExpr* e = v->definingExpression(); e != nullptr && e->resultVar() == v) return columnOfExpression(e);
  const std::int32_t r = addColumn(v->getMin(), v->getMax());
  integerVarColumns[v->id] = r;
  return r;
}

std::int32_t SRelaxNRJLP::columnOfFloatVar(SFloatVar* v) {
  if (v == nullptr || !v->isPresent()) return -1;
  if (const auto it = floatVarColumns.find(v->id); it != floatVarColumns.end()) return it->second;
  if (v->kind() == SFloatKind::View) {
    auto* view = static_cast<SFloatVarProxy*>(v);
    const int kind = view->proxyKind();
    if (kind == 0) return columnOfIntegerVar(static_cast<SIntegerVar*>(view->underlying()));
    if (kind >= 1 && kind <= 3) {
      const std::int32_t b = columnOfFloatVar(static_cast<SFloatVar*>(view->underlying()));
      if (b < 0) return -1;
      const std::int32_t r = addContinuousColumn(v->getMin(), v->getMax());
      floatVarColumns[v->id] = r;
      if (kind == 2) {
        addRow({{r, 1.0}, {b, 1.0}}, Kind::Ranged, 0.0, 0.0);  // r = -x
        return r;
      }
      const double c = kind == 1 ? static_cast<SFloatVarProxyCstPlus*>(view)->constant()
                                 : static_cast<SFloatVarProxyPosCstTimes*>(view)->constant();
      if (!energy_lp_expressions::isExactDouble(c)) return r;
      if (kind == 1) addRow({{r, 1.0}, {b, -1.0}}, Kind::Ranged, c, c);    // r = x + c
      if (kind == 3) addRow({{r, 1.0}, {b, -c}}, Kind::Ranged, 0.0, 0.0);  // r = c x
      return r;
    }
  }
  if (SExpr* e = v->definingExpression(); e != nullptr && e->resultVar() == v) return columnOfExpression(e);
  const std::int32_t r = addContinuousColumn(v->getMin(), v->getMax());
  floatVarColumns[v->id] = r;
  return r;
}

std::int32_t SRelaxNRJLP::columnOfExpression(SExpr* e) {
  // The linear integer expressions of the engine: x + y and the sum over
  // members. The others (products, extrema, elements...) are not linear
  // and get no column.
  std::vector<SIntegerVar*> operands;
  SIntegerVar* result = nullptr;
  if (auto* plus = dynamic_cast<SIntegerBinaryPlusExpr*>(e); plus != nullptr) {
    operands = {plus->x, plus->y};
    result = plus->result;
  } else if (auto* sum = dynamic_cast<SIntegerSetSumExpr*>(e); sum != nullptr) {
    operands = sum->members;
    result = sum->result;
  } else {
    return -1;
  }
  if (result == nullptr) return -1;
  const auto bounds = optionalIntegerRange(*result);
  const std::int32_t r = addColumn(bounds.first, bounds.second);
  integerVarColumns[result->id] = r;
  std::vector<Term> terms;
  std::pair<double, double> constant{0.0, 0.0};
  for (SIntegerVar* x : operands) {
    const std::int32_t c = columnOfIntegerVar(x);
    if (c >= 0) {
      terms.emplace_back(c, 1.0);
    } else {
      constant = energy_lp_expressions::addRanges(constant, energy_lp_expressions::toDoubles(optionalIntegerRange(*x)));
    }
  }
  addDefinitionRow(r, constant, terms);
  return r;
}

void SRelaxNRJLP::addExpressionRows() {
  SModel& model = *context->model;
  for (SIntegerVar* v : model.integerSumResults) columnOfIntegerVar(v);
  for (SVar* v : model.floatSumResults) {
    if (v != nullptr && v->type() == SVarType::Float) columnOfFloatVar(static_cast<SFloatVar*>(v));
  }
}

void SRelaxNRJLP::addEqualChainRows(const std::vector<SIntegerVar*>& variables) {
  std::vector<std::int32_t> columns;
  for (SIntegerVar* v : variables) {
    const std::int32_t c = columnOfIntegerVar(v);
    if (c >= 0) columns.push_back(c);
  }
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  for (std::size_t k = 1; k < columns.size(); ++k) {
    addRow({{columns[k], 1.0}, {columns[0], -1.0}}, Kind::Ranged, 0.0, 0.0);
  }
}

void SRelaxNRJLP::addPairConstraintRows() {
  SModel& model = *context->model;
  for (SConstraint* c : model.pairConstraints) {
    const int code = c->classCode();
    if (code != 28 && code != 29) continue;  // the integer pairs x <= y and x == y
    auto* pair = static_cast<SBinaryCt<SIntegerVar, SIntegerVar>*>(c);
    const std::int32_t a = columnOfIntegerVar(pair->x);
    const std::int32_t b = columnOfIntegerVar(pair->y);
    if (a < 0 || b < 0 || a == b) continue;
    addRow({{b, 1.0}, {a, -1.0}}, code == 28 ? Kind::Lower : Kind::Ranged, 0.0, 0.0);
  }
}

}  // namespace vorlan
