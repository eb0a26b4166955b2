// The condensed node of a two-literal relation between presences and
// memberships: an implication, or an equivalence, between two literals,
// each the atom itself or its negation.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class CPNodeImplicationCt final : public SCondenser::CPNode {
 public:
  static constexpr std::uint8_t kFirstPositive = 0x01;
  static constexpr std::uint8_t kEquivalence = 0x02;
  static constexpr std::uint8_t kSecondPositive = 0x04;
  static constexpr std::uint8_t kIgnored = 0x08;

  // `condenser` (may be null) owns the node; its membership copies answer
  // the memberships of lists and sets.
  CPNodeImplicationCt(std::uint8_t flags, const SCondenser* condenser) : flags(flags), condenser_(condenser) {}

  std::int32_t kind() const override { return kindCode(CPNodeKind::Implication); }
  // An ignored node (an alternative covers it) is left out of the engine.
  bool skip() const override { return (flags & kIgnored) != 0; }
  // Posts the relation between the engine booleans of the two atoms (the
  // read nodes); false when one has none.
  bool build(SchedulingTranslator& translator) override;
  // "implies(#4, !#9)", "equivalent(!#4, #9) -- ignored".
  std::string toString(const SCondenser& condenser) const override;

  bool firstPositive() const noexcept { return (flags & kFirstPositive) != 0; }
  bool secondPositive() const noexcept { return (flags & kSecondPositive) != 0; }
  bool equivalence() const noexcept { return (flags & kEquivalence) != 0; }

  std::uint8_t flags;
  // The atoms as written; the read list holds a membership's collection in
  // place of the membership.
  PNode firstAtom;
  PNode secondAtom;

 private:
  const SCondenser* condenser_;
};

}  // namespace vorlan
