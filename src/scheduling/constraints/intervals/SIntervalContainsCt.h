// Containment of one interval in another: b lies within a (a starts no
// later and ends no earlier than b) and, whenever b is present, a is
// present too.
//
// The presence rule is an implication of the logical network, made at
// construction; the two time rules are arcs of the precedence network,
// added at closing. What is left to the constraint are the lengths: b is
// no longer than a, and a no shorter than b once b's presence follows
// from a's.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntervalVar;

class SIntervalContainsCt final : public SConstraint {
 public:
  // Adds the implication b present => a present when both presences are
  // open and distinct.
  SIntervalContainsCt(SModel& owner, SIntervalVar* a, SIntervalVar* b);

  int classCode() const override { return 23; }
  // An absent side makes the constraint inactive; otherwise the two arcs
  // start(a) <= start(b) and end(b) <= end(a), full when a's presence
  // implies b's, general otherwise; a fixed length settles the lengths and
  // makes the constraint inactive.
  void addPrecedenceArcs() override;
  // "c" + id; verbose: the padding, then "contains(a, b)".
  std::string print(bool verbose) const override;
  void attach() override;
  void initialPropagation() override;

  bool propagateXLength();
  bool propagateYLength();

  SIntervalVar* a;
  SIntervalVar* b;
  // a's presence implies b's (b present, or the logical network proves it).
  std::uint8_t implied = 0;
};

}  // namespace vorlan
