// The integer cumul function: F(t) is the sum of the heights Y_i of the
// operands whose position X_i is at most t (X_i and Y_i present). Every
// operand is a step of any sign that happens at an integer position and
// lasts for ever, as the productions and consumptions of a reservoir.
//
// Outside lazy mode the expression keeps a separate internal function I:
// its lower profile is the sum of the smallest possible contributions (when
// F is bounded from above) and its upper profile the sum of the largest
// possible ones (when F is bounded from below). I's changes raise F's lower
// profile and lower F's upper profile, and every operand is pushed back
// from the room F's upper profile leaves above the others' contributions
// (and from the deficit F's lower profile leaves). Each operand remembers
// the contributions it has added to I, so that a listener adds only the
// difference between what it sees now and what was accounted.
//
// In lazy mode the search fixes the positive steps, and separately the
// negative steps, in non-decreasing order of position; the expression then
// checks the steps fixed so far against F's profiles and pulls values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/SkipList.h"
#include "scheduling/expressions/function/SFunctionExpr.h"

namespace vorlan {

class SIntegerVar;

class SFunctionIntegerCumulExpr final : public SFunctionExpr {
 public:
  // A contribution: level added on [position, end); end is always plus
  // infinity, no contribution is (0, INT64_MAX, 0).
  struct Step {
    std::int64_t position = 0;
    std::int64_t end = SkipList::kPlusInfinity;
    std::int64_t level = 0;
    friend bool operator==(const Step&, const Step&) = default;
  };
  // The state of an operand variable as a listener reads it (current,
  // last-notified or saved).
  struct State {
    bool present = false;
    bool absent = false;
    std::int64_t min = 0;
    std::int64_t max = 0;
  };

  // positions and heights have the same length (at least one operand).
  // Gives every position that is a plain integer range variable a node of
  // the precedence network and creates the internal function variable.
  SFunctionIntegerCumulExpr(SModel& model, const std::vector<SIntegerVar*>& positions,
                            const std::vector<SIntegerVar*>& heights);
  ~SFunctionIntegerCumulExpr() override;

