// The positive interval cumul function: F(t) is the sum of the heights of
// the present intervals that run at t (start <= t < end), every height a
// non-negative integer variable. It is the usage profile of a cumulative
// resource.
//
// With an upper bound on F the expression raises F's lower profile by the
// compulsory parts of the intervals (time-tabling) and pushes starts, ends
// and heights back from the room that F's upper profile leaves. Global
// propagators (not-first/not-last, edge finding) can be built over it and
// are woken after every operand reaction. In lazy mode a slack profile
// (the upper profile minus the settled operands) checks the operands as
// they become fixed and proposes values for the search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/expressions/function/SFunctionIntervalPulseExpr.h"
#include "scheduling/expressions/function/SlackProfile.h"

namespace vorlan {

class SFunctionPositiveIntervalCumulExpr final : public SFunctionIntervalPulseExpr {
 public:
  // Operands as the factory keeps them: same length, at least one, no
  // height with a negative minimum.
  SFunctionPositiveIntervalCumulExpr(SModel& model, const std::vector<SIntervalVar*>& intervals,
                                     const std::vector<SIntegerVar*>& heights);
  ~SFunctionPositiveIntervalCumulExpr() override;

  // "c<id>"; verbose: the result, " = sum([", interval:height pairs, "])".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;
  void restore() override;

  int functionKind() const override { return static_cast<int>(SFunctionKind::PositiveIntervalCumul); }
  bool contributesWithin(SIntervalVar* x, bool startNonStrict, bool endNonStrict) const override;
  // Keep the slack in step with a lower upper profile; a slack that would
  // become negative fails the result.
  void applyUpperBoundFunction(std::int64_t a, std::int64_t b, const SConstantFunction& f) override;
  void applyUpperBound(std::int64_t a, std::int64_t b, std::int64_t c) override;
  void applyLowerBoundFunction(std::int64_t, std::int64_t, const SConstantFunction&) override {}
  void applyLowerBound(std::int64_t, std::int64_t, std::int64_t) override {}

  // The highest level of F's upper profile over the hull of the intervals
  // that are not absent; INT64_MAX when that hull is empty.
  std::int64_t maxLevelInHull() const;
  // Builds the not-first/not-last propagator and (or) the edge-finding
  // propagator over this expression, with the heights and the capacity of
  // now, and registers them as dependents.
  void createCumulPropagators(bool withNfnl, bool withEdgeFinding);

  void addPulse(std::uint32_t i, std::int64_t a, std::int64_t b, std::int64_t h) override;
  void pushInterval(std::uint32_t i, bool doStart, bool doEnd, std::int64_t wa, std::int64_t wb) override;
  void pushHeight(std::uint32_t i) override;
  void operandDone() override { wakeDependents(); }
  std::uint32_t unsettledCount() const override;
  // Its pushes read the room over [start min, end max) only.
  bool pushesWithinChangeSpan() const override { return true; }

  // Lazy mode: operand i is settled (fixed or absent) and takes its part of
  // the slack.
  void pushX(unsigned int i) override;
  void pushY(unsigned int i) override;
  void pushXY(unsigned int i) override;
  // Lazy mode: moves interval i to the earliest place where the slack holds
  // its height, fixes the height to what the slack allows there and, for a
  // fixed start, caps the end; true when something changed. Does nothing
  // unless F has an upper bound.
  bool pull(unsigned int i) override;

  SlackProfile slack;
  // Lazy mode: operands not yet settled.
  std::int64_t pendingCount;

 private:
  void commit(std::uint32_t i);
  // The initial push of operand i, on the plain room.
  void pushOperand(std::uint32_t i);
};

}  // namespace vorlan
