// Constraints between two variables of an engine model: x <= y and x == y
// over integer variables, x == y over enumerated variables, an enumerated
// variable equal to an integer one, and two equal intervals.
//
// Optional variables are handled through their presences: x is narrowed
// from y only when y is present or x's presence implies y's, and the other
// way round. A pair whose presences exclude each other (x present implies y
// absent), or with an absent variable, can never act and subscribes
// nothing. The constraints keep no state of their own besides a guard
// against re-entering themselves through a nested lazy fix-point, so save
// and restore have nothing to do.
#pragma once

#include <string>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntegerEnumVar;
class SIntegerVar;
class SIntervalVar;
class SLogNetNode;

// The presence node of a pair constraint's variable, null when it has none.
SLogNetNode* sPairPresenceNode(const SIntegerVar& var);
SLogNetNode* sPairPresenceNode(const SIntervalVar& var);
// Subscribes the listener to what a pair constraint watches of a variable:
// its presence while undecided and, while not fixed, its bounds (integer),
// its values (enumerated) or its ranges (interval), its fixing and its lazy
// fix-point.
void sPairSubscribe(SIntegerVar& var, SListener* listener);
void sPairSubscribe(SIntegerEnumVar& var, SListener* listener);
void sPairSubscribe(SIntervalVar& var, SListener* listener);

template <class X, class Y>
class SBinaryCt : public SConstraint {
 public:
  SBinaryCt(SModel& owner, X* first, Y* second) noexcept : SConstraint(owner), x(first), y(second) {}

  // Whether the constraint can ever act: neither variable is absent and,
  // when both have presence nodes, x's presence does not imply y's
  // absence. Sets xImpliesY and yImpliesX from the logical network.
  bool prepareAttach();

  X* x;
  Y* y;
  // x's presence implies y's, and the reverse.
  bool xImpliesY = false;
  bool yImpliesX = false;
  // Set while the shared propagation runs: a re-entrant call does nothing.
  bool busy = false;

 protected:
  // "c" + id; verbose: the name padding, x's name, the relation text and
  // y's name.
  std::string printRelation(bool verbose, const char* relation) const;
  // The propagation shared by the five classes; narrowX and narrowY of the
  // concrete class say how each side is narrowed from the other. True when
  // a variable changed or a conflict was raised.
  template <class Ct>
  bool run(Ct& ct);
};

class SIntegerPairLeqCt final : public SBinaryCt<SIntegerVar, SIntegerVar> {
 public:
  SIntegerPairLeqCt(SModel& owner, SIntegerVar* first, SIntegerVar* second) noexcept
      : SBinaryCt(owner, first, second) {}

  int classCode() const override { return 28; }
  void attach() override;
  void initialPropagation() override { propagateLeq(); }
  // "c" + id; verbose "c12  v3 <= v4".
  std::string print(bool verbose) const override;

  // The listener's callback.
  bool propagateLeq();
  // x.max := y.max; y.min := x.min.
  bool narrowX();
  bool narrowY();
};

class SIntegerPairEqCt final : public SBinaryCt<SIntegerVar, SIntegerVar> {
 public:
  SIntegerPairEqCt(SModel& owner, SIntegerVar* first, SIntegerVar* second) noexcept
      : SBinaryCt(owner, first, second) {}

  int classCode() const override { return 29; }
  void attach() override;
  void initialPropagation() override { propagateEq(); }
  // "c" + id; verbose "c12  v3 == v4".
  std::string print(bool verbose) const override;

  bool propagateEq();
  // Each range intersected with the other's.
  bool narrowX();
  bool narrowY();
};

// x enumerated, y an integer variable of any kind.
class SIntegerEnumIntegerEqCt final : public SBinaryCt<SIntegerEnumVar, SIntegerVar> {
 public:
  SIntegerEnumIntegerEqCt(SModel& owner, SIntegerEnumVar* first, SIntegerVar* second) noexcept
      : SBinaryCt(owner, first, second) {}

  int classCode() const override { return 30; }
  void attach() override;
  void initialPropagation() override { propagateEq(); }
  std::string print(bool verbose) const override;

  bool propagateEq();
  // x's values cut to y's range.
  bool narrowX();
  // y's bounds moved onto the smallest and largest values of x within y's
  // range; y absent when there is none.
  bool narrowY();
};

class SIntegerEnumPairEqCt final : public SBinaryCt<SIntegerEnumVar, SIntegerEnumVar> {
 public:
  SIntegerEnumPairEqCt(SModel& owner, SIntegerEnumVar* first, SIntegerEnumVar* second) noexcept
      : SBinaryCt(owner, first, second) {}

  int classCode() const override { return 31; }
  void attach() override;
  void initialPropagation() override { propagateEq(); }
  std::string print(bool verbose) const override;

  bool propagateEq();
  // Each value set intersected with the other's.
  bool narrowX();
  bool narrowY();
};

class SIntervalPairEqCt final : public SBinaryCt<SIntervalVar, SIntervalVar> {
 public:
  SIntervalPairEqCt(SModel& owner, SIntervalVar* first, SIntervalVar* second) noexcept
      : SBinaryCt(owner, first, second) {}

  int classCode() const override { return 36; }
  void attach() override;
  void initialPropagation() override { propagateEq(); }
  std::string print(bool verbose) const override;

  bool propagateEq();
  // The start, end and length ranges intersected with the other's; the
  // presence is left to the logical network.
  bool narrowX();
  bool narrowY();
};

}  // namespace vorlan
