/*
 * Rewrites a count into an integer sum whose terms are element literals, new booleans or constant
 * ones. The kind of the counted operand picks the branch in linearize, and unions go on to
 * linearizeUnion. Both finish every test that could stop the rewrite before they add a node, so an
 * empty result leaves the graph as it was. After that the sum takes the count's place through
 * replaceNode, and the nodes to drop are returned. Literals are asked of the source by node index
 * and element number, so each collection is first checked to be reformulated there.
 */
#include "presolve/linearization/CountReformulator.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/FunctionEvaluator.h"
#include "presolve/linearization/FunctionPurity.h"

namespace vorlan {

namespace count_reformulator {

bool isCollection(PNode n) noexcept { return n.type() == kind::kList || n.type() == kind::kSet; }

bool isFunctionArray(PNode n) noexcept {
  return n.type() == kind::kFunArray || n.type() == kind::kPureFunArray || n.type() == kind::kArrayFunArray;
}

// Float arrays are left out because the intersection branch uses each array value as an element
// number.
bool isIntegralConstArray(PNode n) noexcept {
  return n.type() == kind::kConstArray && (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

std::int32_t collectionId(PNode n) noexcept { return static_cast<std::int32_t>(n.index); }

PNode newSum(PDag& dag) {
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  sum.setFailable(false);
  return sum;
}

// An or node that says false when it gets no operand.
PNode closeOr(PNode orNode) {
  if (orNode.operandCount() == 0) orNode.intersectBoundsTyped({0, 0});
  return orNode;
}

// The window of values a union may produce, in the saturated integer
// encoding; empty until widened.
struct ValueWindow {
  bool empty = true;
  std::int64_t lo = 0;
  std::int64_t hi = -1;

  // The first range replaces the placeholder bounds instead of joining them, otherwise 0 would be
  // drawn into every window. Widening by 5..8 and then by 2..6 gives 2..8.
  void widen(std::int64_t a, std::int64_t b) noexcept {
    if (empty) {
      lo = a;
      hi = b;
      empty = false;
      return;
    }
    if (a < lo) lo = a;
    if (b > hi) hi = b;
  }
  bool contains(std::int64_t v) const noexcept { return !empty && lo <= v && v <= hi; }
};

}  // namespace count_reformulator

using namespace count_reformulator;

std::vector<PNode> CountReformulator::linearize(PNode count, ContainsReformulation& source) {
  PDag& graph = dag();
  const PNode x = count.operand(0);

  if (isCollection(x)) {
    if (!source.isReformulated(collectionId(x))) return {};
    const std::uint32_t n = source.nbElements(collectionId(x));
    std::vector<PNode> literals;
    literals.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) literals.push_back(source.containsLiteral(collectionId(x), i));
    const PNode sum = newSum(graph);
    sum.addOperands(literals);
    (void)replaceNode(count, sum, kReplaceMerge);
    return {count};
  }

  if (x.type() == kind::kIntersection && x.operandCount() == 2) {
    PNode set = x.operand(0);
    PNode array = x.operand(1);
    // After the swap the set, if there is one, is in the first variable whichever way round the
    // operands came. An intersection without a set operand, such as one of a list and an array,
    // fails the next test.
    if (set.type() != kind::kSet) std::swap(set, array);
    if (set.type() != kind::kSet || !isIntegralConstArray(array)) return {};
    if (!source.isReformulated(collectionId(set))) return {};
    const std::uint32_t n = source.nbElements(collectionId(set));
    // A value the array repeats is still one element of the intersection.
    std::set<std::int64_t> seen;
    std::vector<PNode> literals;
    for (std::uint64_t i = 0; i < array.nbValues(); ++i) {
      const std::int64_t v = toInt64Saturated(array.valueAt(i));
      // The range test comes first, so the narrowing to an unsigned element number below cannot
      // change the value. With n = 4 and the array [2, 7, 2, 0], 7 is out of range and the second
      // 2 is refused by the insert, which leaves the literals of 2 and 0.
      if (v < 0 || v >= static_cast<std::int64_t>(n) || !seen.insert(v).second) continue;
      literals.push_back(source.containsLiteral(collectionId(set), static_cast<std::uint32_t>(v)));
    }
    const PNode sum = newSum(graph);
    sum.addOperands(literals);
    (void)replaceNode(count, sum, kReplaceMerge);
    return {count};
  }

  if (x.type() == kind::kFunDistinct && x.operandCount() == 2) {
    const PNode y = x.operand(0);
    const PNode function = x.operand(1);
    if (!isCollection(y)) return {};
    FunctionPurityContext context(graph);
    const FunctionPurity purity = analyzeFunctionPurity(context, function);
    // Only a pure function has one value per element number that can be computed here, ahead of
    // any solution.
    if (!source.isReformulated(collectionId(y)) || !purity.pure) return {};
    const std::uint32_t n = source.nbElements(collectionId(y));
    FunctionEvaluator evaluator(purity);
    // Groups of elements sharing one function value, numbered by their
    // first element; nothing is built before every value is known finite.
    std::map<double, std::uint32_t> groupOfValue;
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::uint32_t i = 0; i < n; ++i) {
      const double v = evaluator.evaluate(static_cast<double>(i));
      // Besides having no group to belong to, a NaN key would break the ordering the map relies
      // on.
      if (isNanOrInfinite(v)) return {};
      // When v is already known, emplace inserts nothing and returns the existing entry, so the
      // group number is right in both cases. Values 4, 6, 4 for the elements 0, 1, 2 give the
      // groups {0, 2} and {1}.
      const auto [at, inserted] = groupOfValue.emplace(v, static_cast<std::uint32_t>(groups.size()));
      if (inserted) groups.emplace_back();
      groups[at->second].push_back(i);
    }
    const PNode sum = newSum(graph);
    std::vector<PNode> taken;
    taken.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const PNode y_g = graph.addNode(kind::kBoolean, subvalue::kBool);
      y_g.setFailable(false);
      taken.push_back(y_g);
    }
    sum.addOperands(taken);
    (void)replaceNode(count, sum, kReplaceMerge);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const PNode orNode = graph.addNode(kind::kOr, subvalue::kBool);
      std::vector<PNode> literals;
      literals.reserve(groups[g].size());
      for (const std::uint32_t i : groups[g]) literals.push_back(source.containsLiteral(collectionId(y), i));
      orNode.addOperands(literals);
      // The equality works in both directions: the boolean is 1 as soon as one element of its
      // group is taken and 0 when none is, so the sum counts function values and not elements.
      // Each group holds at least the element that opened it, so the or always has an operand.
      const PNode tie = graph.addNode(kind::kEq, subvalue::kBool);
      tie.addOperand(orNode);
      tie.addOperand(taken[g]);
      graph.addConstraint(tie);
    }
    return {count, x, function};
  }

  if (x.type() == kind::kUnion) return linearizeUnion(count, source);
  return {};
}

