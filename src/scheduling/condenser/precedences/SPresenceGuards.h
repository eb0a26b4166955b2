// Constraints that read optional intervals' starts, ends and lengths, alone
// or under a condition: iif(presence(T), C, 1), iif(!presence(T), 1, C),
// iif(g, C, 1) for any condition g that is always defined, and C itself
// (!presence(T) || C, presence(T) <= C and C with no condition at all).
//
// The model reads an attribute of an absent interval as undefined, and an
// undefined operand makes undefined every comparison, connective, sum,
// product, minimum, maximum and absolute value over it: a constraint holds
// only when it is defined and true. So C under a condition g asks, when g
// holds, that every interval C reads through such operators be present and
// that C hold; without a condition it asks for those intervals and for C
// outright. The engine computes the same way: a comparison, a binary
// connective or sum over optional values is absent exactly when one of its
// operands is, and a constraint posted on optional values holds when they
// are present.
//
// Two passes read these constraints. The first, before the logical
// network is closed, states what they ask of the presences: presence(T)
// implies the presence of every interval C reads, and with no condition
// those intervals are present. The structure passes then read the pairs,
// precedences and bounds under one presence as they read them under both.
// The last pass takes the constraints no other pass took and posts them in
// the engine as they are, each piece that reads every interval of the
// condition posted on the optional values, any other reified under the
// condition. A constraint whose condition or body has another operator is
// left to the plain translation, and the detection log (level 2) names the
// sub-expression that stopped it. A value iif(presence(T), X, k) over the
// attributes of T alone is read as well: X where T is present, k where not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class SIntegerVar;

// What the condition of a constraint root asks: with `kind` None the body
// holds outright; Presences: the body holds when every interval of
// `intervals` is present (presence(T), or an and of presences); Literal:
// the body holds when `condition` is `positive` (any condition that is
// always defined, a negated presence included).
struct PresenceGuard {
  enum class Kind : std::uint8_t { None, Presences, Literal };
  Kind kind = Kind::None;
  PNode condition;
  bool positive = true;
  std::vector<std::uint32_t> intervals;  // condenser interval variables
};

// The relations the first pass states: every interval of `required`
// present, with a guard presence(`guard`), else outright.
class CPNodePresenceRequirementCt final : public SCondenser::CPNode {
 public:
  CPNodePresenceRequirementCt(const SCondenser& condenser, std::int64_t guard, std::vector<std::uint32_t> required);

  std::int32_t kind() const override { return kindCode(CPNodeKind::PresenceGuard); }
  bool build(SchedulingTranslator& translator) override;
  // "requires(#4 -> #9 #12)", "requires(#9)".
  std::string toString(const SCondenser& condenser) const override;

  std::int64_t guardInterval = -1;  // -1: none
  std::vector<std::uint32_t> requiredIntervals;
};

// A constraint the last pass takes whole.
class CPNodeGuardedConstraintCt final : public SCondenser::CPNode {
 public:
  CPNodeGuardedConstraintCt(const SCondenser& condenser, PNode root, PresenceGuard guard, PNode body,
                            std::vector<PNode> leaves);

  std::int32_t kind() const override { return kindCode(CPNodeKind::PresenceGuard); }
  // Posts the presences the constraint asks for and its pieces; false when
  // an operand has no engine value or when a value the model always
  // defines is optional in the engine.
  bool build(SchedulingTranslator& translator) override;
  // "guarded(#11: presence(#1) => #9)".
  std::string toString(const SCondenser& condenser) const override;

  PNode root;
  PresenceGuard guard;
  PNode body;

 private:
  const SCondenser* condenser_;
};

// iif(presence(T), X, k) (or iif(!presence(T), k, X)) as a value, X over
// the attributes of T alone and k a constant: X where T is present, k where
// it is absent, the engine's value with a default over X.
class CPNodeGuardedValueExpr final : public SCondenser::CPNode {
 public:
  CPNodeGuardedValueExpr(const SCondenser& condenser, PNode root, PNode value, std::int64_t absent,
                         std::vector<PNode> leaves);

  std::int32_t kind() const override { return kindCode(CPNodeKind::PresenceGuard); }
  // The value is defined wherever T is present, and k elsewhere.
  bool definesFailable() const override { return true; }
  bool build(SchedulingTranslator& translator) override;
  // "guardedValue(#164: #163 else 0)".
  std::string toString(const SCondenser& condenser) const override;

  PNode root;
  PNode value;
  std::int64_t absentValue = 0;

 private:
  const SCondenser* condenser_;
};

}  // namespace vorlan
