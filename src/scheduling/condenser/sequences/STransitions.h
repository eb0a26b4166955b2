// Facts on who is next to whom in a list decision: b directly after a, a
// first, a last, or the opposite of one of these. The recognisers of
// STransitions.cpp find them in the many ways a model writes them (position
// arithmetic on indexOf, membership tests, guarded implications) and
// condense each into one CPNodeTransitionCt, which the translation turns
// into a fixed list position boolean of the engine.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

class CPNodeTransitionCt final : public SCondenser::CPNode {
 public:
  // Reads the model node of the condenser list variable `list` when it has
  // one.
  CPNodeTransitionCt(const SCondenser& condenser, std::uint32_t list, bool negated, std::int32_t before,
                     std::int32_t after, bool requirePresence);

  std::int32_t kind() const override { return kindCode(CPNodeKind::Transition); }
  bool skip() const override { return false; }
  // Fixes the engine boolean of the fact: first when `before` is -1, last
  // when `after` is -1, next otherwise; its presence too when asked.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser& condenser) const override;

  // The condenser list variable.
  std::uint32_t list;
  // False: the fact holds; true: it does not.
  bool negated;
  // The element that comes first, -1 for the start of the list.
  std::int32_t before;
  // The element directly after `before`, -1 for the end of the list.
  std::int32_t after;
  // The element(s) named must belong to the list.
  bool requirePresence;
};

// Appends a transition node to the condenser's nodes and returns it.
CPNodeTransitionCt* addTransitionNode(SCondenser& condenser, const std::uint32_t& list, const bool& negated,
                                      const std::int32_t& before, const std::int32_t& after,
                                      const bool& requirePresence);

}  // namespace vorlan
