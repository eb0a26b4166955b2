// The compiled step of an at with one index: inside a function body it
// reads the element the at node reads in the Dag.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "localsearch/kernel/FunNaryModel.h"

namespace vorlan::node_at_step_test {

using namespace testing_fun_nary;

TEST(NodeAtStepTest, AnIndexedElementInsideABodyIsTheArrayElementOrNaN) {
  FunNaryModel m(inputRows());
  for (NodeIndex j = 0; j < kArrayLength; ++j) m.dag->setScalarValue(kY0 + j, static_cast<double>(j % 4) - 1);
  m.evaluate();
  m.dag->commit();
  struct Case {
    NodeIndex function;
    double x;
    double expected;
  };
  const Case cases[] = {
      {kF1, 0, -1}, {kF1, 5, 0},     {kF1, 9, 0},     {kF1, 10, kNaN}, {kF1, -1, kNaN},
      {kF1, kNaN, kNaN}, {kF2, -1, -1}, {kF2, 8, 0}, {kF2, 9, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(functionName(c.function)) + " at " + std::to_string(c.x));
    CompiledSubDagFunction* f = m.dag->subDagContext().bindArguments(c.function, &c.x, 1);
    ASSERT_NE(f, nullptr);
    const double y = f->evaluate(0, nullptr);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(y)) << y;
    } else {
      EXPECT_EQ(y, c.expected);
    }
  }
  // A tentative change of A is read by the next call.
  m.dag->setScalarValue(kY0 + 5, 3);
  const double five = 5;
  EXPECT_EQ(m.dag->subDagContext().bindArguments(kF1, &five, 1)->evaluate(0, nullptr), 3);
}

}  // namespace vorlan::node_at_step_test
