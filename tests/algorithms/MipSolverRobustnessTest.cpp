// MipSolver on inputs that CLP and CBC cannot take as they are: unbounded
// and infeasible models under every solver choice, matrix entries and
// bounds of extreme magnitude, and model sizes at the limits of a 32-bit
// count. Every call returns an answer or throws MipSolverException.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/MipSolverTestSupport.h"
#include "algorithms/mipsolver/MipSolver.h"

namespace vorlan::mipsolver::testing {
namespace mip_solver_robustness_test {

// Every value the "solver" option takes.
const char* const kMethods[] = {"choose", "simplex", "ipm", "ipx", "hipo", "pdlp"};

// A model given as data, so that a failing case can print it.
struct Model {
  struct Column {
    BoundKind kind;
    double lower;
    double upper;
    double cost;
    bool integer;
  };
  struct Row {
    std::vector<std::int32_t> columns;
    std::vector<double> values;
    BoundKind kind;
    double lower;
    double upper;
  };
  std::vector<Column> columns;
  std::vector<Row> rows;
  bool maximize = false;

  void load(MipSolver& solver) const {
    solver.addVariables(static_cast<std::int32_t>(columns.size()));
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const auto column = static_cast<std::int32_t>(j);
      solver.setVariableKind(column, columns[j].kind);
      solver.setVariableLower(column, columns[j].lower);
      solver.setVariableUpper(column, columns[j].upper);
      solver.setObjectiveCoefficient(column, columns[j].cost);
      if (columns[j].integer) solver.setVariableIntegrality(column, Integrality::Integer);
    }
    for (const Row& row : rows) addRow(solver, row.columns, row.values, row.kind, row.lower, row.upper);
    solver.setMaximize(maximize);
  }

  std::string text() const {
    std::ostringstream out;
    out.precision(17);
    out << (maximize ? "maximize" : "minimize") << "\n";
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const Column& c = columns[j];
      out << "  x" << j << " kind " << static_cast<int>(c.kind) << " [" << c.lower << ", " << c.upper
          << "] cost " << c.cost << (c.integer ? " integer" : "") << "\n";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      out << "  row " << i << ":";
      for (std::size_t k = 0; k < r.columns.size(); ++k) out << " " << r.values[k] << " x" << r.columns[k];
      out << " kind " << static_cast<int>(r.kind) << " [" << r.lower << ", " << r.upper << "]\n";
    }
    return out.str();
  }
};

// The outcome of one Optimize: its code (0 when it returned), the status
// and, when it returned with one, the objective value.
struct Outcome {
  std::int32_t code;
  SolveStatus status;
  double objective;
  std::vector<double> values;  // of the columns, when the record holds them
};

// Solves `model` with the given solver choice under a node limit (the
// extreme models would branch for a long time); anything but a
// MipSolverException thrown out of Optimize fails the test.
Outcome solve(const Model& model, const char* method, bool presolve = true) {
  MipSolver solver;
  model.load(solver);
  solver.setStringOption("solver", method);
  solver.setStringOption("presolve", presolve ? "on" : "off");
  solver.setIntParameter(kParamNodeLimit, 200);
  Outcome outcome{0, SolveStatus::NoResult, 0.0, {}};
  try {
    solver.Optimize();
  } catch (const MipSolverException& e) {
    outcome.code = e.code();
  }
  outcome.status = solver.getStatus();
  outcome.objective = solver.getObjectiveValue();
  if ((outcome.code == 0 && outcome.status == SolveStatus::Optimal) || outcome.status == SolveStatus::Feasible) {
    for (std::int32_t j = 0; j < solver.variableCount(); ++j) {
      outcome.values.push_back(solver.getVariableValue(j));
    }
  }
  return outcome;
}

using C = Model::Column;
using R = Model::Row;

// Models that ended the process before: each now gets a clean answer under
// every solver choice, with presolve on and off.
struct Reproducer {
  const char* name;
  Model model;
  SolveStatus status;
  double objective;  // checked for Optimal, unless NaN
  // The search may also end at its node limit with a feasible point
  // (kMipLimit, Feasible), where its own LPs cannot settle the bound.
  bool mayEndAtTheLimit = false;
};

