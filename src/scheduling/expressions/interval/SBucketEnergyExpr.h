// The energies of weighted intervals in constant time buckets.
//
// A member i is an interval X_i with a height Y_i (any sign); each bucket b
// is a half-open window [lo_b, hi_b) of a constant interval set. The
// expression owns one result E_b per bucket and keeps
//
//   E_b = sum over i of |X_i n [lo_b, hi_b)| * Y_i,
//
// a member whose interval or height is absent adding 0. Member changes move
// running 128-bit lower and upper sums per bucket, which bound the results;
// result bounds push back onto the members' presences, placements, lengths
// and heights. In lazy mode the expression keeps cheaper sums rebuilt at
// every save, corrected when a member becomes fixed, and answers pulls by
// proposing a start and a height that fit the buckets' remaining energy.
//
// Every 128-bit value is clamped to the engine's integers before it reaches
// a variable: above the largest int64 to the largest, below the smallest
// plus one to the smallest plus one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {

class SConstantIntervalSet;
class SIntegerVar;

// The state of a member as the energy reads it: the interval's presence
// source and range source, the height's presence source and range source.
struct SBucketMemberState {
  SIntervalDomain intervalPresence;
  SIntervalDomain intervalRange;
  bool heightPresent = false;
  bool heightAbsent = false;
  bool heightRangePresent = false;
  bool heightRangeAbsent = false;
  std::int64_t heightMin = 0;
  std::int64_t heightMax = 0;
};

// An energy range; empty when lo > hi.
struct SEnergyRange {
  __int128 lo = 0;
  __int128 hi = 0;
  bool empty() const noexcept { return hi < lo; }
};

class SBucketEnergyExpr final : public SExpr {
 public:
  struct Member {
    SIntervalVar* interval = nullptr;
    SIntegerVar* height = nullptr;
    // The first bucket record whose hi exceeds the interval's start min at
    // the initial propagation.
    std::uint32_t firstBucket = 0;
    std::uint32_t savedFirstBucket = 0;
    // The height is a view of the interval: only the interval is listened to.
    bool joint = false;
  };

  struct Bucket {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    __int128 sumMin = 0;
    __int128 sumMax = 0;
    __int128 maxSlack = 0;
    __int128 savedSumMin = 0;
    __int128 savedSumMax = 0;
    __int128 savedMaxSlack = 0;
    // Lazy mode: the open members' energy ends and the fixed members' sum.
    __int128 openMin = 0;
    __int128 openMax = 0;
    __int128 fixedSum = 0;
    __int128 savedOpenMin = 0;
    __int128 savedOpenMax = 0;
    __int128 savedFixedSum = 0;
    SIntegerVar* result = nullptr;
    // Position of the bucket in the table and in `results`.
    std::uint32_t index = 0;
  };

  // Creates one present result per non-empty table interval, bounded by the
  // widest bucket times the members' negative and positive height sums;
  // an empty interval (lo >= hi), and every interval when there is no
  // member, gets the constant 0. Bucket records are kept by window start.
  SBucketEnergyExpr(SModel& model, const std::vector<SIntervalVar*>& intervals,
                    const std::vector<SIntegerVar*>& heights, SConstantIntervalSet* bucketSet);
  ~SBucketEnergyExpr() override;

  void save() override;
  void restore() override;
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  int priorityBucket() const override { return 0; }
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override;
  SExprType exprType() const override { return SExprType::BucketEnergy; }
  // The bucket energy has no kind within its family.
  int exprKind() const override { return -1; }
  // The first bucket's result, or null when no bucket has a record.
  SVar* resultVar() const override;

  // --- listeners ---
  void propagateResultRange(unsigned bucket);
  bool pullResult(unsigned bucket);
  void propagateMemberXPres(unsigned member);
  void propagateMemberXRange(unsigned member);
  void propagateMemberYPres(unsigned member);
  void propagateMemberYRange(unsigned member);
  void propagateMemberXYPres(unsigned member);
  void propagateMemberXYRange(unsigned member);
  void pushMemberX(unsigned member);
  void pushMemberY(unsigned member);
  void pushMemberXY(unsigned member);
  bool pullMember(unsigned member);

