#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <vector>

#include "presolve/graph/PDag.h"

namespace vorlan {
namespace naturally_defined_calculator_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

PNode make(PDag& dag, NodeKind type, std::initializer_list<PNode> operands, DoubleInterval bounds, bool failable,
           SubValueType s = subvalue::kInt) {
  const PNode n = dag.addNode(type, s);
  for (const PNode x : operands) n.addOperand(x);
  n.setBounds(bounds);
  n.setFailable(failable);
  return n;
}

PNode integer(PDag& dag, double lo, double hi) { return make(dag, kind::kInteger, {}, {lo, hi}, false); }

TEST(NaturallyDefinedCalculatorTest, MarksWhatTheOperandsDoNotImply) {
  struct Case {
    const char* name;
    // Builds the graph and returns the node whose marks are checked.
    std::function<PNode(PDag&)> build;
    std::uint8_t marks;
  };
  const Case cases[] = {
      {"a constraint its operands imply",
       [](PDag& dag) {
         const PNode c = make(dag, kind::kLeq, {integer(dag, 0, 3), dag.addIntConstant(5)}, {0, 1}, true,
                              subvalue::kBool);
         dag.addConstraint(c);
         return c;
       },
       0},
      {"a constraint that restricts its operands",
       [](PDag& dag) {
         const PNode c = make(dag, kind::kLeq, {integer(dag, 0, 10), dag.addIntConstant(5)}, {0, 1}, true,
                              subvalue::kBool);
         dag.addConstraint(c);
         return c;
       },
       kMarkLower},
      {"bounds wider than implied",
       [](PDag& dag) { return make(dag, kind::kSum, {integer(dag, 0, 5), integer(dag, 0, 5)}, {-kInf, kInf}, false); },
       0},
      {"an upper bound below the implied one",
       [](PDag& dag) { return make(dag, kind::kSum, {integer(dag, 0, 5), integer(dag, 0, 5)}, {0, 7}, false); },
       kMarkUpper},
      {"both bounds inside the implied range",
       [](PDag& dag) { return make(dag, kind::kSum, {integer(dag, 0, 5), integer(dag, 0, 5)}, {2, 7}, false); },
       kMarkLower | kMarkUpper},
      {"empty bounds against a non-empty implied range",
       [](PDag& dag) { return make(dag, kind::kAbs, {integer(dag, 0, 3)}, DoubleInterval::empty(), true); },
       kMarkLower | kMarkUpper},
      {"an empty implied range gives no bound bit",
       [](PDag& dag) {
         return make(dag, kind::kAbs, {make(dag, kind::kInteger, {}, DoubleInterval::empty(), false)}, {0, 5}, true);
       },
       0},
      {"not failable over a failable operand",
       [](PDag& dag) {
         const PNode failing = make(dag, kind::kSum, {integer(dag, 0, 3)}, {-kInf, kInf}, true);
         return make(dag, kind::kAbs, {failing}, {-kInf, kInf}, false);
       },
       kMarkNonFailable},
      {"failable over a failable operand",
       [](PDag& dag) {
         const PNode failing = make(dag, kind::kSum, {integer(dag, 0, 3)}, {-kInf, kInf}, true);
         return make(dag, kind::kAbs, {failing}, {-kInf, kInf}, true);
       },
       0},
      {"a constant",
       [](PDag& dag) { return dag.addIntConstant(4); },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode checked = c.build(dag);
    NaturallyDefinedCalculator calculator(dag);
    calculator.run();
    EXPECT_EQ(int{checked.restrictionMarks()}, int{c.marks});
    // A second run gives the same marks.
    calculator.run();
    EXPECT_EQ(int{checked.restrictionMarks()}, int{c.marks});
  }
}

TEST(NaturallyDefinedCalculatorTest, ALambdaBodyCarriesNoRestriction) {
  PDag dag;
  const PNode x = integer(dag, 0, 5);
  const PNode argument = make(dag, kind::kFunArg, {}, {0, 9}, false);
  // Bounds inside the body are narrower than the argument implies.
  const PNode body = make(dag, kind::kSum, {argument, x}, {3, 4}, false);
  const PNode free = make(dag, kind::kSum, {x, x}, {1, 2}, false);  // in the body, without the argument
  const PNode result = make(dag, kind::kSum, {body, free}, {5, 6}, false);
  const PNode function = make(dag, kind::kFunction, {argument, result}, {1, 2}, false);
  NaturallyDefinedCalculator(dag).run();
  for (const PNode n : {argument, body, result, function}) EXPECT_EQ(int{n.restrictionMarks()}, 0) << n.refText();
  EXPECT_EQ(int{free.restrictionMarks()}, kMarkLower | kMarkUpper);
  EXPECT_EQ(int{x.restrictionMarks()}, kMarkLower | kMarkUpper);  // a decision's bounds are its own
}

}  // namespace naturally_defined_calculator_test
}  // namespace vorlan