  void finishConstruction() override;
  void restore() override;
  // "c<id>"; verbose: " = sum([" and the position:height pairs.
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  int functionKind() const override { return static_cast<int>(SFunctionKind::IntegerCumul); }
  bool contributesWithin(SIntervalVar* x, bool startNonStrict, bool endNonStrict) const override;
  SIntRange initialLevelRange() const override { return SIntRange{0, 0}; }
  // The range of the sum of the heights that may count.
  SIntRange finalLevelRange() const override;
  void applyUpperBoundFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f) override;
  void applyUpperBound(std::int64_t a, std::int64_t b, std::int64_t c) override;
  void applyLowerBoundFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f) override;
  void applyLowerBound(std::int64_t a, std::int64_t b, std::int64_t c) override;

  // The smallest (largest) contribution operand i can make, on the current
  // values of its variables.
  Step minContribution(std::uint32_t i) const;
  Step maxContribution(std::uint32_t i) const;
  static Step minContributionOf(const State& x, const State& y);
  static Step maxContributionOf(const State& x, const State& y);

  // --- listeners (operand index i) ---------------------------------------------

  void propagateXPres(SIntegerVar* x, unsigned int i);
  void propagateXRange(SIntegerVar* x, unsigned int i);
  // useCurrentX: the height is a view of the position's variable, whose
  // current values then hold.
  template <bool useCurrentX>
  void propagateYPres(SIntegerVar* y, unsigned int i);
  template <bool useCurrentX>
  void propagateYRange(SIntegerVar* y, unsigned int i);
  // Lazy mode: an operand settles when its position or height (or the
  // variable both view) becomes fixed.
  void pushX(SIntegerVar* x, unsigned int i);
  void pushY(SIntegerVar* y, unsigned int i);
  void pushXY(SIntegerVar* x, unsigned int i);
  // Lazy probe: places operand i after the steps fixed so far and chooses
  // its height; true when a domain changed.
  bool pull(unsigned int i);
  void propagateInternalMin();
  void propagateInternalMax();
  // The two above: I's lower profile (kLower) or its upper one.
  template <bool kLower>
  void propagateInternal();
  void propagateResultMax();
  void propagateResultMin();

  // Pushes operand i back from the room of F's upper profile above I's
  // lower profile (its own certain contribution given back); the position's
  // minimum side when doMin and its minimum lies in [wa, wb], the maximum
  // side likewise, then the height.
  // With kUpper false, the mirror against the deficit of F's lower profile
  // over I's upper one.
  template <bool kUpper>
  void pushAgainst(std::uint32_t i, bool doMin, bool doMax, std::int64_t wa, std::int64_t wb);
  // pushAgainst<kUpper> of every active operand over [wa, wb].
  template <bool kUpper>
  void pushActive(std::int64_t wa, std::int64_t wb);

  // --- members -------------------------------------------------------------------

  std::vector<SIntegerVar*> positions;
  std::vector<SIntegerVar*> heights;
  SFunctionVar* internalVar;
  // What each operand has added to I's lower (upper) profile.
  std::vector<Step> minAccounted;
  std::vector<Step> maxAccounted;
  // The span of what was added to I's lower (taken from I's upper) profile
  // since I's last notification; empty when lo > hi.
  std::int64_t lowerSpanLo = 1;
  std::int64_t lowerSpanHi = -1;
  std::int64_t upperSpanLo = 1;
  std::int64_t upperSpanHi = -1;

  // Lazy bookkeeping.
  std::int64_t latestPositivePos = SkipList::kMinusInfinity;
  std::int64_t totalPositive = 0;
  std::int64_t latestNegativePos = SkipList::kMinusInfinity;
  std::int64_t totalNegative = 0;
  SkipList fixedPositive;
  SkipList fixedNegative;
  std::int32_t possiblePositiveCount = -1;
  std::int32_t possibleNegativeCount = -1;

 private:
  // Adds to I the difference between the accounted contribution and next,
  // on the lower profile (lowerSide) or the upper one; true when something
  // was added.
  bool account(std::uint32_t i, bool lowerSide, const Step& next);
  void accountBoth(std::uint32_t i, const State& x, const State& y, bool& lowerAdded, bool& upperAdded);
  void recomputeAccounted();
  // The lazy bookkeeping rebuilt from the current values.
  void lazyRebuild();
  // Lazy settling of operand i once its variables are fixed.
  void settle(std::uint32_t i);
  void settlePositive(std::int64_t p, std::int64_t c);
  void settleNegative(std::int64_t p, std::int64_t c);
  void closePositiveSide();
  void closeNegativeSide();
  // True when, from the latest fixed step of the positive side (kPositive)
  // up to `to`, its fixed total reaches F's lower profile less the fixed
  // negative steps; the mirror for the negative side, at most the upper
  // profile less the fixed positive steps.
  template <bool kPositive>
  bool fixedSideFits(std::int64_t to) const;
  // True when over [from, to) the fixed steps keep F within its upper
  // profile (kPositive: a positive step was fixed at from, to is the latest
  // negative step) or its lower one (the mirror).
  template <bool kPositive>
  bool fixedStepsFit(std::int64_t from, std::int64_t to) const;
  bool failResult();
  // Lazy mode: fails when the fixed steps put F above c (kUpper) or below
  // it somewhere in [a, b) before the latest step that could still move F
  // back; the same step by step of f.
  template <bool kUpper>
  void checkFixedSteps(std::int64_t a, std::int64_t b, std::int64_t c);
  template <bool kUpper>
  void checkFixedStepsAgainst(std::int64_t a, std::int64_t b, const SConstantFunction& f);
};

}  // namespace vorlan
