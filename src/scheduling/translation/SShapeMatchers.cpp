// Shape matchers of the translation. Each tree is built at the call from
// the shared type patterns; the trees are small and the translation calls
// each matcher at most a few times per node.
#include "scheduling/translation/SShapeMatchers.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AtPatterns.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace shape_matchers {

// x captured in slot s.
template <PatternClass P>
PAndPattern captured(const P& x, std::uint32_t s) {
  // The type test and the capture apply to the same node, so a slot is only filled with a node
  // that has the shape x.
  return PAndPattern(x, PSubMatchFilter(s));
}

// Any node, captured in slot s.
PSubMatchFilter anyIn(std::uint32_t s) { return PSubMatchFilter(s); }

// A list- or set-valued node.
PValueTypePattern collectionValue() { return PValueTypePattern({NodeValueType::List, NodeValueType::Set}); }

// A boolean or integer scalar, constant or not.
PAndPattern intScalar() {
  return PAndPattern(PValueTypePattern({NodeValueType::Scalar}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt}));
}

// The integer constant 0.
PAndPattern zeroConstant() { return PAndPattern(typeIntConstant, PConstantPattern<std::int64_t>(0)); }

// An integer sum whose constant part is -1.
PAndPattern sumMinusOne() { return PAndPattern(typeIntSum, PConstantPattern<std::int64_t>(-1)); }

// at(A, F, [i]): an element read through arrays whose innermost ones match
// A, whose constant indexes match F, with one further index matching i.
template <PatternClass A, PatternClass F, PatternClass I>
AtPattern atOne(const A& array, const F& fixed, const I& index) {
  // The sub-patterns are copied into the new tree, so it does not depend on the arguments, which
  // at the call sites are often temporaries such as anyIn(1).
  return AtPattern(copyPattern(array), nullptr, copyPattern(fixed), std::vector<PPatternPtr>{copyPattern(index)});
}

bool run(const PPattern& pattern, PNode node, PMatcherContext& match) {
  match.root = node;
  // Captures left from an earlier matcher would act as constraints, since a bound slot accepts
  // only its own node. Clearing them lets callers reuse one context for several matchers in a row.
  match.captures.clear();
  return pattern.match(node, match);
}

}  // namespace shape_matchers

bool matchContainsCollectionConstant(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  // Slot 1 gets the collection and slot 2 the constant. The constant is not compared with the
  // collection's domain here.
  const PAndPattern p(typeContains,
                      PChildrenPattern(captured(collectionValue(), 1), captured(typeIntConstant, 2)));
  return run(p, node, match);
}

bool matchContainsConstantArray(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  const PAndPattern p(typeContains, PChildrenPattern(captured(typeConstArray, 1), captured(intScalar(), 2)));
  return run(p, node, match);
}

bool matchContainsIntervalValue(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  // An interval-valued node and a range node are both accepted in slot 1, so a caller must look at
  // the node there to know which it got.
  const PAndPattern p(typeContains,
                      PChildrenPattern(captured(POrPattern(valueTypeInterval, typeRange), 1), captured(intScalar(), 2)));
  return run(p, node, match);
}

bool matchAtConstantIntArray(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  // Covers the plain two-operand read: slot 1 the array, slot 2 the index, slot 3 the `at` itself.
  const PAndPattern p =
      captured(PAndPattern(typeIntAt, PChildrenPattern(captured(typeIntConstOrCompactArray, 1), anyIn(2))), 3);
  return run(p, node, match);
}

bool matchMultiAtConstantIntArray(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  // The index and the read keep slots 2 and 3 as in the two-operand form, but slot 1 stays unbound
  // because the table is not captured. Code serving both forms must not rely on slot 1.
  const PAndPattern p = captured(atOne(typeIntConstOrCompactArray, typeIntConstant, anyIn(2)), 3);
  return run(p, node, match);
}

bool matchAtIntExprArray(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  // The numbering differs from the constant-array matchers: the index is in slot 1 and the read in
  // slot 2.
  const PAndPattern p = captured(atOne(typeIntArray, typeIntConstant, anyIn(1)), 2);
  return run(p, node, match);
}

