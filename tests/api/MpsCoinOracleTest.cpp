// The MPS reader against CoinUtils' own MPS reader, the independent
// implementation: every COIN-OR sample model whose sections the reader
// supports is loaded through vn_load_environment (closed without
// preprocessing) and read by CoinMpsIO. Column types and bounds, the row
// bounds, and the value of the objective and of every row at 100 seeded
// random points within the bounds must agree to 1e-9 relative. A few of
// them are also loaded gzip-compressed.
//
// Conventions compared as such: our integer decisions round their bounds
// inward (ceil(l - 1e-6), floor(u + 1e-6)) and make infinite ones the
// integer extremes; CoinMpsIO writes infinity as its own large value; a
// column of type BV is a boolean decision here and an integer column with
// bounds [0, 1] there; free N rows are dropped here.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CoinMpsIO.hpp"
#include "CoinPackedMatrix.hpp"
#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace mps_coin_oracle_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kPoints = 100;

// A sample model as CoinMpsIO reads it; infinite bounds as IEEE infinities.
struct CoinModel {
  std::vector<std::string> columns;
  std::vector<std::string> rows;
  std::vector<double> columnLower, columnUpper, objective, rowLower, rowUpper;
  std::vector<bool> integer;
  std::vector<std::vector<std::pair<int, double>>> rowEntries;
  double objectiveOffset = 0.0;
  // Quadratic objective entries (column, column, value) as listed.
  std::vector<std::tuple<int, int, double>> quadratic;
};

double coinValue(double value, double infinity) {
  if (value >= infinity) return kInf;
  if (value <= -infinity) return -kInf;
  return value;
}

// Reads `path` with CoinMpsIO; `quadratic` also reads the QUADOBJ section
// that follows the first ENDATA. Returns false when CoinMpsIO reports errors.
bool readWithCoin(const std::string& path, bool quadratic, CoinModel& model) {
  CoinMpsIO io;
  io.messageHandler()->setLogLevel(0);
  if (io.readMps(path.c_str(), "") != 0) return false;
  const double infinity = io.getInfinity();
  const int n = io.getNumCols();
  const int m = io.getNumRows();
  for (int j = 0; j < n; ++j) {
    model.columns.emplace_back(io.columnName(j));
    model.columnLower.push_back(coinValue(io.getColLower()[j], infinity));
    model.columnUpper.push_back(coinValue(io.getColUpper()[j], infinity));
    model.objective.push_back(io.getObjCoefficients()[j]);
    model.integer.push_back(io.isInteger(j));
  }
  const CoinPackedMatrix* byRow = io.getMatrixByRow();
  for (int i = 0; i < m; ++i) {
    model.rows.emplace_back(io.rowName(i));
    model.rowLower.push_back(coinValue(io.getRowLower()[i], infinity));
    model.rowUpper.push_back(coinValue(io.getRowUpper()[i], infinity));
    std::vector<std::pair<int, double>> entries;
    const CoinBigIndex start = byRow->getVectorStarts()[i];
    for (int k = 0; k < byRow->getVectorLengths()[i]; ++k) {
      entries.emplace_back(byRow->getIndices()[start + k], byRow->getElements()[start + k]);
    }
    model.rowEntries.push_back(std::move(entries));
  }
  model.objectiveOffset = io.objectiveOffset();
  if (quadratic) {
    CoinBigIndex* starts = nullptr;
    int* columns = nullptr;
    double* elements = nullptr;
    const int errors = io.readQuadraticMps(nullptr, starts, columns, elements, 0);
    if (errors != 0) return false;
    for (int j = 0; j < n; ++j) {
      for (CoinBigIndex k = starts[j]; k < starts[j + 1]; ++k) model.quadratic.emplace_back(j, columns[k], elements[k]);
    }
    delete[] starts;
    delete[] columns;
    delete[] elements;
  }
  return true;
}

bool isIntegral(VnOptimizer* o, int expr) {
  const int type = vn_expr_type(o, expr);
  return type == VN_TYPE_BOOL || type == VN_TYPE_INT;
}

double valueOf(VnOptimizer* o, VnSolution* s, int expr) {
  if (isIntegral(o, expr)) return static_cast<double>(vn_solution_int_value(s, expr));
  return vn_solution_double_value(s, expr);
}

// An integer bound as our decisions hold it: rounded inward, infinite
// beyond the integer range.
double integerBound(double value, bool lower) {
  if (std::isinf(value)) return value;
  return lower ? std::ceil(value - 1e-6) : std::floor(value + 1e-6);
}
double readIntegerBound(double value) {
  if (value >= 9.2e18) return kInf;
  if (value <= -9.2e18) return -kInf;
  return value;
}

bool agrees(double a, double b, double scale) {
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b), scale});
}

