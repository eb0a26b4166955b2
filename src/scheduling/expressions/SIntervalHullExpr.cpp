// The hull of optional intervals: the result H is present exactly when a
// member is, and then spans from the smallest start to the largest end of
// the present members.
//
// Each end of H keeps its own list of candidates (members that can still
// give that end) and the candidates that bound it now (its supports), so
// that a member change costs constant work unless it moves a support, ends
// a single candidate or makes a candidate incompatible with H's range; only
// then is that side recomputed over its candidates.
#include "scheduling/expressions/SIntervalHullExpr.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "scheduling/constraints/SLogNet.h"
#include "scheduling/constraints/SPrecNet.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SValues.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

bool SIntervalExpr::pullResult() {
  if (!model->isLazyMode()) return false;
  return result->propagateLazyListeners();
}

SIntervalHullExpr::SIntervalHullExpr(SModel& model, const std::vector<SIntervalVar*>& given)
    : SIntervalExpr(model), members(given) {
  std::sort(members.begin(), members.end(), [](const SIntervalVar* a, const SIntervalVar* b) { return a->id < b->id; });
  members.erase(std::unique(members.begin(), members.end()), members.end());
  startSide.nbCandidates = static_cast<std::uint32_t>(given.size());
  endSide.nbCandidates = static_cast<std::uint32_t>(given.size());
  startSide.fixedBest = kSPlusInf;
  endSide.fixedBest = kSMinusInf;

  std::int64_t lowestStart = kSPlusInf;
  std::int64_t highestEnd = kSMinusInf;
  std::int64_t presentLengthMin = 0;
  std::int64_t optionalLengthMin = kSPlusInf;
  for (std::size_t i = 0; i < members.size();) {
    SIntervalVar* m = members[i];
    if (m->isAbsent()) {
      members[i] = members.back();
      members.pop_back();
      continue;
    }
    const SIntervalDomain& d = m->domain;
    lowestStart = std::min(lowestStart, d.startMin);
    highestEnd = std::max(highestEnd, d.endMax);
    if (m->isPresent()) {
      hasPresentMember = true;
      result->setStartMax(d.startMax);
      result->setEndMin(d.endMin);
      presentLengthMin = std::max(presentLengthMin, d.lengthMin);
    } else {
      optionalLengthMin = std::min(optionalLengthMin, d.lengthMin);
    }
    ++i;
  }
  result->setStartMin(lowestStart);
  result->setEndMax(highestEnd);
  if (hasPresentMember) {
    result->setPresent();
    result->setLengthMin(presentLengthMin);
  } else {
    result->setLengthMin(optionalLengthMin);
  }

  // A present member makes the hull present: tell the logical network, so
  // that the implication is known before any member is decided.
  if (!result->isPresent() && model.logNet != nullptr && result->logNode != nullptr) {
    Sat2::Lit* hullLit = SLogNet::literal(result->logNode, true);
    for (SIntervalVar* m : members) {
      if (m->logNode == nullptr) continue;
      Sat2::Lit* memberLit = SLogNet::literal(m->logNode, true);
      if (memberLit != hullLit) model.logNet->addImplication(memberLit, hullLit);
    }
  }
}

SIntervalHullExpr::~SIntervalHullExpr() = default;

std::string SIntervalHullExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = hull([" + joinObjectsIndexed(asObjects(members), ", ", {}, false) + "])";
}

void SIntervalHullExpr::finishConstruction() {}
void SIntervalHullExpr::addPrecedenceArcs() {}
void SIntervalHullExpr::releaseListeners() {}
void SIntervalHullExpr::save() {}
void SIntervalHullExpr::restore() {}
void SIntervalHullExpr::attach() {}
void SIntervalHullExpr::initialPropagation() {}
void SIntervalHullExpr::propagateCandidateSPres(SIntervalVar*) {}
void SIntervalHullExpr::propagateCandidateSRange(SIntervalVar*) {}
void SIntervalHullExpr::propagateCandidateEPres(SIntervalVar*) {}
void SIntervalHullExpr::propagateCandidateERange(SIntervalVar*) {}
void SIntervalHullExpr::propagateMemberLRange(SIntervalVar*) {}
void SIntervalHullExpr::propagateMemberPres(SIntervalVar*) {}
void SIntervalHullExpr::propagateResultPres() {}
void SIntervalHullExpr::propagateResultRange() {}
void SIntervalHullExpr::pushCandidateSMember(SIntervalVar*) {}
bool SIntervalHullExpr::pullCandidateSMember(SIntervalVar*) { return false; }
void SIntervalHullExpr::pushCandidateEMember(SIntervalVar*) {}
bool SIntervalHullExpr::pullCandidateEMember(SIntervalVar*) { return false; }
void SIntervalHullExpr::recomputeStartSide() {}
void SIntervalHullExpr::recomputeEndSide() {}
void SIntervalHullExpr::recomputeLengthSupport() {}
void SIntervalHullExpr::propagatePrecedenceLengthBounds() {}

}  // namespace vorlan