// Whether `x` meets the bounds and rows of `model`, up to 1e-9 relative.
bool feasible(const Model& model, const std::vector<double>& x) {
  const auto within = [](double value, double lower, double upper) {
    const double slack = 1e-9 * std::max({1.0, std::fabs(value)});
    return value >= lower - slack && value <= upper + slack;
  };
  const auto inForce = [](BoundKind kind, double lower, double upper) {
    if (kind == BoundKind::Free) return std::make_pair(-kInf, kInf);
    if (kind == BoundKind::Lower) return std::make_pair(lower, kInf);
    if (kind == BoundKind::Upper) return std::make_pair(-kInf, upper);
    return std::make_pair(lower, upper);
  };
  if (x.size() != model.columns.size()) return false;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const Model::Column& column = model.columns[j];
    const auto [lower, upper] = inForce(column.kind, column.lower, column.upper);
    if (!within(x[j], lower, upper)) return false;
    const double fraction = std::fabs(x[j] - std::round(x[j]));
    if (column.integer && fraction > 1e-6 * std::max(1.0, std::fabs(x[j]))) return false;
  }
  for (const Model::Row& row : model.rows) {
    double activity = 0.0;
    for (std::size_t k = 0; k < row.columns.size(); ++k) {
      // Negligible entries are dropped, as the facade does.
      if (std::fabs(row.values[k]) > 1e-9) activity += row.values[k] * x[row.columns[k]];
    }
    const auto [lower, upper] = inForce(row.kind, row.lower, row.upper);
    if (!within(activity, lower, upper)) return false;
  }
  return true;
}

const Reproducer kReproducers[] = {
    // Unbounded: min -x0 - 2 x1, x0 - x1 >= 0, x >= 0. CLP's barrier reported
    // it optimal without presolve.
    {"unbounded along a row",
     {{{BoundKind::Lower, 0, kInf, -1, false}, {BoundKind::Lower, 0, kInf, -2, false}},
      {{{0, 1}, {1, -1}, BoundKind::Lower, 0, kInf}}},
     SolveStatus::Unbounded,
     0},
    // Unbounded: a free column with a cost and a row it can follow.
    {"unbounded free column",
     {{{BoundKind::Free, -kInf, kInf, -1, false}, {BoundKind::Lower, 0, kInf, 0, false}},
      {{{0, 1}, {1, -1}, BoundKind::Lower, 0, kInf}}},
     SolveStatus::Unbounded,
     0},
    // Infeasible through a row with a large entry: x1 <= -5 while
    // -1e10 x1 = 0. CLP's barrier ended the process ("primal off to
    // infinity").
    {"infeasible with a large entry",
     {{{BoundKind::Free, -kInf, kInf, 3, false}, {BoundKind::Ranged, -1e15, -5, -2, false}},
      {{{0}, {-3}, BoundKind::Upper, -kInf, -5}, {{1}, {-1e10}, BoundKind::Ranged, 0, 0}}},
     SolveStatus::Infeasible,
     0},
    // Infeasible: x0 + x1 <= -1 with x >= 0.
    {"infeasible row",
     {{{BoundKind::Lower, 0, kInf, 1, false}, {BoundKind::Lower, 0, kInf, 1, false}},
      {{{0, 1}, {1, 1}, BoundKind::Upper, -kInf, -1}}},
     SolveStatus::Infeasible,
     0},
    // A row without entries that 0 does not meet, beside a column that
    // improves the objective without limit: CLP ended with an error.
    {"empty infeasible row and unbounded column",
     {{{BoundKind::Lower, 0, kInf, -3, false}}, {{{}, {}, BoundKind::Upper, -kInf, -5}}},
     SolveStatus::Infeasible,
     0},
    // Entries of 1e-20 are dropped; CBC's zero-half cuts ended the process
    // on them. min -x0 + x1 + x2 over integers in [-10, 10] with
    // x0 + x2 <= 5: -30.
    {"tiny entries in a MIP",
     {{{BoundKind::Ranged, -10, 10, -1, true},
       {BoundKind::Ranged, -10, 10, 1, true},
       {BoundKind::Ranged, -10, 10, 1, true}},
      {{{0, 1, 2}, {1e-20, 1, -1e-20}, BoundKind::Ranged, -10, 10},
       {{0, 1, 2}, {1, 1e-20, 1}, BoundKind::Upper, -kInf, 5}}},
     SolveStatus::Optimal,
     -30},
    // Integer columns with bounds of 1e15 and 5e18: CglProbing ended the
    // process. max x0 - x1 + 5 x3 with x0 - 3 x1 + 3 x3 <= 1, x3 <= 1e15 and
    // x1 <= 5e18 would give x1 = 5e18, x3 = 1e15, but CBC's search keeps
    // such integer columns near 5e9 and called that optimal: where its LPs
    // are found short of their optimum, the search ends at its limit with
    // the point instead. Only the feasibility of its answer is checked.
    {"integer columns with huge bounds",
     {{{BoundKind::Free, -kInf, kInf, 1, false},
       {BoundKind::Ranged, -1e15, 5e18, -1, true},
       {BoundKind::Fixed, 1, 1, -1e-12, false},
       {BoundKind::Upper, -kInf, 1e15, 5, true}},
      {{{1, 3}, {-1e-12, 2}, BoundKind::Lower, -3, kInf},
       {{0, 1, 3}, {1, -3, 3}, BoundKind::Upper, -kInf, 1}},
      true},
     SolveStatus::Optimal,
     std::nan(""),
     true},
};

