// The rule of a disjunction or(a_1, ..., a_n) some of whose operands are
// constraints with rules of their own (the alternatives): at least one
// operand must hold. The other operands stay plain boolean expressions,
// computed by one compiled sub-DAG function (one output per operand) over
// their leaves; the rule never moves them. When the disjunction is
// violated, the alternatives are tried in a random cyclic order and the
// first one that repairs itself ends the repair.
//
// The rule owns its alternatives and watches every node they watch; they
// report their changes on its behalf.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class CompiledSubDagFunction;
class SubDagFunctionDefinition;

class RuleChoice final : public Rule {
public:
  // `hasRoots`: some operands have no rule; `roots` are those operands and
  // `leaves` the nodes their function reads.
  RuleChoice(bool hasRoots, std::vector<std::unique_ptr<Rule>> alternatives, std::vector<NodeIndex> roots,
             std::vector<NodeIndex> leaves);
  ~RuleChoice() override;

  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(nodes_.size()); }
  NodeIndex node(std::int32_t i) const override { return nodes_[static_cast<std::size_t>(i)]; }
  std::int32_t nbSubRules() const override { return static_cast<std::int32_t>(alternatives_.size()); }
  Rule* subRule(std::int32_t i) const override { return alternatives_[static_cast<std::size_t>(i)].get(); }
  // Holds when the disjunction holds or an alternative repaired itself;
  // LeftAlone when none did but one left the decision to the search;
  // Failed otherwise (also without alternatives).
  RuleStatus propagate(RulesNetwork& network) const override;
  // Structured alternative i takes id + i.
  void setStructureId(std::size_t id) override;
  std::int32_t nbStructures() const override { return static_cast<std::int32_t>(structured_.size()); }
  bool isCompound() const override { return true; }
  std::unique_ptr<RuleStructure> createStructure(RulesNetwork& network, std::int32_t i) const override;
  void setSubDagFunction(const KernelDag& kernel, std::size_t id) override;
  CompiledSubDagFunction* subDagFunction(RulesNetwork& network) const override;
  // Some alternative holds, or some root evaluates to 1.
  bool isSatisfied(const RulesNetwork& network) const override;
  // The rule's text, then each alternative on a line of its own.
  std::string toString() const override;

  const std::vector<std::unique_ptr<Rule>>& alternatives() const noexcept { return alternatives_; }
  const std::vector<NodeIndex>& roots() const noexcept { return roots_; }
  const std::vector<NodeIndex>& leaves() const noexcept { return leaves_; }

private:
  std::vector<std::unique_ptr<Rule>> alternatives_;
  std::vector<NodeIndex> nodes_;
  std::vector<NodeIndex> roots_;
  std::vector<NodeIndex> leaves_;
  std::unique_ptr<SubDagFunctionDefinition> definition_;
  std::vector<Rule*> structured_;  // the alternatives with a structure, in order
};

}  // namespace vorlan
