// The interior-point log: header, iteration lines, statistics block and
// derivative-check report, and that nothing is formatted while the log is
// off.
#include "nonlinear/ipm/IpmLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmSolveMethod.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "../dff/DffTestBuilder.h"
#include "../models/IpmDffModelFixture.h"

namespace vorlan {
namespace ipm_log_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

SparseTripletMatrix triplets(std::vector<std::int32_t> rows, std::vector<std::int32_t> cols, std::vector<double> values,
                             std::int64_t nbRows = 0, std::int64_t nbCols = 0) {
  SparseTripletMatrix m;
  m.rows = std::move(rows);
  m.cols = std::move(cols);
  m.values = std::move(values);
  m.nbRows = nbRows;
  m.nbCols = nbCols;
  return m;
}

// The text right-aligned in a field of the width.
std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Every text the engine traced, one entry per trace call.
class Texts final : public Traceable::Callback {
public:
  explicit Texts(Traceable* owner) : Traceable::Callback(owner) {}
  void trace(const std::string& text) override { texts.push_back(text); }
  void trace(const char* text) override { texts.emplace_back(text); }
  std::string joined() const {
    std::string all;
    for (const std::string& t : texts) all += t;
    return all;
  }
  std::vector<std::string> texts;
};

struct Engine {
  explicit Engine(NlpParameters parameters = NlpParameters(), std::int32_t level = 1)
      : params(kIpmPredictorCorrector, parameters, 0), texts(&engine) {
    engine.setParams(&params);
    engine.setTraceLevel(level);
  }
  IpmParams params;
  Ipm engine;
  Texts texts;
};

// minimise 0.5 (x0^2 + x1^2) - 2 x0 - 3 x1 on [0, 1]^2.
IpmPresolvedQPModel boxModel() {
  return IpmPresolvedQPModel(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {-2.0, -3.0}, 0.0, SparseTripletMatrix(), {}, 0, 0,
                             {0.0, 0.0}, {1.0, 1.0});
}

// The box model with the rows x0 + x1 = 1.5 and x0 - x1 <= 0.5, x1 free.
IpmPresolvedQPModel rowModel() {
  return IpmPresolvedQPModel(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {-2.0, -3.0}, 0.0,
                             triplets({0, 0, 1, 1}, {0, 1, 0, 1}, {1.0, 1.0, 1.0, -1.0}), {1.5, 0.5}, 1, 1,
                             {0.0, -kInf}, {1.0, kInf});
}

// A method that repeats the iterate it is given with scripted statuses and
// fixed column texts.
class ScriptedMethod final : public IpmSolveMethod {
public:
  ScriptedMethod(Ipm* owner, std::vector<std::int32_t> statuses) : IpmSolveMethod(owner), statuses_(statuses) {}

