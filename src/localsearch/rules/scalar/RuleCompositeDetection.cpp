/*
 * Builds compound rules for "or" and "if" constraints out of the rules of their operands. In a
 * first step detectOrParts and detectConditionBranches move matching rules from the context's pool
 * into the detected maps. detectRuleChoice and detectRuleCondition later draw on those maps
 * through takePartRule, which falls back on the rule creators when a map has nothing for a node.
 * Operands without a rule, and the condition of an "if", must be computable by a function, which
 * collectLeaves checks while it gathers the nodes that function reads.
 */
#include "localsearch/rules/scalar/RuleCompositeDetection.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "localsearch/rules/scalar/RuleChoice.h"
#include "localsearch/rules/scalar/RuleCondition.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace rule_composite_detection {

// The root counts as depth 0, so a node reached at depth 10 is still accepted and one first
// reached at depth 11 refuses the expression.
constexpr std::uint32_t kMaxLeafDepth = 10;

// Nodes a rule's function cannot compute: outside calls and the operators
// over function bodies.
bool refusesLeaves(NodeKind k) noexcept {
  switch (k) {
    case kind::kExternal:
    case kind::kExternalEval:
    case kind::kArrayExternal:
    case kind::kArrayExternalEval:
    case kind::kBlackBox:
    case kind::kBlackBoxEval:
    case kind::kArrayBlackBox:
    case kind::kArrayBlackBoxEval:
    case kind::kFunSum:
    case kind::kFunProduct:
    case kind::kFunMin:
    case kind::kFunMax:
    case kind::kFunAnd:
    case kind::kFunOr:
    case kind::kFunXor:
    case kind::kFunCumulative:
    case kind::kFunState:
    case kind::kFunArray:
    case kind::kPureFunArray:
    case kind::kArrayFunArray:
    case kind::kFunDistinct:
    case kind::kFunHull:
      return true;
    default:
      return false;
  }
}

bool isLeafKind(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList || k == kind::kSet ||
         k == kind::kInterval;
}

bool isIntConstant(const KernelDag& kernel, NodeIndex node) noexcept {
  // Any value type other than float passes, booleans included.
  return kernel.kind[node] == kind::kConstant && kernel.valueType[node] != KernelDag::kFloatType;
}

// Walks an expression depth first and appends the nodes its function reads. One refusal ends the
// whole walk with false, and leaves found before it stay in the caller's vector, so a caller must
// drop the vector on failure.
class LeafCollector {
public:
  LeafCollector(const KernelDag& kernel, const std::vector<NodeIndex>& excluded, std::vector<NodeIndex>& leaves)
      : kernel_(kernel), excluded_(excluded), leaves_(leaves) {}

  bool visit(NodeIndex node, std::uint32_t depth) {
    // A shared node adds its leaves once. This test precedes the depth test, so a node already
    // accepted on a short path is also accepted on a longer one.
    if (visited_.contains(node)) return true;
    if (depth > kMaxLeafDepth) return false;
    const NodeKind k = kernel_.kind[node];
    if (refusesLeaves(k)) return false;
    if (isLeafKind(k)) {
      // An excluded decision makes the whole expression unusable; it is not just left out of the
      // leaves.
      if (std::ranges::find(excluded_, node) != excluded_.end()) return false;
      leaves_.push_back(node);
    } else if (k == kind::kFind) {
      // A find is read whole, on the tentative collections, when it looks
      // for a constant value.
      if (kernel_.nbChildren(node) < 2 || !isIntConstant(kernel_, kernel_.child(node, 1))) return false;
      leaves_.push_back(node);
    } else {
      // A constant has no children, so it passes through here without adding a leaf.
      for (std::uint32_t i = 0; i < kernel_.nbChildren(node); ++i) {
        if (!visit(kernel_.child(node, i), depth + 1)) return false;
      }
    }
    visited_.insert(node);
    return true;
  }

private:
  const KernelDag& kernel_;
  const std::vector<NodeIndex>& excluded_;
  std::vector<NodeIndex>& leaves_;
  std::unordered_set<NodeIndex> visited_;
};

