// The coupling of m candidate intervals X_0 .. X_{m-1} with n result slots.
//
// Each candidate X_j comes with a set variable S_j over the slots 0 .. n-1
// (the slots X_j occupies). The expression creates one optional result
// interval R_k per slot and keeps, both ways:
//  - a slot belongs to at most one set;
//  - R_k is present exactly when slot k belongs to some set;
//  - a slot taken by X_j gives R_k the ranges of X_j, and R_k's ranges
//    narrow X_j while R_k is present;
//  - an open slot narrows R_k to the hull of the candidates that can still
//    take it, and a candidate whose ranges no longer meet R_k's loses the
//    slot.
//
// Nothing is saved: a restore rebuilds the state from the set variables
// (which the engine restores) and from the candidates. In the normal mode
// the hulls are kept with one support per slot and bound over six orders of
// the candidates (start min, start max, end min, end max, length min, length
// max); the lazy mode reacts to set changes and fixed variables only and
// computes a result's start lower bound when the result is pulled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

struct SIntervalDomain;
class SIntervalVar;
class SSetVar;

class SIntervalCouplingExpr final : public SExpr {
 public:
  // Bound numbering: 0 start min, 1 start max, 2 end min, 3 end max,
  // 4 length min, 5 length max; even bounds are min-type.
  static constexpr int kBoundCount = 6;

  // Requires at least one candidate, one set per candidate and every set
  // over the universe of the first (SError otherwise). Creates the n
  // results over the hulls of the candidates' ranges, optional, defined by
  // this expression and without the decision mark.
  SIntervalCouplingExpr(SModel& model, const std::vector<SIntervalVar*>& candidates,
                        const std::vector<SSetVar*>& sets);
  ~SIntervalCouplingExpr() override;

  SExprType exprType() const override { return SExprType::IntervalCoupling; }
  int exprKind() const override { return 7; }
  // The expression has n results, none of them the result.
  SVar* resultVar() const override { return nullptr; }
  int priorityBucket() const override { return 0; }
  // Saves nothing, but rebuilds its state from the sets on every restore.
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;
  void delayedPropagation() override;

  // Number of candidates (m) and of slots (n).
  std::uint32_t candidateCount() const noexcept { return static_cast<std::uint32_t>(candidates.size()); }
  std::uint32_t slotCount() const noexcept { return static_cast<std::uint32_t>(results.size()); }
  // state_k: 0 no candidate left, c > 0 c candidates left, ~j taken by j;
  // 0 before the first propagation.
  std::int32_t openCandidateCount(std::uint32_t k) const noexcept {
    return k < resultState.size() ? resultState[k] : 0;
  }
  // The candidate that took slot k, or -1 while the slot is open or empty.
  std::int32_t takenBy(std::uint32_t k) const noexcept {
    const std::int32_t state = openCandidateCount(k);
    return state < 0 ? ~state : -1;
  }
  // Of the candidates that can still take slot k, the one with the least
  // start min (the smaller index on ties); -1 when none can.
  std::int32_t earliestCandidate(std::uint32_t k) const;
  // Whether candidate j may still take slot k.
  bool isPossible(std::uint32_t j, std::uint32_t k) const noexcept {
    return ((possible[j][k >> 6] >> (k & 63)) & 1u) != 0;
  }

  // --- listener routines --------------------------------------------------------
  void propagateSetPresence(SSetVar* set, std::uint32_t j);
  void propagateSetPresenceLazy(SSetVar* set, std::uint32_t j);
  void enqueueSelf();
  void pushInterval(std::uint32_t j);
  void propagateResultPresence(std::uint32_t k);
  void propagateResultRange(std::uint32_t k);
  void pushResult(std::uint32_t k);
  bool pullResult(std::uint32_t k);

  // X_0 .. X_{m-1} and S_0 .. S_{m-1}; S_j belongs to X_j.
  std::vector<SIntervalVar*> candidates;
  std::vector<SSetVar*> sets;
  // R_0 .. R_{n-1}, owned by the model.
  std::vector<SIntervalVar*> results;
  // Lazy mode: the highest candidate whose set received a newly required
  // slot since the last restore.
  std::uint32_t lazyFrontier = 0;
  // P_j: bit k set while X_j may still take slot k.
  std::vector<std::vector<std::uint64_t>> possible;
  std::vector<std::int32_t> resultState;
  // sup(k, b): a position in order b.
  std::vector<std::array<std::uint32_t, kBoundCount>> supports;
  // One allocation for the six key arrays (int64[m]) and the six orders
  // (uint32[m]), carved in this order.
  std::unique_ptr<std::byte[]> keyBlock;
  std::array<std::int64_t*, kBoundCount> keys{};
  std::array<std::uint32_t*, kBoundCount> orders{};

 private:
  std::int64_t boundOf(const SIntervalVar& x, int b) const noexcept;
  std::int64_t boundOfResult(std::uint32_t k, int b) const noexcept;
  bool isCompatibleStored(std::uint32_t j, std::uint32_t k) const noexcept;
  bool wordsEmpty(std::uint32_t j) const noexcept;
  void setPossible(std::uint32_t j, std::uint32_t k) noexcept;
  void clearPossible(std::uint32_t j, std::uint32_t k) noexcept;
  void removeCandidate(std::uint32_t j, std::uint32_t k);
  void detachFromOtherSets(std::uint32_t k, std::uint32_t j);
  void detachFromAllSets(std::uint32_t k);
  void allocateState();
  void initFromSets();
  // Reloads order b from its current arrangement; true when it was left
  // unchanged.
  bool reloadOrder(int b);
  void resetOrder(int b);
  void advanceSupport(std::uint32_t k, int b);
  void sweepSupports(int b);
  void recomputeAll();
  void propagateResult(std::uint32_t k);
  void propagateAllResults();
  void tightenToHull(std::uint32_t k);
  void coupleResult(std::uint32_t k);
  void takeSlot(std::uint32_t k, std::uint32_t j);
  // Takes the slots the set of candidate j has just required.
  void takeRequiredSlots(const SSetVar* set, std::uint32_t j);
  // Candidate j may no longer take slot k, its set having just excluded it:
  // false when it could not already.
  bool releaseSlot(std::uint32_t j, std::uint32_t k);

  std::size_t words = 0;
};

}  // namespace vorlan
