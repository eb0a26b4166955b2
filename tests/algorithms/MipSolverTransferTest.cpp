// Matrix entries, the transfer of pending changes, deletions, clearing and
// model dumps of the facade.
#include <gtest/gtest.h>

#include <CoinLpIO.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinMpsIO.hpp>
#include <CoinFinite.hpp>
#include <CoinPackedMatrix.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <optional>
#include <vector>

#include "algorithms/MipSolverTestSupport.h"
#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan::mipsolver::testing {
namespace mip_solver_transfer_test {

// Column 1 starts without an entry, is recorded as 5 and then as 7, and must read 7: a later
// record replaces the earlier one, and the two are not added up to 12. Reading the row through
// rowOf before the changes puts them on top of a row that has already been read once.
TEST(MipSolverTransferTest, LastRecordedValueOfAnEntryWins) {
  MipSolver solver;
  solver.addVariables(3);
  addRow(solver, {0, 2}, {1.0, 1.0}, BoundKind::Upper, -kInf, 4.0);
  EXPECT_EQ((Entries{{0, 1.0}, {2, 1.0}}), rowOf(solver, 0));
  solver.setCoefficient(0, 1, 5.0);
  solver.setCoefficient(0, 1, 7.0);
  solver.setCoefficient(0, 2, 0.0);  // removes the entry
  EXPECT_EQ(7.0, solver.getCoefficient(0, 1));
  EXPECT_EQ((Entries{{0, 1.0}, {1, 7.0}}), rowOf(solver, 0));
  EXPECT_FALSE(solver.getCoefficient(0, 2).has_value());
}

// The single-entry reads come before any row read or solve, so they have to find values that are
// still pending. The row is given with its columns in descending order, 3 then 1, yet rowOf must
// return them ascending.
TEST(MipSolverTransferTest, CoefficientQueriesSeePendingEntries) {
  MipSolver solver;
  solver.addVariables(4);
  addRow(solver, {3, 1}, {2.5, 4.0}, BoundKind::Lower, 1.0, 0.0);
  EXPECT_EQ(4.0, solver.getCoefficient(0, 1));
  EXPECT_EQ(2.5, solver.getCoefficient(0, 3));
  EXPECT_FALSE(solver.getCoefficient(0, 0).has_value());
  solver.setCoefficient(0, 0, -1.5);
  EXPECT_EQ(-1.5, solver.getCoefficient(0, 0));
  // With one row and four columns, row 1 and column 4 are the first indices past the end, and -1
  // lies before the start. Reads and writes report the same code 33, and the row compared
  // afterwards shows that the refused writes left nothing behind.
  EXPECT_EQ(33, failureCode([&] { solver.getCoefficient(1, 0); }));
  EXPECT_EQ(33, failureCode([&] { solver.getCoefficient(0, 4); }));
  EXPECT_EQ(33, failureCode([&] { solver.setCoefficient(0, 4, 1.0); }));
  EXPECT_EQ(33, failureCode([&] { solver.setCoefficient(-1, 0, 1.0); }));
  EXPECT_EQ((Entries{{0, -1.5}, {1, 4.0}, {3, 2.5}}), rowOf(solver, 0));
}

TEST(MipSolverTransferTest, PendingZeroEntriesReadAsAbsent) {
  MipSolver solver;
  solver.addVariables(3);
  addRow(solver, {0, 1}, {0.0, 2.0}, BoundKind::Upper, -kInf, 4.0);
  EXPECT_FALSE(solver.getCoefficient(0, 0).has_value());  // zero given with the new row
  solver.setCoefficient(0, 1, 0.0);
  EXPECT_FALSE(solver.getCoefficient(0, 1).has_value());  // zero not handed over yet
  // Both entries were named, one as zero from the start and one overwritten with zero, so neither
  // may count towards the length. The read repeated after this call must give the same answer as
  // the one before it.
  EXPECT_EQ(0, solver.rowLength(0));
  EXPECT_FALSE(solver.getCoefficient(0, 1).has_value());
}

TEST(MipSolverTransferTest, NewRowsMayReferToColumnsOfTheSameBatch) {
  MipSolver solver;
  buildSmallLp(solver, true);
  // This solve hands over the first two columns and rows, so the column and row added next form a
  // batch of their own on top of a solved model.
  ASSERT_EQ(0, optimizeCode(solver));
  // A third column z with cost 4 and a row z + x <= 2.
  addColumns(solver, {0.0}, {kInf}, {4.0});
  // The row names column 2, which is as new as the row itself, because nothing is solved or read
  // in between. The hand-over therefore has to make the column known before the row that uses it.
  addRow(solver, {2, 0}, {1.0, 1.0}, BoundKind::Upper, -kInf, 2.0);
  EXPECT_EQ(0, optimizeCode(solver));
  // max 3x + 2y + 4z: x + y <= 4, x + 3y <= 6, x + z <= 2 gives x = 0,
  // y = 2, z = 2 and 12.
  EXPECT_DOUBLE_EQ(12.0, solver.getObjectiveValue());
  // Each unit of x earns 3 but takes one unit of z, worth 4, and a third of a unit of y through x
  // + 3y <= 6, worth 2/3. So x stays at 0, and z reaches its limit of 2.
  EXPECT_NEAR(2.0, solver.getVariableValue(2), 1e-9);
}

TEST(MipSolverTransferTest, RowsAddedEmptyCanBeFilledUntilTheTransfer) {
  MipSolver solver;
  solver.addVariables(3);
  solver.addConstraints(2);
  const std::int32_t columns[] = {2, 0};
  const double values[] = {1.0, 3.0};
  // Row 1 is filled while row 0 stays empty, so the rows of one batch need not be filled in order.
  solver.setConstraintCoefficients(1, 2, columns, values);
  EXPECT_EQ(3.0, solver.getCoefficient(1, 0));
  EXPECT_EQ((Entries{{0, 3.0}, {2, 1.0}}), rowOf(solver, 1));
  // Reading row 1 through rowOf has closed the batch for both rows. Row 0 is refused although it
  // is still empty and both column indices are valid.
  EXPECT_EQ(33, failureCode([&] { solver.setConstraintCoefficients(0, 2, columns, values); }));
  const std::int32_t repeated[] = {1, 1};
  solver.addConstraints(1);
  // Row 2 is new and could still be filled, so the column listed twice is what causes the refusal.
  // The length of 0 checked next shows that no part of the list was kept.
  EXPECT_EQ(33, failureCode([&] { solver.setConstraintCoefficients(2, 2, repeated, values); }));
  EXPECT_EQ(0, solver.rowLength(2));
}

TEST(MipSolverTransferTest, ListOperationsCheckTheirIndicesFirst) {
  MipSolver solver;
  buildSmallLp(solver, true);
  // Two empty rows bring the model to four rows and two columns, the counts against which the
  // indices below are judged.
  solver.addConstraints(2);
  const std::int32_t rows[] = {0, 1, 0};
  const std::int32_t columns[] = {1, 0, 1};
  const double values[] = {9.0, 9.0, 9.0};
  // The pairs are (0,1), (1,0) and (0,1), so the third repeats the first. The list is refused
  // before anything is recorded: entry (0,1) keeps its 1 and does not become 9.
  EXPECT_EQ(33, failureCode([&] { solver.setCoefficients(3, rows, columns, values); }));
  EXPECT_EQ(1.0, solver.getCoefficient(0, 1));
  EXPECT_EQ(33, failureCode([&] { solver.setVariableCoefficients(0, 3, rows, values); }));
  // The two arguments are the first and the last row, both included. From 2 to 1 runs backwards,
  // and from 0 to 4 ends one past the last row, which is 3.
  EXPECT_EQ(33, failureCode([&] { solver.removeConstraintRange(2, 1); }));
  EXPECT_EQ(33, failureCode([&] { solver.removeConstraintRange(0, 4); }));
  EXPECT_EQ(33, failureCode([&] { solver.removeConstraints(3, rows); }));
  const std::int32_t outside[] = {1, 4};
  EXPECT_EQ(33, failureCode([&] { solver.removeConstraints(2, outside); }));
  EXPECT_EQ(33, failureCode([&] { solver.removeVariables(3, columns); }));
  // None of the refused deletions may have removed a part of its list, such as the valid row 1
  // that precedes the bad row 4.
  EXPECT_EQ(4, solver.constraintCount());
  EXPECT_EQ(2, solver.variableCount());
  // Entries before a bad one stay recorded.
  const std::int32_t badRows[] = {0, 9, 1};
  const std::int32_t badColumns[] = {0, 0, 1};
  // Here the indices are distinct but row 9 does not exist. Entry (0,0) has been recorded by then
  // and stays at 9, while (1,1) comes after the bad entry and keeps its 3. A caller cannot count
  // on a rollback in this case, unlike with a repeated entry.
  EXPECT_EQ(33, failureCode([&] { solver.setCoefficients(3, badRows, badColumns, values); }));
  EXPECT_EQ(9.0, solver.getCoefficient(0, 0));
  EXPECT_EQ(3.0, solver.getCoefficient(1, 1));
}

TEST(MipSolverTransferTest, DeletionsRenumberAndResetTheResult) {
  MipSolver solver;
  buildSmallLp(solver, true);
  // The row y <= 10 is never binding. It gives the deletion of row 0 a second row to renumber.
  addRow(solver, {1}, {1.0}, BoundKind::Upper, -kInf, 10.0);
  ASSERT_EQ(0, optimizeCode(solver));
  solver.removeConstraint(0);
  EXPECT_EQ(2, solver.constraintCount());
  EXPECT_EQ(3.0, solver.getCoefficient(0, 1));  // the former row 1
  EXPECT_EQ(BoundKind::Upper, solver.getConstraintKind(0));
  EXPECT_EQ(6.0, solver.getConstraintUpper(0));
  // The deletion discards the solved values at once, even though column 0 still exists, so a new
  // solve is needed before values can be read.
  EXPECT_EQ(33, failureCode([&] { solver.getVariableValue(0); }));
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
  ASSERT_EQ(0, optimizeCode(solver));
  // max 3x + 2y, x + 3y <= 6, y <= 10, x <= 3: x = 3, y = 1.
  EXPECT_DOUBLE_EQ(11.0, solver.getObjectiveValue());

  // Removing x moves y to column 0, together with its cost 2 and its coefficient 3 in the first
  // row. What remains is 3y <= 6 and y <= 10, hence y = 2 and an objective of 4.
  const std::int32_t first[] = {0};
  EXPECT_EQ(0, solver.removeVariables(1, first));
  EXPECT_EQ(1, solver.variableCount());
  EXPECT_EQ(2.0, solver.getObjectiveCoefficient(0));
  EXPECT_EQ(3.0, solver.getCoefficient(0, 0));
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_DOUBLE_EQ(4.0, solver.getObjectiveValue());  // y = 2

  // The list is in descending order, so callers need not sort the indices they delete.
  const std::int32_t both[] = {1, 0};
  EXPECT_EQ(0, solver.removeConstraints(2, both));
  EXPECT_EQ(0, solver.constraintCount());
}

TEST(MipSolverTransferTest, DeletingTheLastIntegerColumnMakesAnLp) {
  MipSolver solver;
  buildSmallMip(solver);
  addColumns(solver, {0.0}, {1.0}, {0.0});
  ASSERT_EQ(0, optimizeCode(solver));
  // In the mixed-integer model this status is reported although a = 2 lies strictly between its
  // bounds 0 and 10. That makes it a usable mark for which kind of model was solved last.
  EXPECT_EQ(BasisStatus::Nonbasic, solver.getVariableBasisStatus(0));
  const std::int32_t integers[] = {0, 1, 2};
  solver.removeVariables(3, integers);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_NE(BasisStatus::Nonbasic, solver.getVariableBasisStatus(0));
  // Only w and the extra column of cost 0 are left. The rows reduce to w <= 5.5, an empty row and
  // w <= 8.5, so w stops at its own bound of 1.5 and gives 0.5 * 1.5 = 0.75.
  EXPECT_DOUBLE_EQ(0.75, solver.getObjectiveValue());  // w = 1.5
}

TEST(MipSolverTransferTest, ClearModelEmptiesEverything) {
  MipSolver solver;
  buildSmallLp(solver, true);
  solver.setObjectiveOffset(4.0);
  ASSERT_EQ(0, optimizeCode(solver));
  // This row and the coefficient change after it are recorded after the solve and are still
  // pending when the model is cleared. Clearing has to drop them as well as the part already
  // handed over.
  addRow(solver, {0}, {1.0}, BoundKind::Lower, 1.0, 0.0);
  solver.setCoefficient(0, 0, 2.0);
  solver.setDoubleParameter(kParamTimeLimit, 100.0);
  solver.clearModel();
  EXPECT_EQ(0, solver.constraintCount());
  EXPECT_EQ(0, solver.variableCount());
  EXPECT_EQ(0.0, solver.getObjectiveOffset());
  EXPECT_EQ(SolveStatus::NoResult, solver.getStatus());
  EXPECT_EQ(33, failureCode([&] { solver.getVariableValue(0); }));
  // Minimises again: min 3x + 2y over the same rows gives 0.
  addColumns(solver, {0.0, 0.0}, {3.0, kInf}, {3.0, 2.0});
  addRow(solver, {0, 1}, {1.0, 1.0}, BoundKind::Upper, -kInf, 4.0);
  ASSERT_EQ(0, optimizeCode(solver));
  // A zero also shows that the old sense is gone: maximising over x + y <= 4 and x <= 3 would give
  // 3 * 3 + 2 * 1 = 11.
  EXPECT_EQ(0.0, solver.getObjectiveValue());
  EXPECT_EQ(2, solver.rowLength(0));
}

// Random entry changes, in batches small and large, against a dense copy of
// the matrix.
TEST(MipSolverTransferTest, EntryBatchesMatchADenseOracle) {
  // A fixed seed keeps the sequence of changes the same from run to run, so a failing batch can be
  // reproduced.
  std::mt19937 rng(12345);
  const std::int32_t rows = 30;
  const std::int32_t columns = 40;
  MipSolver solver;
  solver.addVariables(columns);
  std::vector<std::vector<double>> dense(rows, std::vector<double>(columns, 0.0));
  std::uniform_int_distribution<std::int32_t> pickRow(0, rows - 1);
  std::uniform_int_distribution<std::int32_t> pickColumn(0, columns - 1);
  std::uniform_int_distribution<int> pickValue(-3, 3);  // 0 removes
  for (std::int32_t i = 0; i < rows; ++i) {
    std::vector<std::int32_t> cols;
    std::vector<double> vals;
    // The step between columns is 3, 4, 5 or 6 depending on the row, which gives rows of different
    // lengths. Row 0 gets 14 entries (0, 3, ..., 39) and row 3 gets 7 (0, 6, ..., 36). The value 1
    // + j is never zero, so each of them is a real entry.
    for (std::int32_t j = 0; j < columns; j += 3 + i % 4) {
      cols.push_back(j);
      vals.push_back(1.0 + j);
      dense[i][j] = 1.0 + j;
    }
    addRow(solver, cols, vals, BoundKind::Free, 0, 0);
  }
  // The batches run on one solver and one dense copy, so an error in an early batch would carry
  // into the later ones. The row comparison at the end of each batch separates it from the next.
  for (int batchSize : {1, 5, 16, 17, 200, 3, 1000}) {
    for (int k = 0; k < batchSize; ++k) {
      const std::int32_t i = pickRow(rng);
      const std::int32_t j = pickColumn(rng);
      const double value = pickValue(rng);
      solver.setCoefficient(i, j, value);
      dense[i][j] = value;
      // Some changes are read back while their batch is still pending. Since k = 0 qualifies, even
      // the batch of one change gets such a check. A zero must read as absent, not as 0.0.
      if (k % 7 == 0) {
        const std::optional<double> expected = value != 0.0 ? std::optional<double>(value) : std::nullopt;
        EXPECT_EQ(expected, solver.getCoefficient(i, j));
      }
    }
    for (std::int32_t i = 0; i < rows; ++i) {
      Entries expected;
      for (std::int32_t j = 0; j < columns; ++j) {
        if (dense[i][j] != 0.0) expected.emplace_back(j, dense[i][j]);
      }
      ASSERT_EQ(expected, rowOf(solver, i)) << "batch " << batchSize << " row " << i;
    }
  }
}

TEST(MipSolverTransferTest, ResolvesAfterBoundCostAndCoefficientChanges) {
  MipSolver solver;
  buildSmallLp(solver, true);
  struct Step {
    const char* change;
    std::function<void()> apply;
    double objective;
  };
  // The steps add up on one solver, so their order matters. After x <= 2, y is limited to 4/3 by x
  // + 3y <= 6. Once the coefficient of y in row 1 is 1, x + y <= 4 is the tighter row, and with y
  // costing 5 the optimum is y = 4, x = 0. Lowering that row to 3 then gives 15.
  const std::vector<Step> steps = {
      {"start", [] {}, 11.0},
      {"x <= 2", [&] { solver.setVariableUpper(0, 2.0); }, 3 * 2.0 + 2 * (4.0 / 3.0)},
      {"cost of y 5", [&] { solver.setObjectiveCoefficient(1, 5.0); }, 3 * 2.0 + 5 * (4.0 / 3.0)},
      {"row 1 coefficient of y 1", [&] { solver.setCoefficient(1, 1, 1.0); }, 5 * 4.0},
      {"row 0 upper 3", [&] { solver.setConstraintUpper(0, 3.0); }, 5 * 3.0},
  };
  for (const Step& step : steps) {
    step.apply();
    ASSERT_EQ(0, optimizeCode(solver)) << step.change;
    EXPECT_EQ(SolveStatus::Optimal, solver.getStatus()) << step.change;
    EXPECT_NEAR(step.objective, solver.getObjectiveValue(), 1e-9) << step.change;
  }
}

// Values CLP and CBC cannot take are refused by the transfer with a message
// naming the row or column, in either kind of model; the refusal lasts until
// the value is replaced, and the model then solves as before.
TEST(MipSolverTransferTest, ValuesTheSolversCannotTakeAreRefused) {
  const double nan = std::nan("");
  // The undo step must restore the value that buildSmallMip sets, or at least the same optimum,
  // because the repaired model is compared with an unchanged one. The message is compared in full,
  // so a change of wording in the solver has to be repeated here.
  struct Case {
    const char* name;
    std::function<void(MipSolver&)> change;
    std::function<void(MipSolver&)> undo;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"cost 1e20", [](MipSolver& s) { s.setObjectiveCoefficient(1, 1e20); },
       [](MipSolver& s) { s.setObjectiveCoefficient(1, 4.0); },
       "The objective coefficient of column 1 is 1e+20, but costs must be finite, and those of magnitude 1e20 or "
       "more count as infinite."},
      {"cost -1e25", [](MipSolver& s) { s.setObjectiveCoefficient(0, -1e25); },
       [](MipSolver& s) { s.setObjectiveCoefficient(0, 5.0); },
       "The objective coefficient of column 0 is -1e+25, but costs must be finite, and those of magnitude 1e20 or "
       "more count as infinite."},
      {"cost NaN", [&](MipSolver& s) { s.setObjectiveCoefficient(2, nan); },
       [](MipSolver& s) { s.setObjectiveCoefficient(2, 3.0); },
       "The objective coefficient of column 2 is nan, but costs must be finite, and those of magnitude 1e20 or "
       "more count as infinite."},
      {"cost inf", [](MipSolver& s) { s.setObjectiveCoefficient(3, -kInf); },
       [](MipSolver& s) { s.setObjectiveCoefficient(3, 0.5); },
       "The objective coefficient of column 3 is -inf, but costs must be finite, and those of magnitude 1e20 or "
       "more count as infinite."},
      {"entry NaN", [&](MipSolver& s) { s.setCoefficient(1, 2, nan); },
       [](MipSolver& s) { s.setCoefficient(1, 2, 2.0); },
       "The coefficient of row 1 and column 2 is nan, but coefficients must be finite."},
      {"new row entry inf",
       [](MipSolver& s) { addRow(s, {1, 3}, {1.0, kInf}, BoundKind::Upper, -kInf, 100.0); },
       [](MipSolver& s) {
         // The row is not removed but refilled, which works because the refused transfer left it
         // pending. It becomes b <= 100, which cannot bind as b is at most 10, so the optimum
         // stays that of the reference.
         const std::int32_t columns[] = {1};
         const double values[] = {1.0};
         s.setConstraintCoefficients(3, 1, columns, values);
       },
       "The coefficient of row 3 and column 3 is inf, but coefficients must be finite."},
      {"row bound NaN", [&](MipSolver& s) { s.setConstraintUpper(2, nan); },
       [](MipSolver& s) { s.setConstraintUpper(2, 8.5); }, "Row 2 has a NaN bound in force."},
      {"column bound NaN", [&](MipSolver& s) { s.setVariableLower(1, nan); },
       [](MipSolver& s) { s.setVariableLower(1, 0.0); }, "Column 1 has a NaN bound in force."},
      {"invalid kind", [](MipSolver& s) { s.setVariableKind(3, BoundKind::Invalid); },
       [](MipSolver& s) { s.setVariableKind(3, BoundKind::Ranged); }, "Column 3 has the invalid bound kind."},
  };
  // The small MIP (4 columns, 3 rows), or its relaxation.
  const auto build = [](MipSolver& solver, bool mip) {
    buildSmallMip(solver);
    // Integrality is the only difference between the two kinds of model. The relaxation has its
    // own optimum, so the reference is solved once for each kind.
    if (!mip) solver.setVariableIntegralities(std::vector<Integrality>(4, Integrality::Continuous));
  };
  for (bool mip : {false, true}) {
    MipSolver reference;
    build(reference, mip);
    ASSERT_EQ(0, optimizeCode(reference));
    for (const Case& c : cases) {
      // Each case starts from a fresh solver, so a refused value cannot carry over into the next
      // case.
      MipSolver solver;
      build(solver, mip);
      c.change(solver);
      const auto refusal = std::make_pair(33, std::string(c.message));
      EXPECT_EQ(refusal, failureOf([&] { solver.Optimize(); })) << c.name << " mip " << mip;
      // The second call follows without any change in between. It would succeed if the first
      // refusal had dropped the bad value or marked it as handed over.
      EXPECT_EQ(refusal, failureOf([&] { solver.Optimize(); })) << c.name << " mip " << mip;
      c.undo(solver);
      ASSERT_EQ(0, optimizeCode(solver)) << c.name << " mip " << mip;
      EXPECT_NEAR(reference.getObjectiveValue(), solver.getObjectiveValue(), 1e-9)
          << c.name << " mip " << mip;
    }
  }
  // A NaN bound that the kind leaves out of force passes, and so does a cost
  // just below the limit.
  MipSolver solver;
  buildSmallMip(solver);
  solver.setConstraintLower(0, nan);  // row 0 is of kind Upper
  // The magnitude is just under 1e20. As the model maximises, any positive w would cost far more
  // than the rest can earn, so w is 0 and 5 * 2 + 3 * 1 = 13 remains of the usual 13.25.
  solver.setObjectiveCoefficient(3, -9.9e19);
  ASSERT_EQ(0, optimizeCode(solver));
  EXPECT_EQ(0.0, solver.getVariableValue(3));
  EXPECT_NEAR(13.0, solver.getObjectiveValue(), 1e-9);  // a = 2, c = 1
}

