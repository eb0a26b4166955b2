// The if-failability engine.
//
// canFailIf answers cheaply when it can (a failable or fixed condition),
// bounds the work by the nesting of failable `if` nodes below the node,
// and otherwise checks the then branch under "condition = 1" and, once
// that branch is proven safe, the else branch under "condition = 0"
// (IfBranchCheck). Every node a check visits is charged to the if credit;
// a check cut short by the credit leaves its branch flagged, so running
// out can only ever answer "may fail".
#include "presolve/bounds/IfFailableEngine.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/bounds/FailabilityContext.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagLevels.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {

// --- If-descendant lists ---

IfDescendantLists::IfDescendantLists(const PDag& dag, const PDagLevels& levels)
    : listIndex(dag.nodeCount(), kNoList) {
  // Temporary lists by position; position 0 is the shared empty list.
  std::vector<std::vector<std::uint32_t>> temporary(1);
  std::vector<std::uint32_t> temporaryOf(dag.nodeCount(), 0);
  // Stamping a member with the current node removes duplicates without clearing anything between
  // nodes: if two operands of node 7 both lead to `if` 3, the second add finds the stamp 7 and
  // skips it.
  std::vector<std::uint32_t> addedFor(dag.nodeCount(), kNoList);  // the node a member was last added for
  // Operands must come before their users in this order, since each list is built from the lists
  // of the operands.
  for (const std::uint32_t c : levels.order()) {
    const auto operands = dag.operands(c);
    const std::size_t k = operands.size();
    if (k == 1 && dag.type(operands[0]) != kind::kIf) {
      // A node with a single operand that is no `if` shares that operand's list position, so
      // chains of such nodes create no new lists.
      temporaryOf[c] = temporaryOf[operands[0]];
    } else if (k > 0) {
      std::vector<std::uint32_t> list;
      const auto add = [&](std::uint32_t g) {
        if (addedFor[g] == c) return;
        addedFor[g] = c;
        list.push_back(g);
      };
      for (const std::uint32_t o : operands) {
        if (dag.type(o) == kind::kIf) {
          // An `if` operand adds only itself and hides what lies below it. The lists thus hold the
          // nearest nested `if` nodes, and withinNestingLimit reaches deeper ones by following
          // their own lists.
          add(o);
        } else {
          for (const std::uint32_t g : temporary[temporaryOf[o]]) add(g);
        }
      }
      temporaryOf[c] = static_cast<std::uint32_t>(temporary.size());
      temporary.push_back(std::move(list));
    }
    if (dag.type(c) == kind::kIf) {
      listIndex[c] = static_cast<std::uint32_t>(lists.size());
      lists.push_back(temporary[temporaryOf[c]]);
    }
  }
}

// --- Engine ---

namespace {

// Operand slots of an `if`; slot 0 holds the condition.
constexpr std::uint32_t kThen = 1;
constexpr std::uint32_t kElse = 2;

void notifyExhausted(FailabilityInferenceContext& credit) {
  if (credit.inference != nullptr) notifyInferenceIncomplete(*credit.inference);
}

// A collection_family with 3 operands over a domain of 100 costs 300, and 301 once consumeCredit
// has added its 1. Without a data set it is counted like any other node.
std::uint64_t creditCost(PNode node) {
  const std::uint64_t operands = node.operandCount();
  if (node.type() == kind::kCollectionFamily) {
    if (const auto* universe = static_cast<const DomainSizeDataSet*>(node.dataSet())) {
      return operands * static_cast<std::uint64_t>(universe->domainSize);
    }
  }
  return operands + node.coefficientCount();
}

bool isFixedTo(PNode node, double v) {
  const DoubleInterval b = node.getBounds();
  return b.lo == v && b.hi == v;
}

// The answer for an `if` that needs no branch check, or nothing.
enum class QuickAnswer { MayFail, CannotFail, NeedsCheck };

QuickAnswer quickAnswer(FailabilityInferenceContext* credit, PNode node) {
  // The order of these tests matters: the operand count is checked before an operand is read, and
  // the null test comes before the credit is asked.
  if (node.type() != kind::kIf || node.operandCount() != 3 || credit == nullptr || !credit->hasIfCredit() ||
      node.operand(0).isFailable()) {
    return QuickAnswer::MayFail;
  }
  const PNode condition = node.operand(0);
  for (const std::uint32_t slot : {kThen, kElse}) {
    // A condition at [1, 1] reads the then slot and one at [0, 0] the else slot; [0, 1] matches
    // neither and needs the branch checks.
    if (isFixedTo(condition, slot == kThen ? 1 : 0)) {
      return node.operand(slot).isFailable() ? QuickAnswer::MayFail : QuickAnswer::CannotFail;
    }
  }
  return QuickAnswer::NeedsCheck;
}

// Both branches checked, the else branch only when the then branch is safe.
bool branchesMayFail(FailabilityInferenceContext* credit, PNode node) {
  return IfFailableEngine::branchMayFail(credit, node, 1) || IfFailableEngine::branchMayFail(credit, node, 0);
}

}  // namespace

