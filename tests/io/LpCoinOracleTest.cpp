// The LP reader and builder against CoinUtils' own LP reader: every sample
// LP file of the COIN-OR data is read by both; the closed model must have
// CoinUtils' columns (type and bounds), rows (sense and right-hand side) and
// objective, and every row and the objective, evaluated at 100 seeded random
// points, must agree with CoinUtils' matrix to 1e-9 relative.
#include <CoinLpIO.hpp>
#include <CoinPackedMatrix.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/DocumentTestSolver.h"
#include "io/LpCreator.h"
#include "io/LpReader.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace lp_coin_oracle_test {

// Every *.lp file of the sample folder, sorted; empty when the folder is
// missing.
std::vector<std::string> sampleLpFiles() {
  std::vector<std::string> files;
  const std::filesystem::path folder(VORLAN_COIN_SAMPLE_DIR);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".lp") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool agree(double a, double b) {
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

double constantValue(const BModel& model, std::uint32_t e) {
  return model.type(e) == ExprType::Double ? model.doubleValue(e) : static_cast<double>(model.intValue(e));
}

// A random value within [lower, upper], infinite ends replaced by a window
// of width 20 next to the finite one (or around 0); whole for integers.
double randomValue(std::mt19937_64& rng, double lower, double upper, bool integer) {
  double lo = lower;
  double hi = upper;
  if (std::isinf(lo) && std::isinf(hi)) {
    lo = -10.0;
    hi = 10.0;
  } else if (std::isinf(lo)) {
    lo = hi - 20.0;
  } else if (std::isinf(hi)) {
    hi = lo + 20.0;
  }
  if (integer) {
    const auto first = static_cast<std::int64_t>(std::ceil(lo));
    const auto last = static_cast<std::int64_t>(std::floor(hi));
    return static_cast<double>(std::uniform_int_distribution<std::int64_t>(first, last)(rng));
  }
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

void checkFile(const std::string& path, std::uint64_t seed) {
  SCOPED_TRACE(path);
  CoinLpIO coin;
  coin.readLp(path.c_str());

  DocumentTestSolver solver;
  {
    LpLsCreator creator(solver);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good());
    readLp(in, creator);
  }
  BModel& model = solver.model();
  ASSERT_TRUE(model.closed());
  BSolution& solution = *solver.solution();

  // Columns: the decision of each name, its kind and its bounds.
  const int columns = coin.getNumCols();
  // CoinUtils writes infinity as its own large finite value.
  const auto bound = [&](double v) {
    if (v >= coin.getInfinity()) return std::numeric_limits<double>::infinity();
    if (v <= -coin.getInfinity()) return -std::numeric_limits<double>::infinity();
    return v;
  };
  std::vector<double> columnLower(static_cast<std::size_t>(columns));
  std::vector<double> columnUpper(static_cast<std::size_t>(columns));
  for (int j = 0; j < columns; ++j) {
    columnLower[static_cast<std::size_t>(j)] = bound(coin.getColLower()[j]);
    columnUpper[static_cast<std::size_t>(j)] = bound(coin.getColUpper()[j]);
  }
  std::vector<std::uint32_t> decisions(static_cast<std::size_t>(columns));
  ASSERT_EQ(model.decisions().size(), static_cast<std::size_t>(columns));
  for (int j = 0; j < columns; ++j) {
    const std::string name = coin.getColNames()[j];
    const std::uint32_t e = model.expressionWithName(name);
    ASSERT_NE(e, kNoExpression) << "column " << name;
    decisions[static_cast<std::size_t>(j)] = e;
    const bool binary = coin.isInteger(j) && columnLower[static_cast<std::size_t>(j)] == 0.0 && columnUpper[static_cast<std::size_t>(j)] == 1.0;
    if (binary) {
      EXPECT_EQ(model.op(e), op::kBool) << name;
      continue;
    }
    ASSERT_EQ(model.op(e), coin.isInteger(j) ? op::kInt : op::kFloat) << name;
    ASSERT_EQ(model.operandCount(e), 2U) << name;
    if (coin.isInteger(j)) {
      EXPECT_EQ(constantValue(model, model.operandAt(e, 0)), std::ceil(columnLower[static_cast<std::size_t>(j)] - 1e-6)) << name;
      EXPECT_EQ(constantValue(model, model.operandAt(e, 1)), std::floor(columnUpper[static_cast<std::size_t>(j)] + 1e-6)) << name;
    } else {
      EXPECT_EQ(constantValue(model, model.operandAt(e, 0)), columnLower[static_cast<std::size_t>(j)]) << name;
      EXPECT_EQ(constantValue(model, model.operandAt(e, 1)), columnUpper[static_cast<std::size_t>(j)]) << name;
    }
  }

  // Rows: the comparison of each name, its operator and its right side.
  const int rows = coin.getNumRows();
  ASSERT_EQ(model.constraints().size(), static_cast<std::size_t>(rows));
  std::vector<std::uint32_t> sides(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    const std::string name = coin.getRowNames()[i];
    const std::uint32_t e = model.expressionWithName(name);
    ASSERT_NE(e, kNoExpression) << "row " << name;
    const char sense = coin.getRowSense()[i];
    const std::uint8_t expected = sense == 'E' ? op::kEq : sense == 'G' ? op::kGeq : op::kLeq;
    ASSERT_TRUE(sense == 'E' || sense == 'G' || sense == 'L') << name << " has sense " << sense;
    ASSERT_EQ(model.op(e), expected) << name;
    const double rhs = sense == 'G' ? coin.getRowLower()[i] : coin.getRowUpper()[i];
    EXPECT_TRUE(agree(constantValue(model, model.operandAt(e, 1)), rhs)) << name;
    sides[static_cast<std::size_t>(i)] = model.operandAt(e, 0);
  }
  ASSERT_EQ(model.objectives().size(), 1U);
  EXPECT_EQ(model.objectiveDirection(0),
            coin.wasMaximization() ? ObjectiveDirection::Maximize : ObjectiveDirection::Minimize);
  const std::uint32_t objective = model.objectives()[0];

  // Values at random points.
  const CoinPackedMatrix* matrix = coin.getMatrixByRow();
  const double* cost = coin.getObjCoefficients();
  std::mt19937_64 rng(seed);
  std::vector<double> x(static_cast<std::size_t>(columns));
  for (int point = 0; point < 100; ++point) {
    for (int j = 0; j < columns; ++j) {
      const bool integer = coin.isInteger(j);
      x[static_cast<std::size_t>(j)] = randomValue(rng, columnLower[static_cast<std::size_t>(j)], columnUpper[static_cast<std::size_t>(j)], integer);
      const std::uint32_t e = decisions[static_cast<std::size_t>(j)];
      if (model.op(e) == op::kFloat) {
        solution.setDoubleChecked(e, x[static_cast<std::size_t>(j)]);
      } else {
        solution.setIntChecked(e, static_cast<std::int64_t>(x[static_cast<std::size_t>(j)]));
      }
    }
    std::ostringstream where;
    where.precision(17);
    where << "seed " << seed << ", point " << point << ":";
    for (int j = 0; j < columns; ++j) where << " " << coin.getColNames()[j] << "=" << x[static_cast<std::size_t>(j)];
    for (int i = 0; i < rows; ++i) {
      double activity = 0.0;
      const CoinShallowPackedVector row = matrix->getVector(i);
      for (int k = 0; k < row.getNumElements(); ++k) activity += row.getElements()[k] * x[static_cast<std::size_t>(row.getIndices()[k])];
      const double ours = solution.doubleValue(sides[static_cast<std::size_t>(i)]);
      ASSERT_TRUE(agree(ours, activity))
          << "row " << coin.getRowNames()[i] << ": ours " << ours << ", CoinUtils " << activity << "\n" << where.str();
    }
    double value = 0.0;
    for (int j = 0; j < columns; ++j) value += cost[j] * x[static_cast<std::size_t>(j)];
    // CoinUtils minimizes: a maximized objective comes negated, its
    // constant as the offset either way.
    if (coin.wasMaximization()) value = -value;
    value += coin.objectiveOffset();
    const double ours = solution.doubleValue(objective);
    ASSERT_TRUE(agree(ours, value))
        << "objective: ours " << ours << ", CoinUtils " << value << " offset " << coin.objectiveOffset() << "\n"
        << where.str();
  }
}

TEST(LpCoinOracle, EverySampleLpFileAgreesWithCoinUtils) {
  const std::vector<std::string> files = sampleLpFiles();
  if (files.empty()) GTEST_SKIP() << "no COIN-OR sample folder at " << VORLAN_COIN_SAMPLE_DIR;
  // The folder of the installed data holds at least these.
  const auto has = [&](const char* name) {
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& f) { return std::filesystem::path(f).filename() == name; });
  };
  EXPECT_TRUE(has("exmip1.lp"));
  std::uint64_t seed = 20261229;
  for (const std::string& file : files) checkFile(file, seed++);
}

}  // namespace lp_coin_oracle_test
}  // namespace vorlan