  IpmStepResult iterate(const IpmPresolvedModel&, IpmAbstractHessian&, const SparseTripletMatrix&, double,
                        const IpmDecisionsVector&, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                        const IpmMultipliersVector& y, const IpmDecisionsVector&, const IpmMultipliersVector&, double,
                        IpmRegularization&, IpmStatistics&) override {
    const std::int32_t status = calls_ < statuses_.size() ? statuses_[calls_] : 0;
    ++calls_;
    if (status == 2 || status == 3 || status == 4) return emptyStepResult(status);
    IpmStepResult step;
    step.iterate = IpmIterate{x, s, y};
    step.status = status;
    step.residual = 0.25;
    return step;
  }
  IpmIterate initialGuess(const IpmPresolvedModel& model) override { return boundsStart(model); }
  IpmIterate defaultInitialPoint(const IpmPresolvedModel&, IpmStatistics&, const IpmIterate& guess,
                                 IpmAbstractHessian&, const SparseTripletMatrix&) override {
    return guess;
  }
  void attach(const IpmIterate&, IpmAbstractHessian&) override {}
  std::string firstColumnTitle() const override { return "alpha"; }
  std::string secondColumnTitle() const override { return "beta"; }
  std::string firstColumnValue() const override { return "0.5"; }
  std::string secondColumnValue() const override { return "1"; }

private:
  std::vector<std::int32_t> statuses_;
  std::size_t calls_ = 0;
};

std::string titles(const std::string& first, const std::string& second) {
  std::string line = right("iter", 10);
  for (const char* t : {"obj", "best lb", "gap (%)", "||grad L||", "||c||", "||xz||_1/N", "||Ax-b||_rel"})
    line += right(t, 16);
  return line + right(first, 16) + right(second, 16) + "\n";
}

const std::string kStatistics =
    "\nStats:\n   factorizationFails: 0\n   backsolveFails    : 0\n   relativeErrorFails: 0\n";

TEST(IpmLogTest, HeaderAndStatisticsOfASmallQpRun) {
  Engine e;
  const IpmPresolvedQPModel model = rowModel();
  const IpmResult result = e.engine.solve(model);
  ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << e.texts.joined();
  const std::vector<std::string>& t = e.texts.texts;
  ASSERT_GE(t.size(), 8u);
  // Six header texts, one trace call each.
  EXPECT_EQ(t[0], "2 vars (1 lb and 1 ub), 1 equalities and 1 inequalities\n");
  EXPECT_EQ(t[1], "Hessian 2 nz and Jacobian 4 nz\n");
  EXPECT_EQ(t[2], "Max jacobian row density 1\n");
  EXPECT_EQ(t[3], "Max jacobian col density 1\n");
  EXPECT_EQ(t[4], "Model is convex: 1\n");
  EXPECT_EQ(t[5], titles("primal step", "dual step"));
  // Iterations 0 .. k each start a line; the k taken steps end theirs.
  const std::size_t k = static_cast<std::size_t>(result.iterations);
  ASSERT_EQ(t.size(), 6 + 3 * k + 1 + 2);
  for (std::size_t i = 0; i <= k; ++i) {
    const std::string& start = t[6 + 3 * i];
    ASSERT_EQ(start.size(), 10u + 6 * 16) << start;
    EXPECT_EQ(start.substr(0, 10), right(std::to_string(i), 10));
    // The best lower bound: none without a source model, gap 100 %.
    EXPECT_EQ(start.substr(10 + 16, 32), right("-inf", 16) + right("100", 16));
    if (i == k) break;
    EXPECT_EQ(t[6 + 3 * i + 1].size(), 3u * 16) << t[6 + 3 * i + 1];
    EXPECT_EQ(t[6 + 3 * i + 2], "\n");
  }
  EXPECT_EQ(t[t.size() - 2], kStatistics);
  EXPECT_EQ(t.back(), "Optimal\n");
}

// The scripted method keeps the bounds start of the box model: x = (0.2,
// 0.2), s = (0.2, 0.2, 0.8, 0.8), bound multipliers 1. Then f = -0.96, the
// dual residual (-1.8, -2.8), no infeasibility, mean complementarity 0.5.
TEST(IpmLogTest, IterationLinesByStepStatus) {
  const std::string line0 = right("0", 10) + right("-0.96", 16) + right("-inf", 16) + right("100", 16) +
                            right("2.8", 16) + right("0", 16) + right("0.5", 16);
  const std::string line1 = right("1", 10) + line0.substr(10);
  const std::string line2 = right("2", 10) + line0.substr(10);
  const std::string end = right("0.25", 16) + right("0.5", 16) + right("1", 16);
  const std::string header = "2 vars (2 lb and 2 ub), 0 equalities and 0 inequalities\n"
                             "Hessian 2 nz and Jacobian 0 nz\n"
                             "Max jacobian row density 0\n"
                             "Max jacobian col density 0\n"
                             "Model is convex: 1\n" +
                             titles("alpha", "beta");
  struct Case {
    std::vector<std::int32_t> statuses;
    std::int64_t maxIterations;
    std::string log;
  };
  const std::vector<Case> table = {
      // Taken steps end their lines after the method's columns.
      {{0, 0}, 2, line0 + end + "\n" + line1 + end + "\n" + kStatistics + "FAILtoo many iterations\n"},
      // A multiplier-only step ends its line and repeats the iteration.
      {{1, 0}, 1, line0 + end + "\n" + line0 + end + "\n" + kStatistics + "FAILtoo many iterations\n"},
      // A retried solve failure: only the line break.
      {{3, 0, 2}, 20, line0 + "\n" + line1 + end + "\n" + line2 + kStatistics + "Timeout\n"},
      // A failed step leaves the first piece unterminated.
      {{4}, 20, line0 + kStatistics + "FAILUnhandled error\n"},
  };
  for (const Case& c : table) {
    NlpParameters parameters;
    parameters.ipmPrimalMaxIter = c.maxIterations;
    Engine e(parameters);
    ScriptedMethod method(&e.engine, c.statuses);
    const IpmPresolvedQPModel model = boxModel();
    IpmStatistics statistics;
    (void)e.engine.runExactHessian(model, method, statistics, method.initialGuess(model), true);
    EXPECT_EQ(e.texts.joined(), header + c.log) << "statuses " << c.statuses.size();
  }
}

TEST(IpmLogTest, IterationPiecesFollowTheStreamRules) {
  IpmProgress progress;
  progress.iterations = 12345678901;  // wider than its field: printed in full
  progress.bestLowerBound = -1234567.0;
  progress.gap = 0.012345678;
  progress.stationarity = 1e-9;
  progress.infeasibility = 0.0;
  progress.complementarity = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ipmIterationStartText(progress, 3.14159265),
            "12345678901" + right("3.14159", 16) + right("-1.23457e+06", 16) + right("1.23457", 16) +
                right("1e-09", 16) + right("0", 16) + right("nan", 16));
  Engine e;
  ScriptedMethod method(&e.engine, {});
  // No linear solve: the residual +inf as the stream prints it.
  EXPECT_EQ(ipmIterationEndText(kInf, method), right("inf", 16) + right("0.5", 16) + right("1", 16));
}