// A file that cannot be opened yields an empty string rather than an error, so a search in the
// result simply finds nothing.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each dump test a directory of its own and a small model that mixes a boxed, a free and an
// integer column with a two-sided row and a constant. The tests write that model through the
// solver and read it back with the COIN readers, so the file is judged by an independent parser.
class MipSolverDumpTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The test name is part of the path, so the cleanup of one test does not delete the files of
    // another.
    directory_ = std::filesystem::temp_directory_path() /
                 ("vorlan-mip-dump-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  // GoogleTest runs this after a failed assertion in the test body too, so the directory does not
  // stay behind.
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // x0 in [0, 1] cost 1.25, x1 free cost -2, x2 integer in [0, 7] cost 0.1;
  // 1 <= x0 + 2 x2 <= 5, x1 - x0 >= -3; constant 7.5.
  static void build(MipSolver& solver, bool maximize) {
    addColumns(solver, {0.0, -kInf, 0.0}, {1.0, kInf, 7.0}, {1.25, -2.0, 0.1});
    // addColumns has given this column the kind Lower, because its upper bound is infinite. The
    // kind is set to Free afterwards, since the lower bound is infinite as well.
    solver.setVariableKind(1, BoundKind::Free);
    solver.setVariableIntegrality(2, Integrality::Integer);
    addRow(solver, {0, 2}, {1.0, 2.0}, BoundKind::Ranged, 1.0, 5.0);
    addRow(solver, {1, 0}, {1.0, -1.0}, BoundKind::Lower, -3.0, 0.0);
    solver.setObjectiveOffset(7.5);
    solver.setMaximize(maximize);
  }

  std::filesystem::path directory_;
};

