// Whether a stored snapshot would still narrow the engine model's current
// domains. The searches that replay a user's solution use these to decide
// which kinds of variables are worth restoring at all.
#include <algorithm>
#include <cstdint>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/SSolution.h"

namespace vorlan {

namespace solution_tighten {

using namespace restore_mask;

// Reads the marks and the start and end bounds against their sizing defaults. One field off its
// default is enough: an entry with startMin 0 and the rest untouched counts as set.
bool isSetInterval(const SIntervalDomain& d) {
  return d.present != 0 || d.absent != 0 || d.startMin != kSMinusInf || d.startMax != kSPlusInf ||
         d.endMin != kSMinusInf || d.endMax != kSPlusInf;
}

// Bit 70 is bit 6 of word 1. A bit past the stored words reads as clear.
bool setBit(const std::vector<std::uint64_t>& words, std::uint64_t bit) {
  return (bit >> 6) < words.size() && ((words[bit >> 6] >> (bit & 63)) & 1u) != 0;
}

// Presence marks stricter than a variable's: present asked while the
// variable may be absent, absent asked while it may be present.
bool presenceTightens(std::uint8_t present, std::uint8_t absent, std::uint8_t varPresent, std::uint8_t varAbsent) {
  // Absence is tested first, so an entry carrying both marks is judged by the absent one alone.
  if (absent != 0) return varAbsent == 0;
  return present != 0 && varPresent == 0;
}

bool intervalTightens(const SIntervalDomain& entry, const SIntervalVar& v, std::uint32_t mask) {
  const SIntervalDomain& d = v.domain;
  if (entry.absent != 0 && d.absent != 0) return false;
  if ((mask & kPresence) != 0) {
    if (entry.present != 0 && d.present == 0 && d.absent == 0) return true;
    if (entry.absent != 0 && d.absent == 0 && d.present == 0) return true;
  }
  if (d.absent != 0) return false;
  SIntervalDomain n = entry;
  const bool consistent = n.normalize();
  const bool empty = !consistent || n.absent != 0 || n.startEmpty() || n.endEmpty() || n.lengthEmpty();
  // An entry that is absent or has no feasible start, end or length counts as narrowing when the
  // mask holds a length bit. Under a mask of start and end bits alone it falls through to the
  // bound tests.
  if ((mask & (kLengthMin | kLengthMax)) != 0 && empty) return true;
  // Strict comparisons on the normalised copy: a lengthMin of 10 narrows a current 5, while 5
  // against 5 or against 10 does not.
  if ((mask & kLengthMin) != 0 && n.lengthMin > d.lengthMin) return true;
  if ((mask & kLengthMax) != 0 && n.lengthMax < d.lengthMax) return true;
  if ((mask & kStartMin) != 0 && n.startMin > d.startMin) return true;
  if ((mask & kStartMax) != 0 && n.startMax < d.startMax) return true;
  if ((mask & kEndMin) != 0 && n.endMin > d.endMin) return true;
  if ((mask & kEndMax) != 0 && n.endMax < d.endMax) return true;
  return false;
}

bool listTightens(const SSolution::ListEntry& entry, const SListVar& v, std::uint32_t mask) {
  const SListDomain& stored = entry.domain;
  const SListDomain& current = v.domain;
  if ((mask & kPresence) != 0) {
    // Elements known to one side alone are left out. Among the shared ones an element counts when
    // the variable has not decided it and the entry has.
    const std::uint32_t n = std::min(stored.size(), current.size());
    for (std::uint32_t e = 0; e < n; ++e) {
      const bool open = !current.isRequired(e) && !current.isExcluded(e);
      if (open && (stored.isRequired(e) || stored.isExcluded(e))) return true;
    }
  }
  if ((mask & kOrder) != 0) {
    // A list that is not fixed counts as open to ordering even when the two heads already agree.
    // Comparing the sizes here also keeps elementAt(p) within both heads in the loop below: stored
    // 3, 1, 2 against current 3, 2, 1 returns at p = 1.
    if (!v.isFixed() || stored.headSize() != current.headSize()) return true;
    for (std::uint32_t p = 0; p < stored.headSize(); ++p) {
      if (stored.elementAt(p) != current.elementAt(p)) return true;
    }
  }
  return false;
}

}  // namespace solution_tighten

bool SSolution::wouldTightenIntervals(const SModel& model, std::uint32_t mask) const {
  const std::size_t n = std::min(intervals.size(), model.intervalVars.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!solution_tighten::isSetInterval(intervals[i])) continue;
    if (solution_tighten::intervalTightens(intervals[i], *model.intervalVars[i], mask)) return true;
  }
  return false;
}

