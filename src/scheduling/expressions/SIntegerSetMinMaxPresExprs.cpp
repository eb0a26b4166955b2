// The minimum and maximum over members that are all present.
#include <algorithm>

#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/expressions/SIntegerSetMinMaxExprs.h"

namespace vorlan {

// Gives the minimum and maximum over present members their starting state. Each constructor hands
// the members to its base class, makes the result present at once and folds the members' bounds
// into one range. Since no member can drop out, both ends are tight: a minimum takes the smallest
// min and the smallest max, a maximum the largest of each.
SIntegerSetMinPresExpr::SIntegerSetMinPresExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerSetMinExpr(model, members), nbCandidates(static_cast<std::uint32_t>(members.size())) {
  result->setPresent();
  std::int64_t lo = kSPlusInf;
  std::int64_t hi = kSPlusInf;
  for (SIntegerVar* m : this->members) {
    lo = std::min(lo, m->getMin());
    hi = std::min(hi, m->getMax());
  }
  // The bounds cross only if some member's own min exceeds its max; (1, -1) then stands for the
  // empty range. Members [4, 9] and [2, 5] give [2, 5].
  if (lo > hi) {
    result->setRange(1, -1);
  } else {
    result->setRange(lo, hi);
  }
}

SIntegerSetMaxPresExpr::SIntegerSetMaxPresExpr(SModel& model, const std::vector<SIntegerVar*>& members)
    : SIntegerSetMaxExpr(model, members), nbCandidates(static_cast<std::uint32_t>(members.size())) {
  result->setPresent();
  // Both folds start at the value that any member bound replaces. Members [4, 9] and [2, 5] give
  // [4, 9].
  std::int64_t lo = kSMinusInf;
  std::int64_t hi = kSMinusInf;
  for (SIntegerVar* m : this->members) {
    lo = std::max(lo, m->getMin());
    hi = std::max(hi, m->getMax());
  }
  if (lo > hi) {
    result->setRange(1, -1);
  } else {
    result->setRange(lo, hi);
  }
}

void SIntegerSetMinPresExpr::restore() {}
void SIntegerSetMaxPresExpr::restore() {}
void SIntegerSetMinPresExpr::attach() {}
void SIntegerSetMaxPresExpr::attach() {}
void SIntegerSetMinPresExpr::initialPropagation() {}
void SIntegerSetMaxPresExpr::initialPropagation() {}
void SIntegerSetMinPresExpr::recompute() {}
void SIntegerSetMaxPresExpr::recompute() {}
void SIntegerSetMinPresExpr::propagateResultRange() {}
void SIntegerSetMaxPresExpr::propagateResultRange() {}
void SIntegerSetMinPresExpr::propagateMemberRange(SIntegerVar*) {}
void SIntegerSetMaxPresExpr::propagateMemberRange(SIntegerVar*) {}
void SIntegerSetMinPresExpr::pushMember(SIntegerVar*) {}
void SIntegerSetMaxPresExpr::pushMember(SIntegerVar*) {}
bool SIntegerSetMinPresExpr::pullMember(SIntegerVar*) { return false; }
bool SIntegerSetMaxPresExpr::pullMember(SIntegerVar*) { return false; }

}  // namespace vorlan