TEST_F(MipSolverDumpTest, MpsKeepsTheModelAndTheExactName) {
  for (bool maximize : {false, true}) {
    MipSolver solver;
    build(solver, maximize);
    const std::filesystem::path path = directory_ / (maximize ? "max.mps" : "min.mps");
    solver.writeModel(path.c_str());
    ASSERT_TRUE(std::filesystem::exists(path));
    // The dump must land under exactly the name asked for, with no compressed copy beside it.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".gz"));
    CoinMpsIO reader;
    reader.messageHandler()->setLogLevel(0);
    // The reader remarks on OBJSENSE (which it ignores) on the standard output.
    ::testing::internal::CaptureStdout();
    const int errors = reader.readMps(path.c_str());
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, errors);
    ASSERT_EQ(3, reader.getNumCols());
    ASSERT_EQ(2, reader.getNumRows());
    // The costs are compared exactly, so the file has to carry enough digits for 0.1 to come back
    // as the same double. They keep their signs when maximising too, because in this format the
    // sense is written separately.
    EXPECT_EQ(1.25, reader.getObjCoefficients()[0]);
    EXPECT_EQ(-2.0, reader.getObjCoefficients()[1]);
    EXPECT_EQ(0.1, reader.getObjCoefficients()[2]);
    EXPECT_EQ(-7.5, reader.objectiveOffset());  // MPS stores minus the constant
    EXPECT_TRUE(reader.isInteger(2));
    EXPECT_EQ(7.0, reader.getColUpper()[2]);
    EXPECT_EQ(1.0, reader.getRowLower()[0]);
    EXPECT_EQ(5.0, reader.getRowUpper()[0]);
    EXPECT_EQ(-3.0, reader.getRowLower()[1]);
    EXPECT_EQ(-1.0, reader.getMatrixByRow()->getCoefficient(1, 0));
    // The reader gives no information on the sense, so the text itself is searched. The section
    // must be there when maximising and absent when minimising.
    EXPECT_EQ(maximize, readFile(path).find("OBJSENSE\n    MAX\n") != std::string::npos);
  }
}