// A point within the bounds: finite sides as given, infinite ones 50 away
// from the other side (or from 0); integers rounded inside.
std::vector<double> randomPoint(const CoinModel& model, std::mt19937_64& random) {
  std::vector<double> point;
  for (std::size_t j = 0; j < model.columns.size(); ++j) {
    double lower = model.columnLower[j];
    double upper = model.columnUpper[j];
    if (model.integer[j]) {
      lower = integerBound(lower, true);
      upper = integerBound(upper, false);
    }
    if (std::isinf(lower) && std::isinf(upper)) {
      lower = -50;
      upper = 50;
    } else if (std::isinf(lower)) {
      lower = upper - 50;
    } else if (std::isinf(upper)) {
      upper = lower + 50;
    }
    double v = std::uniform_real_distribution<double>(lower, upper)(random);
    if (model.integer[j]) v = std::clamp(std::round(v), lower, upper);
    point.push_back(v);
  }
  return point;
}

std::string describePoint(const CoinModel& model, const std::vector<double>& point) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t j = 0; j < point.size(); ++j) out << model.columns[j] << "=" << point[j] << " ";
  return out.str();
}

// The names of the columns that a line of a BOUNDS section of the file
// names (a plain scan of the text, independent of both readers).
std::vector<std::string> boundedColumns(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> names;
  std::string line;
  bool inBounds = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '*') continue;
    if (line[0] != ' ' && line[0] != '\t') {
      inBounds = line.rfind("BOUNDS", 0) == 0;
      continue;
    }
    if (!inBounds) continue;
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 3) continue;
    const bool valueless = f[0] == "FR" || f[0] == "MI" || f[0] == "PL" || f[0] == "BV";
    names.push_back(valueless || f.size() > 3 ? f[2] : f[1]);
  }
  return names;
}

