/*
 * Copies the domains of a model's variables into one entry per variable and later writes them
 * back, answers value queries from them or prints them. Entries are kept in one vector per kind of
 * variable and matched to the model by index, so a solution belongs to models that create their
 * variables in the same order. An entry still at its default counts as unset, and restoring,
 * querying and printing pass over it. capture fills the entries, while restore pushes them through
 * the variables' own narrowing methods and then propagates.
 */
#include "scheduling/engine/SSolution.h"

#include <algorithm>
#include <cmath>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

namespace solution_entries {

// The loops of capture and restore stop at the shorter of the two vectors: with 5 entries and 7
// variables, variables 5 and 6 are left alone, and with 7 entries and 5 variables the last two
// entries are.
std::size_t sizeOfBoth(std::size_t entries, std::size_t vars) { return std::min(entries, vars); }

bool isSet(const SIntervalDomain& d) {
  return d.present != 0 || d.absent != 0 || d.startMin != kSMinusInf || d.startMax != kSPlusInf ||
         d.endMin != kSMinusInf || d.endMax != kSPlusInf;
}
// An entry captured from an optional variable with a full range looks the same as an unset one.
// Skipping it loses nothing, since it would narrow nothing.
bool isSet(const SSolution::IntegerEntry& e) {
  return e.present != 0 || e.absent != 0 || e.min != kSMinusInf || e.max != kSPlusInf;
}
bool isSet(const SSolution::BoolEntry& e) {
  return e.present != 0 || e.absent != 0 || e.trueFlag != 0 || e.falseFlag != 0;
}
// The marker is in the base of the domain, so setting the presence flags alone does not make an
// enum entry set.
bool isSet(const SSolution::EnumEntry& e) { return e.domain.base != SSolution::kUnsetEnumBase; }
bool isSet(const SSolution::FloatEntry& e) {
  return e.present != 0 || e.absent != 0 || e.min != -kSInf || e.max != kSInf;
}
// The count doubles as the marker: -1 is unset, while a captured list with no required element has
// 0 and is set.
bool isSet(const SSolution::ListEntry& e) { return e.requiredCount != -1; }
bool isSet(const SSolution::SetEntry& e) { return e.requiredCount != -1; }

// An optional entry is not fixed even when its start and end are single values, because its
// presence is still open.
bool isFixedEntry(const SIntervalDomain& d) {
  return d.absent != 0 || (d.present != 0 && d.startMin == d.startMax && d.endMin == d.endMax);
}
bool isFixedEntry(const SSolution::IntegerEntry& e) { return e.absent != 0 || (e.present != 0 && e.min == e.max); }
bool isFixedEntry(const SSolution::BoolEntry& e) {
  return e.absent != 0 || (e.present != 0 && (e.trueFlag != 0 || e.falseFlag != 0));
}
bool isFixedEntry(const SSolution::EnumEntry& e) {
  return e.absent != 0 || (e.present != 0 && e.domain.min == e.domain.max);
}
// The gap is measured against the larger magnitude, but never against less than 1. The range 1000
// to 1000.001 gives about 1e-6 and is fixed; 0 to 0.001 is divided by 1 and is not.
bool isFixedEntry(const SSolution::FloatEntry& e) {
  if (e.absent != 0) return true;
  if (e.present == 0) return false;
  // This must come before the division: for two equal infinities the difference is NaN, and the
  // last comparison would say not fixed. A range with one or two open ends gives NaN there too and
  // so correctly stays unfixed.
  if (e.min == e.max) return true;
  const double scale = std::max({1.0, std::fabs(e.min), std::fabs(e.max)});
  return std::fabs(e.min - e.max) / scale <= 2e-6;
}
// Fixed when nothing lies between the start of the candidates block and the start of the absent
// block. A partition with too few starts to hold the absent block is taken as fixed, which also
// keeps the indexing below in range.
bool isFixedEntry(const SSolution::ListEntry& e) {
  const auto& starts = e.domain.blocks.starts;
  if (starts.size() <= SListDomain::kAbsent) return true;
  return starts[SListDomain::kCandidates] == starts[SListDomain::kAbsent];
}
// Each element takes two bits, so bitCount / 2 is the number of elements, and the set is fixed
// when each of them is decided. With bitCount 10, 2 required and 3 excluded elements make 5 and
// the set is fixed; 2 and 2 leave one open.
bool isFixedEntry(const SSolution::SetEntry& e) {
  return static_cast<std::uint64_t>(e.requiredCount) + static_cast<std::uint64_t>(e.excludedCount) ==
         e.bitCount / 2;
}

// The isSet overloads have to be declared above this template. The entry types belong to vorlan,
// so argument-dependent lookup would not find an overload added later in solution_entries. An
// empty vector gives false.
template <class Entries>
bool anySet(const Entries& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return isSet(e); });
}