// Reads all operands first, while giving up is still free, and builds nodes only afterwards. The
// values the union may take are split in two: those in the fixed set count 1, and each other value
// in the window gets an or of whatever may produce it.
std::vector<PNode> CountReformulator::linearizeUnion(PNode count, ContainsReformulation& source) {
  PDag& graph = dag();
  const PNode u = count.operand(0);
  ValueWindow window;
  std::set<std::int64_t> fixed;
  std::vector<PNode> collections;
  std::vector<PNode> arrays;
  std::vector<PNode> variables;
  std::unordered_set<std::uint32_t> variableSet;
  double total = 0;
  for (const PNode x : u.operands()) {
    if (isCollection(x)) {
      if (!source.isReformulated(collectionId(x))) return {};
      collections.push_back(x);
      window.widen(0, static_cast<std::int64_t>(source.nbElements(collectionId(x))));
      continue;
    }
    if (isFunctionArray(x)) return {};
    arrays.push_back(x);
    for (const PNode e : x.operands()) {
      const Int64Interval b = toIntInterval(e.getBounds());
      // An element with empty bounds can take no value and so adds nothing to the union.
      if (b.isEmpty()) continue;
      if (b.lo == b.hi) {
        fixed.insert(b.lo);
        continue;
      }
      // The same node met again can only repeat values already covered, so it is tested once and
      // its width is charged once.
      if (!variableSet.insert(e.index).second) continue;
      // The window is walked value by value below, which needs finite ends.
      if (numeric_detail::isInfinity(b.lo) || numeric_detail::isInfinity(b.hi)) return {};
      variables.push_back(e);
      window.widen(b.lo, b.hi);
      // The width is the distance between the bounds, so 3..7 adds 4. Both ends are converted
      // before the subtraction, which could overflow in 64-bit integers.
      total += static_cast<double>(b.hi) - static_cast<double>(b.lo);
      if (total > countUnionLimit_) return {};
    }
  }

  const PNode sum = newSum(graph);
  std::vector<PNode> terms;
  for (const std::int64_t v : fixed) {
    // Fixed values inside the window are left to the walk below, which would otherwise count them
    // a second time.
    if (!window.contains(v)) terms.push_back(graph.addIntConstant(1));
  }
  for (const PNode a : arrays) {
    for (std::uint64_t i = 0; i < a.nbValues(); ++i) {
      const std::int64_t v = toInt64Saturated(a.valueAt(i));
      // The insert also serves values inside the window, since the walk looks them up in the fixed
      // set. With the window 0..5, a fixed element 9 and the constants 9 and 2, the 9 was counted
      // above and is not fresh, while 2 gets its 1 from the walk.
      const bool fresh = fixed.insert(v).second;
      if (fresh && !window.contains(v)) terms.push_back(graph.addIntConstant(1));
    }
  }
  if (!window.empty) {
    // The end is tested after the body, so b is never incremented past the window's upper end,
    // even if that is the largest 64-bit integer.
    for (std::int64_t b = window.lo;; ++b) {
      if (fixed.count(b) != 0) {
        terms.push_back(graph.addIntConstant(1));
      } else {
        const PNode orNode = graph.addNode(kind::kOr, subvalue::kBool);
        for (const PNode x : collections) {
          // The window can reach beyond this collection's elements, so b is checked before it is
          // narrowed and a literal is asked for.
          if (b >= 0 && b < static_cast<std::int64_t>(source.nbElements(collectionId(x))))
            orNode.addOperand(source.containsLiteral(collectionId(x), static_cast<std::uint32_t>(b)));
        }
        for (const PNode e : variables) {
          if (!e.getBounds().contains(static_cast<double>(b))) continue;
          const PNode value = graph.addNode(kind::kConstant, subvalue::kInt);
          graph.setValue(value.index, static_cast<double>(b));
          value.setBounds(pointDoubleInterval(static_cast<double>(b)));
          value.setFailable(false);
          const PNode test = graph.addNode(kind::kEq, subvalue::kBool);
          test.addOperand(e);
          test.addOperand(value);
          orNode.addOperand(test);
        }
        // A value in a gap between the operands' ranges has nothing that can produce it. Its or is
        // empty and is closed to false, adding 0.
        terms.push_back(closeOr(orNode));
      }
      if (b == window.hi) break;
    }
  }
  sum.addOperands(terms);
  (void)replaceNode(count, sum, kReplaceMerge);
  return {count};
}

}  // namespace vorlan
