// Moving the engine model towards a stored solution, one variable kind at a
// time. Unlike SSolution::restore, which imposes the stored domains as they
// are, these operations clamp every bound to the variable's current range,
// so that a stored solution that no longer fits (a tighter model, another
// task's incumbent) pulls the model towards it as far as it goes instead of
// emptying a domain outright. Propagation runs after each change; a
// conflict ends the operation.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/strategies/SSearchLSPlan.h"

namespace vorlan::scheduling {

namespace ls_restore {

using namespace restore_mask;
constexpr std::uint32_t kRankedHead = restore_mask::kOrder;

// Whether an entry says anything: presence marks or a bound off its
// default.
bool setsSomething(const SIntervalDomain& d) {
  return d.present != 0 || d.absent != 0 || d.startMin != kSMinusInf || d.startMax != kSPlusInf ||
         d.endMin != kSMinusInf || d.endMax != kSPlusInf || d.lengthMin != 0 || d.lengthMax != kSPlusInf;
}
bool setsSomething(const SSolution::IntegerEntry& e) {
  return e.present != 0 || e.absent != 0 || e.min != kSMinusInf || e.max != kSPlusInf;
}
bool setsSomething(const SSolution::BoolEntry& e) {
  return e.present != 0 || e.absent != 0 || e.trueFlag != 0 || e.falseFlag != 0;
}
bool setsSomething(const SSolution::EnumEntry& e) { return e.domain.base != SSolution::kUnsetEnumBase; }
bool setsSomething(const SSolution::FloatEntry& e) {
  return e.present != 0 || e.absent != 0 || e.min != -kSInf || e.max != kSInf;
}
bool setsSomething(const SSolution::ListEntry& e) { return e.requiredCount != -1; }
bool setsSomething(const SSolution::SetEntry& e) { return e.requiredCount != -1; }

// The indices 0 .. n-1 in an order drawn from the model's generator.
std::vector<std::uint32_t> shuffledIndices(SModel& model, std::size_t n) {
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  model.randomA.shuffle(order);
  return order;
}

void pullLazy(SModel& model, SVar& var) {
  if (model.isLazyMode()) var.propagateLazyListeners();
}

// The presence marks of an entry onto a variable.
template <class Var>
void restorePresence(std::uint8_t present, std::uint8_t absent, Var& var) {
  if (absent != 0 && !var.isPresent()) var.setAbsent();
  if (present != 0 && !var.isAbsent()) var.setPresent();
}

// The walk shared by the kinds: shuffled order, skipped empty entries, the
// lazy pull, and an early end at the first conflict.
template <class Entry, class Var, class Apply>
void restoreKind(const std::vector<Entry>& entries, const std::vector<Var*>& vars, SModel& model, Apply apply) {
  const std::size_t n = std::min(entries.size(), vars.size());
  for (const std::uint32_t i : shuffledIndices(model, vars.size())) {
    if (model.conflict != nullptr) return;
    if (i >= n || !setsSomething(entries[i])) continue;
    pullLazy(model, *vars[i]);
    if (model.conflict != nullptr) return;
    apply(entries[i], *vars[i]);
  }
}

// Bounds of an integer-like variable, clamped to its current range.
template <class Var, class Value>
void restoreRange(std::uint32_t mask, Value lo, Value hi, Var& var) {
  if ((mask & kMin) != 0) {
    const Value target = std::min(lo, var.getMax());
    if (target > var.getMin()) var.setMin(target);
  }
  if (var.model->conflict != nullptr) return;
  if ((mask & kMax) != 0) {
    const Value target = std::max(hi, var.getMin());
    if (target < var.getMax()) var.setMax(target);
  }
}

}  // namespace ls_restore

void restoreIntervals(const SSolution& solution, SModel& model, std::uint32_t mask) {
  using namespace ls_restore;
  restoreKind(solution.intervals, model.intervalVars, model, [mask](const SIntervalDomain& e, SIntervalVar& v) {
    if ((mask & kPresence) != 0) restorePresence(e.present, e.absent, v);
    const auto absent = [&v, &e] { return e.absent != 0 || v.isAbsent() || v.model->conflict != nullptr; };
    if (absent()) return;
    const SIntervalDomain& d = v.domain;
    if ((mask & kStartMin) != 0 && std::min(e.startMin, d.startMax) > d.startMin) {
      v.setStartMin(std::min(e.startMin, d.startMax));
    }
    if (absent()) return;
    if ((mask & kStartMax) != 0 && std::max(e.startMax, d.startMin) < d.startMax) {
      v.setStartMax(std::max(e.startMax, d.startMin));
    }
    if (absent()) return;
    if ((mask & kEndMin) != 0 && std::min(e.endMin, d.endMax) > d.endMin) v.setEndMin(std::min(e.endMin, d.endMax));
    if (absent()) return;
    if ((mask & kEndMax) != 0 && std::max(e.endMax, d.endMin) < d.endMax) v.setEndMax(std::max(e.endMax, d.endMin));
    if (absent() || (mask & (kLengthMin | kLengthMax)) == 0) return;
    // The stored length range may be looser than its start and end imply.
    SIntervalDomain normalized = e;
    if (!normalized.normalize() || normalized.absent != 0) return;
    if ((mask & kLengthMin) != 0 && std::min(normalized.lengthMin, d.lengthMax) > d.lengthMin) {
      v.setLengthMin(std::min(normalized.lengthMin, d.lengthMax));
    }
    if (absent()) return;
    if ((mask & kLengthMax) != 0 && std::max(normalized.lengthMax, d.lengthMin) < d.lengthMax) {
      v.setLengthMax(std::max(normalized.lengthMax, d.lengthMin));
    }
  });
}

void restoreIntegers(const SSolution& solution, SModel& model, std::uint32_t mask) {
  using namespace ls_restore;
  restoreKind(solution.integers, model.integerVars, model,
              [mask](const SSolution::IntegerEntry& e, SIntegerRangeVar& v) {
                if ((mask & kPresence) != 0) restorePresence(e.present, e.absent, v);
                if (e.absent != 0 || v.isAbsent() || v.model->conflict != nullptr) return;
                restoreRange(mask, e.min, e.max, v);
              });
}

void restoreBooleans(const SSolution& solution, SModel& model, std::uint32_t mask) {
  using namespace ls_restore;
  restoreKind(solution.booleans, model.boolVars, model, [mask](const SSolution::BoolEntry& e, SIntegerBoolVar& v) {
    if ((mask & kPresence) != 0) restorePresence(e.present, e.absent, v);
    if (e.absent != 0 || v.isAbsent() || v.model->conflict != nullptr) return;
    // trueFlag: 0 was removed; falseFlag: 1 was removed.
    const std::int64_t lo = e.trueFlag != 0 ? 1 : 0;
    const std::int64_t hi = e.falseFlag != 0 ? 0 : 1;
    restoreRange(mask, lo, hi, v);
  });
}

void restoreEnumerated(const SSolution& solution, SModel& model, std::uint32_t mask) {
  using namespace ls_restore;
  restoreKind(solution.enums, model.enumVars, model, [mask](const SSolution::EnumEntry& e, SIntegerEnumVar& v) {
    if ((mask & kPresence) != 0) restorePresence(e.present, e.absent, v);
    if (e.absent != 0 || v.isAbsent() || v.model->conflict != nullptr) return;
    restoreRange(mask, e.domain.min, e.domain.max, v);
  });
}

void restoreFloats(const SSolution& solution, SModel& model, std::uint32_t mask) {
  using namespace ls_restore;
  restoreKind(solution.floats, model.floatVars, model, [mask](const SSolution::FloatEntry& e, SFloatRangeVar& v) {
    if ((mask & kPresence) != 0) restorePresence(e.present, e.absent, v);
    if (e.absent != 0 || v.isAbsent() || v.model->conflict != nullptr) return;
    restoreRange(mask, e.min, e.max, v);
  });
}

void restoreSets(const SSolution& solution, SModel& model, std::uint32_t mask) {
  using namespace ls_restore;
  if ((mask & kPresence) == 0) return;
  restoreKind(solution.sets, model.setVars, model, [](const SSolution::SetEntry& e, SSetVar& v) {
    const std::uint64_t n = std::min<std::uint64_t>(e.bitCount / 2, v.universeSize());
    const auto bit = [&e](std::uint64_t b) {
      return (b >> 6) < e.words.size() && ((e.words[b >> 6] >> (b & 63)) & 1U) != 0;
    };
    for (std::uint64_t k = 0; k < n && v.model->conflict == nullptr; ++k) {
      const auto element = static_cast<std::uint32_t>(k);
      if (bit(2 * k + 1) && !v.isRequired(element)) {
        v.exclude(element);
      } else if (bit(2 * k) && !v.isExcluded(element)) {
        v.require(element);
      }
    }
  });
}

void restoreLists(const SSolution& solution, SModel& model, std::uint32_t mask) {
  using namespace ls_restore;
  restoreKind(solution.lists, model.listVars, model, [mask](const SSolution::ListEntry& e, SListVar& v) {
    const SListDomain& stored = e.domain;
    if ((mask & kPresence) != 0) {
      const std::uint32_t n = std::min(stored.size(), v.domain.size());
      for (std::uint32_t element = 0; element < n && v.model->conflict == nullptr; ++element) {
        if (stored.isExcluded(element) && !v.domain.isRequired(element)) {
          v.exclude(element);
        } else if (stored.isRequired(element) && !v.domain.isExcluded(element)) {
          v.require(element);
        }
      }
    }
    if ((mask & kRankedHead) == 0) return;
    const std::uint32_t head = stored.headSize();
    for (std::uint32_t p = 0; p < head && v.model->conflict == nullptr; ++p) {
      const std::uint32_t element = stored.elementAt(p);
      if (element >= v.domain.size()) continue;
      if (!v.domain.isExcluded(element) && v.isInUndecidedRange(element)) v.appendHead(element);
    }
  });
}

}  // namespace vorlan::scheduling