// Absence wins over everything: the range of an absent entry has no meaning and is dropped from
// the text.
std::string presenceText(std::uint8_t present, std::uint8_t absent, const std::string& rest) {
  if (absent != 0) return "absent";
  return (present == 0 ? std::string("optional, ") : std::string()) + rest;
}

std::string entryText(const SSolution::IntegerEntry& e) {
  return presenceText(e.present, e.absent, formatRange(e.min, e.max));
}
std::string entryText(const SSolution::BoolEntry& e) {
  const char* value = e.trueFlag != 0 ? "true" : (e.falseFlag != 0 ? "false" : "{true, false}");
  return presenceText(e.present, e.absent, value);
}
std::string entryText(const SSolution::EnumEntry& e) {
  return presenceText(e.present, e.absent, e.domain.print());
}
std::string entryText(const SSolution::FloatEntry& e) {
  return presenceText(e.present, e.absent, formatFloatRange(e.min, e.max));
}
std::string entryText(const SSolution::ListEntry& e) { return e.domain.toString(); }
// Required elements are printed bare, open ones in parentheses and excluded ones not at all: with
// 0 required, 1 excluded and 2 open the text is "{ 0 (2) }". The words are indexed without a
// bounds check, so they must cover bitCount bits.
std::string entryText(const SSolution::SetEntry& e) {
  std::string text = "{ ";
  const std::uint64_t n = e.bitCount / 2;
  for (std::uint64_t k = 0; k < n; ++k) {
    // Bit 2k says required and bit 2k + 1 says excluded. Element 40 has bits 80 and 81, which are
    // bits 16 and 17 of word 1.
    const bool required = ((e.words[(2 * k) >> 6] >> ((2 * k) & 63)) & 1u) != 0;
    const bool excluded = ((e.words[(2 * k + 1) >> 6] >> ((2 * k + 1) & 63)) & 1u) != 0;
    if (required) {
      text += std::to_string(k) + " ";
    } else if (!excluded) {
      text += "(" + std::to_string(k) + ") ";
    }
  }
  return text + "}";
}

// The number printed is the index in the vector, so skipped entries leave gaps and a line can be
// matched to its variable. " P e" marks an entry that is not fixed; both prefixes have four
// characters to keep the lines aligned.
template <class Entries>
void appendLines(std::string& text, const Entries& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!isSet(entries[i])) continue;
    text += isFixedEntry(entries[i]) ? "   e" : " P e";
    text += std::to_string(i) + " " + entryText(entries[i]) + "\n";
  }
}

void appendIntervalLines(std::string& text, const std::vector<SIntervalDomain>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!isSet(entries[i])) continue;
    text += isFixedEntry(entries[i]) ? "   e" : " P e";
    text += std::to_string(i) + " " + entries[i].toString() + "\n";
  }
}

// A bit past the last word reads as clear, so restoreSet treats an element whose words are too
// short as undecided.
bool setBitOf(const std::vector<std::uint64_t>& words, std::uint64_t bit) {
  return (bit >> 6) < words.size() && ((words[bit >> 6] >> (bit & 63)) & 1u) != 0;
}

// Replays the stored list as narrowing steps: first which elements are in or out, then the order
// of the head, then what may no longer follow it. Elements beyond the smaller of the two sizes are
// not touched.
void restoreList(const SSolution::ListEntry& entry, SListVar& v) {
  const SListDomain& stored = entry.domain;
  const std::uint32_t n = std::min(v.domain.size(), stored.size());
  for (std::uint32_t e = 0; e < n; ++e) {
    if (stored.isExcluded(e)) {
      v.exclude(e);
    } else if (stored.isRequired(e)) {
      v.require(e);
    }
  }
  const std::uint32_t storedHead = stored.headSize();
  const std::uint32_t currentHead = v.domain.headSize();
  // Both heads are fixed sequences from the front, so they must agree on their common part. With
  // stored head 4, 7, 2 and current head 4, only 7 and 2 are appended; a current head starting
  // with 5 is a contradiction. A current head that is longer than the stored one is accepted as it
  // is.
  const std::uint32_t common = std::min(storedHead, currentHead);
  for (std::uint32_t p = 0; p < common; ++p) {
    if (stored.elementAt(p) != v.domain.elementAt(p)) {
      v.fail();
      return;
    }
  }
  std::vector<std::uint32_t> sequence;
  for (std::uint32_t p = common; p < storedHead; ++p) sequence.push_back(stored.elementAt(p));
  if (!sequence.empty()) v.appendHeadSequence(sequence);
  // The test for an empty head keeps storedHead - 1 from wrapping around; kSListNoElement then
  // stands for the missing predecessor.
  const std::uint32_t last = storedHead == 0 ? kSListNoElement : stored.elementAt(storedHead - 1);
  const std::uint32_t restBegin = stored.blocks.blockStart(SListDomain::kRest);
  const std::uint32_t restEnd = stored.blocks.blockEnd(SListDomain::kRest);
  for (std::uint32_t p = restBegin; p < restEnd; ++p) v.removeCandidateAfter(stored.elementAt(p), last);
}