bool matchAtExprArray(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  const PAndPattern p = captured(atOne(typeArray, typeIntConstant, anyIn(1)), 2);
  return run(p, node, match);
}

bool matchAtIntervalArray(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  const PAndPattern p = captured(atOne(typeAnyIntervalArray, typeIntConstant, anyIn(1)), 2);
  return run(p, node, match);
}

bool matchMatrixAtConstantIntArray(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  // Two varying indexes are expected, in slots 1 and 2, and the whole read goes to slot 3.
  const AtDeepPattern deep(copyPattern(typeIntConstOrCompactArray), copyPattern(typeIntConstant),
                           std::vector<PPatternPtr>{copyPattern(anyIn(1)), copyPattern(anyIn(2))});
  return run(captured(deep, 3), node, match);
}

bool matchAtConstantFloatArray(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  const PAndPattern p =
      captured(PAndPattern(typeFloatAt, PChildrenPattern(captured(typeFloatConstArray, 1), anyIn(2))), 3);
  return run(p, node, match);
}

bool matchMultiAtConstantFloatArray(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  const PAndPattern p = captured(atOne(typeFloatConstArray, typeIntConstant, anyIn(2)), 3);
  return run(p, node, match);
}

bool matchListFirst(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  // The index must be a constant node. An expression whose bounds merely pin it to 0 does not
  // match.
  const PAndPattern p(typeIntAt, PChildrenPattern(captured(typeList, 1), zeroConstant()));
  return run(p, node, match);
}

bool matchListLast(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  // The slot ties the two occurrences of the list to one node.
  const PAndPattern count(typeCount, PChildrenPattern(captured(typeList, 1)));
  // Positions start at 0, so a list of 4 elements has its last one at -1 + 4 = 3. The sum must
  // have count(list) as its only operand, and the count of a different list is refused through
  // slot 1.
  const PAndPattern p(typeIntAt,
                      PChildrenPattern(captured(typeList, 1), PAndPattern(sumMinusOne(), PChildrenPattern(count))));
  return run(p, node, match);
}

bool matchListElement(PNode node, PMatcherContext& match) {
  using namespace shape_matchers;
  // The index condition is broad enough to take the constant 0 and count(list) - 1 too, so a
  // caller that treats first and last specially must try those matchers before this one.
  const PAndPattern p(typeIntAt, PChildrenPattern(captured(typeList, 1), captured(intScalar(), 2)));
  return run(p, node, match);
}

bool isConstantRange(PNode node) {
  // The operand count is tested before the operands are read. The order of the two constants is
  // not examined, so the range may be empty.
  return node.type() == kind::kRange && node.operandCount() == 2 && node.operand(0).type() == kind::kConstant &&
         node.operand(1).type() == kind::kConstant;
}

// Follows the indexes from the outermost array inward and returns an empty node as soon as one
// cannot be resolved. With M = [[a, b], [c, d]], at(M, 1, 0) goes to the row [c, d] and then to c.
// The node's type is not checked, so the caller must pass a read with the array as operand 0.
PNode resolveConstantAt(PNode node) {
  if (node.isEmpty() || node.operandCount() == 0) return PNode{};
  PNode current = node.operand(0);
  for (std::uint32_t j = 1; j < node.operandCount(); ++j) {
    const Int64Interval r = toIntInterval(node.operand(j).getBounds());
    // An index counts as fixed when its bounds meet in one value, even if it is not a constant
    // node. An empty range fails the same test, and negative positions are refused before the
    // unsigned cast.
    if (r.lo != r.hi || r.lo < 0) return PNode{};
    // A position equal to the operand count is already past the end. A node without operands
    // refuses every index, which also stops a read with more indexes than nested arrays.
    if (static_cast<std::uint64_t>(r.lo) >= current.operandCount()) return PNode{};
    current = current.operand(static_cast<std::uint32_t>(r.lo));
  }
  // With fewer indexes than nesting levels the result is an inner array rather than an element,
  // and with none it is operand 0 itself.
  return current;
}

}  // namespace vorlan
