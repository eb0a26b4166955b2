// The positive interval cumul function with intensities: F(t) is the sum,
// over the present intervals that run at t, of their height times their
// intensity G_i(t), a constant step function with non-negative values
// (where G_i is 0 the interval is suspended and uses nothing).
//
// It keeps the compulsory-part bookkeeping and the pushes of the plain
// interval cumul function, with every contribution weighted by the
// intensity and the room counted in units of height (the room divided by
// the intensity). No global propagator is built over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/expressions/function/SFunctionIntervalPulseExpr.h"

namespace vorlan {

class SConstantFunction;

class SFunctionPositiveIntervalSuspendedCumulExpr final : public SFunctionIntervalPulseExpr {
 public:
  // Operands as the factory keeps them: same length, at least one, no
  // negative height minimum, no negative intensity.
  SFunctionPositiveIntervalSuspendedCumulExpr(SModel& model, const std::vector<SIntervalVar*>& intervals,
                                              const std::vector<SIntegerVar*>& heights,
                                              const std::vector<SConstantFunction*>& intensities);
  ~SFunctionPositiveIntervalSuspendedCumulExpr() override;

  // "c<id>"; verbose: the result, " = sum([", interval:height:intensity
  // triples, "])".
  std::string print(bool verbose) const override;
  void attach() override { attachOperands(); }
  void initialPropagation() override;
  void restore() override;

  int functionKind() const override { return static_cast<int>(SFunctionKind::IntensityCumul); }
  bool contributesWithin(SIntervalVar* x, bool startNonStrict, bool endNonStrict) const override;
  void applyUpperBoundFunction(std::int64_t, std::int64_t, const SConstantFunction&) override {}
  void applyUpperBound(std::int64_t, std::int64_t, std::int64_t) override {}
  void applyLowerBoundFunction(std::int64_t, std::int64_t, const SConstantFunction&) override {}
  void applyLowerBound(std::int64_t, std::int64_t, std::int64_t) override {}

  // h times G_i on [a, b) added to the internal lower profile, step by step
  // of G_i; nothing when a >= b, h = 0, a < 0 or a lies at or after G_i's
  // end.
  void addPulse(std::uint32_t i, std::int64_t a, std::int64_t b, std::int64_t h) override;
  void pushInterval(std::uint32_t i, bool doStart, bool doEnd, std::int64_t wa, std::int64_t wb) override;
  void pushHeight(std::uint32_t i) override;
  bool pushesOnInternalInLazyMode() const override { return true; }

  // Lazy mode: operand i settled; its exact contribution is added.
  void pushX(unsigned int i) override;
  void pushY(unsigned int i) override;
  void pushXY(unsigned int i) override;
  // Lazy mode: pushes interval i and fixes its height to the smallest room
  // over its compulsory window (at most its maximum); true when something
  // changed.
  bool pull(unsigned int i) override;

  std::vector<SConstantFunction*> intensities;

 private:
  void commit(std::uint32_t i);
  // The interval push on the plain intensity room, with the initial guards.
  void pushIntervalPlain(std::uint32_t i, bool initial, bool doStart, bool doEnd, std::int64_t wa, std::int64_t wb);
  // The height push; plain forces the plain intensity room.
  void pushHeightWith(std::uint32_t i, bool plain);
};

}  // namespace vorlan