TEST(IpmLogTest, StatisticsBlock) {
  IpmStatistics statistics;
  statistics.factorizationFails = 3;
  statistics.backsolveFails = 12;
  statistics.relativeErrorFails = 7;
  // The solve and factorization counters are not printed.
  statistics.solvesDouble = 99;
  statistics.factorizationsExtended = 98;
  const std::string counters =
      "\nStats:\n   factorizationFails: 3\n   backsolveFails    : 12\n   relativeErrorFails: 7\n";
  EXPECT_EQ(ipmStatisticsText(statistics, 1), counters);
  // With the derivative check: six maxima with six decimals, -1 where no
  // check updated one.
  statistics.maxGradientFiniteDiffDifference = 1.5e-7;
  statistics.maxNorm1JacobianFiniteDiffDifference = 2.0 / 3.0;
  statistics.maxHessianFiniteDiffDifference = 12345.0;
  EXPECT_EQ(ipmStatisticsText(statistics, 0), counters +
                                                  "   maxGradientFiniteDiffDifference: 0.000000\n"
                                                  "   maxNorm1GradientFiniteDiffDifference: -1.000000\n"
                                                  "   maxJacobianFiniteDiffDifference: -1.000000\n"
                                                  "   maxNorm1JacobianFiniteDiffDifference: 0.666667\n"
                                                  "   maxHessianFiniteDiffDifference: 12345.000000\n"
                                                  "   maxNorm1HessianFiniteDiffDifference: -1.000000\n");
}