TEST(MipSolverRobustnessTest, FormerAbortsGetACleanAnswer) {
  for (const Reproducer& r : kReproducers) {
    for (const char* method : kMethods) {
      for (bool presolve : {true, false}) {
        const Outcome outcome = solve(r.model, method, presolve);
        if (r.mayEndAtTheLimit && outcome.code == MipSolverException::kMipLimit) {
          EXPECT_EQ(SolveStatus::Feasible, outcome.status) << r.name << " " << method << " presolve " << presolve;
          EXPECT_TRUE(feasible(r.model, outcome.values)) << r.name << " " << method << " presolve " << presolve;
          continue;
        }
        ASSERT_EQ(0, outcome.code) << r.name << " " << method << " presolve " << presolve;
        EXPECT_EQ(r.status, outcome.status) << r.name << " " << method << " presolve " << presolve;
        if (r.status != SolveStatus::Optimal) continue;
        EXPECT_TRUE(feasible(r.model, outcome.values)) << r.name << " " << method << " presolve " << presolve;
        if (!std::isnan(r.objective)) {
          EXPECT_NEAR(r.objective, outcome.objective, 1e-9 * std::max(1.0, std::fabs(r.objective)))
              << r.name << " " << method << " presolve " << presolve;
        }
      }
    }
  }
}

