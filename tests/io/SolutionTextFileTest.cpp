/*
 * Checks the readable text written for a solver's solution: a status word, the objective values
 * and one line per decision. Each test but the last builds a small model in a DocumentTestSolver,
 * closes it, sets values through the solver's solution and compares the produced text. Closing has
 * to come first, since before it there is no solution to fill or write.
 */
#include "io/SolutionTextFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/DocumentTestSolver.h"
#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace solution_text_file_test {

// Adds the bounds as constant operands, lower bound first.
std::uint32_t decision(BModel& m, std::uint8_t code, std::int64_t lo, std::int64_t hi) {
  const std::uint32_t e = m.createExpression(code);
  m.addOperand(e, m.intConstant(lo));
  m.addOperand(e, m.intConstant(hi));
  return e;
}

std::string textOf(BSolver& solver) {
  std::ostringstream out;
  writeSolutionText(out, solver);
  return out.str();
}

TEST(SolutionTextFileTest, ListsStatusObjectivesAndEveryKindOfDecision) {
  DocumentTestSolver solver;
  BModel& m = solver.model();
  const std::uint32_t x = decision(m, op::kInt, 0, 10);
  const std::uint32_t y = decision(m, op::kFloat, 0, 2000000);
  const std::uint32_t b = m.createExpression(op::kBool);
  const std::uint32_t list = m.createExpression(op::kList);
  m.addOperand(list, m.intConstant(5));
  const std::uint32_t set = m.createExpression(op::kSet);
  m.addOperand(set, m.intConstant(5));
  const std::uint32_t interval = decision(m, op::kInterval, 0, 100);
  const std::uint32_t half = m.createExpression(op::kDiv);
  m.addOperand(half, y);
  m.addOperand(half, m.intConstant(2));
  m.addObjective(x, ObjectiveDirection::Maximize);
  m.addObjective(half, ObjectiveDirection::Minimize);
  m.setName(x, "x");
  m.setName(half, "half y");
  m.setName(set, "s");
  solver.close();
  BSolution& s = *solver.solution();
  s.setIntChecked(x, 3);
  // Numbers come out with six significant digits: this one as 1.23457e+06, and its half, 617283.5,
  // as 617284.
  s.setDoubleChecked(y, 1234567.0);
  s.setIntChecked(b, 1);
  s.setCollectionChecked(list, std::make_unique<BDynamicCollection>(std::vector<std::int64_t>{4, 0, 2}));
  s.setIntervalChecked(interval, {2, 7});

  // A named expression has its name and two tabs before the value, an unnamed one the value alone.
  // x is listed twice, as objective and as decision, and the set, never given a value, ends after
  // its tabs.
  EXPECT_EQ(textOf(solver),
            "status\n"
            "  feasible\n"
            "objectives\n"
            "  x\t\t3\n"
            "  half y\t\t617284\n"
            "decisions\n"
            "  x\t\t3\n"
            "  1.23457e+06\n"
            "  1\n"
            "  4 0 2\n"
            "  s\t\t\n"
            "  2 7\n"
            "end\n");
}

TEST(SolutionTextFileTest, StatusWords) {
  struct Case {
    const char* name;
    std::int64_t value;
    std::int64_t dualBound;  // of the maximized objective
    std::uint32_t inconsistencies;
    const char* word;
  };
  // x ranges from 0 to 10 under the constraint x <= 5, so 7 can be set but violates it. A dual
  // bound equal to the value gives optimal. An infeasibility of 1 in the dual bounds gives
  // inconsistent even though 3 meets the constraint.
  const Case cases[] = {
      {"BoundNotReached", 3, 10, 0, "feasible"},
      {"BoundReached", 3, 3, 0, "optimal"},
      {"ConstraintViolated", 7, 10, 0, "infeasible"},
      {"ProvenInconsistent", 3, 10, 1, "inconsistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentTestSolver solver;
    BModel& m = solver.model();
    const std::uint32_t x = decision(m, op::kInt, 0, 10);
    const std::uint32_t limit = m.createExpression(op::kLeq);
    m.addOperand(limit, x);
    m.addOperand(limit, m.intConstant(5));
    m.addConstraint(limit);
    m.addObjective(x, ObjectiveDirection::Maximize);
    solver.close();
    BSolution& s = *solver.solution();
    s.setIntChecked(x, c.value);
    BDualBounds bounds(m);
    bounds.setInt(0, c.dualBound);
    bounds.setInfeasibility(c.inconsistencies);
    s.setDualBounds(bounds);
    // x has no name, so its objective line and its decision line are the same bare number.
    EXPECT_EQ(textOf(solver), std::string("status\n  ") + c.word + "\nobjectives\n  " + std::to_string(c.value) +
                                  "\ndecisions\n  " + std::to_string(c.value) + "\nend\n");
  }
}

TEST(SolutionTextFileTest, ValueLines) {
  DocumentTestSolver solver;
  BModel& m = solver.model();
  const std::uint32_t y = decision(m, op::kFloat, -10, 10);
  const std::uint32_t root = m.createExpression(op::kSqrt);
  m.addOperand(root, y);
  const std::uint32_t array = m.createExpression(op::kArray);
  m.addOperand(array, y);
  m.addOperand(array, y);
  m.setName(array, "a");
  m.addObjective(y, ObjectiveDirection::Minimize);
  solver.close();
  solver.solution()->setDoubleChecked(y, 5.0);
  const auto line = [&solver](std::uint32_t e) {
    std::ostringstream out;
    writeSolutionTextLine(out, solver, e);
    return out.str();
  };
  EXPECT_EQ(line(y), "  5");
  // -1 is within the bounds of y but has no real square root, so the root's line holds a word in
  // place of a number.
  solver.solution()->setDoubleChecked(y, -1.0);
  EXPECT_EQ(line(root), "  undefined");
  std::ostringstream out;
  // The name goes out before the type is refused, so the stream keeps it after the failure.
  EXPECT_EQ(failureOf([&] { writeSolutionTextLine(out, solver, array); }), "FileError: Decision type not supported");
  EXPECT_EQ(out.str(), "  a\t\t");
}

TEST(SolutionTextFileTest, SolverWithoutSolution) {
  DocumentTestSolver solver;
  std::ostringstream out;
  EXPECT_EQ(failureOf([&] { writeSolutionText(out, solver); }),
            "FileError: The solution is not available before the model is closed.");
}

}  // namespace
}  // namespace vorlan