// A run with the derivative check on reports the six maxima after the
// counters; the quadratic model makes no check, so all stay -1.
TEST(IpmLogTest, RunWithTheDerivativeCheckReportsIt) {
  NlpParameters parameters;
  parameters.ipmCheckDerivativesWithFiniteDiff = true;
  Engine e(parameters);
  ASSERT_EQ(e.engine.solve(boxModel()).status, IpmStatus::IpmOptimal);
  const std::vector<std::string>& t = e.texts.texts;
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[t.size() - 2], kStatistics +
                                 "   maxGradientFiniteDiffDifference: -1.000000\n"
                                 "   maxNorm1GradientFiniteDiffDifference: -1.000000\n"
                                 "   maxJacobianFiniteDiffDifference: -1.000000\n"
                                 "   maxNorm1JacobianFiniteDiffDifference: -1.000000\n"
                                 "   maxHessianFiniteDiffDifference: -1.000000\n"
                                 "   maxNorm1HessianFiniteDiffDifference: -1.000000\n");
}

// A nonlinear model that checks its derivatives: the report shows the
// differences its evaluations recorded, none left at -1, all small.
TEST(IpmLogTest, DerivativeCheckReportOfANonlinearModel) {
  using N = DffNodeType;
  dff_test_builder::DffTestBuilder b;
  const auto x = b.floatVar(-10, 10);
  const auto y = b.floatVar(-10, 10);
  // min exp(x) + y^2 subject to x y >= 1 (row value x y).
  b.constraint(b.add(N::Geq, {b.add(N::Prod, {x, y}, {1.0}), b.constant(1.0)}));
  b.objective(b.add(N::Sum, {b.add(N::Exp, {x}), b.add(N::Pow, {y, b.constant(2.0)})}, {0.0}), true);
  ipm_dff_model_fixture::ModelFixture m(b.build());
  ASSERT_NE(m.model, nullptr);
  const IpmPresolvedNlpModel model(*m.model, kIpmPresolveTolerance, false, false);
  NlpParameters parameters;
  parameters.ipmCheckDerivativesWithFiniteDiff = true;
  Engine e(parameters);
  e.params.method = kIpmHybridLineSearchTr;
  (void)e.engine.solve(model);
  const std::string text = e.texts.joined();
  const std::size_t stats = text.find(kStatistics);
  ASSERT_NE(stats, std::string::npos) << text;
  std::istringstream lines(text.substr(stats + kStatistics.size()));
  const std::vector<std::string> labels = {
      "   maxGradientFiniteDiffDifference: ", "   maxNorm1GradientFiniteDiffDifference: ",
      "   maxJacobianFiniteDiffDifference: ", "   maxNorm1JacobianFiniteDiffDifference: ",
      "   maxHessianFiniteDiffDifference: ",  "   maxNorm1HessianFiniteDiffDifference: ",
  };
  for (const std::string& label : labels) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << text;
    ASSERT_EQ(line.substr(0, label.size()), label) << text;
    const std::string value = line.substr(label.size());
    // Six decimals, a value no check left at -1 and a small difference.
    ASSERT_EQ(value.size() - value.find('.'), 7u) << line;
    EXPECT_GE(std::strtod(value.c_str(), nullptr), 0.0) << line;
    EXPECT_LE(std::strtod(value.c_str(), nullptr), 1e-3) << line;
  }
}

TEST(IpmLogTest, JacobianDensities) {
  struct Case {
    SparseTripletMatrix jacobian;
    double row, column;
  };
  const std::vector<Case> table = {
      // 2 x 4: row 0 holds three entries, column 1 two.
      {triplets({0, 0, 0, 1}, {0, 1, 3, 1}, {1, 2, 3, 4}, 2, 4), 0.75, 1.0},
      // A repeated position counts twice.
      {triplets({0, 0, 1}, {2, 2, 0}, {1, 1, 1}, 3, 3), 2.0 / 3.0, 2.0 / 3.0},
      // No entries: 0 when there are rows and columns.
      {triplets({}, {}, {}, 3, 5), 0.0, 0.0},
      // No columns, no rows, neither: 0, never an infinity or a NaN.
      {triplets({}, {}, {}, 4, 0), 0.0, 0.0},
      {triplets({}, {}, {}, 0, 4), 0.0, 0.0},
      {triplets({}, {}, {}, 0, 0), 0.0, 0.0},
  };
  for (std::size_t k = 0; k < table.size(); ++k) {
    const IpmJacobianDensities d = jacobianDensities(table[k].jacobian);
    EXPECT_EQ(d.row, table[k].row) << "case " << k;
    EXPECT_EQ(d.column, table[k].column) << "case " << k;
  }
}