// Entries of magnitude 1e-9 or less count as zero wherever they are given;
// larger ones are kept.
TEST(MipSolverRobustnessTest, NegligibleEntriesCountAsZero) {
  struct Case {
    double value;
    bool kept;
  };
  for (const Case c : {Case{1e-9, false}, Case{-1e-30, false}, Case{1e-20, false}, Case{2e-9, true},
                       Case{-1.5e-9, true}, Case{9.9e14, true}}) {
    MipSolver solver;
    addColumns(solver, {0, 0, 0}, {1, 1, 1}, {1, 1, 1});
    addRow(solver, {0, 1}, {1.0, c.value}, BoundKind::Lower, 1, kInf);
    solver.addConstraints(1);
    const std::int32_t columns[] = {2};
    const double values[] = {c.value};
    solver.setConstraintCoefficients(1, 1, columns, values);
    EXPECT_EQ(c.kept, solver.getCoefficient(0, 1).has_value()) << c.value;  // before the transfer
    EXPECT_EQ(c.kept, solver.getCoefficient(1, 2).has_value()) << c.value;
    ASSERT_EQ(0, optimizeCode(solver)) << c.value;
    const Entries row0 = c.kept ? Entries{{0, 1.0}, {1, c.value}} : Entries{{0, 1.0}};
    EXPECT_EQ(row0, rowOf(solver, 0)) << c.value;
    const Entries row1 = c.kept ? Entries{{2, c.value}} : Entries{};
    EXPECT_EQ(row1, rowOf(solver, 1)) << c.value;
    // The same value through a change of an entry.
    solver.setCoefficient(0, 2, c.value);
    EXPECT_EQ(c.kept, solver.getCoefficient(0, 2).has_value()) << c.value;
    ASSERT_EQ(0, optimizeCode(solver)) << c.value;
    EXPECT_EQ(c.kept, solver.getCoefficient(0, 2).has_value()) << c.value;
    // x0 = 1, unless a large kept entry lets x1 or x2 cover the row cheaper.
    const double optimum = c.kept && c.value > 1.0 ? 1.0 / c.value : 1.0;
    EXPECT_NEAR(optimum, solver.getObjectiveValue(), 1e-12) << c.value;
  }
}

// Entries of magnitude 1e15 or more, and those that are not finite, are
// refused by the transfer with a message naming the entry; the refusal
// lasts until the entry is replaced.
TEST(MipSolverRobustnessTest, HugeEntriesAreRefused) {
  struct Case {
    double value;
    const char* message;
  };
  const Case cases[] = {
      {1e15, "The coefficient of row 1 and column 2 is 1e+15, but coefficients of magnitude 1e15 or more are "
             "refused."},
      {-3e300, "The coefficient of row 1 and column 2 is -3e+300, but coefficients of magnitude 1e15 or more "
               "are refused."},
      {std::nan(""), "The coefficient of row 1 and column 2 is nan, but coefficients must be finite."},
      {-kInf, "The coefficient of row 1 and column 2 is -inf, but coefficients must be finite."},
  };
  for (bool mip : {false, true}) {
    MipSolver reference;
    buildSmallMip(reference);
    if (!mip) reference.setVariableIntegralities(std::vector<Integrality>(4, Integrality::Continuous));
    ASSERT_EQ(0, optimizeCode(reference));
    for (const Case& c : cases) {
      for (bool newRow : {false, true}) {
        MipSolver solver;
        buildSmallMip(solver);
        if (!mip) solver.setVariableIntegralities(std::vector<Integrality>(4, Integrality::Continuous));
        if (newRow) {
          // Row 1 replaced by a new row that carries the entry.
          solver.removeConstraint(1);
          solver.addConstraints(1);
          solver.setConstraintKind(2, BoundKind::Upper);
          solver.setConstraintUpper(2, 11);
          const std::int32_t columns[] = {0, 1, 2};
          const double values[] = {4, 1, c.value};
          solver.setConstraintCoefficients(2, 3, columns, values);
          std::string message = c.message;
          message.replace(message.find("row 1"), 5, "row 2");
          EXPECT_EQ(std::make_pair(33, message), failureOf([&] { solver.Optimize(); }))
              << c.value << " mip " << mip;
          continue;
        }
        solver.setCoefficient(1, 2, c.value);
        const auto refusal = std::make_pair(33, std::string(c.message));
        EXPECT_EQ(refusal, failureOf([&] { solver.Optimize(); })) << c.value << " mip " << mip;
        EXPECT_EQ(refusal, failureOf([&] { solver.Optimize(); })) << c.value << " mip " << mip;
        solver.setCoefficient(1, 2, 2.0);
        ASSERT_EQ(0, optimizeCode(solver)) << c.value << " mip " << mip;
        EXPECT_NEAR(reference.getObjectiveValue(), solver.getObjectiveValue(), 1e-9)
            << c.value << " mip " << mip;
      }
    }
  }
}

