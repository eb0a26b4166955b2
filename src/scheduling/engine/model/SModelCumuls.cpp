// The factories of the cumul functions.
//
// A pulse that cannot count (absent interval, interval of length 0, absent
// height, height fixed at 0, intensity 0 everywhere) is dropped before the
// expression is built, so that the profile propagation never sees inert
// operands; steps at the same time variable are merged into one. A
// function left without any operand is the constant 0. Bucket energies
// drop their inert members and sum the heights of members sharing one
// interval.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/SkipList.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/interval/SBucketEnergyExpr.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/function/SFunctionIntegerCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalSuspendedCumulExpr.h"

namespace vorlan {

namespace model_cumuls {

const char* const kOnlyPositive = "Currently, only positive cumul functions are supported.";

// The pulse of a and h adds nothing.
bool inertPulse(const SIntervalVar& a, const SIntegerVar& h) {
  return a.isAbsent() || a.domain.lengthMax == 0 || h.isAbsent() || (h.getMin() == 0 && h.getMax() == 0);
}

// The function 0 over the whole time line, without defining expression.
SFunctionVar* zeroFunction(SModel& model) {
  SFunctionVar* f = model.createFunctionVar(kIntMinusInfinity, kIntPlusInfinity, 0);
  f->clearFlag(sflag::kDecision);
  f->lower.raiseTo(SkipList::kMinusInfinity, SkipList::kPlusInfinity, 0);
  f->enqueue();
  f->upper.capAt(SkipList::kMinusInfinity, SkipList::kPlusInfinity, 0);
  f->enqueue();
  return f;
}

template <class E>
SFunctionVar* registerCumul(SModel& model, E* expression, std::vector<SConstraint*>& typedList) {
  model.addExpression(expression);
  typedList.push_back(expression);
  expression->setFlag(sflag::kListed);
  return expression->result;
}

}  // namespace model_cumuls

SFunctionVar* SModel::createIntervalCumul(const std::vector<SIntervalVar*>& as, const std::vector<SIntegerVar*>& hs) {
  std::vector<SIntervalVar*> keptA;
  std::vector<SIntegerVar*> keptH;
  for (std::size_t i = 0; i < as.size(); ++i) {
    if (model_cumuls::inertPulse(*as[i], *hs[i])) continue;
    if (hs[i]->getMin() < 0) throw SError(model_cumuls::kOnlyPositive);
    keptA.push_back(as[i]);
    keptH.push_back(hs[i]);
  }
  if (keptA.empty()) return model_cumuls::zeroFunction(*this);
  auto* e = registerObject<SFunctionPositiveIntervalCumulExpr>(keptA, keptH);
  return model_cumuls::registerCumul(*this, e, intervalCumuls);
}

SFunctionVar* SModel::createSuspendedIntervalCumul(const std::vector<SIntervalVar*>& as,
                                                   const std::vector<SIntegerVar*>& hs,
                                                   const std::vector<SConstantFunction*>& fs) {
  std::vector<SIntervalVar*> keptA;
  std::vector<SIntegerVar*> keptH;
  std::vector<SConstantFunction*> keptF;
  for (std::size_t i = 0; i < as.size(); ++i) {
    const SConstantFunction& f = *fs[i];
    if (model_cumuls::inertPulse(*as[i], *hs[i]) || (f.minValue == 0 && f.maxValue == 0)) continue;
    if (hs[i]->getMin() < 0) throw SError(model_cumuls::kOnlyPositive);
    if (f.minValue <= f.maxValue && f.minValue < 0) throw SError(model_cumuls::kOnlyPositive);
    keptA.push_back(as[i]);
    keptH.push_back(hs[i]);
    keptF.push_back(fs[i]);
  }
  if (keptA.empty()) return model_cumuls::zeroFunction(*this);
  auto* e = registerObject<SFunctionPositiveIntervalSuspendedCumulExpr>(keptA, keptH, keptF);
  return model_cumuls::registerCumul(*this, e, suspendedCumuls);
}

SFunctionVar* SModel::createIntegerCumul(const std::vector<SIntegerVar*>& ts, const std::vector<SIntegerVar*>& hs) {
  std::vector<SIntegerVar*> keptT;
  std::vector<SIntegerVar*> keptH;
  std::unordered_map<const SIntegerVar*, std::size_t> positionOf;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (ts[i]->isAbsent() || hs[i]->isAbsent() || (hs[i]->getMin() == 0 && hs[i]->getMax() == 0)) continue;
    const auto [it, inserted] = positionOf.emplace(ts[i], keptT.size());
    if (!inserted) {
      keptH[it->second] = createSum({keptH[it->second], hs[i]});
      continue;
    }
    keptT.push_back(ts[i]);
    keptH.push_back(hs[i]);
  }
  if (keptT.empty()) return model_cumuls::zeroFunction(*this);
  auto* e = registerObject<SFunctionIntegerCumulExpr>(keptT, keptH);
  return model_cumuls::registerCumul(*this, e, integerCumuls);
}

std::vector<SIntegerVar*> SModel::createBucketEnergy(const std::vector<SIntervalVar*>& as,
                                                     const std::vector<SIntegerVar*>& hs,
                                                     SConstantIntervalSet* buckets) {
  if (as.size() != hs.size()) throw SError("A bucket energy needs one height per interval.");
  // Members that add nothing are dropped; heights on one interval are summed.
  std::vector<SIntervalVar*> keptA;
  std::vector<SIntegerVar*> keptH;
  std::unordered_map<const SIntervalVar*, std::size_t> positionOf;
  for (std::size_t i = 0; i < as.size(); ++i) {
    if (as[i]->isAbsent() || hs[i]->isAbsent() || (hs[i]->getMin() == 0 && hs[i]->getMax() == 0)) continue;
    const auto [it, inserted] = positionOf.emplace(as[i], keptA.size());
    if (!inserted) {
      keptH[it->second] = createSum({keptH[it->second], hs[i]});
      continue;
    }
    keptA.push_back(as[i]);
    keptH.push_back(hs[i]);
  }
  auto* e = registerObject<SBucketEnergyExpr>(keptA, keptH, buckets);
  addExpression(e);
  bucketEnergies.push_back(e);
  e->setFlag(sflag::kListed);
  return e->results;
}

}  // namespace vorlan