  // --- energy arithmetic (exposed for the tests) ---
  // The bounds of the overlap of an interval (presence p, ranges d) with
  // [lo, hi); 0 whenever the interval cannot overlap (or, for the minimum,
  // may be absent).
  static std::int64_t maxOverlap(const SIntervalDomain& p, const SIntervalDomain& d, std::int64_t lo,
                                 std::int64_t hi);
  static std::int64_t minOverlap(const SIntervalDomain& p, const SIntervalDomain& d, std::int64_t lo,
                                 std::int64_t hi);
  // No integer lies in [lo, hi).
  static bool degenerateWindow(std::int64_t lo, std::int64_t hi) noexcept;
  static SEnergyRange memberEnergy(const SBucketMemberState& state, std::int64_t lo, std::int64_t hi);
  SBucketMemberState currentState(std::uint32_t member) const;
  SBucketMemberState savedState(std::uint32_t member) const;

  // --- filtering ---
  void filterFromMin(std::uint32_t bucket);
  void filterFromMax(std::uint32_t bucket);
  // The member's energy in the window must be at least (at most) q.
  void pushMinEnergy(std::uint32_t member, const Bucket& window, __int128 q);
  void pushMaxEnergy(std::uint32_t member, const Bucket& window, __int128 q);
  static void mustOverlapAtLeast(SIntervalVar* x, std::int64_t lo, std::int64_t hi, std::int64_t a);
  static void mustOverlapAtMost(SIntervalVar* x, std::int64_t lo, std::int64_t hi, std::int64_t a);

  // --- lazy mode ---
  void recomputeLazySums();
  void fixMember(std::uint32_t member);

  SConstantIntervalSet* bucketSet;
  std::vector<Member> members;
  std::vector<Member*> activeMembers;
  std::vector<Member*> savedActiveMembers;
  std::vector<Bucket> buckets;
  // One per table interval, in table order.
  std::vector<SIntegerVar*> results;
  // Per bucket record, the members whose interval could reach it at the
  // initial propagation (domains only shrink below that point): the
  // filters walk these instead of every member.
  std::vector<std::vector<std::uint32_t>> reachingMembers;
  // Per bucket record: a member reaching it or its result changed since
  // its last filtering in the delayed propagation.
  std::vector<std::uint8_t> dirty;

 private:
  struct Window {
    std::int64_t start = 1;
    std::int64_t end = -1;
    bool empty() const noexcept { return end < start; }
  };
  struct Fit {
    int status = 0;
    Window window;
    std::int64_t heightLo = 1;
    std::int64_t heightHi = -1;
  };

  std::uint32_t indexOf(const Member* m) const { return static_cast<std::uint32_t>(m - members.data()); }
  // The record of member i with each part current or last-notified.
  SBucketMemberState mixedState(std::uint32_t i, bool intervalPresenceNow, bool intervalRangeNow,
                                bool heightPresenceNow, bool heightRangeNow) const;
  void updateMember(std::uint32_t i, const SBucketMemberState& now, const SBucketMemberState& before);
  // Removes the absent members at position p and after it until p holds
  // one that is not; false when the list ends first.
  bool settleActiveAt(std::size_t p);
  Window earliestWindow(const SIntervalVar* x, std::int64_t s) const;
  // The heights member i may take when it overlaps bucket b by exactly L.
  void lazyHeightRange(std::uint32_t i, std::int64_t overlap, std::uint32_t b, std::int64_t& lo,
                       std::int64_t& hi) const;
  Fit fitWindow(Window w, std::uint32_t i, std::uint32_t k0) const;
};

}  // namespace vorlan
