// The rule side every chain over a relation class shares: a chain rule is
// a relation rule (RuleLeqBase<T>, RuleTerBase<T>: the relation of one
// term, its test and its repair on any nodes) and a RuleChainBase (the
// order, the offsets and the term-by-term walk). This frame wires the two:
// the rule propagates by walking its front range, is scheduled through its
// term ranges, keeps a RuleChainStructure per network, is satisfied when
// the terms of its front range hold, and reports each decision its repairs
// move through the chain form, so that its own other terms reading the
// decision are walked again (the term under repair excepted).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/scalar/RuleChainBase.h"
#include "localsearch/rules/scalar/RuleChainStructure.h"

namespace vorlan {

// The order and offset fields of a chain, as the detectors hand them over.
struct RuleChainFields {
  NodeIndex listId = 0;
  std::uint32_t domainSize = 0;
  std::vector<double> data;                    // per element; empty: no constant
  std::uint32_t data2DId = RuleChainBase::kNoMatrix;
  std::vector<std::uint32_t> indicesData;      // per term, when data is set
  std::vector<std::uint32_t> indicesData2D0;   // per term, when data2DId is set
  std::vector<std::uint32_t> indicesData2D1;
};

template <class RelationBase>
class RuleChainRule : public RelationBase, public RuleChainBase {
public:
  RuleStatus propagate(RulesNetwork& network) const override { return propagateChain(network); }
  void schedule(RulesNetwork& network, NodeIndex node) const override {
    scheduleChain(network, node, RuleChainStructure::kNoSkip);
  }
  std::unique_ptr<RuleStructure> createStructure(RulesNetwork& network, std::int32_t) const override {
    return std::make_unique<RuleChainStructure>(network, listId_, this->level());
  }
  bool isSatisfied(const RulesNetwork& network) const override { return isChainSatisfied(network); }
  void reportChange(RulesNetwork& network, NodeIndex node) const override {
    RuleChainBase::reportChange(network, node);
  }
  const Rule& chainRule() const noexcept override { return *this; }

protected:
  // `relation` are the arguments of the relation class's constructor.
  template <class... RelationArgs>
  explicit RuleChainRule(RuleChainFields fields, RelationArgs&&... relation)
      : RelationBase(std::forward<RelationArgs>(relation)...),
        RuleChainBase(fields.listId, fields.domainSize, std::move(fields.data), fields.data2DId,
                      std::move(fields.indicesData), std::move(fields.indicesData2D0),
                      std::move(fields.indicesData2D1)) {
    this->hasStructure_ = true;
  }
};

}  // namespace vorlan
