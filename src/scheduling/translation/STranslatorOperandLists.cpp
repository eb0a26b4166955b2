// Operand lists: a node's operands as engine variables, one entry per
// operand in operand order, optionally scaled by the node's coefficients;
// and the fold of float variables with a constant bound into one min or
// max. A null entry means that the operand has no engine variable of the
// wanted type (or no sound scaled form): the caller must then treat the
// node as not translatable.
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "core/NumericHelpers.h"
#include "presolve/graph/PDag.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_operand_lists {

template <class T>
T* asVarOfType(SObject* object, SVarType type) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  auto* var = static_cast<SVar*>(object);
  return var->type() == type ? static_cast<T*>(var) : nullptr;
}

// A sum stops looking for variables shared between its operands' views
// after this many distinct viewed variables.
inline constexpr std::size_t kSharedScanLimit = 200;

// An interval whose length no longer varies: a view of it stands for the
// same value whichever view is picked.
bool hasSettledLength(SVar* var) {
  if (var == nullptr || var->type() != SVarType::Interval) return false;
  const auto* a = static_cast<const SIntervalVar*>(var);
  if (a->isAbsent()) return true;
  return a->isPresent() && a->domain.lengthMin == a->domain.lengthMax;
}

// Surely present with a single value.
bool isFixedPresent(const SFloatVar* v) { return v->isPresent() && v->getMin() == v->getMax(); }

// A null operand comes from a list entry without a variable.
void requireFloatOperands(const std::vector<SFloatVar*>& vars) {
  for (const SFloatVar* v : vars) {
    if (v == nullptr) throw SError("A float min or max operand has no engine variable.");
  }
}

}  // namespace translator_operand_lists

std::vector<SIntervalVar*> SchedulingTranslator::intervalOperands(PNode node) const {
  std::vector<SIntervalVar*> out;
  out.reserve(node.operandCount());
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    out.push_back(translator_operand_lists::asVarOfType<SIntervalVar>(engineObjectOf(node.operand(i)),
                                                                       SVarType::Interval));
  }
  return out;
}

std::vector<SIntegerVar*> SchedulingTranslator::integerOperands(PNode node) const {
  std::vector<SIntegerVar*> out;
  out.reserve(node.operandCount());
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
    out.push_back(
        translator_operand_lists::asVarOfType<SIntegerVar>(integerVarOf(node.operand(i)), SVarType::Integer));
  }
  return out;
}

std::vector<SFloatVar*> SchedulingTranslator::floatOperands(PNode node) {
  std::vector<SFloatVar*> out;
  out.reserve(node.operandCount());
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) out.push_back(floatVarOf(node.operand(i)));
  return out;
}

std::vector<SListVar*> SchedulingTranslator::listOperands(PNode node) const {
  std::vector<SListVar*> out;
  out.reserve(node.operandCount());
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) out.push_back(listVarOf(node.operand(i)));
  return out;
}

std::vector<SSetVar*> SchedulingTranslator::setOperands(PNode node) const {
  std::vector<SSetVar*> out;
  out.reserve(node.operandCount());
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) out.push_back(setVarOf(node.operand(i)));
  return out;
}

std::vector<SIntegerVar*> SchedulingTranslator::scaledIntegerOperands(PNode node) {
  std::vector<SIntegerVar*> out = integerOperands(node);
  for (std::uint32_t i = 0; i < out.size(); ++i) {
    if (out[i] == nullptr) continue;
    const std::int64_t c = i < node.coefficientCount() ? node.getIntCoefficient(i) : 1;
    // A NaN coefficient reads as the undefined value: no product exists.
    out[i] = c == kIntUndefined ? nullptr : model().createTimesConstant(out[i], c);
  }
  return out;
}

SFloatVar* SchedulingTranslator::scaledFloat(SFloatVar* v, double coefficient) {
  if (v == nullptr) return nullptr;
  SModel& m = model();
  if (coefficient == 0.0) return m.createOptionalFloatConstantOfFloat(v, 0.0);
  if (coefficient == 1.0) return v;
  if (coefficient == -1.0) return m.createFloatMinusView(v);
  if (coefficient > 0.0) return m.createFloatPosTimesView(v, coefficient);
  if (coefficient < 0.0) return m.createFloatMinusView(m.createFloatPosTimesView(v, -coefficient));
  return nullptr;
}