void checkFile(const std::string& path, const std::string& ourPath, bool quadratic, std::uint64_t seed) {
  SCOPED_TRACE(path + (ourPath != path ? " (read as " + ourPath + ")" : std::string()));
  CoinModel coin;
  ASSERT_TRUE(readWithCoin(path, quadratic, coin)) << "CoinMpsIO refused the file";

  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  vn_attrs_set_bool(vn_params(o), "useAdvancedFormats", true);
  vn_attrs_set_bool(vn_params(o), "preprocessingEnabled", false);
  vn_load_environment(o, ourPath.c_str());
  const TakenError loadError = takeLastError();
  ASSERT_FALSE(loadError.pending) << loadError.message;
  ASSERT_EQ(vn_state(o), VN_STATE_STOPPED);

  // Columns: decisions of the same names, types and bounds. CoinMpsIO gives
  // an integer column that no bound names the bounds [0, 1]; this reader
  // keeps the default [0, +inf).
  const std::vector<std::string> bounded = boundedColumns(path);
  ASSERT_EQ(vn_nb_decisions(o), static_cast<int>(coin.columns.size()));
  std::vector<int> decisions;
  for (std::size_t j = 0; j < coin.columns.size(); ++j) {
    SCOPED_TRACE("column " + coin.columns[j]);
    const int x = vn_expression_with_name(o, coin.columns[j].c_str());
    ASSERT_GE(x, 0);
    ASSERT_TRUE(vn_expr_is_decision(o, x));
    decisions.push_back(x);
    const VnOperator op = vn_expr_operator(o, x);
    if (!coin.integer[j]) {
      ASSERT_EQ(op, VN_OPERATOR_FLOAT);
    } else {
      ASSERT_TRUE(op == VN_OPERATOR_INT || op == VN_OPERATOR_BOOL) << op;
    }
  }
  VnSolution* solution = vn_best_solution(o);
  ASSERT_NE(solution, nullptr);
  for (std::size_t j = 0; j < coin.columns.size(); ++j) {
    SCOPED_TRACE("column " + coin.columns[j]);
    const int x = decisions[j];
    const VnOperator op = vn_expr_operator(o, x);
    double lower = 0, upper = 1;
    if (op != VN_OPERATOR_BOOL) {
      ASSERT_EQ(vn_expr_nb_operands(o, x), 2);
      lower = valueOf(o, solution, vn_expr_operand(o, x, 0));
      upper = valueOf(o, solution, vn_expr_operand(o, x, 1));
    }
    if (op == VN_OPERATOR_FLOAT) {
      EXPECT_TRUE(agrees(lower, coin.columnLower[j], 0)) << lower << " vs " << coin.columnLower[j];
      EXPECT_TRUE(agrees(upper, coin.columnUpper[j], 0)) << upper << " vs " << coin.columnUpper[j];
    } else if (op == VN_OPERATOR_INT && coin.integer[j] &&
               std::find(bounded.begin(), bounded.end(), coin.columns[j]) == bounded.end()) {
      EXPECT_EQ(lower, 0.0);
      EXPECT_EQ(readIntegerBound(upper), kInf);
      EXPECT_EQ(coin.columnLower[j], 0.0);
      EXPECT_EQ(coin.columnUpper[j], 1.0);
    } else {
      EXPECT_EQ(readIntegerBound(lower), integerBound(coin.columnLower[j], true));
      EXPECT_EQ(readIntegerBound(upper), integerBound(coin.columnUpper[j], false));
    }
  }

  // Rows: the named comparison, and for a ranged row the unnamed one
  // added right after it over the same expression.
  std::map<int, int> positionOf;
  for (int c = 0; c < vn_nb_constraints(o); ++c) positionOf[vn_constraint(o, c)] = c;
  const auto isComparison = [&](int expr) {
    const VnOperator op = vn_expr_operator(o, expr);
    return (op == VN_OPERATOR_EQ || op == VN_OPERATOR_LEQ || op == VN_OPERATOR_GEQ) &&
           vn_expr_operator(o, vn_expr_operand(o, expr, 1)) == VN_OPERATOR_CONST;
  };
  std::vector<int> rowExpressions(coin.rows.size(), -1);
  for (std::size_t i = 0; i < coin.rows.size(); ++i) {
    if (std::isinf(coin.rowLower[i]) && std::isinf(coin.rowUpper[i])) continue;  // free: dropped
    SCOPED_TRACE("row " + coin.rows[i]);
    const int c = vn_expression_with_name(o, coin.rows[i].c_str());
    ASSERT_GE(c, 0);
    ASSERT_TRUE(vn_expr_is_constraint(o, c));
    ASSERT_TRUE(isComparison(c));
    const int lhs = vn_expr_operand(o, c, 0);
    rowExpressions[i] = lhs;
    std::vector<int> comparisons = {c};
    const int next = positionOf.at(c) + 1;
    if (next < vn_nb_constraints(o)) {
      const int partner = vn_constraint(o, next);
      char name[8];
      if (isComparison(partner) && vn_expr_operand(o, partner, 0) == lhs && vn_expr_name(o, partner, name, 8) == 0) {
        comparisons.push_back(partner);
      }
    }
    // The row's bounds from its comparisons.
    double lower = -kInf, upper = kInf;
    for (const int k : comparisons) {
      const VnOperator op = vn_expr_operator(o, k);
      const double rhs = valueOf(o, solution, vn_expr_operand(o, k, 1));
      if (op == VN_OPERATOR_EQ || op == VN_OPERATOR_GEQ) lower = std::max(lower, rhs);
      if (op == VN_OPERATOR_EQ || op == VN_OPERATOR_LEQ) upper = std::min(upper, rhs);
    }
    EXPECT_TRUE(agrees(lower, coin.rowLower[i], 0)) << lower << " vs " << coin.rowLower[i];
    EXPECT_TRUE(agrees(upper, coin.rowUpper[i], 0)) << upper << " vs " << coin.rowUpper[i];
  }
  ASSERT_EQ(vn_nb_objectives(o), 1);
  const int objective = vn_objective(o, 0);

  // Values at random points.
  std::mt19937_64 random(seed);
  for (int p = 0; p < kPoints; ++p) {
    const std::vector<double> point = randomPoint(coin, random);
    for (std::size_t j = 0; j < point.size(); ++j) {
      if (isIntegral(o, decisions[j])) {
        vn_solution_set_int_value(solution, decisions[j], static_cast<std::int64_t>(point[j]));
      } else {
        vn_solution_set_double_value(solution, decisions[j], point[j]);
      }
    }
    const TakenError setError = takeLastError();
    ASSERT_FALSE(setError.pending) << setError.message << "\npoint (seed " << seed << ", " << p
                                   << "): " << describePoint(coin, point);
    for (std::size_t i = 0; i < coin.rows.size(); ++i) {
      if (rowExpressions[i] < 0) continue;
      double expected = 0, scale = 0;
      for (const auto& [j, a] : coin.rowEntries[i]) {
        expected += a * point[static_cast<std::size_t>(j)];
        scale += std::fabs(a * point[static_cast<std::size_t>(j)]);
      }
      const double ours = valueOf(o, solution, rowExpressions[i]);
      ASSERT_TRUE(agrees(ours, expected, scale))
          << "row " << coin.rows[i] << ": " << ours << " vs " << expected << "\npoint (seed " << seed << ", " << p
          << "): " << describePoint(coin, point);
    }
    double expected = -coin.objectiveOffset, scale = std::fabs(coin.objectiveOffset);
    for (std::size_t j = 0; j < point.size(); ++j) {
      expected += coin.objective[j] * point[j];
      scale += std::fabs(coin.objective[j] * point[j]);
    }
    for (const auto& [a, b, v] : coin.quadratic) {
      // 1/2 x'Qx over the upper triangle: a diagonal entry counts half.
      const double term = (a == b ? 0.5 : 1.0) * v * point[static_cast<std::size_t>(a)] * point[static_cast<std::size_t>(b)];
      expected += term;
      scale += std::fabs(term);
    }
    const double ours = valueOf(o, solution, objective);
    ASSERT_TRUE(agrees(ours, expected, scale)) << "objective: " << ours << " vs " << expected << "\npoint (seed "
                                              << seed << ", " << p << "): " << describePoint(coin, point);
  }
}