// The header of a Jacobian without columns or without rows prints density
// 0 where the plain division would print inf or nan.
TEST(IpmLogTest, DensityWithoutColumnsOrRowsIsZero) {
  for (const SparseTripletMatrix& J : {triplets({}, {}, {}, 2, 0), triplets({}, {}, {}, 0, 3)}) {
    Engine e;
    ScriptedMethod method(&e.engine, {});
    IpmHessianMatrix H(2);
    e.engine.logHeader(boxModel(), H, J, method);
    ASSERT_EQ(e.texts.texts.size(), 6u);
    EXPECT_EQ(e.texts.texts[1], "Hessian 0 nz and Jacobian 0 nz\n");
    EXPECT_EQ(e.texts.texts[2], "Max jacobian row density 0\n");
    EXPECT_EQ(e.texts.texts[3], "Max jacobian col density 0\n");
  }
  EXPECT_EQ(ipmRowDensityText(0.5), "Max jacobian row density 0.5\n");
  EXPECT_EQ(ipmColumnDensityText(1.0 / 3.0), "Max jacobian col density 0.333333\n");
  EXPECT_EQ(ipmConvexityText(false), "Model is convex: 0\n");
}

// At trace level 0 no text reaches the trace and none is even built: the
// builders' count stays put through whole runs that end in every way. At
// level 1 every traced text except the line breaks and the status line is
// one built text.
TEST(IpmLogTest, NothingIsBuiltWhileTheLogIsOff) {
  struct Run {
    std::int64_t maxIterations;
    bool quasiNewton;
    bool derivativeCheck;
  };
  const std::vector<Run> runs = {{3000, false, false}, {3000, true, true}, {1, false, true}, {0, false, false}};
  for (const Run& r : runs) {
    NlpParameters parameters;
    parameters.ipmPrimalMaxIter = r.maxIterations;
    parameters.ipmForceQNPrimal = r.quasiNewton;
    parameters.ipmCheckDerivativesWithFiniteDiff = r.derivativeCheck;
    const std::uint64_t before = ipmLogTextsBuilt();
    // Every method the engine makes, and one it cannot make.
    for (std::int32_t code = kIpmBarrierSubproblemsConvex; code <= kIpmNoMethod; ++code) {
      Engine other(parameters, 0);
      other.params.method = code;
      (void)other.engine.solve(rowModel());
      EXPECT_TRUE(other.texts.texts.empty()) << "code " << code;
    }
    Engine quiet(parameters, 0);
    const IpmResult silent = quiet.engine.solve(rowModel());
    EXPECT_EQ(ipmLogTextsBuilt(), before) << "limit " << r.maxIterations;
    EXPECT_TRUE(quiet.texts.texts.empty());
    // A scripted run that fails its step.
    Engine scriptedQuiet(parameters, 0);
    ScriptedMethod method(&scriptedQuiet.engine, {0, 3, 4});
    IpmStatistics statistics;
    const IpmPresolvedQPModel model = boxModel();
    (void)scriptedQuiet.engine.runExactHessian(model, method, statistics, method.initialGuess(model), true);
    EXPECT_EQ(ipmLogTextsBuilt(), before);
    EXPECT_TRUE(scriptedQuiet.texts.texts.empty());

    Engine loud(parameters, 1);
    const std::uint64_t start = ipmLogTextsBuilt();
    const IpmResult logged = loud.engine.solve(rowModel());
    EXPECT_EQ(logged.status, silent.status);
    EXPECT_EQ(logged.iterations, silent.iterations);
    std::uint64_t built = 0;
    for (const std::string& t : loud.texts.texts) built += t != "\n" ? 1 : 0;
    EXPECT_EQ(ipmLogTextsBuilt() - start, built - 1) << loud.texts.joined();
  }
}

}  // namespace ipm_log_test
}  // namespace vorlan