// Growing the model past what a 32-bit count holds is refused before
// anything is allocated, and the model stays as it was.
TEST(MipSolverRobustnessTest, CountsBeyondTheLimitAreRefused) {
  struct Case {
    bool rows;
    std::int32_t existing;  // rows or columns added first, in the same dimension
    std::int32_t n;
    const char* message;
  };
  const Case cases[] = {
      {false, 1, INT_MAX,
       "MipSolver::addVariables was given 2147483647 columns, but the model has 2 rows and 3 columns and holds "
       "at most 2147483646 rows and columns together."},
      {true, 1, INT_MAX,
       "MipSolver::addConstraints was given 2147483647 rows, but the model has 3 rows and 2 columns and holds at "
       "most 2147483646 rows and columns together."},
      {false, 0, INT_MAX - 4,
       "MipSolver::addVariables was given 2147483643 columns, but the model has 2 rows and 2 columns and holds "
       "at most 2147483646 rows and columns together."},
      {true, 0, INT_MAX - 3,
       "MipSolver::addConstraints was given 2147483644 rows, but the model has 2 rows and 2 columns and holds at "
       "most 2147483646 rows and columns together."},
  };
  for (const Case& c : cases) {
    MipSolver solver;
    buildSmallLp(solver, true);
    if (c.rows) {
      solver.addConstraints(c.existing);
    } else {
      solver.addVariables(c.existing);
    }
    const std::int32_t rows = solver.constraintCount();
    const std::int32_t columns = solver.variableCount();
    EXPECT_EQ(std::make_pair(33, std::string(c.message)), failureOf([&] {
                if (c.rows) {
                  solver.addConstraints(c.n);
                } else {
                  solver.addVariables(c.n);
                }
              }));
    EXPECT_EQ(rows, solver.constraintCount());
    EXPECT_EQ(columns, solver.variableCount());
    ASSERT_EQ(0, optimizeCode(solver));
    EXPECT_DOUBLE_EQ(11.0, solver.getObjectiveValue());
  }
}

// The address space of this process, in bytes.
std::size_t addressSpace() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
  }
  return 0;
}

// Counts within the limit whose arrays do not fit into the address space
// left: the facade's failure, and the model stays as it was. Run in a
// child process whose address space is limited.
TEST(MipSolverRobustnessDeathTest, CountsThatDoNotFitInMemoryAreTheFacadesFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves address space that a limited child cannot have.";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves address space that a limited child cannot have.";
#endif
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child is this program run anew with the same environment. With its
  // BLAS pool on several threads, a pool thread that starts after the limit
  // below retries its buffer allocation forever (seen on a 15-core machine
  // under load): one BLAS thread keeps the child to the facade's own calls.
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  const auto tooLarge = [] {
    MipSolver solver;
    buildSmallLp(solver, true);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = addressSpace() + (256u << 20);
    setrlimit(RLIMIT_AS, &limit);
    int step = 1;
    for (std::int32_t n : {INT_MAX - 5, 1 << 30}) {
      for (bool rows : {false, true}) {
        const auto failure = failureOf([&] {
          if (rows) {
            solver.addConstraints(n);
          } else {
            solver.addVariables(n);
          }
        });
        const std::string expected =
            rows ? "Out of memory in MipSolver::addConstraints()." : "Out of memory in MipSolver::addVariables().";
        if (failure != std::make_pair(33, expected)) std::exit(step);
        if (solver.constraintCount() != 2 || solver.variableCount() != 2) std::exit(10 + step);
        ++step;
      }
    }
    // Still usable, and what fits is added.
    solver.addVariables(1000);
    solver.addConstraints(1000);
    if (solver.variableCount() != 1002 || solver.constraintCount() != 1002) std::exit(20);
    if (optimizeCode(solver) != 0 || solver.getObjectiveValue() != 11.0) std::exit(21);
    std::exit(0);
  };
  EXPECT_EXIT(tooLarge(), ::testing::ExitedWithCode(0), "");
}