// The header words of a file: the sections it uses.
std::vector<std::string> sectionsOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '*' || line[0] == ' ' || line[0] == '\t') continue;
    words.push_back(line.substr(0, line.find_first_of(" \t\r")));
  }
  return words;
}

bool supported(const std::vector<std::string>& sections) {
  static const std::vector<std::string> known = {"NAME", "ROWS", "COLUMNS", "RHS", "RANGES", "BOUNDS", "ENDATA",
                                                 "OBJSENSE", "OBJNAME"};
  return std::all_of(sections.begin(), sections.end(),
                     [](const std::string& s) { return std::find(known.begin(), known.end(), s) != known.end(); });
}

TEST(MpsCoinOracleTest, EverySupportedSampleModelAgreesWithCoinUtils) {
  const std::filesystem::path folder = VORLAN_COIN_SAMPLE_DIR;
  if (folder.empty() || !std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "the COIN-OR sample models are not installed (coinor-libcoinutils-dev)";
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".mps") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> checked;
  std::uint64_t seed = 48121;
  for (const std::string& path : files) {
    const std::vector<std::string> sections = sectionsOf(path);
    ++seed;
    if (!supported(sections)) continue;
    checkFile(path, path, false, seed);
    checked.push_back(std::filesystem::path(path).filename().string());
  }
  for (const char* name : {"afiro.mps", "exmip1.mps", "lseu.mps", "p0033.mps", "p0201.mps", "p0548.mps", "nw460.mps"}) {
    EXPECT_NE(std::find(checked.begin(), checked.end(), name), checked.end()) << name << " was not compared";
  }
  EXPECT_GE(checked.size(), 20u);
}

TEST(MpsCoinOracleTest, QuadraticObjectiveOfShare2qpAgreesWithCoinUtils) {
  const std::filesystem::path folder = VORLAN_COIN_SAMPLE_DIR;
  const std::filesystem::path original = folder / "share2qp.mps";
  if (folder.empty() || !std::filesystem::exists(original)) {
    GTEST_SKIP() << "the COIN-OR sample models are not installed (coinor-libcoinutils-dev)";
  }
  // CoinMpsIO reads the QUADOBJ section written after the first ENDATA; this
  // reader stops at ENDATA, so it reads a copy whose QUADOBJ stands before
  // the end. The linear part alone is compared on the file as installed.
  checkFile(original.string(), original.string(), false, 4812);
  std::ifstream in(original);
  std::ostringstream merged;
  std::string line;
  bool firstEnd = true;
  bool skippingName = false;
  while (std::getline(in, line)) {
    if (firstEnd && line.rfind("ENDATA", 0) == 0) {
      firstEnd = false;
      skippingName = true;
      continue;
    }
    if (skippingName && line.rfind("NAME", 0) == 0) {
      skippingName = false;
      continue;
    }
    merged << line << "\n";
  }
  ASSERT_FALSE(firstEnd);
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("vorlan-share2qp-" + std::to_string(::getpid()) + ".qps");
  {
    std::ofstream out(copy);
    out << merged.str();
  }
  checkFile(original.string(), copy.string(), true, 4813);
  std::filesystem::remove(copy);
}

TEST(MpsCoinOracleTest, GzipCompressedSampleModelsAgreeWithCoinUtils) {
  const std::filesystem::path folder = VORLAN_COIN_SAMPLE_DIR;
  if (folder.empty() || !std::filesystem::exists(folder / "p0033.mps")) {
    GTEST_SKIP() << "the COIN-OR sample models are not installed (coinor-libcoinutils-dev)";
  }
  std::uint64_t seed = 4821;
  for (const char* name : {"afiro.mps", "p0033.mps", "exmip1.mps"}) {
    const std::filesystem::path original = folder / name;
    std::ifstream in(original, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                       ("vorlan-" + std::to_string(::getpid()) + "-" + name + ".gz");
    gzFile out = gzopen(copy.string().c_str(), "wb6");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
    checkFile(original.string(), copy.string(), false, ++seed);
    std::filesystem::remove(copy);
  }
}

}  // namespace mps_coin_oracle_test
}  // namespace vorlan::test
