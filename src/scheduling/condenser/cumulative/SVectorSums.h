// The condensed node of a weighted sum of presence and membership
// literals: one weighted choice per group of literals whose number of true
// members is known (the members of an alternative or a synchronisation),
// the remaining literals weighted one by one, and the sum's constant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/SCondenserNodes.h"

namespace vorlan {

// Intervals of which a known number is present: the count variable (a
// condenser integer variable, -1 when none) plus the count constant.
struct SSumGroup {
  std::vector<std::uint32_t> members;
  std::int64_t countVar = -1;
  std::int64_t countConstant = 0;
};

class CPNodeVectorSumConstExpr final : public SCondenser::CPNode {
 public:
  // The literals of one covered group, their weights, and the group's count.
  struct GroupTerm {
    std::vector<PNode> literals;
    std::vector<std::int64_t> weights;
    PNode countNode;  // the model node of the group's count variable, null when none
    std::int64_t countConstant = 0;
  };

  std::int32_t kind() const override { return kindCode(CPNodeKind::Generic); }
  // The sum of one weighted choice per group term, the linear terms and
  // the constant, recorded for the defined sum.
  bool build(SchedulingTranslator& translator) override;
  std::string toString(const SCondenser&) const override { return "sum"; }

  std::vector<PNode> linearLiterals;
  std::vector<std::int64_t> linearWeights;
  std::vector<GroupTerm> groups;
  std::int64_t constant = 0;
};

// The groups of the condenser's alternative and synchronisation nodes whose
// count is known, in node order. A constant count is used only when the
// master is surely present (an absent master has no member present).
std::vector<SSumGroup> collectSumGroups(SCondenser& condenser);

}  // namespace vorlan
