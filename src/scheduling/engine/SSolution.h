// A snapshot of every listed variable's domain of one engine model with the
// objective values: the incumbent of a scheduling task, a user's (possibly
// partial) initial solution, or what a search re-imposes on the model.
//
// Entries are kept per kind in the order of the model's lists; an entry that
// still holds its sizing default sets nothing (see isSet below).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"

namespace vorlan {

class SIntegerVarProxy;

// Bits of the masks that select which fields of a stored solution a
// restore imposes or a comparison reads: presence (or membership), the
// bounds of a value, the bounds of an interval's start, end and length,
// and the order of a list (its ranked head).
namespace restore_mask {
inline constexpr std::uint32_t kPresence = 0x001;
inline constexpr std::uint32_t kMin = 0x002;
inline constexpr std::uint32_t kMax = 0x004;
inline constexpr std::uint32_t kStartMin = 0x008;
inline constexpr std::uint32_t kStartMax = 0x010;
inline constexpr std::uint32_t kEndMin = 0x020;
inline constexpr std::uint32_t kEndMax = 0x040;
inline constexpr std::uint32_t kLengthMin = 0x080;
inline constexpr std::uint32_t kLengthMax = 0x100;
inline constexpr std::uint32_t kOrder = 0x200;
}  // namespace restore_mask

class SSolution {
 public:
  // Presence marks and the range of an integer range or a float variable.
  struct IntegerEntry {
    std::uint8_t present = 0;
    std::uint8_t absent = 0;
    std::int64_t min = kSMinusInf;
    std::int64_t max = kSPlusInf;
  };
  struct BoolEntry {
    std::uint8_t present = 0;
    std::uint8_t absent = 0;
    std::uint8_t trueFlag = 0;   // 0 was removed
    std::uint8_t falseFlag = 0;  // 1 was removed
  };
  // The base value of an enumerated entry that was never captured.
  static constexpr std::int64_t kUnsetEnumBase = 2147483647;
  struct EnumEntry {
    EnumEntry() { domain.base = kUnsetEnumBase; }
    std::uint8_t present = 0;
    std::uint8_t absent = 0;
    SEnumDomain domain;  // base value kUnsetEnumBase while unset
  };
  struct FloatEntry {
    std::uint8_t present = 0;
    std::uint8_t absent = 0;
    double min = -kSInf;
    double max = kSInf;
  };
  // A list entry owns its copy of the partition; requiredCount -1 unset.
  struct ListEntry {
    SListDomain domain;
    std::int32_t requiredCount = -1;
  };
  // Bit 2e: e required; bit 2e+1: e excluded. requiredCount -1 unset.
  struct SetEntry {
    std::vector<std::uint64_t> words;
    std::uint64_t bitCount = 0;
    std::int32_t requiredCount = -1;
    std::int32_t excludedCount = 0;
  };

  // No entry of any kind, empty objective values, not complete.
  SSolution() = default;
  // Entries sized to the model's lists, then a capture without the
  // objective values unless the model is in conflict.
  explicit SSolution(const SModel& model);

  // Copies every listed variable's domain (and, when asked, the objective
  // values) and recomputes allFixed.
  void capture(const SModel& model, bool withObjectives);
  // Imposes every set entry with the fix-point suspended, then runs it
  // once; conflicts stay in the model's conflict state.
  void restore(SModel& model) const;

  bool hasRestrictions() const;
  bool hasIntervals() const;
  bool hasIntegers() const;
  bool hasBooleans() const;
  bool hasEnums() const;
  bool hasFloats() const;
  bool hasLists() const;
  bool hasSets() const;

  // Whether imposing this snapshot would narrow the model's current
  // domains, over the fields the mask selects (bit 0 presence or
  // membership, bits 3 to 8 the interval bounds, bit 9 the order of a
  // list). Entries that set nothing are skipped.
  bool setsListVariable() const { return hasLists(); }
  bool wouldTightenIntervals(const SModel& model, std::uint32_t mask) const;
  bool wouldTightenLists(const SModel& model, std::uint32_t mask) const;
  bool wouldTightenSets(const SModel& model) const;
  // Some integer, boolean, enumerated or float entry is stricter than its
  // variable's current domain.
  bool wouldTightenIntegers(const SModel& model) const;
  bool wouldTightenBooleans(const SModel& model) const;
  bool wouldTightenEnums(const SModel& model) const;
  bool wouldTightenFloats(const SModel& model) const;

  // The value of an integer variable of the model in this snapshot: false
  // when the entry is unset, absent or not a single value.
  bool integerValue(const SIntegerVar& var, std::int64_t& value) const;
  bool floatValue(const SFloatVar& var, double& value) const;
  // The same through an interval-part or constant-arithmetic view of a
  // listed variable; false for any other view.
  bool viewValue(const SIntegerVarProxy& view, std::int64_t& value) const;

  // "Fixed solution" or "Partial solution", the set entries by kind, then
  // "Objective value: ..."; every line ends with a newline.
  std::string toString() const;
  // The solution document of the model dump (SModelDump.h): one JSON
  // object with the objective text and the entries that are not absent.
  void toJson(const SModel& model, std::ostream& out) const;

  std::vector<SIntervalDomain> intervals;
  std::vector<IntegerEntry> integers;
  std::vector<BoolEntry> booleans;
  std::vector<EnumEntry> enums;
  std::vector<FloatEntry> floats;
  std::vector<ListEntry> lists;
  std::vector<SetEntry> sets;
  SObjectiveValues objectiveValues;
  bool allFixed = false;
};

}  // namespace vorlan
