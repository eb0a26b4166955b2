// Within constraints: a present variable lies inside one segment of a
// constant set of segments (SConstantIntervalSet). SIntegerWithinCt keeps
// an integer variable's value inside a segment; SIntervalWithinCt keeps a
// whole interval (start to end) inside one segment.
//
// Both walk the set's sorted orders from cursors. A segment passed over
// for a bound stays unusable while that bound tightens, so the cursors only
// move forward during a descent; they are saved and restored with the
// model.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SConstantIntervalSet;
class SIntegerVar;
class SIntervalVar;

class SIntegerWithinCt final : public SConstraint {
 public:
  SIntegerWithinCt(SModel& owner, SIntegerVar* variable, SConstantIntervalSet* set);

  int classCode() const override { return 43; }
  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;
  // "c<id>"; verbose: the padding, then "within(<variable>, <set>)".
  std::string print(bool verbose) const override;
  void attach() override;
  // Cursors back to the first segments, then both bounds.
  void initialPropagation() override;

  // The minimum moves to the lo of the first segment (by increasing lo)
  // that ends at or after it; the variable is absent when none does.
  bool propagateMin();
  // The mirror image on the maximum.
  bool propagateMax();
  // The bounds that moved since the last notification.
  void propagateRange();
  // Lazy mode: both bounds onto the nearest values of the set.
  bool pull();

  SIntegerVar* variable;
  SConstantIntervalSet* set;
  std::uint32_t minCursor = 0;
  std::uint32_t maxCursor = 0;
  std::uint32_t savedMinCursor = 0;
  std::uint32_t savedMaxCursor = 0;
};

class SIntervalWithinCt final : public SConstraint {
 public:
  SIntervalWithinCt(SModel& owner, SIntervalVar* interval, SConstantIntervalSet* set);

  static constexpr std::uint32_t kExhausted = 0xFFFFFFFFu;

  int classCode() const override { return 44; }
  bool isDynamic() const override { return true; }
  void save() override;
  void restore() override;
  // "c<id>"; verbose: the padding, then "within(<interval>, <set>)".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  // The start minimum moves to the lo of the first segment (by increasing
  // lo) long enough for the length minimum and ending no earlier than the
  // end minimum; absent when there is none. Then the length bound.
  bool propagateStart();
  // The mirror image on the end maximum.
  bool propagateEnd();
  // The length maximum down to the longest part of a segment that fits in
  // [start minimum, end maximum].
  bool propagateLength();
  // The sides whose bounds moved since the last notification.
  void propagateRange();
  // Lazy mode.
  bool pull();
  void push();

  SIntervalVar* interval;
  SConstantIntervalSet* set;
  std::uint32_t startCursor = 0;
  std::uint32_t endCursor = 0;
  std::uint32_t lengthCursor = 0;
  std::uint32_t savedStartCursor = 0;
  std::uint32_t savedEndCursor = 0;
  std::uint32_t savedLengthCursor = 0;
};

}  // namespace vorlan
