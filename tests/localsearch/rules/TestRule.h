// A rule for tests of the rules network: it watches the nodes it is given,
// runs in the pass it is given, counts its propagate calls and does what its
// action says. An optional structure records the network's calls into a
// shared log. It may attach itself, through the elements of collections, to
// the nodes a given function derives from each element.
#pragma once

#include <cstdint>
#include <functional>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkParameters.h"

namespace vorlan::testing_rules {

class TestStructure final : public RuleStructure {
public:
  TestStructure(std::uint8_t kind, std::int32_t level, std::vector<std::string>* log)
      : RuleStructure(kind, level), log_(log) {}
  void resetForPass() override { record("reset"); }
  void onCommit() override { record("commit"); }
  void onRollback() override { record("rollback"); }

private:
  void record(const char* event) {
    if (log_ != nullptr) log_->push_back(event);
  }
  std::vector<std::string>* log_;
};

// A rule of the given type whose answers the test fixes: it watches the
// given nodes, counts its propagate calls, and its structure (when it has
// one) carries `tag` as its kind.
class FixedAnswerRule : public Rule {
public:
  FixedAnswerRule(RuleType type, std::vector<NodeIndex> nodes, RuleStatus status, bool satisfied, bool structured,
                  std::uint8_t tag)
      : Rule(type), nodes_(std::move(nodes)), status_(status), satisfied_(satisfied), tag_(tag) {
    hasStructure_ = structured;
  }
  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(nodes_.size()); }
  NodeIndex node(std::int32_t i) const override { return nodes_[static_cast<std::size_t>(i)]; }
  RuleStatus propagate(RulesNetwork&) const override {
    ++calls;
    return status_;
  }
  bool isSatisfied(const RulesNetwork&) const override { return satisfied_; }
  std::unique_ptr<RuleStructure> createStructure(RulesNetwork&, std::int32_t) const override {
    return std::make_unique<TestStructure>(tag_, level(), nullptr);
  }

  mutable std::int64_t calls = 0;

private:
  std::vector<NodeIndex> nodes_;
  RuleStatus status_;
  bool satisfied_;
  std::uint8_t tag_;
};

class TestRule final : public Rule {
public:
  using Action = std::function<RuleStatus(RulesNetwork&, const TestRule&)>;
  using NodesOf = std::function<std::vector<NodeIndex>(NodeIndex collection, std::int64_t element)>;

  explicit TestRule(std::vector<NodeIndex> nodes, RuleType type = RuleType::Xor)
      : Rule(type), nodes_(std::move(nodes)) {}

  // Setters for the test's set-up, before the rule is handed to detection.
  TestRule& withLevel(std::int32_t level) {
    level_ = level;
    return *this;
  }
  TestRule& withAction(Action action) {
    action_ = std::move(action);
    return *this;
  }
  TestRule& withStructures(std::int32_t count, std::vector<std::string>* log) {
    hasStructure_ = count > 0;
    nbStructures_ = count;
    log_ = log;
    return *this;
  }
  TestRule& withSubDagFunction() {
    hasSubDagFunction_ = true;
    return *this;
  }
  TestRule& withParent(const Rule* parent) {
    parentRule_ = parent;
    return *this;
  }
  // Scope nodes beyond the watched ones.
  TestRule& withScope(std::vector<NodeIndex> nodes) {
    extraScope_ = std::move(nodes);
    return *this;
  }
  TestRule& withAttachment(std::vector<NodeIndex> collections, NodesOf nodesOf) {
    attachingCollections_ = std::move(collections);
    nodesOf_ = std::move(nodesOf);
    return *this;
  }
  TestRule& keepingOnRemoval(std::vector<NodeIndex> nodes) {
    keptOnRemoval_ = std::move(nodes);
    return *this;
  }
  TestRule& keepingOnRollback(std::vector<NodeIndex> nodes) {
    keptOnRollback_ = std::move(nodes);
    return *this;
  }

  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(nodes_.size()); }
  NodeIndex node(std::int32_t i) const override { return nodes_[static_cast<std::size_t>(i)]; }
  std::int32_t nbScopeNodes() const override { return static_cast<std::int32_t>(nodes_.size() + extraScope_.size()); }
  NodeIndex scopeNode(std::int32_t i) const override {
    const auto k = static_cast<std::size_t>(i);
    return k < nodes_.size() ? nodes_[k] : extraScope_[k - nodes_.size()];
  }
  std::int32_t nbAttachingCollections() const override {
    return static_cast<std::int32_t>(attachingCollections_.size());
  }
  NodeIndex attachingCollection(std::int32_t i) const override {
    return attachingCollections_[static_cast<std::size_t>(i)];
  }
  bool keepsAttachmentOnRemoval(const RulesNetwork&, NodeIndex node) const override {
    return std::ranges::find(keptOnRemoval_, node) != keptOnRemoval_.end();
  }
  bool keepsAttachmentOnRollback(const RulesNetwork&, NodeIndex node) const override {
    return std::ranges::find(keptOnRollback_, node) != keptOnRollback_.end();
  }
  void attachedNodes(const RulesNetwork&, NodeIndex collection, std::int64_t element,
                     std::vector<NodeIndex>& out) const override {
    out.clear();
    if (nodesOf_) out = nodesOf_(collection, element);
  }
  RuleStatus propagate(RulesNetwork& network) const override {
    ++calls;
    return action_ ? action_(network, *this) : RuleStatus::Holds;
  }
  bool isSatisfied(const RulesNetwork&) const override { return true; }
  std::int32_t level() const override { return level_; }
  std::int32_t nbStructures() const override { return nbStructures_; }
  std::unique_ptr<RuleStructure> createStructure(RulesNetwork&, std::int32_t i) const override {
    return std::make_unique<TestStructure>(static_cast<std::uint8_t>(i), level_, log_);
  }
  void setSubDagFunction(const KernelDag&, std::size_t id) override { subDagFunctionId_ = id; }

  mutable std::int64_t calls = 0;

private:
  std::vector<NodeIndex> nodes_;
  std::int32_t level_ = 1;
  std::int32_t nbStructures_ = 0;
  std::vector<std::string>* log_ = nullptr;
  Action action_;
  std::vector<NodeIndex> extraScope_;
  std::vector<NodeIndex> attachingCollections_;
  NodesOf nodesOf_;
  std::vector<NodeIndex> keptOnRemoval_;
  std::vector<NodeIndex> keptOnRollback_;
};

// The parameters at their registry defaults.
inline RulesNetworkParameters defaultParameters() {
  RulesNetworkParameters p;
  p.rulesSize = 4;
  p.tickEnabled = true;
  p.nbRulesPerTick = 10000;
  p.ruleBoolEnabled = p.ruleLeqEnabled = p.ruleChainEnabled = p.ruleTerEnabled = true;
  p.ruleCollectionEnabled = p.ruleBatchesEnabled = p.ruleCumulEnabled = p.ruleEndPointEnabled = true;
  p.ruleSuspendedEnabled = p.ruleCompactArrayEnabled = p.ruleConditionEnabled = p.rulePresenceEnabled = true;
  p.maxRuleCollectionSize = 20000000;
  return p;
}

// A detection result holding `rules`, whose addresses stay valid.
inline DetectedRules detectedOf(std::vector<std::unique_ptr<TestRule>> rules) {
  DetectedRules detected;
  for (auto& rule : rules) detected.rules.push_back(std::move(rule));
  return detected;
}

}  // namespace vorlan::testing_rules