bool collectLeaves(const KernelDag& kernel, NodeIndex node, const std::vector<NodeIndex>& excluded,
                   std::vector<NodeIndex>& leaves) {
  // The visited set lives for one call: a leaf read by two operands is appended once for each when
  // both calls share a vector.
  LeafCollector collector(kernel, excluded, leaves);
  return collector.visit(node, 0);
}

// The constant true: a branch that needs no rule.
bool isTrueConstant(const KernelDag& kernel, NodeIndex node) noexcept {
  // The type counts as well as the value: an integer constant 1 is not accepted.
  return kernel.kind[node] == kind::kConstant && kernel.valueType[node] == KernelDag::kBooleanType &&
         kernel.extraAsDouble(node) == 1;
}

using RuleMap = std::unordered_map<NodeIndex, std::unique_ptr<Rule>>;

// A key alone proves nothing, because a moved rule leaves a null pointer behind under its key.
bool holdsRule(const RuleMap& map, NodeIndex node) {
  const auto it = map.find(node);
  return it != map.end() && it->second != nullptr;
}

// Moves the pool rule of `node`, when it still has one, into `target`
// (replacing what stood there); the pool keeps the key.
void movePoolRule(RuleMap& pool, RuleMap& target, NodeIndex node) {
  const auto it = pool.find(node);
  if (it == pool.end() || it->second == nullptr) return;
  // For a node shared by two parents the first match takes the rule; the second finds null in the
  // pool, returns above and leaves the target entry as it is.
  target[node] = std::move(it->second);
}

// Runs `pattern` over the context's graph, calling `onMatch` with the
// matched node at each match in node order.
template <class Pattern, class OnMatch>
void matchOver(RuleDetectionContext& context, const Pattern& pattern, OnMatch onMatch) {
  // Without a graph nothing is moved, and the pool keeps its rules.
  if (context.graph == nullptr) return;
  // The matcher only reads the graph: no pattern here rebuilds parents.
  PMatcher matcher(const_cast<PDag&>(*context.graph));
  // Capture 1 is the node marked by PSubMatchFilter(1) in the patterns below, so a pattern passed
  // here has to carry that filter.
  matcher.addRule(pattern, [&](const PMatcherContext& match) { onMatch(match.capture(1)); });
  matcher.matchAll();
}

}  // namespace rule_composite_detection

void detectOrParts(RuleDetectionContext& context) {
  using namespace rule_composite_detection;
  RuleMap& pool = context.rulePool;
  if (pool.empty()) return;
  const auto inPool = [&pool](const PNode& n) { return holdsRule(pool, n.index); };
  // One operand with a pool rule is enough for a match; the callback then goes through all
  // operands, and movePoolRule passes over those without a rule.
  const PAndPattern pattern(PTypePattern({kind::kOr}), PSubMatchFilter(1),
                            PAnyChildrenPattern(PLambdaPatternWithoutMatcher(inPool)));
  matchOver(context, pattern, [&](PNode orNode) {
    for (std::uint32_t i = 0; i < orNode.operandCount(); ++i) {
      movePoolRule(pool, context.detected.choiceParts, orNode.operand(i).index);
    }
  });
}

void detectConditionBranches(RuleDetectionContext& context) {
  using namespace rule_composite_detection;
  RuleMap& pool = context.rulePool;
  if (pool.empty()) return;
  const auto branchInPool = [&pool](const PNode& n) {
    // The operand count is tested first, so operands 1 and 2 exist when they are read. Operand 0
    // is the condition and is not looked up: a rule for it stays in the pool.
    return n.operandCount() == 3 && (holdsRule(pool, n.operand(1).index) || holdsRule(pool, n.operand(2).index));
  };
  const PAndPattern pattern(PTypePattern({kind::kIf}), PSubMatchFilter(1),
                            PLambdaPatternWithoutMatcher(branchInPool));
  matchOver(context, pattern, [&](PNode ifNode) {
    movePoolRule(pool, context.detected.conditionBranches, ifNode.operand(1).index);
    movePoolRule(pool, context.detected.conditionBranches, ifNode.operand(2).index);
  });
}

