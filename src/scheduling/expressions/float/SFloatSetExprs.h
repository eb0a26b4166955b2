// The float expressions over a fixed collection of optional float members:
// the minimum and the maximum over the present members, and the sum, to
// which an absent member adds nothing.
//
// The minimum and maximum keep the members that give the result's bounds
// (supports), so that most member events cost one comparison. The sum keeps
// running sums of its members' bounds, rounded outward (lower ends under
// rounding toward minus infinity, upper ends as negations of negated
// computations), and defers the narrowing of the members to the delayed
// propagation; its safe form, for members with an infinite bound, adds up
// only fixed members and never subtracts one infinity from another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/Interval.h"
#include "scheduling/expressions/float/SFloatExpr.h"

namespace vorlan {

// min (Max false) or max (Max true) over the present members; absent when
// every member is. Built for three or more members.
template <bool Max>
class SFloatSetExtremumExpr : public SFloatExpr {
 public:
  SFloatSetExtremumExpr(SModel& model, const std::vector<SFloatVar*>& members);

  int exprKind() const override { return Max ? 24 : 23; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;

  // Rebuilds the supports, flags and counters from the members, dropping
  // the absent ones, and narrows the result.
  void recompute();

  // Listener routines.
  void propagateResultPres();
  void propagateResultRange();
  void propagateMemberPres(SFloatVar* m);
  void propagateMemberRange(SFloatVar* m);
  void pushResult() {}
  void pushMember(SFloatVar* m);
  bool pullMember(SFloatVar* m);

  // The members not yet removed as absent (the order changes).
  std::vector<SFloatVar*> members;
  std::vector<SFloatVar*> savedMembers;
  // Minimum form: the present member with the smallest max (while none is
  // present, the undecided one with the largest max; the single candidate
  // when singleCandidate), and the member with the smallest min. The
  // maximum form mirrors both.
  SFloatVar* upperSupport = nullptr;
  SFloatVar* lowerSupport = nullptr;
  bool hasPresent = false;
  bool singleCandidate = false;
  std::int32_t nbCandidates = 0;
  std::int32_t nbFixedPresent = 0;
  // The best value among the fixed present members: +inf for the minimum,
  // -inf for the maximum when there is none.
  double fixedBest;
};

extern template class SFloatSetExtremumExpr<false>;
extern template class SFloatSetExtremumExpr<true>;

class SFloatSetMinExpr final : public SFloatSetExtremumExpr<false> {
 public:
  using SFloatSetExtremumExpr<false>::SFloatSetExtremumExpr;
};

class SFloatSetMaxExpr final : public SFloatSetExtremumExpr<true> {
 public:
  using SFloatSetExtremumExpr<true>::SFloatSetExtremumExpr;
};

// The sum of the present members, for members whose bounds are finite
// (their sum at construction is). Its result is present.
class SFloatSetSumExpr final : public SFloatExpr {
 public:
  SFloatSetSumExpr(SModel& model, const std::vector<SFloatVar*>& members);

  int exprKind() const override { return 25; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override;

  // Every member must add at least the result's min minus what the others
  // can add at most (and the mirror for the max).
  bool narrowMembersFromMin();
  bool narrowMembersFromMax();

  // Listener routines.
  void propagateResultPres() {}
  void propagateResultRange();
  void propagateMemberPres(SFloatVar* m);
  void propagateMemberRange(SFloatVar* m);
  void pushResult() {}
  void pushMember(SFloatVar* m);
  bool pullMember(SFloatVar* m);

  std::vector<SFloatVar*> members;
  // The members that may still move the sum.
  std::vector<SFloatVar*> activeMembers;
  // Outward-rounded sums of the ends of the members' contributions at
  // their last notified bounds.
  double sumLo = 0;
  double sumHi = 0;
  // The largest contribution width met by the last narrowing pass; +inf
  // makes the next pass run.
  double maxWidth;
  // Lazy mode, from the last save: members not absent, members present and
  // fixed, the sums of those members' bounds, and the sums of the other
  // members' contributions at the save.
  std::int32_t nbNonAbsent = 0;
  std::int32_t nbFixedPresent = 0;
  double fixedLo = 0;
  double fixedHi = 0;
  double openLo = 0;
  double openHi = 0;
  // Members not fixed (absent, or present within the tolerance) at their
  // last notification: at 0 the result takes the sum of the fixed values,
  // free of the drift of the running sums.
  std::int32_t nbUnfixed = 0;

  std::vector<SFloatVar*> savedActiveMembers;
  double savedSumLo = 0;
  double savedSumHi = 0;
  double savedMaxWidth;
  std::int32_t savedNbNonAbsent = 0;
  std::int32_t savedNbFixedPresent = 0;
  double savedFixedLo = 0;
  double savedFixedHi = 0;
  double savedOpenLo = 0;
  double savedOpenHi = 0;
  std::int32_t savedNbUnfixed = 0;

 private:
  bool narrowResultFromSums();
  // Counts a member fixed in the current notification; at the last one,
  // narrows the result to the sum of the members' current bounds.
  void countFixed(SFloatVar* m);
  bool narrowResultToFixedSum();
};

// The sum of the present members when a member's bound is infinite: it
// waits for members to be fixed, narrows the last open member from the
// result, and fixes the result once every member is fixed.
class SFloatSetSumSafeExpr final : public SFloatExpr {
 public:
  SFloatSetSumSafeExpr(SModel& model, const std::vector<SFloatVar*>& members);

  int exprKind() const override { return 26; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }

  // The result's range, less the fixed members' sum, on the only member
  // still open.
  void narrowLastOpen();
  void memberFixed(SFloatVar* m);

  // Listener routines.
  void propagateResult() { narrowLastOpen(); }
  void propagateMemberPres(SFloatVar* m);
  void propagateMemberRange(SFloatVar* m);

  std::vector<SFloatVar*> members;
  // Members not yet fixed, and the interval sum of the fixed present
  // members' ranges.
  std::int32_t nbOpen = 0;
  DoubleInterval fixedSum = DoubleInterval::empty();
  std::int32_t savedNbOpen = 0;
  DoubleInterval savedFixedSum = DoubleInterval::empty();
};

// r - s for intervals whose ends may be infinite, rounded outward: an end
// that would be an infinity less the same infinity is left open (-inf for
// the lower end, +inf for the upper one), never NaN. Empty when either is.
DoubleInterval subtractFloatRanges(DoubleInterval r, DoubleInterval s) noexcept;

}  // namespace vorlan