bool IfFailableEngine::isFailable(FailabilityInferenceContext& context, PNode node) {
  return canFailIf(&context, node);
}

bool IfFailableEngine::consumeCredit(FailabilityInferenceContext* context, PNode node) {
  if (context == nullptr || !context->hasIfCredit()) return false;
  const std::uint64_t charge = creditCost(node) + 1;
  // The charge is cut to the room left in the signed counter, so the addition cannot overflow.
  const auto room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - context->ifCreditUsed);
  context->ifCreditUsed += static_cast<std::int64_t>(std::min(charge, room));
  // The charge that reaches the limit already fails: with a credit of 10 and 6 used, a cost of 4
  // gives false and tells the listeners. Later calls stop at the first test and do not tell them
  // again.
  if (context->hasIfCredit()) return true;
  notifyExhausted(*context);
  return false;
}

bool IfFailableEngine::withinNestingLimit(FailabilityInferenceContext* context, PNode node) {
  if (context == nullptr) return false;
  const IfDescendantLists* lists = context->inference != nullptr ? &context->inference->ifDescendants() : nullptr;
  // Without an inference there are no descendant lists, so the nesting cannot be bounded and the
  // answer is false.
  if (lists == nullptr || lists->listOf(node.index) == nullptr) return false;
  std::vector<std::uint32_t> stack{node.index};
  std::unordered_set<std::uint32_t> visited;  // list positions
  std::uint64_t met = 0;
  while (!stack.empty()) {
    const std::uint32_t u = stack.back();
    stack.pop_back();
    const std::vector<std::uint32_t>* members = lists->listOf(u);
    if (members == nullptr) return false;  // an `if` made after the lists
    for (const std::uint32_t g : *members) {
      // Counting comes before the duplicate test, so an `if` reached along two paths counts twice.
      ++met;
      if (!visited.insert(lists->listIndex[g]).second) continue;
      if (!node.dag->node(g).isFailable()) continue;
      // The limit is tested only at a failable member not seen before. With maxSubIfs 2 and three
      // members of which only the last is failable, the count is 3 and the answer false; if none
      // is failable, the answer is true.
      if (met > context->maxSubIfs) return false;
      stack.push_back(g);
    }
  }
  return true;
}

bool IfFailableEngine::canFailIf(FailabilityInferenceContext* context, PNode node) {
  switch (quickAnswer(context, node)) {
    case QuickAnswer::MayFail:
      return true;
    case QuickAnswer::CannotFail:
      return false;
    case QuickAnswer::NeedsCheck:
      break;
  }
  if (!withinNestingLimit(context, node)) {
    // The context is not null here, because quickAnswer has already answered MayFail for a null
    // one.
    notifyExhausted(*context);
    return true;
  }
  return branchesMayFail(context, node);
}

bool IfFailableEngine::branchMayFail(FailabilityInferenceContext* context, PNode node, double v) {
  // A branch that is not flagged needs no check, so nothing is ranked, saved or charged for it.
  if (!node.operand(v == 1 ? kThen : kElse).isFailable()) return false;
  IfBranchCheck check(node, v, context);
  return check.evaluate();
}

// --- One branch check ---