std::unique_ptr<Rule> takePartRule(RulesNetworkFixedFields& fixedFields,
                                   std::unordered_map<NodeIndex, std::unique_ptr<Rule>>& parts, NodeIndex node) {
  const auto it = parts.find(node);
  // Moving out leaves a null entry, so a second request for the same node goes on to the creators.
  if (it != parts.end() && it->second != nullptr) return std::move(it->second);
  for (const RuleCreator* creator : fixedFields.allCreators()) {
    // The creators are asked in their listed order and the first that returns a rule wins, so that
    // order decides when several could handle the node.
    if (!creator->usableAsPart) continue;
    if (std::unique_ptr<Rule> rule = creator->create(fixedFields, node)) return rule;
  }
  return nullptr;
}

// A branch must have a rule or be the constant true, for which a null rule is passed on. For if(c,
// r, true) with a rule for r, ruleTrue is set and ruleFalse stays null. A rule already taken from
// the map is destroyed when a later test refuses the node.
std::unique_ptr<Rule> detectRuleCondition(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  using namespace rule_composite_detection;
  const KernelDag& kernel = fixedFields.kernel();
  if (kernel.kind[node] != kind::kIf || kernel.nbChildren(node) != 3) return nullptr;
  RuleMap& branches = fixedFields.detected().conditionBranches;
  const NodeIndex condition = kernel.child(node, 0);
  std::unique_ptr<Rule> ruleTrue = takePartRule(fixedFields, branches, kernel.child(node, 1));
  if (!ruleTrue && !isTrueConstant(kernel, kernel.child(node, 1))) return nullptr;
  std::unique_ptr<Rule> ruleFalse = takePartRule(fixedFields, branches, kernel.child(node, 2));
  if (!ruleFalse && !isTrueConstant(kernel, kernel.child(node, 2))) return nullptr;
  std::vector<NodeIndex> leaves;
  if (!collectLeaves(kernel, condition, {}, leaves)) return nullptr;
  // Two constant true branches pass the tests above but leave nothing to repair.
  if (!ruleTrue && !ruleFalse) return nullptr;
  return std::make_unique<RuleCondition>(std::move(ruleTrue), std::move(ruleFalse), condition, std::move(leaves));
}

// Splits the operands in order: for or(a, b, c) with rules for a and c, the alternatives are those
// two rules, roots is {b} and leaves holds what b reads. An operand that has neither a rule nor a
// computable expression refuses the whole disjunction, since its truth could not be tested.
std::unique_ptr<Rule> detectRuleChoice(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  using namespace rule_composite_detection;
  const KernelDag& kernel = fixedFields.kernel();
  if (kernel.kind[node] != kind::kOr) return nullptr;
  RuleMap& parts = fixedFields.detected().choiceParts;
  std::vector<std::unique_ptr<Rule>> alternatives;
  std::vector<NodeIndex> roots;
  std::vector<NodeIndex> leaves;
  bool hasRoots = false;
  for (std::uint32_t i = 0; i < kernel.nbChildren(node); ++i) {
    const NodeIndex operand = kernel.child(node, i);
    if (std::unique_ptr<Rule> rule = takePartRule(fixedFields, parts, operand)) {
      alternatives.push_back(std::move(rule));
      continue;
    }
    if (!collectLeaves(kernel, operand, {}, leaves)) return nullptr;
    roots.push_back(operand);
    hasRoots = true;
  }
  // An "or" of plain operands alone gets no rule here, since nothing could repair it.
  if (alternatives.empty()) return nullptr;
  return std::make_unique<RuleChoice>(hasRoots, std::move(alternatives), std::move(roots), std::move(leaves));
}

}  // namespace vorlan
