// The sum over a vector of optional integer members (an absent member
// counts 0), with 128-bit running sums so that no bound wraps, and member
// narrowing deferred to the delayed propagation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/expressions/integer/SIntegerExpr.h"

namespace vorlan {

// A 128-bit value mapped into the engine's integer space: beyond the finite
// values it gives the infinity of its sign, never the undefined value.
std::int64_t clampToInt64(__int128 value);

class SIntegerSetSumExpr final : public SIntegerRangeExpr {
 public:
  // Makes the result present and narrows it to the sum of the members'
  // contributions.
  SIntegerSetSumExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  ~SIntegerSetSumExpr() override;

  int exprKind() const override { return 17; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override;

  // Listener routines.
  void propagateResultPres();
  void propagateResultRange();
  void propagateMemberPres(SIntegerVar* m);
  void propagateMemberRange(SIntegerVar* m);
  void pushMember(SIntegerVar* m);
  bool pullMember(SIntegerVar* m);

  // Each member must supply at least the result's min minus what all the
  // others can supply at most (and the mirror for the max).
  bool narrowMembersFromMin();
  bool narrowMembersFromMax();

  std::vector<SIntegerVar*> members;
  // The members whose contribution can still change.
  std::vector<SIntegerVar*> activeMembers;
  // The sums of the ends of the members' contributions at their last
  // notified bounds.
  __int128 sumLo = 0;
  __int128 sumHi = 0;
  // The largest contribution width of the last pass; kNoWidth when none.
  __int128 maxWidth;
  // Lazy mode, relative to the last save: members not absent, members
  // present and fixed, the sum of those fixed values and the sums of the
  // other members' contributions.
  std::uint32_t nbNonAbsent = 0;
  std::uint32_t nbFixedPresent = 0;
  __int128 fixedSum = 0;
  __int128 openLo = 0;
  __int128 openHi = 0;

  std::vector<SIntegerVar*> savedActiveMembers;
  __int128 savedSumLo = 0;
  __int128 savedSumHi = 0;
  __int128 savedMaxWidth;
  std::uint32_t savedNbNonAbsent = 0;
  std::uint32_t savedNbFixedPresent = 0;
  __int128 savedFixedSum = 0;
  __int128 savedOpenLo = 0;
  __int128 savedOpenHi = 0;

 private:
  void narrowResultFromSums();
  void lazyRecount();
};

}  // namespace vorlan
