// The balance propagator of a reservoir: an integer cumul function whose
// steps are production and consumption events at integer positions, read
// against the constant level bounds its function has over the events'
// horizon.
//
// For every event x the precedence network tells which other events surely
// happen before x, after it, at the same time, at or before, at or after,
// or in an unknown order. From those sets the propagator bounds the level
// just before and just after x, from the start (the sum of what precedes)
// and from the end (the final level minus what follows). A bound beyond the
// level bounds is a conflict; otherwise the time-bound rules move x so that
// enough producers (or consumers) can precede or follow it.
//
// A run reasons only while every quantity is fixed and present and every
// position has a node in the precedence network. Once every level around
// every event surely lies within the bounds the constraint is entailed and
// the runs are skipped until the model restores a saved state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/Stn.h"
#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"

namespace vorlan {

class SFunctionIntegerCumulExpr;
class SIntegerVar;

// The propagators that reason on the events of a reservoir.
class SReservoirPropagator : public SPropagator {
 public:
  using SPropagator::SPropagator;
};

// Where an event lies against a reference event x.
enum class SBalanceClass : std::uint8_t {
  Simultaneous = 0,  // surely at the same time as x (x itself included)
  Before = 1,        // surely strictly before x
  BeforeOrSimultaneous = 2,
  After = 3,  // surely strictly after x
  AfterOrSimultaneous = 4,
  Unranked = 5,
};

// The working record of one event during a run.
struct SBalanceEvent {
  SIntegerVar* position = nullptr;
  std::int64_t newMin = 0;
  std::int64_t newMax = 0;
  // The steps of each class, by SBalanceClass, in the network's node order.
  std::vector<std::uint32_t> sets[6];
};

class SReservoirBalancePropagator final : public SReservoirPropagator {
 public:
  static constexpr std::uint8_t kEntailed = 0x01;

  SReservoirBalancePropagator(SModel& model, SFunctionIntegerCumulExpr* cumul);
  ~SReservoirBalancePropagator() override;

  bool isDynamic() const override { return true; }
  // Clears the entailed flag: the restored state is reasoned on again.
  void restore() override { balanceFlags = 0; }
  // "Balance<id>"; verbose: followed by "(" + the owner's short text + ")".
  std::string print(bool verbose) const override;
  int priorityBucket() const override { return 1; }
  void delayedPropagation() override { propagate(); }

  // The balance run.
  void propagate();
  bool isEntailed() const noexcept { return (balanceFlags & kEntailed) != 0; }

  // Classifies every node of the network against node x (classes indexed
  // by node index), from the windows of the nodes and from the longest
  // paths to and from x.
  static void classifyAgainst(Stn<std::int64_t>& network, const Stn<std::int64_t>::Node& x,
                              std::vector<SBalanceClass>& classes);

  SFunctionIntegerCumulExpr* cumul;
  std::uint8_t balanceFlags = 0;
  // The span of the events that are not absent, widened by one on each side;
  // [1, -1] when there is none.
  std::int64_t horizonLo = 1;
  std::int64_t horizonHi = -1;
  // The constant level bounds over the horizon, recomputed at each run.
  std::int64_t minLevel = 0;
  std::int64_t maxLevel = 0;

 private:
  struct Sums;
  // The level checks around event x (s with the final level narrowed by the
  // function's bounds after the horizon, raw without); each answers whether
  // the levels around x surely respect the bound it checks, from the raw
  // sums. A failed check fails the model (x present) or removes x (x
  // optional).
  bool checkLowerLevel(std::uint32_t x, const Sums& s, const Sums& raw);
  bool checkUpperLevel(std::uint32_t x, const Sums& s, const Sums& raw);
  void applyRules(SBalanceEvent& event, const Sums& s);
  // The time the first prefix of the candidates reaching need gives, or
  // false when none reaches it.
  bool select(const SBalanceEvent& event, int firstSet, bool producers, bool earliest, std::int64_t need,
              std::int64_t& t);

  std::vector<SBalanceClass> classes_;
  std::vector<SBalanceEvent> events_;
  std::vector<std::uint32_t> candidates_;
};

}  // namespace vorlan