TEST_F(MipSolverDumpTest, LpFormatKeepsTheConstantAndTheSense) {
  for (bool maximize : {false, true}) {
    MipSolver solver;
    build(solver, maximize);
    const std::filesystem::path path = directory_ / (maximize ? "max.lp" : "min.lp");
    solver.writeModel(path.c_str());
    CoinLpIO reader;
    reader.messageHandler()->setLogLevel(0);
    reader.readLp(path.c_str());
    const double sign = maximize ? -1.0 : 1.0;  // the reader turns a maximisation into a minimisation
    EXPECT_EQ(maximize, reader.wasMaximization());
    ASSERT_EQ(3, reader.getNumCols());
    // Maximising makes the reader return -1.25 for a cost written as 1.25, so the expected value
    // follows the sense, unlike in the MPS test.
    EXPECT_EQ(sign * 1.25, reader.getObjCoefficients()[0]);
    EXPECT_EQ(sign * 0.1, reader.getObjCoefficients()[2]);
    // The reader keeps the constant as written, whatever the sense.
    EXPECT_EQ(7.5, reader.objectiveOffset());
    const std::string text = readFile(path);
    // The line breaks around the keyword make sure it stands on a line of its own and is not
    // matched inside a comment or a name.
    EXPECT_NE(std::string::npos, text.find(maximize ? "\nMaximize\n" : "\nMinimize\n"));
    EXPECT_TRUE(reader.isInteger(2));
    // In the LP format a column without a bounds entry starts at 0, so the free column must be
    // declared as such in the file. The reader represents minus infinity as -COIN_DBL_MAX.
    EXPECT_EQ(-COIN_DBL_MAX, reader.getColLower()[1]);
  }
}

TEST_F(MipSolverDumpTest, OtherNamesAreRefused) {
  MipSolver solver;
  build(solver, false);
  // The format is chosen by the ending of the name. A compressed name is refused although it
  // contains .mps, and the empty name leaves just the directory path.
  for (const char* name : {"model.txt", "model.mps.gz", "model", ""}) {
    EXPECT_EQ(33, failureCode([&] { solver.writeModel((directory_ / name).c_str()); })) << name;
  }
  EXPECT_EQ(33, failureCode([&] { solver.writeModel(nullptr); }));
  // The ending is valid here, but the directory does not exist, so failing to write the file is
  // reported with the same code as a bad name.
  EXPECT_EQ(33, failureCode([&] { solver.writeModel((directory_ / "missing" / "m.mps").c_str()); }));
}

}  // namespace
}  // namespace vorlan::mipsolver::testing