// Does not write the bits of the variable but queues one pending change per element that is still
// open. An element already in the stored state needs no change, and one in the opposite state
// fails the variable. After a failure the loop still goes on with the other elements.
void restoreSet(const SSolution::SetEntry& entry, SSetVar& v) {
  const std::uint64_t n = std::min<std::uint64_t>(entry.bitCount / 2, v.universeSize());
  for (std::uint64_t k = 0; k < n; ++k) {
    const auto e = static_cast<std::uint32_t>(k);
    std::uint8_t kind = 0;
    if (setBitOf(entry.words, 2 * k + 1)) {
      if (v.isExcluded(e)) continue;
      if (v.isRequired(e)) {
        v.fail();
        continue;
      }
      kind = SSetVar::PendingChange::kExclude;
    } else if (setBitOf(entry.words, 2 * k)) {
      if (v.isRequired(e)) continue;
      if (v.isExcluded(e)) {
        v.fail();
        continue;
      }
      kind = SSetVar::PendingChange::kRequire;
    } else {
      continue;
    }
    SSetVar::PendingChange change;
    change.kind = kind;
    change.element = e;
    v.pending.push_back(change);
    // While the variable is notifying, the change is only added to its pending list and the
    // variable is not enqueued again.
    if (!v.isNotifying()) v.enqueue();
  }
}

}  // namespace solution_entries


// Every vector gets its full size even when the model is in conflict; the entries then all stay
// unset, because domains in conflict are not worth keeping.
SSolution::SSolution(const SModel& model)
    : intervals(model.intervalVars.size()),
      integers(model.integerVars.size()),
      booleans(model.boolVars.size()),
      enums(model.enumVars.size()),
      floats(model.floatVars.size()),
      lists(model.listVars.size()),
      sets(model.setVars.size()),
      objectiveValues(model) {
  // The objective is left out here because objectiveValues was already built from the model above.
  if (model.conflict == nullptr) capture(model, false);
}

