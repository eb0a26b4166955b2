#include "presolve/actions/simplifiers/InequalityCoupleSimplifier.h"

#include <algorithm>

#include "core/RoundingModeGuard.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

namespace {

// slotA <= slotB written as leq(a, b) or geq(b, a) (or the double kinds).
POrPattern coupleLessOrEqual(NodeKind leq, NodeKind geq, std::uint32_t slotA, std::uint32_t slotB) {
  return POrPattern(PAndPattern(PTypePattern({leq}), PChildrenPattern(PSubMatchFilter(slotA), PSubMatchFilter(slotB))),
                    PAndPattern(PTypePattern({geq}), PChildrenPattern(PSubMatchFilter(slotB), PSubMatchFilter(slotA))));
}

// A requirement: a constraint, or a node whose bounds are [1, 1].
POrPattern coupleRequired() { return POrPattern(constraintPattern(), fixedToOnePattern()); }

bool coupleIsDoubleComparison(NodeKind k) { return k == kind::kDoubleLeq || k == kind::kDoubleGeq; }

}  // namespace

void InequalityCoupleSimplifier::pairCouples(const CoupleMap& couples, NodeKind equality) {
  // The map's order depends on hashing; pairs are handled in index order so
  // that the new nodes are numbered the same way on every run.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
  for (const auto& entry : couples) {
    if (entry.first.first < entry.first.second) keys.push_back(entry.first);
  }
  std::sort(keys.begin(), keys.end());
  for (const auto& key : keys) {
    const auto reverse = couples.find({key.second, key.first});
    if (reverse == couples.end()) continue;
    const PNode eq = dag_->addNode(equality, subvalue::kBool);
    eq.addOperand(dag_->node(key.first));
    eq.addOperand(dag_->node(key.second));
    bool failable = true;
    bool required = false;
    for (const auto* list : {&couples.at(key), &reverse->second}) {
      for (const PNode c : *list) {
        removals_.push_back(c);
        failable = failable && c.isFailable();
        required = required || c.isConstraint();
      }
    }
    // It may fail only where every comparison it replaces may.
    eq.setFailable(failable);
    eq.intersectBoundsTyped({1, 1});
    // Bounds alone are not enforced on a node no constraint reads: the
    // equality takes the place of the constraints it replaces.
    if (required) dag_->addConstraint(eq);
  }
}

void InequalityCoupleSimplifier::run() {
  std::vector<PNode> conjunctions;
  {
    PPostponedMatcher matcher(*dag_);
    const auto intLeq = coupleLessOrEqual(kind::kLeq, kind::kGeq, 1, 2);
    const auto floatLeq = coupleLessOrEqual(kind::kDoubleLeq, kind::kDoubleGeq, 1, 2);
    matcher.addRule(PAndPattern(intLeq, coupleRequired(), PSubMatchFilter(3)), [this](const PMatcherContext& m) {
      integerCouples_[{m.capture(1).index, m.capture(2).index}].push_back(m.capture(3));
    });
    matcher.addRule(PAndPattern(floatLeq, coupleRequired(), PSubMatchFilter(4)), [this](const PMatcherContext& m) {
      floatCouples_[{m.capture(1).index, m.capture(2).index}].push_back(m.capture(4));
    });
    const PAndPattern conjunction(
        PTypePattern({kind::kAnd}),
        POrPattern(PChildrenPattern(intLeq, coupleLessOrEqual(kind::kLeq, kind::kGeq, 2, 1)),
                   PChildrenPattern(floatLeq, coupleLessOrEqual(kind::kDoubleLeq, kind::kDoubleGeq, 2, 1))),
        PSubMatchFilter(5));
    matcher.addRule(conjunction, [&conjunctions](const PMatcherContext& m) { conjunctions.push_back(m.capture(5)); });
    matcher.run();
  }
  pairCouples(integerCouples_, kind::kEq);
  pairCouples(floatCouples_, kind::kDoubleEq);
  for (const PNode conjunction : conjunctions) {
    const PNode c = conjunction.operand(0);
    const PNode x = c.operand(0);
    const PNode y = c.operand(1);
    const NodeKind equality = coupleIsDoubleComparison(c.type()) ? kind::kDoubleEq : kind::kEq;
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    resetNodeWith(conjunction, equality, subvalue::kBool, [&] {
      conjunction.addOperand(x);
      conjunction.addOperand(y);
    });
  }
  if (!removals_.empty()) {
    PDagCleaner cleaner;
    cleaner.collectRemovable(*dag_, removals_);
    removeNodes(*dag_, cleaner.output());
  }
  integerCouples_.clear();
  floatCouples_.clear();
  removals_.clear();
}

}  // namespace vorlan
