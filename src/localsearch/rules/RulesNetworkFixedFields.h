// The rules of one solve and the tables that say which rules watch which
// node, built once on the kernel model and then shared read-only by the
// rules network of every search thread.
//
// Construction takes over the rules detection found on the presolve graph,
// offers every constraint of the kernel model that passes the size filter
// to the registered detection functions (the first one that returns a rule
// takes the node) and then to the factory detection functions (the first
// factory found is merged into an equal one of its group or kept; the kept
// factories make their rules after the scan), numbers the rules'
// structures and sub-DAG functions in the order a network creates them,
// builds the watcher table over the range
// [minNode, maxNode] of the rules' scope nodes, files the rules that attach
// through collection decisions under those collections and writes its report to the
// "ls" trace channel (verbosity 2; verbosity 3 adds the dump).
//
// With rulesSize below 2 (unsigned) construction stops after taking the
// detection result: no rule, no table, no report.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RuleFactory.h"

namespace vorlan {

struct RulesNetworkParameters;
class RulesNetworkFixedFields;

// One registered detection function: it returns a rule for the node or
// nothing, never raises and never logs. Composite detection functions may
// call those usable as parts.
struct RuleCreator {
  std::unique_ptr<Rule> (*create)(RulesNetworkFixedFields& fixedFields, NodeIndex node) = nullptr;
  bool usableAsPart = false;
};

// One registered factory detection function: it returns a factory for the
// node or nothing, never raises and never logs. `asRuleCreator` offers it
// to composite detection functions: the one rule its factory creates, or
// nothing when the factory creates none or several.
struct RuleFactoryCreator {
  RuleCreator asRuleCreator;
  std::unique_ptr<RuleFactory> (*create)(const KernelDag& kernel, NodeIndex node) = nullptr;
};

class RulesNetworkFixedFields {
public:
  // `kernel` and `parameters` must outlive the fixed fields; `detected` is
  // taken over.
  RulesNetworkFixedFields(const KernelDag& kernel, const RulesNetworkParameters& parameters, DetectedRules detected);
  RulesNetworkFixedFields(const RulesNetworkFixedFields&) = delete;
  RulesNetworkFixedFields& operator=(const RulesNetworkFixedFields&) = delete;

  // Whether the constraint scan offers `node` to the detection functions:
  // comparisons whose operands have at most rulesSize operands of their own
  // (compact-array sums exempt, and a sum against a constant whose first
  // operand is a product), "or" nodes of at most 2 x rulesSize operands,
  // "if", cumulative functions and any node of at most two operands.
  static bool passesSizeFilter(const KernelDag& kernel, NodeIndex node, std::int32_t rulesSize);

  // Takes one rule: widens the scope range and gives the rule its
  // structure and sub-DAG function ids.
  void addRule(std::unique_ptr<Rule> rule);

  const KernelDag& kernel() const noexcept { return *kernel_; }
  const RulesNetworkParameters& parameters() const noexcept { return *parameters_; }
  const std::vector<std::unique_ptr<Rule>>& rules() const noexcept { return rules_; }
  // Rules per type code (kNbRuleTypes entries).
  const std::vector<std::int32_t>& ruleTypeCounts() const noexcept { return ruleTypeCounts_; }
  std::size_t nbRuleTypes() const noexcept { return ruleTypeCounts_.size(); }
  static std::string_view ruleTypeName(std::uint32_t code) noexcept { return vorlan::ruleTypeName(code); }
  const RuleMatrixStore& matrices() const noexcept { return *matrices_; }
  RuleMatrixStore& matrices() noexcept { return *matrices_; }
  // What detection handed over and the detection functions have not taken.
  DetectedRules& detected() noexcept { return detected_; }
  const std::vector<RuleCreator>& ruleCreators() const noexcept { return ruleCreators_; }
  const std::vector<RuleFactoryCreator>& factoryCreators() const noexcept { return factoryCreators_; }
  // Every rule creator, then the rule-creator face of every factory
  // creator, in registration order.
  const std::vector<const RuleCreator*>& allCreators() const noexcept { return allCreators_; }
  // The factories the scan kept, in the order they were filed.
  const std::vector<std::unique_ptr<RuleFactory>>& factories() const noexcept { return factories_; }
  // Keeps a factory whose rules refer to it for as long as the rules live.
  void keepFactory(std::unique_ptr<RuleFactory> factory) { factories_.push_back(std::move(factory)); }