// Overwrites the entries in place and does not resize the vectors. allFixed covers just the
// variables that have an entry here, so it is true when there are none. The conflict state is not
// tested; that is left to the caller, as the constructor does.
void SSolution::capture(const SModel& model, bool withObjectives) {
  allFixed = true;
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(intervals.size(), model.intervalVars.size()); ++i) {
    const SIntervalVar* v = model.intervalVars[i];
    intervals[i] = v->domain;
    allFixed = allFixed && v->isFixed();
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(integers.size(), model.integerVars.size()); ++i) {
    const SIntegerRangeVar* v = model.integerVars[i];
    integers[i] = IntegerEntry{v->current.present, v->current.absent, v->current.min, v->current.max};
    allFixed = allFixed && v->isFixed();
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(booleans.size(), model.boolVars.size()); ++i) {
    const SIntegerBoolVar* v = model.boolVars[i];
    booleans[i] = BoolEntry{v->current.present, v->current.absent, v->current.trueFlag, v->current.falseFlag};
    allFixed = allFixed && v->isFixed();
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(enums.size(), model.enumVars.size()); ++i) {
    const SIntegerEnumVar* v = model.enumVars[i];
    enums[i].present = v->current.present;
    enums[i].absent = v->current.absent;
    enums[i].domain = v->current.domain;
    allFixed = allFixed && v->isFixed();
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(floats.size(), model.floatVars.size()); ++i) {
    const SFloatRangeVar* v = model.floatVars[i];
    floats[i] = FloatEntry{v->current.present, v->current.absent, v->current.min, v->current.max};
    allFixed = allFixed && v->isFixed();
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(lists.size(), model.listVars.size()); ++i) {
    const SListVar* v = model.listVars[i];
    // A value copy: the entry owns its own partition and chains.
    lists[i].domain = v->domain;
    // Replaces the -1 marker, which is what makes the entry count as set.
    lists[i].requiredCount = v->domain.requiredCount;
    allFixed = allFixed && v->isFixed();
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(sets.size(), model.setVars.size()); ++i) {
    const SSetVar* v = model.setVars[i];
    sets[i].words = v->bits;
    sets[i].bitCount = v->bitCount;
    sets[i].requiredCount = v->requiredCount;
    sets[i].excludedCount = v->excludedCount;
    allFixed = allFixed && v->isFixed();
  }
  // Without objectives, the values from an earlier capture or from construction stay as they were.
  if (!withObjectives || model.objective == nullptr) return;
  const SObjective& objective = *model.objective;
  // The layout of slots and kinds is rebuilt only when the number of terms differs. Otherwise it
  // is reused, so the terms must keep their order and their integer or float kind: isInteger
  // decides the cast below.
  if (objectiveValues.terms.size() != objective.terms.size()) objectiveValues = SObjectiveValues::snapshot(objective);
  objectiveValues.unfixedCount = 0;
  for (std::size_t i = 0; i < objective.terms.size(); ++i) {
    const SVar* var = objective.terms[i];
    const SObjectiveValues::Term& term = objectiveValues.terms[i];
    if (term.isInteger != 0) {
      const auto* x = static_cast<const SIntegerVar*>(var);
      SObjectiveValues::IntegerRecord& r = objectiveValues.integerRanges[term.slot];
      r.present = static_cast<std::uint8_t>(x->isPresent());
      r.absent = static_cast<std::uint8_t>(x->isAbsent());
      const std::int64_t lo = x->getMin();
      const std::int64_t hi = x->getMax();
      // Values at or beyond the infinities are brought to exactly kSMinusInf or kSPlusInf, so that
      // an open end has a single representation.
      r.lo = lo <= kSMinusInf ? kSMinusInf : lo;
      r.hi = hi >= kSPlusInf ? kSPlusInf : hi;
    } else {
      const auto* x = static_cast<const SFloatVar*>(var);
      SObjectiveValues::FloatRecord& r = objectiveValues.floatRanges[term.slot];
      r.present = static_cast<std::uint8_t>(x->isPresent());
      r.absent = static_cast<std::uint8_t>(x->isAbsent());
      const double lo = x->getMin();
      const double hi = x->getMax();
      // The comparisons are written so that a NaN fails them and becomes an open end instead of
      // being stored.
      r.lo = (lo > -kSInf) ? lo : -kSInf;
      r.hi = (hi < kSInf) ? hi : kSInf;
    }
    if (!var->isFixed()) ++objectiveValues.unfixedCount;
  }
}

