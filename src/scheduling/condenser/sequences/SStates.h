// States written pairwise over a domain: the condensed state node and its
// recognisers.
//
// A loop and(range(0, n), i => and(range(i + 1, n), j => or(s[i] == s[j],
// end(A[i]) + M[s[i]][s[j]] <= start(A[j]), end(A[j]) + M[s[j]][s[i]] <=
// start(A[i])))) (or the same over a list or a set, or written with if)
// says that the intervals A carry the states s, that two intervals of
// different states never overlap and that the transition M separates them
// in their running order. It condenses into one state node, which the
// translation turns into the engine's state constraint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

class CPNodeStateCt final : public SCondenser::CPNode {
 public:
  struct Entry {
    std::uint32_t interval = 0;             // condenser interval variable
    std::int64_t state = 0;                 // the constant state, when stateVar is -1
    std::uint32_t stateVar = 0xFFFFFFFFu;   // condenser integer variable, -1 for a constant state
  };
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // Reads the collection (when set), then the model node of every entry's
  // interval variable and of its state variable (null nodes skipped).
  CPNodeStateCt(const SCondenser& condenser, PNode collection, std::vector<Entry> entries, std::uint32_t matrix,
                std::uint32_t calendar);

  std::int32_t kind() const override { return kindCode(CPNodeKind::State); }
  bool skip() const override { return false; }
  // Posts the engine state constraint over the entries, and ties each
  // entry's interval to the collection's membership of its element.
  bool build(SchedulingTranslator& translator) override;
  // "state".
  std::string toString(const SCondenser& condenser) const override;

  PNode collection;
  std::vector<Entry> entries;
  std::uint32_t matrix = kNone;    // interned transition matrix, -1 for none
  std::uint32_t calendar = kNone;  // interned 0/1 calendar array, -1 for none
};

}  // namespace vorlan
