// The buffered model of the facade: building, setters and getters, index
// checks, integrality and the objective's constant and sense.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/MipSolverTestSupport.h"

namespace vorlan::mipsolver::testing {
namespace mip_solver_model_test {

// A solver that has not run answers getObjectiveValue with 0.0 rather than failing. A caller must
// therefore ask hasObjectiveValue or getStatus to tell "no result" from a real optimum of zero.
TEST(MipSolverModelTest, NewFacadeIsEmptyAndMinimisesWithoutConstant) {
  MipSolver solver;
  EXPECT_EQ(0, solver.constraintCount());
  EXPECT_EQ(0, solver.variableCount());
  EXPECT_EQ(0.0, solver.getObjectiveOffset());
  EXPECT_EQ(0.0, solver.getObjectiveValue());
  EXPECT_FALSE(solver.hasObjectiveValue());
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
}

// The kind decides which of the two passed bounds is kept; a side the kind does not use is stored
// as infinity, whatever was passed. So Lower with 2 and 9 is stored as [2, +inf), and Free with 5
// and 7 as an unbounded row.
TEST(MipSolverModelTest, AddConstraintNormalisesBoundsByKind) {
  struct Case {
    BoundKind kind;
    double lower;
    double upper;
    double storedLower;
    double storedUpper;
  };
  const Case cases[] = {
      {BoundKind::Free, 5, 7, -kInf, kInf}, {BoundKind::Lower, 2, 9, 2, kInf},
      {BoundKind::Upper, 2, 9, -kInf, 9},   {BoundKind::Ranged, 2, 9, 2, 9},
      {BoundKind::Fixed, 3, 3, 3, 3},
  };
  MipSolver solver;
  solver.addVariables(2);
  for (const Case& c : cases) {
    addRow(solver, {0, 1}, {1.0, 2.0}, c.kind, c.lower, c.upper);
    // Every case appends to the same solver, so the row just added is the last one. The five cases
    // add up to the count checked after the loop.
    const std::int32_t row = solver.constraintCount() - 1;
    EXPECT_EQ(c.kind, solver.getConstraintKind(row));
    EXPECT_EQ(c.storedLower, solver.getConstraintLower(row)) << static_cast<int>(c.kind);
    EXPECT_EQ(c.storedUpper, solver.getConstraintUpper(row)) << static_cast<int>(c.kind);
  }
  EXPECT_EQ(5, solver.constraintCount());
}

// Rows that are wrong in themselves are refused with code 33 when they are added, and nothing of
// them is buffered: the count is still 0 after both failures.
TEST(MipSolverModelTest, AddConstraintRejectsRepeatedColumnsAndInvalidKind) {
  MipSolver solver;
  solver.addVariables(3);
  // Column 0 comes first and last with column 2 between, so a check that compared neighbouring
  // entries would not find the repetition.
  EXPECT_EQ(33, failureCode([&] { addRow(solver, {0, 2, 0}, {1, 1, 1}, BoundKind::Upper, 0, 1); }));
  EXPECT_EQ(33, failureCode([&] { addRow(solver, {0, 1}, {1, 1}, BoundKind::Invalid, 0, 1); }));
  EXPECT_EQ(0, solver.constraintCount());
  // A column beyond the model is only found at the transfer.
  addRow(solver, {0, 5}, {1, 1}, BoundKind::Upper, 0, 1);
  EXPECT_EQ(1, solver.constraintCount());
  // Row index 0 is valid here, so the 33 comes from the buffered column 5 of a three-column model.
  // Asking for the row's length is enough to bring it out; no Optimize call is needed.
  EXPECT_EQ(33, failureCode([&] { solver.rowLength(0); }));
}

TEST(MipSolverModelTest, AddedColumnsAndRowsAreFree) {
  MipSolver solver;
  solver.addVariables(2);
  solver.addConstraints(1);
  EXPECT_EQ(-kInf, solver.getVariableLower(1));
  EXPECT_EQ(kInf, solver.getVariableUpper(1));
  EXPECT_EQ(0.0, solver.getObjectiveCoefficient(1));
  EXPECT_EQ(BoundKind::Free, solver.getVariableKind(1));
  EXPECT_FALSE(solver.hasVariableLower(1));
  EXPECT_FALSE(solver.hasVariableUpper(1));
  EXPECT_EQ(BoundKind::Free, solver.getConstraintKind(0));
  EXPECT_EQ(-kInf, solver.getConstraintLower(0));
  // Zero and negative counts are accepted and add nothing, so the counts stay at 2 and 1.
  solver.addVariables(0);
  solver.addConstraints(-3);
  EXPECT_EQ(2, solver.variableCount());
  EXPECT_EQ(1, solver.constraintCount());
}

// The kind alone answers the question, not the stored bound values: 1 has a lower bound, 2 an
// upper one, 3 and 7 have both and 0 has neither. For the remaining bytes in the table both
// queries fail.
TEST(MipSolverModelTest, HasBoundFollowsTheKind) {
  struct Case {
    std::uint8_t kind;
    int hasLower;  // -1: fails with 33
    int hasUpper;
  };
  const Case cases[] = {{0, 0, 0},   {1, 1, 0},   {2, 0, 1}, {3, 1, 1},  {4, -1, -1},
                        {5, -1, -1}, {6, -1, -1}, {7, 1, 1}, {8, -1, -1}};
  MipSolver solver;
  solver.addVariables(1);
  for (const Case& c : cases) {
    // The setter takes any byte of the table without failing; a kind the queries cannot interpret
    // shows up when hasVariableLower or hasVariableUpper is called.
    solver.setVariableKind(0, static_cast<BoundKind>(c.kind));
    if (c.hasLower < 0) {
      // The kind is a std::uint8_t, which a stream would print as a character; the cast makes the
      // failure message show its number.
      EXPECT_EQ(33, failureCode([&] { solver.hasVariableLower(0); })) << int(c.kind);
      EXPECT_EQ(33, failureCode([&] { solver.hasVariableUpper(0); })) << int(c.kind);
    } else {
      EXPECT_EQ(c.hasLower == 1, solver.hasVariableLower(0)) << int(c.kind);
      EXPECT_EQ(c.hasUpper == 1, solver.hasVariableUpper(0)) << int(c.kind);
    }
  }
}

// Each operation is wrapped in a function of its index, so that one loop can try the two edges of
// the range on all of them: -1 and the count itself, the first index past the end. A new indexed
// operation needs an entry in one of the tables to be covered.
TEST(MipSolverModelTest, EveryIndexedOperationChecksItsIndex) {
  MipSolver solver;
  solver.addVariables(2);
  solver.addConstraints(3);
  // The remaining arguments are harmless, so that the index is the one thing to refuse.
  // setConstraintCoefficients, for example, gets zero entries and therefore null arrays.
  const std::vector<std::pair<std::string, std::function<void(std::int32_t)>>> rowOperations = {
      {"setConstraintKind", [&](std::int32_t i) { solver.setConstraintKind(i, BoundKind::Lower); }},
      {"setConstraintLower", [&](std::int32_t i) { solver.setConstraintLower(i, 1.0); }},
      {"setConstraintUpper", [&](std::int32_t i) { solver.setConstraintUpper(i, 1.0); }},
      {"getConstraintKind", [&](std::int32_t i) { solver.getConstraintKind(i); }},
      {"getConstraintLower", [&](std::int32_t i) { solver.getConstraintLower(i); }},
      {"getConstraintUpper", [&](std::int32_t i) { solver.getConstraintUpper(i); }},
      {"rowLength", [&](std::int32_t i) { solver.rowLength(i); }},
      {"setConstraintCoefficients",
       [&](std::int32_t i) { solver.setConstraintCoefficients(i, 0, nullptr, nullptr); }},
  };
  const std::vector<std::pair<std::string, std::function<void(std::int32_t)>>> columnOperations = {
      {"setVariableKind", [&](std::int32_t j) { solver.setVariableKind(j, BoundKind::Lower); }},
      {"setVariableLower", [&](std::int32_t j) { solver.setVariableLower(j, 1.0); }},
      {"setVariableUpper", [&](std::int32_t j) { solver.setVariableUpper(j, 1.0); }},
      {"setVariableIntegrality",
       [&](std::int32_t j) { solver.setVariableIntegrality(j, Integrality::Integer); }},
      {"setObjectiveCoefficient", [&](std::int32_t j) { solver.setObjectiveCoefficient(j, 1.0); }},
      {"getVariableKind", [&](std::int32_t j) { solver.getVariableKind(j); }},
      {"getVariableLower", [&](std::int32_t j) { solver.getVariableLower(j); }},
      {"getVariableUpper", [&](std::int32_t j) { solver.getVariableUpper(j); }},
      {"getObjectiveCoefficient", [&](std::int32_t j) { solver.getObjectiveCoefficient(j); }},
      {"hasVariableLower", [&](std::int32_t j) { solver.hasVariableLower(j); }},
      {"hasVariableUpper", [&](std::int32_t j) { solver.hasVariableUpper(j); }},
  };
  for (const auto& [name, operation] : rowOperations) {
    // The init-capture is needed because C++17 does not let a lambda capture a structured binding
    // by name; it binds a reference to the pair's function.
    EXPECT_EQ(33, failureCode([&, &operation = operation] { operation(-1); })) << name;
    EXPECT_EQ(33, failureCode([&, &operation = operation] { operation(3); })) << name;
  }
  for (const auto& [name, operation] : columnOperations) {
    EXPECT_EQ(33, failureCode([&, &operation = operation] { operation(-1); })) << name;
    // With two columns the valid indices are 0 and 1, so 2 is the first one refused; the rows
    // above have three and are tried with 3.
    EXPECT_EQ(33, failureCode([&, &operation = operation] { operation(2); })) << name;
  }
  EXPECT_EQ(3, solver.constraintCount());
  EXPECT_EQ(2, solver.variableCount());
}

TEST(MipSolverModelTest, WholeArraySettersNeedOneEntryPerRowOrColumn) {
  MipSolver solver;
  solver.addVariables(2);
  solver.addConstraints(1);
  // For two columns, one entry is too short and three are too long. Both must be refused, so the
  // setters require the exact length and neither fill up nor cut off.
  const std::vector<double> one(1, 0.0);
  const std::vector<double> three(3, 0.0);
  const std::vector<BoundKind> kinds(3, BoundKind::Free);
  const std::vector<Integrality> integralities(1, Integrality::Integer);
  EXPECT_EQ(33, failureCode([&] { solver.setVariableLowers(one); }));
  EXPECT_EQ(33, failureCode([&] { solver.setVariableUppers(three); }));
  EXPECT_EQ(33, failureCode([&] { solver.setObjectiveCoefficients(three); }));
  EXPECT_EQ(33, failureCode([&] { solver.setVariableKinds(kinds); }));
  EXPECT_EQ(33, failureCode([&] { solver.setVariableIntegralities(integralities); }));
  EXPECT_EQ(33, failureCode([&] { solver.setConstraintLowers(three); }));
  EXPECT_EQ(33, failureCode([&] { solver.setConstraintKinds(kinds); }));
  const std::vector<double> lowers = {1.0, 2.0};
  solver.setVariableLowers(lowers);
  EXPECT_EQ(2.0, solver.getVariableLower(1));
  const std::vector<BoundKind> rowKinds = {BoundKind::Fixed};
  solver.setConstraintKinds(rowKinds);
  EXPECT_EQ(BoundKind::Fixed, solver.getConstraintKind(0));
}

// An unchanged value neither marks the model changed nor invalidates the
// result; a changed one (NaN always counts as changed) does.
TEST(MipSolverModelTest, OnlyChangedValuesInvalidateTheResult) {
  MipSolver solver;
  buildSmallLp(solver, true);
  ASSERT_EQ(0, optimizeCode(solver));
  ASSERT_TRUE(solver.hasObjectiveValue());

  // The bound and kind setters return whether they changed something. These calls repeat what
  // buildSmallLp stored, such as the upper bound 3 of column 0 and the limit 4 of row 0, so they
  // report false and the optimum stays readable.
  EXPECT_FALSE(solver.setVariableUpper(0, 3.0));
  EXPECT_FALSE(solver.setVariableKind(0, BoundKind::Ranged));
  EXPECT_FALSE(solver.setConstraintUpper(0, 4.0));
  solver.setVariableLower(0, 0.0);
  solver.setConstraintKind(1, BoundKind::Upper);
  const std::vector<double> uppers = {3.0, kInf};
  solver.setVariableUppers(uppers);
  solver.setVariableIntegrality(0, Integrality::Continuous);
  EXPECT_TRUE(solver.hasObjectiveValue());
  EXPECT_EQ(SolveStatus::Optimal, solver.getStatus());

  // Going from 3 to 2 is a real change. Objective, dual bound and status are gone at once, before
  // any new run.
  EXPECT_TRUE(solver.setVariableUpper(0, 2.0));
  EXPECT_FALSE(solver.hasObjectiveValue());
  EXPECT_FALSE(solver.hasDualBound());
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
  // The values stay as the next warm start.
  EXPECT_EQ(3.0, solver.getVariableValue(0));

  // A fresh result is needed here, or the NaN writes below would have nothing to invalidate.
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_TRUE(solver.setVariableUpper(0, std::nan("")));
  // NaN compares unequal even to itself, so storing it a second time is again reported as a
  // change.
  EXPECT_TRUE(solver.setVariableUpper(0, std::nan("")));
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
}

// Unlike the bound setters, the objective setters do not compare with the stored value. Writing
// back the very same coefficient, or the same two costs 3 and 2 as an array, discards the result.
TEST(MipSolverModelTest, ObjectiveCoefficientAlwaysInvalidates) {
  MipSolver solver;
  buildSmallLp(solver, true);
  ASSERT_EQ(0, optimizeCode(solver));
  solver.setObjectiveCoefficient(0, solver.getObjectiveCoefficient(0));
  EXPECT_FALSE(solver.hasObjectiveValue());
  ASSERT_EQ(0, optimizeCode(solver));
  const std::vector<double> costs = {3.0, 2.0};
  solver.setObjectiveCoefficients(costs);
  EXPECT_FALSE(solver.hasObjectiveValue());
}

// Making a column Binary overwrites its bounds with [0, 1] and its kind with Ranged. The column
// starts with bounds -5 and 5 and the kind Free, so that each of the three has to change.
TEST(MipSolverModelTest, BinaryIntegralityForcesUnitBounds) {
  MipSolver solver;
  addColumns(solver, {-5.0}, {5.0}, {-1.0});
  solver.setVariableKind(0, BoundKind::Free);
  solver.setVariableIntegrality(0, Integrality::Binary);
  EXPECT_EQ(0.0, solver.getVariableLower(0));
  EXPECT_EQ(1.0, solver.getVariableUpper(0));
  EXPECT_EQ(BoundKind::Ranged, solver.getVariableKind(0));
  ASSERT_EQ(0, optimizeCode(solver));
  // The cost is -1 and the model minimises, so the column goes to its upper bound. The value 1
  // instead of 5 shows that the forced bounds reached the run.
  EXPECT_EQ(1.0, solver.getVariableValue(0));
  // The stored byte is Integer, so Binary again counts as a change.
  solver.setVariableIntegrality(0, Integrality::Binary);
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
  EXPECT_EQ(1.0, solver.getVariableUpper(0));
}

// Whether the facade treats the model as a MIP shows in the results: a MIP
// result carries no basis (status Nonbasic) and zero duals.
TEST(MipSolverModelTest, IntegralityWitnessFollowsTheColumns) {
  MipSolver solver;
  // Eight columns in [0, 1] with cost -1 share a limit of 4.5. The LP uses all of it and reaches
  // -4.5, while an all-integer model stops at -4, so the objective also tells how many columns are
  // held to integers.
  addColumns(solver, std::vector<double>(8, 0.0), std::vector<double>(8, 1.0), std::vector<double>(8, -1.0));
  addRow(solver, {0, 1, 2, 3, 4, 5, 6, 7}, std::vector<double>(8, 1.0), BoundKind::Upper, -kInf, 4.5);
  // Each call runs the model anew, so the objective checks that follow it read the result of that
  // very run.
  auto solvedAsMip = [&] {
    EXPECT_EQ(0, optimizeCode(solver));
    return solver.getConstraintBasisStatus(0) == BasisStatus::Nonbasic;
  };
  EXPECT_FALSE(solvedAsMip());
  EXPECT_DOUBLE_EQ(-4.5, solver.getObjectiveValue());
  solver.setVariableIntegrality(4, Integrality::Integer);
  solver.setVariableIntegrality(7, Integrality::Integer);
  // Column 4 was made integer first and is released first. Column 7 is still integer, so the model
  // must go on being solved as a MIP.
  solver.setVariableIntegrality(4, Integrality::Continuous);
  EXPECT_TRUE(solvedAsMip());
  // One integer column costs nothing: with column 7 at 1, the seven continuous ones take the
  // remaining 3.5.
  EXPECT_DOUBLE_EQ(-4.5, solver.getObjectiveValue());
  solver.setVariableIntegrality(7, Integrality::Continuous);
  EXPECT_FALSE(solvedAsMip());
  std::vector<Integrality> all(8, Integrality::Integer);
  // The whole-array setter must update the MIP decision just as the single setter does; all eight
  // columns integer then give -4.
  solver.setVariableIntegralities(all);
  EXPECT_TRUE(solvedAsMip());
  EXPECT_DOUBLE_EQ(-4.0, solver.getObjectiveValue());
}

// A column made integer before the witness becomes the witness: the model
// stays a MIP while any integer column is left, whatever the order.
TEST(MipSolverModelTest, IntegralityWitnessIsTheFirstIntegerColumn) {
  MipSolver solver;
  addColumns(solver, std::vector<double>(6, 0.0), std::vector<double>(6, 1.0), std::vector<double>(6, -1.0));
  addRow(solver, {0, 1, 2, 3, 4, 5}, std::vector<double>(6, 1.0), BoundKind::Upper, -kInf, 2.5);
  auto solvedAsMip = [&] {
    EXPECT_EQ(0, optimizeCode(solver));
    return solver.getConstraintBasisStatus(0) == BasisStatus::Nonbasic;
  };
  // Column 5 is made integer before column 2, which has the lower index. Releasing 5 must leave
  // the model a MIP on account of 2.
  solver.setVariableIntegrality(5, Integrality::Integer);
  solver.setVariableIntegrality(2, Integrality::Integer);
  solver.setVariableIntegrality(5, Integrality::Continuous);
  EXPECT_TRUE(solvedAsMip());
  // The opposite direction: column 2 is released while the higher column 4 is still integer, so an
  // integer column behind the released one has to be found. Once 4 is released too, none is left
  // and the model is an LP again.
  solver.setVariableIntegrality(4, Integrality::Integer);
  solver.setVariableIntegrality(2, Integrality::Continuous);
  EXPECT_TRUE(solvedAsMip());
  solver.setVariableIntegrality(4, Integrality::Continuous);
  EXPECT_FALSE(solvedAsMip());
}

namespace {

struct FixCase {
  std::uint32_t seed;
  // If true, exactly the integer columns are fixed and made continuous, which leaves an LP. If
  // false, a random choice of columns is fixed, and integer ones may remain.
  bool fixEveryInteger;
};

// Eight columns of random integrality and bounds under two random rows;
// which columns are integer.
std::vector<bool> buildRandomMip(MipSolver& solver, std::mt19937& random) {
  // The order of the draws is part of the contract: two solvers filled from generators with the
  // same seed must receive the same model.
  std::uniform_int_distribution<int> coefficient(-4, 6);
  std::vector<double> lowers;
  std::vector<double> uppers;
  std::vector<double> costs;
  for (int j = 0; j < 8; ++j) {
    lowers.push_back(0.0);
    uppers.push_back(1.0 + random() % 4);
    costs.push_back(-1.0 - static_cast<double>(random() % 5));
  }
  addColumns(solver, lowers, uppers, costs);
  std::vector<bool> integer(8, false);
  for (int j = 0; j < 8; ++j) {
    integer[j] = random() % 2 == 0;
    if (integer[j]) solver.setVariableIntegrality(j, Integrality::Integer);
  }
  for (int row = 0; row < 2; ++row) {
    std::vector<double> values;
    for (int j = 0; j < 8; ++j) values.push_back(coefficient(random));
    // Both limits are positive and every lower bound is 0, so the origin satisfies the rows
    // whatever signs are drawn, and the finite column bounds keep the optimum finite.
    // Infeasibility can arise only from fixing columns later.
    addRow(solver, {0, 1, 2, 3, 4, 5, 6, 7}, values, BoundKind::Upper, -kInf, 6.0 + row);
  }
  return integer;
}

}  // namespace

// The batch gives the model the single setters give, column by column:
// the same kinds, bounds, integrality (LP or MIP run) and optimum.
TEST(MipSolverModelTest, FixVariablesMatchesTheSingleSetters) {
  const FixCase cases[] = {{1, true}, {2, true}, {3, false}, {4, false}, {5, true}, {6, false}};
  int optimal = 0;
  for (const FixCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
    // Two generators with one seed build the same model twice, once for the single setters and
    // once for the batch.
    std::mt19937 first(c.seed);
    std::mt19937 second(c.seed);
    MipSolver single;
    MipSolver batch;
    const std::vector<bool> integer = buildRandomMip(single, first);
    buildRandomMip(batch, second);
    std::vector<std::int32_t> columns;
    std::vector<double> values;
    std::mt19937 pick(c.seed + 100);
    for (std::int32_t j = 0; j < 8; ++j) {
      if (!(c.fixEveryInteger ? integer[j] : pick() % 2 == 0)) continue;
      // Half the upper bound, rounded down, is an integer inside the column's bounds: uppers of 1,
      // 2, 3 and 4 give 0, 1, 1 and 2. It is read before the setters below overwrite that bound.
      const double value = std::floor(single.getVariableUpper(j) / 2);
      columns.push_back(j);
      values.push_back(value);
      // These four calls spell out what fixVariables has to do for one column: drop the
      // integrality, set the kind to Fixed and put both bounds on the value.
      single.setVariableIntegrality(j, Integrality::Continuous);
      single.setVariableKind(j, BoundKind::Fixed);
      single.setVariableLower(j, value);
      single.setVariableUpper(j, value);
    }
    batch.fixVariables(columns, values);
    for (std::int32_t j = 0; j < 8; ++j) {
      EXPECT_EQ(single.getVariableKind(j), batch.getVariableKind(j)) << j;
      EXPECT_EQ(single.getVariableLower(j), batch.getVariableLower(j)) << j;
      EXPECT_EQ(single.getVariableUpper(j), batch.getVariableUpper(j)) << j;
    }
    ASSERT_EQ(0, optimizeCode(single));
    ASSERT_EQ(0, optimizeCode(batch));
    ASSERT_EQ(single.getStatus(), batch.getStatus());
    // Fixing columns at positive values can break a row, so a case may end without an optimum.
    // Equal statuses are then all there is to compare.
    if (single.getStatus() != SolveStatus::Optimal) continue;
    ++optimal;
    EXPECT_EQ(single.getConstraintBasisStatus(0), batch.getConstraintBasisStatus(0));  // LP or MIP run alike
    // Objective and values are compared exactly, not within a tolerance: the two solvers are
    // expected to run on identical models and so to arrive at identical numbers.
    EXPECT_EQ(single.getObjectiveValue(), batch.getObjectiveValue());
    for (std::int32_t j = 0; j < 8; ++j) EXPECT_EQ(single.getVariableValue(j), batch.getVariableValue(j)) << j;
  }
  // Guards the test itself: at least four of the six cases must get as far as the comparison of
  // results, or the loop could pass having compared little.
  EXPECT_GE(optimal, 4);
}

TEST(MipSolverModelTest, FixVariablesChecksItsArgumentsBeforeChangingAnything) {
  MipSolver solver;
  addColumns(solver, {0.0, 0.0}, {3.0, 3.0}, {1.0, 1.0});
  solver.setVariableIntegrality(0, Integrality::Integer);
  // The valid column 0 stands before the invalid column 2. A batch that checked entry by entry
  // while writing would have fixed column 0 before failing; the unchanged kind and bounds below
  // rule that out.
  const std::vector<std::int32_t> columns = {0, 2};
  const std::vector<double> values = {1.0, 1.0};
  const std::vector<double> one = {1.0};
  EXPECT_EQ(33, failureCode([&] { solver.fixVariables(columns, values); }));
  // Both columns exist here, but there is one value for the two of them, so the differing lengths
  // are the reason for the refusal.
  EXPECT_EQ(33, failureCode([&] { solver.fixVariables(std::vector<std::int32_t>{0, 1}, one); }));
  EXPECT_EQ(BoundKind::Ranged, solver.getVariableKind(0));
  EXPECT_EQ(0.0, solver.getVariableLower(0));
  EXPECT_EQ(3.0, solver.getVariableUpper(0));
  solver.fixVariables(std::vector<std::int32_t>{0}, one);
  EXPECT_EQ(BoundKind::Fixed, solver.getVariableKind(0));
  EXPECT_EQ(1.0, solver.getVariableLower(0));
  EXPECT_EQ(1.0, solver.getVariableUpper(0));
}

TEST(MipSolverModelTest, ObjectiveConstantAndSense) {
  MipSolver solver;
  buildSmallLp(solver, true);
  solver.setObjectiveOffset(2.5);
  EXPECT_EQ(2.5, solver.getObjectiveOffset());
  ASSERT_EQ(0, optimizeCode(solver));
  // The small LP has its maximum at 11, and the constant 2.5 is added to the objective and the
  // dual bound alike.
  EXPECT_DOUBLE_EQ(13.5, solver.getObjectiveValue());
  EXPECT_DOUBLE_EQ(13.5, solver.getDualBound());
  // Setting the same constant again still discards the result, as with the objective coefficients.
  solver.setObjectiveOffset(2.5);
  EXPECT_FALSE(solver.hasObjectiveValue());
  solver.setMaximize(false);
  ASSERT_EQ(0, optimizeCode(solver));
  // Minimising the same costs brings the variable part down to 0, so the constant alone remains.
  EXPECT_DOUBLE_EQ(2.5, solver.getObjectiveValue());
  // A constant that is not finite is refused, and the stored 2.5 survives both attempts.
  EXPECT_EQ(33, failureCode([&] { solver.setObjectiveOffset(std::nan("")); }));
  EXPECT_EQ(33, failureCode([&] { solver.setObjectiveOffset(kInf); }));
  EXPECT_EQ(2.5, solver.getObjectiveOffset());
}

TEST(MipSolverModelTest, CopiesAreViewsOfTheOwner) {
  MipSolver owner;
  EXPECT_TRUE(owner.isOwner());
  {
    // The copy constructor makes a view, not a second model: what is added or set through it lands
    // in the owner's model. The inner block destroys the view first, so the checks below also show
    // that its end leaves the owner's model intact.
    MipSolver view(owner);
    EXPECT_FALSE(view.isOwner());
    view.addVariables(3);
    view.setVariableLower(1, 4.0);
  }
  EXPECT_EQ(3, owner.variableCount());
  EXPECT_EQ(4.0, owner.getVariableLower(1));
}

TEST(MipSolverModelTest, ExceptionCarriesCodeAndMessage) {
  // Without a message, what() gives an empty string, which a caller can print without testing for
  // null.
  const MipSolverException plain(33);
  EXPECT_EQ(33, plain.code());
  EXPECT_STREQ("", plain.what());
  const MipSolverException copy = MipSolverException(33, "Unexpected error in MipSolver::Optimize()");
  // The line above constructs its object in place, so this is where the copy constructor runs;
  // code and text must come through it, since exceptions may be copied when thrown or caught by
  // value.
  const MipSolverException again = copy;
  EXPECT_STREQ("Unexpected error in MipSolver::Optimize()", again.what());
}

}  // namespace
}  // namespace vorlan::mipsolver::testing