// A random model of 1 to 5 columns and 0 to 5 rows whose numbers are drawn
// from ordinary small integers and from extreme magnitudes: entries of
// 1e15, 1e-30, 1e-9; bounds of 1e19, 5e18, 1e30, infinity.
Model randomModel(std::mt19937& rng) {
  static const double kExtremeEntries[] = {9.9e14, 1e-30, 1e-20, 1e-12, 2e-9, 1e-9, 1e10, 1e-6, 1e12};
  static const double kExtremeBounds[] = {1e19, 9.9e19, 5e18, 1e15, 1e12, 1e9, 1e20, 1e30, 1e-30, kInf};
  static const BoundKind kKinds[] = {BoundKind::Free, BoundKind::Lower, BoundKind::Upper, BoundKind::Ranged,
                                     BoundKind::Fixed};
  const auto draw = [&](std::uint32_t n) { return static_cast<std::int32_t>(rng() % n); };
  const auto number = [&](bool entry) {
    const double sign = draw(2) == 0 ? 1.0 : -1.0;
    if (draw(2) == 0) return static_cast<double>(draw(11) - 5);
    return sign * (entry ? kExtremeEntries[draw(9)] : kExtremeBounds[draw(10)]);
  };
  const auto bounds = [&] {
    double lower = number(false);
    double upper = number(false);
    if (lower > upper) std::swap(lower, upper);
    return std::make_pair(lower, upper);
  };
  Model model;
  model.maximize = draw(2) == 0;
  const bool mip = draw(3) != 0;
  const std::int32_t n = 1 + draw(5);
  const std::int32_t m = draw(6);
  for (std::int32_t j = 0; j < n; ++j) {
    const auto [lower, upper] = bounds();
    const double cost = draw(4) == 0 ? number(true) : draw(7) - 3;
    model.columns.push_back({kKinds[draw(5)], lower, upper, cost, mip && draw(2) == 0});
  }
  for (std::int32_t i = 0; i < m; ++i) {
    R row{{}, {}, kKinds[draw(5)], 0, 0};
    for (std::int32_t j = 0; j < n; ++j) {
      if (draw(3) == 0) continue;
      row.columns.push_back(j);
      row.values.push_back(draw(3) == 0 ? number(true) : draw(7) - 3);
    }
    std::tie(row.lower, row.upper) = bounds();
    model.rows.push_back(std::move(row));
  }
  return model;
}

// Random models with extreme numbers under every solver choice: each run
// returns or throws the facade's exception with a code of the interface,
// never ends the process; an optimum's integer columns hold integers.
TEST(MipSolverRobustnessTest, RandomExtremeModelsGetAnAnswerUnderEverySolverChoice) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    const Model model = randomModel(rng);
    for (const char* method : kMethods) {
      MipSolver solver;
      model.load(solver);
      solver.setStringOption("solver", method);
      solver.setIntParameter(kParamNodeLimit, 200);
      std::int32_t code = 0;
      std::string message;
      try {
        solver.Optimize();
      } catch (const MipSolverException& e) {
        code = e.code();
        message = e.what();
      }
      // 33 would be a refusal: the values drawn are all acceptable. 4 is
      // no claim: an LP that ends infeasible at a point missing its rows
      // only by their rounding, no ray proving it, proves nothing (a model
      // of bounds to 9.9e19 and rows to 1e15, feasible at x2 = -1e12, was
      // once answered infeasible).
      EXPECT_TRUE(code == 0 || code == 38 || code == MipSolverException::kUnknownOutcome)
          << "code " << code << " (" << message << ") " << method << "\n"
          << model.text();
      if (code != 0 || solver.getStatus() != SolveStatus::Optimal) continue;
      for (std::size_t j = 0; j < model.columns.size(); ++j) {
        if (!model.columns[j].integer) continue;
        const double x = solver.getVariableValue(static_cast<std::int32_t>(j));
        EXPECT_NEAR(std::round(x), x, 1e-6 * std::max(1.0, std::fabs(x))) << method << " x" << j << "\n"
                                                                           << model.text();
      }
    }
  }
}

