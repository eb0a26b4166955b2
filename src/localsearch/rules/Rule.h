// The base of every propagation rule of the rules network, and of the state
// objects some rules keep across moves.
//
// A rule watches a few nodes of the kernel model. When the current move
// changes one of them, the network queues the rule; the rule then restores
// its relation on tentative values by changing further decisions of the same
// move, and reports each change to the network so that the rules watching
// those decisions are queued in turn. Rules are built once per solve by
// detection and shared read-only by the networks of every search thread:
// propagate and every other query are const, and whatever a rule changes
// lives in the calling network's Dag or in the structures that network owns.
//
// Invariants kept by every rule: hasStructure_ is true exactly when
// nbStructures() is not 0; parentRule_ is the rule itself, or the compound
// rule that holds it; the ids are set once, by detection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CompiledSubDagFunction;
class RulesNetwork;
class RuleStructure;

// Rule type codes, in the alphabetical order of their names.
enum class RuleType : std::uint8_t {
  BoolLeq,
  Choice,
  CompactArrayIntSum,
  CompactArrayIntervalAnd,
  CompactArrayIntervalMax,
  CompactArrayIntervalMin,
  CompactArrayIntervalOr,
  CompactArrayIntervalSum,
  Condition,
  End,
  EndAt,
  IntervalCumul,
  IntervalLeq,
  IntervalLeqChain,
  IntervalLeqOrEqChain,
  IntervalLeqSuspendedChain,
  Length,
  LengthAt,
  LeqChainDouble,
  LeqChainDuoDouble,
  LeqChainDuoInt,
  LeqChainInt,
  LeqDouble,
  LeqInt,
  MixedContainsSum,
  Nand,
  Or,
  PresenceAlternative,
  PresenceBool,
  PresenceContains,
  PresenceIntervalHull,
  Start,
  StartAt,
  Sum,
  TerChainDouble,
  TerChainInt,
  TerDouble,
  TerInt,
  VariadicCollectionSum,
  Xor,
};
inline constexpr std::uint32_t kNbRuleTypes = 40;

// "rule_bool_leq" to "rule_xor" for the codes of RuleType, "nb_rule_type"
// for kNbRuleTypes, the empty text for any other code.
std::string_view ruleTypeName(std::uint32_t code) noexcept;

// What a propagation step of a rule found.
enum class [[nodiscard]] RuleStatus : std::int32_t {
  Holds = 0,      // the relation holds, or the rule repaired it
  Failed = 1,     // violated and not repairable: the propagation fails
  LeftAlone = 2,  // violated, but more than one repair: left to the search
};

class Rule {
public:
  static constexpr std::size_t kNoId = ~std::size_t{0};
  static constexpr NodeIndex kNoNode = ~NodeIndex{0};

  virtual ~Rule() = default;
  Rule(const Rule&) = delete;
  Rule& operator=(const Rule&) = delete;

  // The watched nodes: a change of one of them queues the rule.
  virtual std::int32_t nbNodes() const = 0;
  virtual NodeIndex node(std::int32_t i) const = 0;
  // Every node the rule reads or writes; detection spans its tables over
  // them. Every watched node is a scope node.
  virtual std::int32_t nbScopeNodes() const { return nbNodes(); }
  virtual NodeIndex scopeNode(std::int32_t i) const { return node(i); }
  // The rules held inside a compound rule.
  virtual std::int32_t nbSubRules() const { return 0; }
  virtual Rule* subRule(std::int32_t) const { return nullptr; }
  // Collection decisions whose changes queue the rule: one element of each
  // when watchesElements(), else any change.
  virtual std::int32_t nbWatchedCollections() const { return 0; }
  virtual NodeIndex watchedCollection(std::int32_t) const { return kNoNode; }
  virtual bool watchesElements() const { return false; }
  virtual std::int32_t watchedElement(std::int32_t) const { return -1; }
  // Collection decisions through whose elements the rule attaches itself to
  // nodes, and whether it stays attached to a node when the element that
  // led to it leaves the collection, or when the move that added it is
  // rolled back.
  virtual std::int32_t nbAttachingCollections() const { return 0; }
  virtual NodeIndex attachingCollection(std::int32_t) const { return kNoNode; }
  virtual bool keepsAttachmentOnRemoval(const RulesNetwork&, NodeIndex) const { return false; }
  virtual bool keepsAttachmentOnRollback(const RulesNetwork&, NodeIndex) const { return false; }