// Narrows the model to the entries and does not widen it first, so the model should be at least as
// open as the snapshot. Nothing is returned; a contradiction shows in the state of the model.
void SSolution::restore(SModel& model) const {
  // A suspension the caller had already set is remembered, so that it is not lifted at the end.
  const bool wasSuspended = model.isSuspended();
  model.setFlag(SModel::kSuspended);
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(intervals.size(), model.intervalVars.size()); ++i) {
    const SIntervalDomain& d = intervals[i];
    if (!solution_entries::isSet(d)) continue;
    SIntervalVar* v = model.intervalVars[i];
    // An absent variable has no ranges worth applying, so the rest of the entry is skipped.
    if (d.absent != 0) {
      v->setAbsent();
      continue;
    }
    // When the entry is neither present nor absent, the ranges are narrowed and the presence stays
    // open.
    if (d.present != 0) v->setPresent();
    v->restrictRanges(d);
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(integers.size(), model.integerVars.size()); ++i) {
    const IntegerEntry& e = integers[i];
    if (!solution_entries::isSet(e)) continue;
    SIntegerRangeVar* v = model.integerVars[i];
    if (e.absent != 0) {
      v->setAbsent();
      continue;
    }
    if (e.present != 0) v->setPresent();
    v->setRange(e.min, e.max);
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(booleans.size(), model.boolVars.size()); ++i) {
    const BoolEntry& e = booleans[i];
    if (!solution_entries::isSet(e)) continue;
    SIntegerBoolVar* v = model.boolVars[i];
    if (e.absent != 0) {
      v->setAbsent();
      continue;
    }
    if (e.present != 0) v->setPresent();
    // The flags become a range: true gives 1 to 1, false 0 to 0, and neither 0 to 1. Both set give
    // lo 1 above hi 0, a contradiction that is passed on as the empty range 1 to -1.
    const std::int64_t lo = e.trueFlag != 0 ? 1 : 0;
    const std::int64_t hi = e.falseFlag != 0 ? 0 : 1;
    if (lo > hi) {
      v->setRange(1, -1);
    } else {
      v->setRange(lo, hi);
    }
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(enums.size(), model.enumVars.size()); ++i) {
    const EnumEntry& e = enums[i];
    if (!solution_entries::isSet(e)) continue;
    SIntegerEnumVar* v = model.enumVars[i];
    if (e.absent != 0) {
      v->setAbsent();
      continue;
    }
    if (e.present != 0) v->setPresent();
    v->setRange(e.domain.min, e.domain.max);
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(floats.size(), model.floatVars.size()); ++i) {
    const FloatEntry& e = floats[i];
    if (!solution_entries::isSet(e)) continue;
    SFloatRangeVar* v = model.floatVars[i];
    if (e.absent != 0) {
      v->setAbsent();
      continue;
    }
    if (e.present != 0) v->setPresent();
    v->setRange(e.min, e.max);
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(lists.size(), model.listVars.size()); ++i) {
    if (solution_entries::isSet(lists[i])) solution_entries::restoreList(lists[i], *model.listVars[i]);
  }
  for (std::size_t i = 0; i < solution_entries::sizeOfBoth(sets.size(), model.setVars.size()); ++i) {
    if (solution_entries::isSet(sets[i])) solution_entries::restoreSet(sets[i], *model.setVars[i]);
  }
  if (!wasSuspended) model.clearFlag(SModel::kSuspended);
  // Comes after all entries are applied, so propagation starts from the whole solution and not
  // from a part of it.
  model.propagate();
}

bool SSolution::hasIntervals() const { return solution_entries::anySet(intervals); }
bool SSolution::hasIntegers() const { return solution_entries::anySet(integers); }
bool SSolution::hasBooleans() const { return solution_entries::anySet(booleans); }
bool SSolution::hasEnums() const { return solution_entries::anySet(enums); }
bool SSolution::hasFloats() const { return solution_entries::anySet(floats); }
bool SSolution::hasLists() const { return solution_entries::anySet(lists); }
bool SSolution::hasSets() const { return solution_entries::anySet(sets); }

// Looks at the variable entries alone; objective values do not count as restrictions.
bool SSolution::hasRestrictions() const {
  return hasIntervals() || hasIntegers() || hasBooleans() || hasEnums() || hasFloats() || hasLists() || hasSets();
}

// Gives a value only when the snapshot has the variable present and fixed; an optional variable
// with a single value returns false. On false, value must not be used: in an overflowing view it
// may already have been overwritten.
bool SSolution::integerValue(const SIntegerVar& var, std::int64_t& value) const {
  std::uint8_t present = 0;
  // An empty range to start with, so a value can only come from a case that sets both ends.
  std::int64_t lo = 1;
  std::int64_t hi = -1;
  switch (var.kind()) {
    case SIntegerKind::Range: {
      const auto& v = static_cast<const SIntegerRangeVar&>(var);
      if (v.integerIndex >= integers.size() || !solution_entries::isSet(integers[v.integerIndex])) return false;
      const IntegerEntry& e = integers[v.integerIndex];
      if (e.absent != 0) return false;
      present = e.present;
      lo = e.min;
      hi = e.max;
      break;
    }
    case SIntegerKind::Bool: {
      const auto& v = static_cast<const SIntegerBoolVar&>(var);
      if (v.boolIndex >= booleans.size() || !solution_entries::isSet(booleans[v.boolIndex])) return false;
      const BoolEntry& e = booleans[v.boolIndex];
      // Equal flags mean either undecided or contradictory, and neither has a value.
      if (e.absent != 0 || e.trueFlag == e.falseFlag) return false;
      present = e.present;
      lo = hi = e.trueFlag != 0 ? 1 : 0;
      break;
    }
    case SIntegerKind::Enumerated: {
      const auto& v = static_cast<const SIntegerEnumVar&>(var);
      if (v.enumIndex >= enums.size() || !solution_entries::isSet(enums[v.enumIndex])) return false;
      const EnumEntry& e = enums[v.enumIndex];
      if (e.absent != 0) return false;
      present = e.present;
      lo = e.domain.min;
      hi = e.domain.max;
      break;
    }
    case SIntegerKind::Constant:
      value = static_cast<const SIntegerConstantVar&>(var).value;
      return true;
    case SIntegerKind::View:
      return viewValue(static_cast<const SIntegerVarProxy&>(var), value);
    default:
      return false;
  }
  if (present == 0 || lo != hi) return false;
  value = lo;
  return true;
}

