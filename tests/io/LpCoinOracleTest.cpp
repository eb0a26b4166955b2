// The LP reader and builder against CoinUtils' own LP reader: every sample
// LP file of the COIN-OR data, and 200 seeded random files in the form both
// readers know, are read by both; the closed model must have
// CoinUtils' columns (type and bounds), rows (sense and right-hand side) and
// objective, and every row and the objective, evaluated at 100 seeded random
// points, must agree with CoinUtils' matrix to 1e-9 relative.
#include <CoinError.hpp>
#include <CoinLpIO.hpp>
#include <CoinPackedMatrix.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
  coin.messageHandler()->setLogLevel(0);
  try {
    coin.readLp(path.c_str());
  } catch (const CoinError& error) {
    FAIL() << "CoinUtils refuses the file: " << error.message() << " in " << error.methodName();
  }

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
    // CoinUtils keeps a binary as an integer in [0, 1]; so may an integer be.
    if (model.op(e) == op::kBool) {
      EXPECT_TRUE(coin.isInteger(j) && columnLower[static_cast<std::size_t>(j)] == 0.0 &&
                  columnUpper[static_cast<std::size_t>(j)] == 1.0)
          << name;
      continue;
    }
    ASSERT_EQ(model.op(e), coin.isInteger(j) ? op::kInt : op::kFloat) << name;
    ASSERT_EQ(model.operandCount(e), 2U) << name;
    if (coin.isInteger(j)) {
      // Whole bounds, infinite ends as the largest integers.
      const auto integerBound = [](double v) {
        if (std::isinf(v)) return v > 0 ? 9223372036854775807.0 : -9223372036854775807.0;
        return v;
      };
      EXPECT_EQ(constantValue(model, model.operandAt(e, 0)),
                integerBound(std::ceil(columnLower[static_cast<std::size_t>(j)] - 1e-6)))
          << name;
      EXPECT_EQ(constantValue(model, model.operandAt(e, 1)),
                integerBound(std::floor(columnUpper[static_cast<std::size_t>(j)] + 1e-6)))
          << name;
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

// A random model in the LP form both readers know: an objective over every
// variable (with a constant), labelled linear rows, bounds of each form,
// integer and binary sections. Coefficients are quarters, exact in binary.
std::string plainLp(std::mt19937& rng) {
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  const auto quarter = [&](int low, int high) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", pick(low, high) / 4.0);
    return std::string(text);
  };
  const int n = pick(3, 12);
  const int m = pick(1, 8);
  std::vector<int> type(static_cast<std::size_t>(n));  // 0 continuous, 1 integer, 2 binary
  for (int& t : type) t = pick(0, 19) < 12 ? 0 : pick(0, 9) < 6 ? 1 : 2;
  std::string text = pick(0, 1) ? "Maximize\n obj:" : "Minimize\n obj:";
  for (int j = 0; j < n; ++j) {
    text += (pick(0, 1) ? " - " : " + ") + quarter(1, 40) + " x" + std::to_string(j);
    if (pick(0, 4) == 0) text += "\n";
  }
  if (pick(0, 1)) text += (pick(0, 1) ? " - " : " + ") + quarter(1, 40);
  text += "\nSubject To\n";
  for (int i = 0; i < m; ++i) {
    text += " r" + std::to_string(i) + ":";
    // Distinct columns: CoinUtils refuses a column twice in one row.
    std::vector<int> columns(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) columns[static_cast<std::size_t>(j)] = j;
    std::shuffle(columns.begin(), columns.end(), rng);
    const int terms = pick(1, n);
    for (int t = 0; t < terms; ++t) {
      text += (pick(0, 1) ? " - " : " + ") + quarter(1, 40) + " x" + std::to_string(columns[static_cast<std::size_t>(t)]);
    }
    static const char* const kRelations[] = {" <= ", " >= ", " = "};
    text += kRelations[pick(0, 2)];
    text += (pick(0, 2) == 0 ? "-" : "") + quarter(0, 200) + "\n";
  }
  text += "Bounds\n";
  for (int j = 0; j < n; ++j) {
    if (type[static_cast<std::size_t>(j)] == 2) continue;
    const std::string x = " x" + std::to_string(j);
    // Integer columns get whole bounds: a fractional fixed value would
    // leave no integer between the rounded bounds.
    const auto bound = [&](int high) {
      return type[static_cast<std::size_t>(j)] == 1 ? std::to_string(pick(0, high / 4)) : quarter(0, high);
    };
    switch (pick(0, 6)) {
      case 0:
        text += x + " >= " + (pick(0, 1) ? "-" : "") + bound(40) + "\n";
        break;
      case 1:
        text += x + " <= " + bound(40) + "\n";
        break;
      case 2:
        text += " -" + bound(40) + " <=" + x + " <= " + bound(40) + "\n";
        break;
      case 3:
        text += x + " free\n";
        break;
      case 4:
        text += x + " = " + bound(20) + "\n";
        break;
      default:
        break;
    }
  }
  std::string integers;
  std::string binaries;
  for (int j = 0; j < n; ++j) {
    if (type[static_cast<std::size_t>(j)] == 1) integers += " x" + std::to_string(j);
    if (type[static_cast<std::size_t>(j)] == 2) binaries += " x" + std::to_string(j);
  }
  if (!integers.empty()) text += "Generals\n" + integers + "\n";
  if (!binaries.empty()) text += "Binaries\n" + binaries + "\n";
  return text + "End\n";
}

TEST(LpCoinOracle, GeneratedLpFilesAgreeWithCoinUtils) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    const std::string text = plainLp(rng);
    const std::filesystem::path path =
        folder / ("vorlan-lp-oracle-" + std::to_string(::getpid()) + "-" + std::to_string(seed) + ".lp");
    {
      std::ofstream out(path, std::ios::binary);
      out << text;
      ASSERT_TRUE(out.good());
    }
    {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", model:\n" + text);
      checkFile(path.string(), 1000 + seed);
    }
    std::filesystem::remove(path);
    if (::testing::Test::HasFatalFailure()) return;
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
