// Bounds on the first or last task of a sequence, and the first or last
// element of a list as a value.
//
// A list decision registered as a sequence group (a no-overlap whose list
// gives the order of its present intervals) orders the tasks it selects:
// the start and end of its first task are the minima over the present
// intervals, those of its last task the maxima. A model reading
// start(T[L[0]]) or end(T[L[count(L) - 1]]), usually guarded by a test that
// L is not empty, needs neither the list index nor the list: a bound by a
// constant on the first task's start or the last task's end goes straight
// into the interval domains, and every other comparison or value becomes an
// engine minimum or maximum over the present intervals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class SIntegerVar;

// Mode bits: the end of the interval (else its start); the last element of
// the list (else the first).
inline constexpr std::uint8_t kSequenceBoundEnd = 1;
inline constexpr std::uint8_t kSequenceBoundLast = 2;

// The patterns sharing capture slots 0 to 4: slot 0 a list (with a
// sequence group when `grouped`), slot 1 a constant position, slot 2
// at(L, slot 1) or at(L, count(L) - 1), slot 3 the interval element that
// slot 2 selects, slot 4 (element) the start or end of slot 3; the tests
// that count(L) is 0 (empty) or is not (nonEmpty), in their written forms.
struct SequenceElementPatterns {
  PAndPattern interval;
  PAndPattern element;
  POrPattern empty;
  POrPattern nonEmpty;
};
SequenceElementPatterns sequenceElementPatterns(const SCondenser& condenser, bool grouped = true);

// The sequence group and mode of a match of the element pattern: the group
// of the list whose interval variables are those the element designates
// for each value of the list (the membership copies, the shared absent
// variable for an excluded value). None when the position is neither 0
// nor the last place of a list of fixed size, when an interval cannot be
// resolved or disagrees with the list, or when no group has these
// variables.
struct SequenceGroupMatch {
  std::uint32_t group = 0;
  std::uint8_t mode = 0;
};
std::optional<SequenceGroupMatch> findSequenceGroup(SCondenser& condenser, const PMatcherContext& match);

// The minimum (first) or maximum (last) over the group's present intervals
// of their start or end.
SIntegerVar* sequenceBoundExpr(SchedulingTranslator& translator, const SCondenser& condenser, std::uint32_t group,
                               std::uint8_t mode);

// The first or last task's start or end, plus a constant, compared with an
// integer expression Y: X op Y with op 0 <=, 1 <, 2 >=, 3 >, 4 =. Stated
// under a test that the list is not empty, or alone when the read of the
// task cannot fail (the list is never empty). The same node carries a
// bound the presolve left in the domain of the task's read T[L[0]] (or of
// the last one) once it dropped the comparison, Y then being a constant.
class CPNodeOrderedIntervalsBoundCt final : public SCondenser::CPNode {
 public:
  explicit CPNodeOrderedIntervalsBoundCt(const SCondenser& condenser) : condenser_(&condenser) {}
  std::int32_t kind() const override { return kindCode(CPNodeKind::Generic); }
  // Nothing when the bound is already in the interval domains.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "orderedIntervalsBoundCt"; }

  std::uint32_t group = 0;
  std::uint8_t mode = 0;
  std::uint8_t comparison = 0;
  bool applied = false;
  // Minus the constant added to the start or end on the compared side.
  std::int64_t offset = 0;
  // Y, or null when Y is the constant below.
  PNode compared;
  std::int64_t constant = 0;

 private:
  const SCondenser* condenser_;
};

// The first or last task's start or end as a value, with a default for an
// empty list when `hasDefault`.
class CPNodeOrderedIntervalsBoundExpr final : public SCondenser::CPNode {
 public:
  explicit CPNodeOrderedIntervalsBoundExpr(const SCondenser& condenser) : condenser_(&condenser) {}
  std::int32_t kind() const override { return kindCode(CPNodeKind::ListBound); }
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "orderedIntervalsBoundExpr"; }

  std::uint32_t group = 0;
  std::uint8_t mode = 0;
  bool hasDefault = false;
  std::int64_t defaultValue = 0;

 private:
  const SCondenser* condenser_;
};

// The first or last element of any list, defaultValue when it is empty.
class CPNodeListBoundExpr final : public SCondenser::CPNode {
 public:
  std::int32_t kind() const override { return kindCode(CPNodeKind::ListBound); }
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "listBoundExpr"; }

  std::uint32_t listVar = 0;
  bool isLast = false;
  std::int64_t defaultValue = 0;
};

}  // namespace vorlan