  // Restores the relation on tentative values, reporting every changed
  // decision to the network with parentRule() as source.
  virtual RuleStatus propagate(RulesNetwork& network) const = 0;
  // A watched node (or collection) changed; the default queues the rule.
  virtual void schedule(RulesNetwork& network, NodeIndex node) const;

  virtual void setStructureId(std::size_t id) { structureId_ = id; }
  virtual std::int32_t nbStructures() const { return hasStructure_ ? 1 : 0; }
  virtual bool isCompound() const { return false; }
  // The i-th structure of the rule in one network.
  virtual std::unique_ptr<RuleStructure> createStructure(RulesNetwork&, std::int32_t) const { return nullptr; }
  // The propagation pass of the rule: 0 (presence rules) or 1.
  virtual std::int32_t level() const { return 1; }
  // Builds the rule's sub-DAG function definition and records its id.
  virtual void setSubDagFunction(const KernelDag&, std::size_t) {}
  // The rule's function compiled in the network's Dag (through the Dag's
  // function cache, which owns it); null when the rule has none.
  virtual CompiledSubDagFunction* subDagFunction(RulesNetwork&) const { return nullptr; }

  // The relation holds on tentative values.
  virtual bool isSatisfied(const RulesNetwork& network) const = 0;
  // " F S  <type name>: " with the flags blank when unset, then the ids and
  // the parent when they say something.
  virtual std::string toString() const;
  // The nodes to attach the rule to because `element` belongs to
  // `collection`; the default attaches to none.
  virtual void attachedNodes(const RulesNetwork&, NodeIndex, std::int64_t, std::vector<NodeIndex>& out) const {
    out.clear();
  }

  RuleType type() const noexcept { return type_; }
  bool hasStructure() const noexcept { return hasStructure_; }
  std::size_t structureId() const noexcept { return structureId_; }
  bool hasSubDagFunction() const noexcept { return hasSubDagFunction_; }
  std::size_t subDagFunctionId() const noexcept { return subDagFunctionId_; }
  const Rule* parentRule() const noexcept { return parentRule_; }

protected:
  explicit Rule(RuleType type) noexcept : parentRule_(this), type_(type) {}
  // A compound rule takes `part` in: the part's changes are then reported
  // on behalf of `parent`.
  static void adoptPart(Rule& part, const Rule* parent) noexcept { part.parentRule_ = parent; }

  bool hasStructure_ = false;
  std::size_t structureId_ = kNoId;
  bool hasSubDagFunction_ = false;
  std::size_t subDagFunctionId_ = kNoId;
  const Rule* parentRule_;
  RuleType type_;
};

// The state a rule keeps across moves in one network. The network creates
// it, owns it and calls it at the start of each pass of its level and on
// every commit and rollback (before the nodes follow).
class RuleStructure {
public:
  virtual ~RuleStructure() = default;

  virtual void resetForPass() = 0;
  virtual void onCommit() {}
  virtual void onRollback() {}
  // The kind's name ("rule_cumul_structure", "rule_compact_array_structure",
  // "rule_chain_structure", empty for any other kind) and ": ".
  virtual std::string toString() const;

  std::uint8_t kind() const noexcept { return kind_; }
  std::int32_t level() const noexcept { return level_; }

protected:
  RuleStructure(std::uint8_t kind, std::int32_t level) noexcept : kind_(kind), level_(level) {}

  std::uint8_t kind_;   // 0 cumul, 1 compact array, 2 chain
  std::int32_t level_;  // the pass level of the creating rule
};

}  // namespace vorlan
