#include "presolve/linearization/ContainsReformulator.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/FunctionEvaluator.h"
#include "presolve/linearization/FunctionPurity.h"

namespace vorlan {

namespace contains_reformulator {

bool isCollection(PNode n) noexcept { return n.type() == kind::kList || n.type() == kind::kSet; }

bool isFunctionArray(PNode n) noexcept {
  return n.type() == kind::kFunArray || n.type() == kind::kPureFunArray || n.type() == kind::kArrayFunArray;
}

bool isIntegral(PNode n) noexcept { return n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt; }

bool isIntConstant(PNode n) noexcept { return n.type() == kind::kConstant && isIntegral(n); }

bool isConstantArray(PNode n) noexcept { return n.type() == kind::kConstArray || n.type() == kind::kCompactArray; }

std::int32_t collectionId(PNode n) noexcept { return static_cast<std::int32_t>(n.index); }

PNode newOr(PDag& dag) {
  const PNode orNode = dag.addNode(kind::kOr, subvalue::kBool);
  orNode.setFailable(false);
  return orNode;
}

PNode closeOr(PNode orNode) {
  if (orNode.operandCount() == 0) orNode.intersectBoundsTyped({0, 0});
  return orNode;
}

}  // namespace contains_reformulator

using namespace contains_reformulator;

std::vector<PNode> ContainsReformulator::linearize(PNode contains, ContainsReformulation& source) {
  PDag& graph = dag();
  const PNode c = contains.operand(0);
  const PNode v = contains.operand(1);
  const auto replaceBy = [&](PNode result) {
    (void)replaceNode(contains, result, kReplaceMerge);
    return std::vector<PNode>{contains};
  };

  if (isCollection(c) && source.isReformulated(collectionId(c))) {
    const std::uint32_t n = source.nbElements(collectionId(c));
    if (isIntConstant(v)) {
      const std::int64_t k = toInt64Saturated(v.value());
      if (k < 0 || k >= static_cast<std::int64_t>(n)) return replaceBy(graph.addIntConstant(0));
      return replaceBy(source.containsLiteral(collectionId(c), static_cast<std::uint32_t>(k)));
    }
    if (isIntegral(v) && v.type() != kind::kConstant) {
      const Int64Interval window =
          n == 0 ? Int64Interval::empty()
                 : toIntInterval(intersectDoubleIntervals(v.getBounds(), {0, static_cast<double>(n) - 1}));
      if (window.isEmpty() || v.getBounds().isEmpty()) return replaceBy(graph.addIntConstant(0));
      const PNode orNode = newOr(graph);
      for (std::int64_t i = window.lo; i <= window.hi; ++i) {
        const PNode literal = source.containsLiteral(collectionId(c), static_cast<std::uint32_t>(i));
        const PNode test = graph.addNode(kind::kEq, subvalue::kBool);
        const PNode value = graph.addIntConstant(i);
        test.addOperand(v);
        test.addOperand(value);
        const PNode both = graph.addNode(kind::kAnd, subvalue::kBool);
        both.addOperand(literal);
        both.addOperand(test);
        orNode.addOperand(both);
      }
      return replaceBy(orNode);
    }
  }

  if (!isIntConstant(v)) return {};
  const std::int64_t k = toInt64Saturated(v.value());

  if (c.type() == kind::kUnion || c.type() == kind::kDistinct) {
    for (const PNode x : c.operands()) {
      if (isFunctionArray(x)) return {};
    }
    for (const PNode x : c.operands()) {
      if (x.type() == kind::kArray) {
        for (const PNode e : x.operands()) {
          const Int64Interval b = toIntInterval(e.getBounds());
          if (!b.isEmpty() && b.lo == k && b.hi == k) return replaceBy(graph.addIntConstant(1));
        }
      } else if (isConstantArray(x)) {
        for (std::uint64_t i = 0; i < x.nbValues(); ++i) {
          if (toInt64Saturated(x.valueAt(i)) == k) return replaceBy(graph.addIntConstant(1));
        }
      } else if (!source.isReformulated(collectionId(x))) {
        return {};
      }
    }
    const PNode orNode = newOr(graph);
    std::unordered_set<std::uint32_t> seen;
    for (const PNode x : c.operands()) {
      if (x.type() == kind::kArray) {
        for (const PNode e : x.operands()) {
          const Int64Interval b = toIntInterval(e.getBounds());
          if (b.isEmpty() || !seen.insert(e.index).second) continue;
          if (numeric_detail::isInfinity(b.lo) || numeric_detail::isInfinity(b.hi)) return {};
          if (b.lo <= k && k <= b.hi) {
            const PNode test = graph.addNode(kind::kEq, subvalue::kBool);
            test.addOperand(e);
            test.addOperand(v);
            orNode.addOperand(test);
          }
        }
      } else if (isCollection(x) && source.isReformulated(collectionId(x)) && k >= 0 &&
                 k < static_cast<std::int64_t>(source.nbElements(collectionId(x)))) {
        orNode.addOperand(source.containsLiteral(collectionId(x), static_cast<std::uint32_t>(k)));
      }
    }
    return replaceBy(closeOr(orNode));
  }

  if (c.type() == kind::kFunDistinct && c.operandCount() == 2) {
    const PNode y = c.operand(0);
    const PNode function = c.operand(1);
    if (!isCollection(y) || !source.isReformulated(collectionId(y))) return {};
    FunctionPurityContext context(graph);
    const FunctionPurity purity = analyzeFunctionPurity(context, function);
    if (!purity.pure) return {};
    FunctionEvaluator evaluator(purity);
    const PNode orNode = newOr(graph);
    const std::uint32_t n = source.nbElements(collectionId(y));
    const double target = static_cast<double>(k);
    for (std::uint32_t i = 0; i < n; ++i) {
      const double d = evaluator.evaluate(static_cast<double>(i));
      if (isNanOrInfinite(d)) return {};
      if (d == target) orNode.addOperand(source.containsLiteral(collectionId(y), i));
    }
    (void)replaceNode(contains, closeOr(orNode), kReplaceMerge);
    return {contains, c, function};
  }

  if (isConstantArray(c)) {
    const PNode orNode = newOr(graph);
    const DoubleInterval bounds = v.getBounds();
    if (!bounds.isEmpty()) {
      for (const std::int64_t value : c.knownIntValues()) {
        if (!bounds.contains(static_cast<double>(value))) continue;
        const PNode test = graph.addNode(kind::kEq, subvalue::kBool);
        const PNode constant = graph.addIntConstant(value);
        test.addOperand(v);
        test.addOperand(constant);
        orNode.addOperand(test);
      }
    }
    return replaceBy(closeOr(orNode));
  }
  return {};
}

}  // namespace vorlan