// Random models made unbounded or infeasible on purpose: a random
// well-scaled part plus one column that improves the objective without
// limit, or one row that no point meets. Every solver choice reports it.
TEST(MipSolverRobustnessTest, RandomUnboundedAndInfeasibleModelsAreRecognised) {
  std::mt19937 rng(97);
  const auto draw = [&](std::uint32_t n) { return static_cast<std::int32_t>(rng() % n); };
  for (int round = 0; round < 40; ++round) {
    Model model;
    model.maximize = draw(2) == 0;
    const bool mip = draw(2) == 0;
    const std::int32_t n = 1 + draw(4);
    for (std::int32_t j = 0; j < n; ++j) {
      const double lower = draw(5) - 4;
      model.columns.push_back({BoundKind::Ranged, lower, lower + 1 + draw(10), static_cast<double>(draw(9) - 4),
                               mip && draw(2) == 0});
    }
    for (std::int32_t i = 0; i < 3; ++i) {
      R row{{}, {}, BoundKind::Ranged, -100, 100};
      for (std::int32_t j = 0; j < n; ++j) {
        row.columns.push_back(j);
        row.values.push_back(draw(7) - 3);
      }
      model.rows.push_back(std::move(row));
    }
    const bool unbounded = round % 2 == 0;
    const auto extra = static_cast<std::int32_t>(model.columns.size());
    if (unbounded) {
      // A column that only gains from growing: free, in no row but one that
      // it can always satisfy together with a helper column.
      const double gain = model.maximize ? 1.0 : -1.0;
      model.columns.push_back({BoundKind::Lower, 0, kInf, gain, mip && draw(2) == 0});
      model.columns.push_back({BoundKind::Lower, 0, kInf, 0, false});
      model.rows.push_back({{extra, extra + 1}, {1, -1}, BoundKind::Fixed, 0, 0});
    } else {
      // sum x_j over a row's columns >= s and <= s - 1 at once.
      model.rows.push_back({{0}, {1}, BoundKind::Lower, 1000, kInf});
    }
    const SolveStatus expected = unbounded ? SolveStatus::Unbounded : SolveStatus::Infeasible;
    for (const char* method : kMethods) {
      const Outcome outcome = solve(model, method);
      ASSERT_EQ(0, outcome.code) << method << "\n" << model.text();
      EXPECT_EQ(expected, outcome.status) << method << "\n" << model.text();
    }
  }
}

// NaN anywhere it would reach the solver is refused with a message, under
// every solver choice, also inside a model with extreme numbers.
TEST(MipSolverRobustnessTest, NaNIsRefusedUnderEverySolverChoice) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::function<void(MipSolver&)> inject;
    const char* message;
  };
  const Case cases[] = {
      {"cost", [&](MipSolver& s) { s.setObjectiveCoefficient(1, nan); },
       "The objective coefficient of column 1 is nan, but costs must be finite, and those of magnitude 1e20 or "
       "more count as infinite."},
      {"column bound", [&](MipSolver& s) { s.setVariableUpper(0, nan); }, "Column 0 has a NaN bound in force."},
      {"row bound", [&](MipSolver& s) { s.setConstraintLower(0, nan); }, "Row 0 has a NaN bound in force."},
      {"entry", [&](MipSolver& s) { s.setCoefficient(0, 1, nan); },
       "The coefficient of row 0 and column 1 is nan, but coefficients must be finite."},
  };
  for (bool mip : {false, true}) {
    for (const Case& c : cases) {
      for (const char* method : kMethods) {
        MipSolver solver;
        addColumns(solver, {0, -1e19}, {5e18, 1e19}, {1, -1});
        if (mip) solver.setVariableIntegrality(0, Integrality::Integer);
        addRow(solver, {0, 1}, {1e-30, 9e14}, BoundKind::Ranged, -1e19, 1e19);
        solver.setStringOption("solver", method);
        c.inject(solver);
        EXPECT_EQ(std::make_pair(33, std::string(c.message)), failureOf([&] { solver.Optimize(); }))
            << c.name << " " << method << " mip " << mip;
      }
    }
  }
}

}  // namespace
}  // namespace vorlan::mipsolver::testing