std::vector<SFloatVar*> SchedulingTranslator::scaledFloatOperands(PNode node) {
  std::vector<SFloatVar*> out = floatOperands(node);
  for (std::uint32_t i = 0; i < out.size(); ++i) {
    const double c = i < node.coefficientCount() ? node.coefficient(i) : 1.0;
    out[i] = scaledFloat(out[i], c);
  }
  return out;
}

std::vector<SIntegerVar*> SchedulingTranslator::sumIntegerOperands(PNode node) const {
  using namespace translator_operand_lists;
  const std::uint32_t n = node.operandCount();
  std::vector<std::vector<std::pair<SObject*, SVar*>>> pairs(n);
  std::vector<SObject*> entries(n, nullptr);
  for (std::uint32_t i = 0; i < n; ++i) {
    pairs[i] = proxiedVarsOf(node.operand(i));
    entries[i] = pairs[i].front().first;
  }
  // The first variable viewed twice, when the scan finds one in time.
  SVar* shared = nullptr;
  std::unordered_set<SVar*> seen;
  for (std::uint32_t i = 0; i < n && shared == nullptr; ++i) {
    for (const auto& [object, viewed] : pairs[i]) {
      if (viewed == nullptr) continue;
      if (!seen.insert(viewed).second) {
        shared = viewed;
        break;
      }
      if (seen.size() >= kSharedScanLimit) break;
    }
    if (seen.size() >= kSharedScanLimit) break;
  }
  if (shared != nullptr) {
    // Every operand that views the shared variable uses that view, so that
    // the sum's operands expose the sharing; an interval whose length is
    // settled is as good as any other.
    for (std::uint32_t j = 0; j < n; ++j) {
      for (const auto& [object, viewed] : pairs[j]) {
        if (viewed == shared) {
          entries[j] = object;
          break;
        }
        if (hasSettledLength(viewed)) entries[j] = object;
      }
    }
  }
  std::vector<SIntegerVar*> out;
  out.reserve(n);
  for (SObject* object : entries) out.push_back(asVarOfType<SIntegerVar>(object, SVarType::Integer));
  return out;
}

SFloatVar* SchedulingTranslator::floatMinConstant(SFloatVar* v, double c) { return model().createFloatMinConstant(v, c); }

SFloatVar* SchedulingTranslator::floatMaxConstant(SFloatVar* v, double c) { return model().createFloatMaxConstant(v, c); }

namespace translator_operand_lists {

// The minimum (or, with `max`, the maximum) of the operands and the
// constant bound c; c at the neutral infinity adds nothing.
SFloatVar* floatExtremum(SchedulingTranslator& t, const std::vector<SFloatVar*>& vars, double c, bool max) {
  requireFloatOperands(vars);
  // Without operands the extremum is undefined whatever the constant.
  if (vars.empty()) return t.model().absentFloat;
  const auto withConstant = [&t, max](SFloatVar* v, double k) {
    return max ? t.floatMaxConstant(v, k) : t.floatMinConstant(v, k);
  };
  SFloatVar* result = nullptr;
  if (vars.size() == 1) {
    result = vars[0];
  } else if (vars.size() == 2) {
    if (isFixedPresent(vars[1])) {
      result = withConstant(vars[0], vars[1]->getMin());
    } else if (isFixedPresent(vars[0])) {
      result = withConstant(vars[1], vars[0]->getMin());
    } else {
      result = max ? t.model().createFloatMax(vars[0], vars[1]) : t.model().createFloatMin(vars[0], vars[1]);
    }
  } else {
    result = max ? t.model().createFloatMaxPresent(vars) : t.model().createFloatMinPresent(vars);
  }
  const double neutral = max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (c == neutral) return result;
  return withConstant(result, c);
}

}  // namespace translator_operand_lists

SFloatVar* SchedulingTranslator::floatMin(const std::vector<SFloatVar*>& vars, double c) {
  return translator_operand_lists::floatExtremum(*this, vars, c, false);
}

SFloatVar* SchedulingTranslator::floatMax(const std::vector<SFloatVar*>& vars, double c) {
  return translator_operand_lists::floatExtremum(*this, vars, c, true);
}

}  // namespace vorlan