  // The scope range; minNode() is the all-ones value while no rule has a
  // scope node.
  NodeIndex minNode() const noexcept { return minNode_; }
  NodeIndex maxNode() const noexcept { return maxNode_; }
  // The rules watching `node`: empty outside the scope range.
  std::span<const Rule* const> watchersOf(NodeIndex node) const noexcept {
    if (minNode_ > node || node > maxNode_ || nodeWatchers_.empty()) return {};
    return nodeWatchers_[node - minNode_];
  }
  // Whether collection rules may be built: "ruleCollectionEnabled" is set
  // and (list and set decisions) x (largest domain size among them) is
  // strictly below maxRuleCollectionSize, compared unsigned.
  bool collectionRulesAllowed() const noexcept;
  // The rules watching element `element` of the collection decision
  // `collection`, and those watching any change of it: empty for any other
  // node or element.
  std::span<const Rule* const> elementWatchersOf(NodeIndex collection, std::int64_t element) const noexcept;
  std::span<const Rule* const> collectionWatchersOf(NodeIndex collection) const noexcept;
  bool hasCollectionWatchers() const noexcept { return !elementWatchers_.empty() || !collectionWatchers_.empty(); }
  // The collection decisions some rule attaches through, each once, in the
  // order the rules name them.
  const std::vector<NodeIndex>& attachingCollections() const noexcept { return attachingCollections_; }
  // The rules attaching through `collection`, in rule order; empty for any
  // other node.
  std::span<const Rule* const> attachingRulesOf(NodeIndex collection) const noexcept {
    const auto it = attachingRules_.find(collection);
    if (it == attachingRules_.end()) return {};
    return it->second;
  }

  // "[RulesNetworkFixedFields]", the rule count, then one "  * <name> =
  // <count>" line per present type in code order; each line ends in "\n".
  std::string report() const;
  // "- Rules:" and one line per rule, then the matrices when there are any.
  std::string dump() const;

private:
  // Appends the detection functions the parameters allow, in the order
  // the scan offers a node to them.
  void registerCreators();
  void scanConstraints();
  // Offers the node to the factory creators: the first factory found is
  // merged into its group or filed there.
  void offerToFactories(NodeIndex node);
  void createFactoryRules();
  void buildIndexes();
  void buildCollectionWatchers();
  void log() const;

  const KernelDag* kernel_;
  std::vector<std::unique_ptr<Rule>> rules_;
  std::vector<std::int32_t> ruleTypeCounts_;
  std::unique_ptr<RuleMatrixStore> matrices_;
  const RulesNetworkParameters* parameters_;
  DetectedRules detected_;
  NodeIndex minNode_ = ~NodeIndex{0};
  NodeIndex maxNode_ = 0;
  std::size_t nextStructureId_ = 0;
  std::size_t nextSubDagFunctionId_ = 0;
  // Index node - minNode_ for every node of the scope range.
  std::vector<std::vector<const Rule*>> nodeWatchers_;
  std::vector<NodeIndex> attachingCollections_;
  // Per watched collection decision, per element value below its domain
  // size, the rules watching that element; and the rules watching the
  // whole collection. Built only while collection rules are allowed.
  std::unordered_map<NodeIndex, std::vector<std::vector<const Rule*>>> elementWatchers_;
  std::unordered_map<NodeIndex, std::vector<const Rule*>> collectionWatchers_;
  std::unordered_map<NodeIndex, std::vector<const Rule*>> attachingRules_;
  // In registration order; the rule families register theirs as they land.
  std::vector<RuleCreator> ruleCreators_;
  std::vector<RuleFactoryCreator> factoryCreators_;
  // One group map per factory creator.
  std::vector<RuleFactoryGroup> factoryGroups_;
  std::vector<std::unique_ptr<RuleFactory>> factories_;
  std::vector<const RuleCreator*> allCreators_;
};

}  // namespace vorlan