IfBranchCheck::IfBranchCheck(PNode ifNode, double v, FailabilityInferenceContext* credit)
    : condition_(ifNode.operand(0)),
      branch_(ifNode.operand(v == 1 ? kThen : kElse)),
      assumed_{v, v},
      dag_(*ifNode.dag),
      credit_(credit),
      conditionRanker_(dag_, condition_, rankableNode),
      branchRanker_(dag_, branch_, rankableNode) {
  // Both rankings must be done before evaluate(), which takes from them the nodes to save and the
  // order of its two passes.
  conditionRanker_.rank();
  branchRanker_.rank();
}

bool IfBranchCheck::evaluate() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  trail_.saveRanked(conditionRanker_);
  trail_.saveRanked(branchRanker_);
  for (const PSubDagRanker* ranker : {static_cast<const PSubDagRanker*>(&conditionRanker_),
                                      static_cast<const PSubDagRanker*>(&branchRanker_)}) {
    for (const std::uint32_t i : ranker->order()) {
      // The rankings leave constants out, but propagation may write to any operand, so the
      // operands are saved as well.
      for (const PNode operand : dag_.node(i).operands()) trail_.save(operand);
    }
  }
  // The assumption is set only after saving; otherwise restore() would bring it back as the
  // original bounds.
  condition_.setBoundsRounded(assumed_);
  const auto& order = conditionRanker_.order();
  const auto& start = conditionRanker_.levelStart();
  bool complete = true;
  // Levels run from the top down to 0, so a node is narrowed by its users before it narrows its
  // operands. With three levels the body sees 2, 1 and 0.
  for (std::uint32_t level = conditionRanker_.levelCount(); complete && level-- > 0;) {
    for (std::uint32_t p = start[level]; p < start[level + 1]; ++p) {
      const PNode n = dag_.node(order[p]);
      if (!IfFailableEngine::consumeCredit(credit_, n)) {
        // Stopping early is sound: what was narrowed so far still follows from the assumption,
        // only less of it is known.
        complete = false;
        break;
      }
      (void)n.propagateOperandBounds();  // an emptied assumption only means the branch is never taken
      n.propagateNonFailability();
    }
  }
  // The result can be ignored, because a pass cut short leaves the flags it did not reach as they
  // were, and the branch's flag is the answer. It must be read before restore() puts the old one
  // back.
  reevaluateBranch();
  const bool mayFail = branch_.isFailable();
  trail_.restore();
  return mayFail;
}

bool IfBranchCheck::reevaluateBranch() {
  const auto& order = branchRanker_.order();
  const auto& start = branchRanker_.levelStart();
  // Here the levels run upward, so operands are settled before their users and the branch itself
  // comes last.
  for (std::uint32_t level = 0; level < branchRanker_.levelCount(); ++level) {
    for (std::uint32_t p = start[level]; p < start[level + 1]; ++p) {
      const PNode u = dag_.node(order[p]);
      if (!IfFailableEngine::consumeCredit(credit_, u)) return false;
      // Bounds are brought up to date first, since the failability steps that follow read them.
      // Those steps run only from the cheap local rule to the engines.
      u.refreshFloatBounds();
      if (PDomain* domain = u.domain()) propagateDomainBounds(u, *domain);
      u.intersectBoundsTyped(u.inferFloatRange());
      // Only a set flag is recomputed, so this pass can clear flags but never set one.
      if (u.isFailable()) u.setFailable(u.inferFailability());
      if (PDomain* domain = u.domain()) fillCollectionDomain(u, *domain);
      u.refreshFailability(credit_);
      // credit_ cannot be null here, as consumeCredit would have returned false; the inference can
      // be, and then there is no graph to ask.
      if (credit_->inference != nullptr) AtFailableEngine(credit_->inference->atGraph(), *credit_).refineAt(u);
      // A nested `if` is judged while the outer assumption is in force. Its own checks save and
      // restore on top of the present state and draw on the same credit.
      if (u.type() == kind::kIf && u.isFailable()) u.setFailable(IfFailableEngine::canFailIf(credit_, u));
    }
  }
  return true;
}

}  // namespace vorlan