bool SSolution::wouldTightenLists(const SModel& model, std::uint32_t mask) const {
  const std::size_t n = std::min(lists.size(), model.listVars.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (lists[i].requiredCount == -1) continue;
    if (solution_tighten::listTightens(lists[i], *model.listVars[i], mask)) return true;
  }
  return false;
}

bool SSolution::wouldTightenSets(const SModel& model) const {
  const std::size_t n = std::min(sets.size(), model.setVars.size());
  for (std::size_t i = 0; i < n; ++i) {
    const SetEntry& e = sets[i];
    if (e.requiredCount == -1) continue;
    const SSetVar& v = *model.setVars[i];
    // Two bits state one element, so bitCount 10 covers 5 elements; with a universe of 4 the loop
    // stops at 4 and isUndecided gets no index outside the variable.
    const std::uint64_t count = std::min<std::uint64_t>(e.bitCount / 2, v.universeSize());
    for (std::uint64_t k = 0; k < count; ++k) {
      const auto element = static_cast<std::uint32_t>(k);
      const bool stated = solution_tighten::setBit(e.words, 2 * k) || solution_tighten::setBit(e.words, 2 * k + 1);
      // An element the variable has already decided does not count, even where the entry states
      // the opposite.
      if (stated && v.isUndecided(element)) return true;
    }
  }
  return false;
}

bool SSolution::wouldTightenIntegers(const SModel& model) const {
  const std::size_t n = std::min(integers.size(), model.integerVars.size());
  for (std::size_t i = 0; i < n; ++i) {
    const IntegerEntry& e = integers[i];
    if (e.present == 0 && e.absent == 0 && e.min == kSMinusInf && e.max == kSPlusInf) continue;
    const auto& c = model.integerVars[i]->current;
    if (c.absent != 0) continue;
    if (solution_tighten::presenceTightens(e.present, e.absent, c.present, c.absent)) return true;
    // A stored [3, 8] narrows a current [0, 10]; a stored [0, 10] against [3, 8] does not, since
    // neither bound is stricter.
    if (e.absent == 0 && (e.min > c.min || e.max < c.max)) return true;
  }
  return false;
}

bool SSolution::wouldTightenBooleans(const SModel& model) const {
  const std::size_t n = std::min(booleans.size(), model.boolVars.size());
  for (std::size_t i = 0; i < n; ++i) {
    const BoolEntry& e = booleans[i];
    if (e.present == 0 && e.absent == 0 && e.trueFlag == 0 && e.falseFlag == 0) continue;
    const auto& c = model.boolVars[i]->current;
    if (c.absent != 0) continue;
    if (solution_tighten::presenceTightens(e.present, e.absent, c.present, c.absent)) return true;
    // A flag set in the entry and clear on the variable means the entry removes a value not yet
    // removed there. A variable already fixed to 0 has trueFlag clear, so an entry for 1 counts as
    // well.
    if (e.absent == 0 && ((e.trueFlag != 0 && c.trueFlag == 0) || (e.falseFlag != 0 && c.falseFlag == 0))) {
      return true;
    }
  }
  return false;
}

bool SSolution::wouldTightenEnums(const SModel& model) const {
  const std::size_t n = std::min(enums.size(), model.enumVars.size());
  for (std::size_t i = 0; i < n; ++i) {
    const EnumEntry& e = enums[i];
    if (e.domain.base == kUnsetEnumBase) continue;
    const auto& c = model.enumVars[i]->current;
    if (c.absent != 0) continue;
    if (solution_tighten::presenceTightens(e.present, e.absent, c.present, c.absent)) return true;
    if (e.absent != 0) continue;
    if (e.domain.empty()) return true;
    // Subset test: the entry narrows when it lacks some current value. Stored {1, 3} against
    // current {1, 2, 3} returns at 2; stored {1, 2, 3} against {1, 2} finds nothing missing.
    for (const std::int64_t value : c.domain.values()) {
      if (!e.domain.contains(value)) return true;
    }
  }
  return false;
}

bool SSolution::wouldTightenFloats(const SModel& model) const {
  const std::size_t n = std::min(floats.size(), model.floatVars.size());
  for (std::size_t i = 0; i < n; ++i) {
    const FloatEntry& e = floats[i];
    if (e.present == 0 && e.absent == 0 && e.min == -kSInf && e.max == kSInf) continue;
    const auto& c = model.floatVars[i]->current;
    if (c.absent != 0) continue;
    if (solution_tighten::presenceTightens(e.present, e.absent, c.present, c.absent)) return true;
    // No tolerance applies: a stored min above the current one by a single rounding step counts as
    // narrowing.
    if (e.absent == 0 && (e.min > c.min || e.max < c.max)) return true;
  }
  return false;
}

}  // namespace vorlan