// Works out a view from the entry of what it looks at. Kinds 3, 4 and 5 read the start, end and
// length of an interval; 6 to 9 compute 1 - x, x + c, c - x and c * x. Views can be nested through
// integerValue: for 5 - (x + 2) with x = 1, the inner view gives 3 and the outer one 2.
bool SSolution::viewValue(const SIntegerVarProxy& view, std::int64_t& value) const {
  const int kind = view.proxyKind();
  if (kind >= 3 && kind <= 5) {
    const auto* interval = static_cast<const SIntervalVar*>(view.underlying());
    if (interval->intervalIndex >= intervals.size()) return false;
    const SIntervalDomain& d = intervals[interval->intervalIndex];
    if (!solution_entries::isSet(d) || d.present == 0 || d.absent != 0) return false;
    // Each part is judged by its own range: with start 3 to 3 and end 7 to 9, the start has a
    // value and the end has none.
    const std::int64_t lo = kind == 3 ? d.startMin : (kind == 4 ? d.endMin : d.lengthMin);
    const std::int64_t hi = kind == 3 ? d.startMax : (kind == 4 ? d.endMax : d.lengthMax);
    if (lo != hi) return false;
    value = lo;
    return true;
  }
  if (kind < 6 || kind > 9) return false;
  const auto& arith = static_cast<const SIntegerVarProxyArith&>(view);
  std::int64_t inner = 0;
  if (!integerValue(arith.viewed(), inner)) return false;
  // A value that does not fit stays unknown.
  switch (kind) {
    case 6:
      value = 1 - inner;
      return true;
    case 7:
      return !__builtin_add_overflow(inner, static_cast<const SIntegerVarProxyCstPlus&>(view).constant(), &value);
    case 8:
      return !__builtin_sub_overflow(static_cast<const SIntegerVarProxyCstMinus&>(view).constant(), inner, &value);
    default:
      return !__builtin_mul_overflow(static_cast<const SIntegerVarProxyPosCstTimes&>(view).constant(), inner, &value);
  }
}

// Only range and constant variables are answered; for the other kinds the result is false. Fixed
// allows the tolerance of isFixedEntry, and the lower end is then reported: 1000 to 1000.001 gives
// 1000.
bool SSolution::floatValue(const SFloatVar& var, double& value) const {
  switch (var.kind()) {
    case SFloatKind::Range: {
      const auto& v = static_cast<const SFloatRangeVar&>(var);
      if (v.floatIndex >= floats.size() || !solution_entries::isSet(floats[v.floatIndex])) return false;
      const FloatEntry& e = floats[v.floatIndex];
      if (e.absent != 0 || e.present == 0 || !solution_entries::isFixedEntry(e)) return false;
      value = e.min;
      return true;
    }
    case SFloatKind::Constant:
      value = static_cast<const SFloatConstantVar&>(var).value;
      return true;
    default:
      return false;
  }
}

// A section appears only when it has at least one set entry, but the objective line is always
// printed. The first word comes from the last capture and is not worked out again from the
// entries.
std::string SSolution::toString() const {
  std::string text = allFixed ? "Fixed" : "Partial";
  text += " solution\n";
  if (hasIntervals()) {
    text += "Intervals:\n";
    solution_entries::appendIntervalLines(text, intervals);
  }
  // Three kinds share this heading and each numbers its entries from 0, so the same e number can
  // appear more than once.
  if (hasIntegers() || hasBooleans() || hasEnums()) {
    text += "Integers:\n";
    solution_entries::appendLines(text, integers);
    solution_entries::appendLines(text, booleans);
    solution_entries::appendLines(text, enums);
  }
  if (hasFloats()) {
    text += "Floats:\n";
    solution_entries::appendLines(text, floats);
  }
  if (hasLists()) {
    text += "Lists:\n";
    solution_entries::appendLines(text, lists);
  }
  if (hasSets()) {
    text += "Sets:\n";
    solution_entries::appendLines(text, sets);
  }
  text += "Objective value: " + objectiveValues.toString() + "\n";
  return text;
}

}  // namespace vorlan
