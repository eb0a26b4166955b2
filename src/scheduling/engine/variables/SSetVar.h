// The set variable of the engine: a subset of the elements 0 .. n-1.
//
// Every element is undecided, required (in the set) or excluded (out of it),
// two bits per element. Requests to require or exclude an element are not
// applied at once: they are queued as pending changes, and the variable's
// notification applies them in request order, then hands its listeners the
// elements that became required and excluded in that batch. The size of the
// set is an integer variable built on first request (countVar).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntegerVar;
class SIntervalVar;

class SSetVar : public SVar {
 public:
  // A request waiting for the next notification.
  struct PendingChange {
    static constexpr std::uint8_t kRequire = 0;
    static constexpr std::uint8_t kExclude = 1;
    std::uint8_t kind = kRequire;
    std::uint32_t element = 0;
  };

  // Every element undecided; a decision until an expression adopts it.
  SSetVar(SModel& model, std::uint32_t n);
  ~SSetVar() override;

  void releaseListeners() override;
  void save() override;
  bool isDynamic() const override { return true; }
  // Back to the saved state; pending requests and deltas are dropped.
  void restore() override;
  std::string print(bool verbose) const override;
  SVarType type() const override { return SVarType::Set; }
  // Applies the pending requests in order, then calls the listeners when
  // something changed and the model holds no conflict.
  void notify() override;
  // Queues the variable again when its listeners made requests.
  void commitSelfUpdates() override;
  bool isFixed() const override;
  SExpr* definingExpression() const override { return definingExpr; }

  // The number of elements of the universe.
  std::uint32_t universeSize() const noexcept { return static_cast<std::uint32_t>(bitCount / 2); }
  bool isRequired(std::uint32_t e) const noexcept;
  bool isExcluded(std::uint32_t e) const noexcept;
  bool isUndecided(std::uint32_t e) const noexcept { return !isRequired(e) && !isExcluded(e); }
  std::int32_t getRequiredCount() const noexcept { return requiredCount; }
  std::int32_t getExcludedCount() const noexcept { return excludedCount; }
  // The number of elements that can still belong to the set.
  std::int64_t possibleCount() const noexcept {
    return static_cast<std::int64_t>(universeSize()) - excludedCount;
  }

  // Asks for e to be in the set: false when it is already required; a
  // conflict (true) when it is excluded or outside the universe; otherwise
  // queues the request and answers true.
  bool require(std::uint32_t e);
  // Asks for e to be out of the set: false when it is already excluded or
  // outside the universe; a conflict (true) when it is required; otherwise
  // queues the request and answers true.
  bool exclude(std::uint32_t e);

  // Ties the membership of e to the presence of a, when one of them is
  // decided: e required makes a present, e excluded (or outside the
  // universe) makes a absent, a present requires e, a absent excludes e.
  // True when the pair was settled so; false while both stay open.
  bool syncMembershipWithPresence(std::uint32_t e, SIntervalVar& a);

  // The size of the set as a present integer variable, built and cached on
  // the first call.
  SIntegerVar* countVar();

  // The listener lists: the normal one and the one of lazy mode.
  void subscribe(SListener* listener) { normalListeners.push_back(listener); }
  void subscribeLazy(SListener* listener) { lazyModeListeners.push_back(listener); }

  // Bit 2e: e required; bit 2e+1: e excluded.
  std::vector<std::uint64_t> bits;
  std::uint64_t bitCount = 0;
  std::int32_t requiredCount = 0;
  std::int32_t excludedCount = 0;

  std::vector<std::uint64_t> savedBits;
  std::uint64_t savedBitCount = 0;
  std::int32_t savedRequiredCount = 0;
  std::int32_t savedExcludedCount = 0;

  std::vector<PendingChange> pending;
  // The elements required and excluded by the running notification.
  std::vector<std::uint32_t> requiredDelta;
  std::vector<std::uint32_t> excludedDelta;

  SListenerList normalListeners;
  SListenerList lazyModeListeners;

  // The cached size variable, null until countVar first runs.
  SIntegerVar* countResult = nullptr;
  // The number of expressions built over this set.
  std::int32_t userCount = 0;
  // The set expression whose result this variable is; null for a decision.
  SExpr* definingExpr = nullptr;
  // The position in the model's set list; all ones when not listed.
  std::uint32_t setIndex = UINT32_MAX;

 private:
  bool testBit(std::uint64_t bit) const noexcept { return ((bits[bit >> 6] >> (bit & 63)) & 1u) != 0; }
  void setBit(std::uint64_t bit) noexcept { bits[bit >> 6] |= std::uint64_t{1} << (bit & 63); }
  void queueChange(std::uint8_t kind, std::uint32_t e);
};

}  // namespace vorlan
