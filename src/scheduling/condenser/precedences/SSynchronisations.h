// The condensed node of a master interval and the optional intervals tied
// to it: members equal to the master whenever they are present, or the
// operands of a hull the master stands for, with an optional bound on the
// number of present members or a count expression of it. Built as the
// engine's synchronisation, hull or alternative.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

class CPNodeOptItvSynchroCt final : public SCondenser::CPNode {
 public:
  static constexpr std::uint8_t kMasterPresent = 0x01;
  static constexpr std::uint8_t kMasterDefined = 0x02;  // the master is a hull this node stands for

  // The master goes to the defined nodes when `defined`, else to the read
  // nodes (a null master to neither).
  CPNodeOptItvSynchroCt(PNode master, bool defined);

  std::int32_t kind() const override { return kindCode(CPNodeKind::OptItvSynchro); }
  bool build(SchedulingTranslator& translator) override;
  // "synchro( #5, [ #7 #9 ] )", "hull( ... )", "alternative( #5, [ #7 #9 ], 1 )",
  // "alternative( ..., 0..1 )" or "alternative( ..., #12 )" with a count node.
  std::string toString(const SCondenser& condenser) const override;

  bool isHull() const noexcept { return (flags & kMasterDefined) != 0; }
  bool hasCardinality() const noexcept { return cardinality.lo != 0 || cardinality.hi != kIntPlusInfinity; }
  // Narrows the cardinality by r, unless it is already empty.
  void narrowCardinality(Int64Interval r);

  PNode master;
  // The condenser interval variable of a master that is not defined here.
  std::uint32_t masterVar = 0;
  // In the order found; a member found twice is listed twice.
  std::vector<PNode> members;
  // The condenser interval variables of the members, in the same order.
  std::vector<std::uint32_t> memberVars;
  std::uint8_t flags = 0;
  // Bounds on the number of present members when the master is present;
  // [0, +inf] states none, [1, -1] is empty.
  Int64Interval cardinality{0, kIntPlusInfinity};
  // An integer node whose value is the number of present members.
  PNode countNode;
};

}  // namespace vorlan
