// The minimum and maximum over members: the shared bases and the
// optional-member forms.
#include "scheduling/expressions/SIntegerSetMinMaxExprs.h"

#include <algorithm>

#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

// ------------------------------------------------------------------ bases

SIntegerSetMinExpr::SIntegerSetMinExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerRangeExpr(model), members(members) {}

// Only stores the members. The derived constructors give the result its first range, because
// absent members count differently in the optional and the present forms.
SIntegerSetMaxExpr::SIntegerSetMaxExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerRangeExpr(model), members(members) {}

std::string SIntegerSetMinExpr::print(bool verbose) const {
  if (!verbose) return exprShortName(*this);
  return exprPrintHead(*this, *result, true) + " = min([" + joinObjects(asObjects(members), ", ") + "])";
}

std::string SIntegerSetMaxExpr::print(bool verbose) const {
  if (!verbose) return exprShortName(*this);
  return exprPrintHead(*this, *result, true) + " = max([" + joinObjects(asObjects(members), ", ") + "])";
}

void SIntegerSetMinExpr::finishConstruction() {}
void SIntegerSetMaxExpr::finishConstruction() {}
void SIntegerSetMinExpr::addPrecedenceArcs() {}
void SIntegerSetMaxExpr::addPrecedenceArcs() {}
// Drops spare capacity only: the members and their order stay. The vector may reallocate, so keep
// no iterators or element addresses across this call.
void SIntegerSetMinExpr::releaseListeners() { members.shrink_to_fit(); }
void SIntegerSetMaxExpr::releaseListeners() { members.shrink_to_fit(); }

// ------------------------------------------------------- optional members

SIntegerSetMinOptExpr::SIntegerSetMinOptExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerSetMinExpr(model, members), nbCandidates(static_cast<std::int32_t>(members.size())) {
  // The bounds start crossed and each non-empty member range stretches them, so they stay crossed
  // when nothing contributes. hi takes the largest max, not the smallest, since an optional member
  // may turn out to be the only one present.
  std::int64_t lo = kSPlusInf;
  std::int64_t hi = kSMinusInf;
  for (SIntegerVar* m : this->members) {
    // One present member is enough to make the result present, and the minimum cannot exceed that
    // member's max. With a present in [3, 8] and b optional in [1, 20], the max becomes 8, the
    // hull is [1, 20] and the result ends as [1, 8].
    if (m->isPresent()) {
      result->setPresent();
      result->setMax(m->getMax());
    }
    const SIntRange range = m->getRange();
    if (!range.empty()) {
      lo = std::min(lo, range.min);
      hi = std::max(hi, range.max);
    }
  }
  // Still crossed means that no member had a non-empty range; the pair (1, -1) passes that on as
  // an empty range.
  if (lo > hi) {
    result->setRange(1, -1);
  } else {
    result->setRange(lo, hi);
  }
}

// Mirrors the minimum: a present member's min bounds the result from below, while the hull of all
// ranges bounds both ends. With a present in [3, 8] and b optional in [1, 20], the result starts
// as [3, 20].
SIntegerSetMaxOptExpr::SIntegerSetMaxOptExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerSetMaxExpr(model, members), nbCandidates(static_cast<std::int32_t>(members.size())) {
  std::int64_t lo = kSPlusInf;
  std::int64_t hi = kSMinusInf;
  for (SIntegerVar* m : this->members) {
    if (m->isPresent()) {
      result->setPresent();
      result->setMin(m->getMin());
    }
    const SIntRange range = m->getRange();
    if (!range.empty()) {
      lo = std::min(lo, range.min);
      hi = std::max(hi, range.max);
    }
  }
  if (lo > hi) {
    result->setRange(1, -1);
  } else {
    result->setRange(lo, hi);
  }
}

void SIntegerSetMinOptExpr::save() { savedMembers = members; }
void SIntegerSetMaxOptExpr::save() { savedMembers = members; }
void SIntegerSetMinOptExpr::restore() {}
void SIntegerSetMaxOptExpr::restore() {}
void SIntegerSetMinOptExpr::attach() {}
void SIntegerSetMaxOptExpr::attach() {}
void SIntegerSetMinOptExpr::initialPropagation() {}
void SIntegerSetMaxOptExpr::initialPropagation() {}
void SIntegerSetMinOptExpr::recompute() {}
void SIntegerSetMaxOptExpr::recompute() {}
void SIntegerSetMinOptExpr::propagateResultPres() {}
void SIntegerSetMaxOptExpr::propagateResultPres() {}
void SIntegerSetMinOptExpr::propagateResultRange() {}
void SIntegerSetMaxOptExpr::propagateResultRange() {}
void SIntegerSetMinOptExpr::propagateMemberPres(SIntegerVar*) {}
void SIntegerSetMaxOptExpr::propagateMemberPres(SIntegerVar*) {}
void SIntegerSetMinOptExpr::propagateMemberRange(SIntegerVar*) {}
void SIntegerSetMaxOptExpr::propagateMemberRange(SIntegerVar*) {}
void SIntegerSetMinOptExpr::pushMember(SIntegerVar*) {}
void SIntegerSetMaxOptExpr::pushMember(SIntegerVar*) {}
bool SIntegerSetMinOptExpr::pullMember(SIntegerVar*) { return false; }
bool SIntegerSetMaxOptExpr::pullMember(SIntegerVar*) { return false; }

}  // namespace vorlan
