// The three linear systems of the exact Newton engine: the sparse normal
// and the augmented system must give the dense system's direction, and
// each must carry the HS problems and a large sparse bound-constrained
// problem to their optima.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/al/AlSubSolvers.h"
#include "nonlinear/al/AlTestProblems.h"
#include "nonlinear/al/AugmentedLagrangian.h"

namespace vorlan::al_test {

namespace exact_newton_test {

// A smooth problem with a sparse Lagrangian Hessian given by its positions:
//   f(x) = sum_i q_i (x_i - t_i)^2 + sum_i (x_i - t_i)^4 + sum_(i,j) b_ij x_i x_j,
//   c_k(x) = sum_j a_kj x_j + sum_j r_kj x_j^2 - e_k,
// the couplings and the rows' supports drawn sparse.
struct SparseInstance {
  // Rows are numbered with the mE equalities first and the mI inequalities after them; support,
  // linear, curvature and rhs each hold mE + mI entries in that order.
  int n = 0, mE = 0, mI = 0;
  std::vector<double> q, t;
  // Pairs are stored with i < j and run parallel to couplingWeights. Each pair stands for both
  // mirrored off-diagonal Hessian entries.
  std::vector<std::pair<int, int>> couplings;
  std::vector<double> couplingWeights;
  // support[k] holds the columns of row k in ascending order; linear[k] and curvature[k] hold the
  // coefficients at the same inner index, not at the column number.
  std::vector<std::vector<int>> support;
  std::vector<std::vector<double>> linear, curvature;
  std::vector<double> rhs;
  std::vector<double> lower, upper;
  // A NaN in the Hessian's first diagonal element (no shift repairs it).
  bool nanHessian = false;

  // Used as the trace of a failing check. Seventeen significant digits let every printed double be
  // read back exactly, so a failing instance can be rebuilt from the log.
  std::string text() const {
    std::ostringstream out;
    out.precision(17);
    out << "n " << n << " mE " << mE << " mI " << mI << "\nq/t:";
    for (int i = 0; i < n; ++i) out << ' ' << q[static_cast<std::size_t>(i)] << '/' << t[static_cast<std::size_t>(i)];
    out << "\ncouplings:";
    for (std::size_t p = 0; p < couplings.size(); ++p) {
      out << " (" << couplings[p].first << ',' << couplings[p].second << ")=" << couplingWeights[p];
    }
    for (std::size_t k = 0; k < support.size(); ++k) {
      out << "\nrow " << k << " e " << rhs[k] << ':';
      for (std::size_t s = 0; s < support[k].size(); ++s) {
        out << " x" << support[k][s] << '*' << linear[k][s] << '+' << curvature[k][s] << "x^2";
      }
    }
    return out.str();
  }
};

// The order of the draws defines the instance: one more draw anywhere shifts all that follow from
// the same generator. With q at least 3 the objective's diagonal is at least 6, while a row's
// couplings sum to at most 0.5 (n - 1), 5 at n = 11. The objective Hessian is therefore positive
// definite at the sizes used here.
SparseInstance randomInstance(std::mt19937_64& rng, int n, int mE, int mI) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  SparseInstance s;
  s.n = n, s.mE = mE, s.mI = mI;
  for (int i = 0; i < n; ++i) {
    s.q.push_back(3.0 + 4.0 * u(rng));
    s.t.push_back(2.0 * u(rng) - 1.0);
    s.lower.push_back(-3.0);
    s.upper.push_back(3.0);
  }
  for (int i = 0; i < n; ++i) {
    // Starting at i + 1 draws each pair once and leaves out the diagonal. A repeated pair or an
    // (i, i) would be counted twice where the couplings are mirrored.
    for (int j = i + 1; j < n; ++j) {
      if (u(rng) < 0.2) {
        s.couplings.emplace_back(i, j);
        s.couplingWeights.push_back(u(rng) - 0.5);
      }
    }
  }
  for (int k = 0; k < mE + mI; ++k) {
    std::vector<int> columns;
    for (int j = 0; j < n; ++j) {
      if (u(rng) < 0.35) columns.push_back(j);
    }
    // An empty support would give a row whose gradient vanishes everywhere, so one column is drawn
    // instead. The modulo keeps the index in range should the product round up to n.
    if (columns.empty()) columns.push_back(static_cast<int>(u(rng) * n) % n);
    s.support.push_back(columns);
    std::vector<double> a, r;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      a.push_back(2.0 * u(rng) - 1.0);
      r.push_back(0.1 * u(rng));
    }
    s.linear.push_back(a);
    s.curvature.push_back(r);
    s.rhs.push_back(u(rng) - 0.5);
  }
  return s;
}

// Evaluates a SparseInstance for the engine. All second-derivative forms (product, dense, position
// values) take their diagonal from the one helper below, so they describe the same matrix; a new
// Hessian term has to go into that helper or into all three forms. The direction test also uses
// this class as the evaluator behind a FunctionModel.
class SparseModel final : public AlSmoothModel {
public:
  // The instance comes by value because the tests build several models from one. When this body
  // runs, s_ exists and the virtual size methods resolve to this class, which would not yet hold
  // inside the base constructor. The bounds flag is set before the records are built: the tests
  // count mE + mI records, plus 2n with bounds as rows.
  SparseModel(const NlpParameters* params, SparseInstance instance, bool boundsAsRows)
      : AlSmoothModel(params), s_(std::move(instance)) {
    setBoundsAsRows(boundsAsRows);
    initRecords();
  }
  bool isDff() const override { return true; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override { return s_.n; }
  std::int32_t nbVariables() const override { return s_.n; }
  std::int32_t nbEqualities() const override { return s_.mE; }
  std::int32_t nbInequalities() const override { return s_.mI; }
  std::int64_t constraintSize() const override { return s_.mE + s_.mI; }
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override { return false; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return s_.lower; }
  const std::vector<double>& upperBounds() const override { return s_.upper; }
  double objectiveLowerBound() const override { return -INFINITY; }
  double objectiveUpperBound() const override { return INFINITY; }
  bool isQuadratizable() const override { return true; }
  double objectiveConstant() const override { return 0.0; }

  double objectiveValue(const double* x) override {
    double f = 0.0;
    for (int i = 0; i < s_.n; ++i) {
      const double d = x[i] - s_.t[static_cast<std::size_t>(i)];
      f += s_.q[static_cast<std::size_t>(i)] * d * d + d * d * d * d;
    }
    for (std::size_t p = 0; p < s_.couplings.size(); ++p) {
      f += s_.couplingWeights[p] * x[s_.couplings[p].first] * x[s_.couplings[p].second];
    }
    return f;
  }
  void objectiveGradientAt(const double* x, double* g) override {
    for (int i = 0; i < s_.n; ++i) {
      const double d = x[i] - s_.t[static_cast<std::size_t>(i)];
      // Plain assignment clears whatever the caller left in g, so this loop must come before the
      // couplings, which add to it.
      g[i] = 2.0 * s_.q[static_cast<std::size_t>(i)] * d + 4.0 * d * d * d;
    }
    for (std::size_t p = 0; p < s_.couplings.size(); ++p) {
      const auto [i, j] = s_.couplings[p];
      g[i] += s_.couplingWeights[p] * x[j];
      g[j] += s_.couplingWeights[p] * x[i];
    }
  }
  void constraintValues(const double* x, double* c) override {
    for (std::size_t k = 0; k < s_.support.size(); ++k) {
      // The right-hand side is folded into the value. With a = 0.5, r = 0.1, e = 0.2 and x = 2 the
      // row gives -0.2 + 1 + 0.4 = 1.2.
      double v = -s_.rhs[k];
      for (std::size_t c2 = 0; c2 < s_.support[k].size(); ++c2) {
        const double xj = x[s_.support[k][c2]];
        v += s_.linear[k][c2] * xj + s_.curvature[k][c2] * xj * xj;
      }
      c[k] = v;
    }
  }
  void constraintGradientAt(std::int32_t k, const double* x, SparseRow& row) override {
    const std::size_t kk = static_cast<std::size_t>(k);
    // Clearing first lets a caller reuse one buffer for all rows, as the jac callback in the
    // direction test does.
    row.clear();
    for (std::size_t c = 0; c < s_.support[kk].size(); ++c) {
      const int j = s_.support[kk][c];
      // The entry is kept even where the derivative happens to be zero, so the columns stay those
      // that constraintGradientColumns announces for any x.
      row.push_back({j, s_.linear[kk][c] + 2.0 * s_.curvature[kk][c] * x[j]});
    }
  }
  // The diagonal of w0 H_f + sum w_k H_k, then the couplings.
  void diagonal(const double* x, double w0, const double* w, std::vector<double>& diag) const {
    // diag is overwritten, whereas the methods that call this add to their own output. Linear
    // terms have no second derivative, so only q, the quartic and the curvatures enter.
    diag.assign(static_cast<std::size_t>(s_.n), 0.0);
    for (int i = 0; i < s_.n; ++i) {
      const double d = x[i] - s_.t[static_cast<std::size_t>(i)];
      // For q = 4 and d = 0.5 this is 8 + 12 * 0.25 = 11 times w0.
      diag[static_cast<std::size_t>(i)] = w0 * (2.0 * s_.q[static_cast<std::size_t>(i)] + 12.0 * d * d);
    }
    // Placed after the objective loop, which would otherwise overwrite it. The row terms added
    // later leave a NaN a NaN, so every form of the Hessian carries it, while values and gradients
    // stay finite.
    if (s_.nanHessian) diag[0] = NAN;
    for (std::size_t k = 0; k < s_.support.size(); ++k) {
      for (std::size_t c = 0; c < s_.support[k].size(); ++c) {
        diag[static_cast<std::size_t>(s_.support[k][c])] += w[k] * 2.0 * s_.curvature[k][c];
      }
    }
  }
  // Adds H v to out without clearing it, so out must hold valid numbers on entry.
  void lagrangianHessianProduct(const double* x, double w0, const double* w, const double* v,
                                double* out) override {
    std::vector<double> diag;
    diagonal(x, w0, w, diag);
    for (int i = 0; i < s_.n; ++i) out[i] += diag[static_cast<std::size_t>(i)] * v[i];
    for (std::size_t p = 0; p < s_.couplings.size(); ++p) {
      const auto [i, j] = s_.couplings[p];
      // A coupling is stored once, so both mirrored products are written here. The rows have no
      // cross terms, which is why only w0 scales it.
      out[i] += w0 * s_.couplingWeights[p] * v[j];
      out[j] += w0 * s_.couplingWeights[p] * v[i];
    }
  }
  // Adds into an n by n array and fills both triangles; as the matrix is symmetric, row-major and
  // column-major readings agree.
  void lagrangianHessianDense(const double* x, double w0, const double* w, double* out) override {
    const std::size_t n = static_cast<std::size_t>(s_.n);
    std::vector<double> diag;
    diagonal(x, w0, w, diag);
    for (std::size_t i = 0; i < n; ++i) out[i * n + i] += diag[i];
    for (std::size_t p = 0; p < s_.couplings.size(); ++p) {
      const std::size_t i = static_cast<std::size_t>(s_.couplings[p].first);
      const std::size_t j = static_cast<std::size_t>(s_.couplings[p].second);
      out[i * n + j] += w0 * s_.couplingWeights[p];
      out[j * n + i] += w0 * s_.couplingWeights[p];
    }
  }
  bool hasSparseLagrangianHessian() const override { return true; }
  // Couplings listed in reversed order and the diagonal twice (half each):
  // the assembly must accept both.
  void lagrangianHessianPositions(PositionList& positions) override {
    // The order built here is a contract with lagrangianHessianValues: n diagonals, the couplings,
    // then the n diagonals again, 2n plus the number of couplings in all. Changing one method
    // alone would put values at the wrong positions.
    positions.clear();
    for (int i = 0; i < s_.n; ++i) positions.emplace_back(i, i);
    // Pairs are stored with i < j, so (j, i) names the lower triangle. ChainModel lists its
    // off-diagonals in the upper one, and together they exercise both orientations.
    for (const auto& [i, j] : s_.couplings) positions.emplace_back(j, i);
    for (int i = 0; i < s_.n; ++i) positions.emplace_back(i, i);
  }
  // Overwrites values, unlike the product and dense forms, which add.
  void lagrangianHessianValues(const double* x, double w0, const double* w, double* values) override {
    std::vector<double> diag;
    diagonal(x, w0, w, diag);
    std::size_t p = 0;
    // Half the diagonal here and half in the last loop: an element of 11 arrives as 5.5 twice.
    // Assembly has to sum repeated positions; keeping just one of them would halve the diagonal
    // and change the direction.
    for (int i = 0; i < s_.n; ++i) values[p++] = 0.5 * diag[static_cast<std::size_t>(i)];
    for (double b : s_.couplingWeights) values[p++] = w0 * b;
    for (int i = 0; i < s_.n; ++i) values[p++] = 0.5 * diag[static_cast<std::size_t>(i)];
  }
  // Gives the pattern without an x, so it can be asked for before any point is set.
  void constraintGradientColumns(std::int32_t k, std::vector<std::int32_t>& columns) override {
    const std::vector<int>& support = s_.support[static_cast<std::size_t>(k)];
    columns.assign(support.begin(), support.end());
  }

private:
  SparseInstance s_;
};

// The text that follows the "ua-en " or "box-en " prefix in the subsolver's name. The default
// branch serves type 4, the third type the tests pass; the cases must stay in step with variantOf.
const char* variantText(int hessianType) {
  switch (hessianType) {
    case 1: return "with lapack (normal system)";
    case 2: return "with eigen (normal system)";
    default: return "with eigen (aug. system)";
  }
}

// Same mapping as variantText but to the engine's enum, for checks on the engine itself.
ExactNewton::Variant variantOf(int hessianType) {
  switch (hessianType) {
    case 1: return ExactNewton::Variant::DenseNormal;
    case 2: return ExactNewton::Variant::SparseNormal;
    default: return ExactNewton::Variant::Augmented;
  }
}

// The floor of 1 in the denominator makes the error absolute for small references: 0.02 against
// 0.01 gives 0.01, while 1001 against 1000 gives 0.001. A reference of zero needs no special case.
double relativeError(double value, double reference) {
  return std::fabs(value - reference) / std::max(1.0, std::fabs(reference));
}

}  // namespace exact_newton_test

// Second method: at random points, penalties and multipliers, the sparse
// normal and the augmented system give the dense system's direction, on
// models with sparse positions and on models with the dense defaults,
// with bounds as penalised entries and with bounds kept by the box solver
// (where the box mode fixes variables held at their bounds).
TEST(ExactNewtonVariantsTest, SparseDirectionsEqualTheDenseDirection) {
  using namespace exact_newton_test;
  // One generator runs through all trials, so a trial's data depend on every draw made before it;
  // a single trial cannot be rerun alone by skipping the others.
  std::mt19937_64 rng(20270101);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int compared = 0;
  for (int trial = 0; trial < 24; ++trial) {
    // The remainders mix sizes and modes: n runs from 3 to 11, nine successive trials cover every
    // pair of mE and mI in 0..2, and four cover both bound modes with both kinds of positions.
    // Trial 5, for example, has n = 8, mE = 2, mI = 1, box bounds, sparse positions and a zero
    // first penalty.
    const int n = 3 + trial % 9;
    const int mE = trial % 3, mI = (trial / 3) % 3;
    const bool boundsAsRows = trial % 2 == 0;
    const bool sparsePositions = trial % 4 < 2;
    SparseInstance instance = randomInstance(rng, n, mE, mI);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x) v = 2.0 * u(rng) - 1.0;
    // In box mode two variables sit at a bound their gradient pushes
    // against (the objective's slope there dominates the couplings).
    if (!boundsAsRows) {
      const std::size_t last = static_cast<std::size_t>(n - 1);
      // The bound moves together with the point, so x equals it exactly, without rounding. Since t
      // lies in [-1, 1), x[0] is above its target and x[last] below its own. With n at least 3 the
      // two indices differ, and both boxes stay non-empty: [1.5, 3] and [-3, -1.5].
      x[0] = instance.lower[0] = 1.5;
      x[last] = instance.upper[last] = -1.5;
    }
    std::vector<double> penalties, multipliers;
    // One entry per record, with two more for each variable when bounds are rows. Equality
    // multipliers take either sign; the others are drawn non-negative.
    for (int k = 0; k < mE + mI + (boundsAsRows ? 2 * n : 0); ++k) {
      penalties.push_back(0.5 + 10.0 * u(rng));
      multipliers.push_back(k < mE ? u(rng) - 0.5 : 0.5 * u(rng));
    }
    // Every fifth trial, a row without penalty: only its multiplier term.
    if (trial % 5 == 0 && mE + mI > 0) penalties[0] = 0.0;
    const std::uint64_t iteration = static_cast<std::uint64_t>(trial % 3);
    // In trial 9 there are no rows and the bounds stay a box, so penalties is empty and -1 is
    // printed, a value no drawn penalty can take.
    SCOPED_TRACE(instance.text() + "\nbounds as rows " + std::to_string(boundsAsRows) + " sparse positions " +
                 std::to_string(sparsePositions) + " iteration " + std::to_string(iteration) + " first penalty " +
                 std::to_string(penalties.empty() ? -1.0 : penalties[0]));
    std::vector<std::vector<double>> directions;
    // The dense system comes first because directions[0] is the reference for the other two.
    for (int type : {1, 2, 4}) {
      // Declared ahead of the model, AL and engine, so it is destroyed after them and the pointer
      // handed to the models stays valid throughout.
      NlpParameters params;
      params.alHessianType = type;
      std::unique_ptr<AlSmoothModel> model;
      if (sparsePositions) {
        model = std::make_unique<SparseModel>(&params, instance, boundsAsRows);
      } else {
        // The same problem through the dense defaults of the positions.
        Problem p;
        p.name = "dense defaults";
        p.n = n, p.mE = mE, p.mI = mI;
        p.lower = instance.lower, p.upper = instance.upper, p.start = x;
        // Only evaluates functions, so its own bounds flag does not matter; the FunctionModel
        // below gets the real one. The callbacks capture the shared pointer by value and so keep
        // the evaluator alive as long as any of them exists.
        auto shared = std::make_shared<SparseModel>(&params, instance, false);
        p.f = [shared](const double* y) { return shared->objectiveValue(y); };
        p.grad = [shared](const double* y, double* g) { shared->objectiveGradientAt(y, g); };
        p.cons = [shared](const double* y, double* c) { shared->constraintValues(y, c); };
        p.jac = [shared, n, m = mE + mI](const double* y, double* J) {
          // The sparse row writes only the columns of its support, so the rest of the m by n
          // row-major array has to be zeroed beforehand.
          std::fill(J, J + m * n, 0.0);
          SparseModel::SparseRow row;
          for (int k = 0; k < m; ++k) {
            shared->constraintGradientAt(k, y, row);
            for (const auto& [j, a] : row) J[k * n + j] = a;
          }
        };
        p.hess = [shared](const double* y, double w0, const double* w, double* H) {
          shared->lagrangianHessianDense(y, w0, w, H);
        };
        model = std::make_unique<FunctionModel>(&params, p, boundsAsRows);
      }
      AL al(model.get());
      std::vector<AlConstraintRecord>& records = model->records();
      ASSERT_EQ(records.size(), penalties.size());
      // Penalties and multipliers are set before the point is re-evaluated, so that the
      // derivatives the engine reads belong to them.
      for (std::size_t k = 0; k < records.size(); ++k) {
        records[k].penalty = penalties[k];
        records[k].multiplier = multipliers[k];
      }
      IterData& data = al.iterData();
      data.current.x = x;
      data.reevaluateCurrentPoint();
      ExactNewton engine(model.get(), &data);
      // Called separately so that the chosen variant can be checked before any direction is
      // computed; the stop test further down calls computeDirection alone.
      engine.setUp();
      ASSERT_EQ(engine.variant(), variantOf(type));
      engine.computeDirection(!boundsAsRows, iteration);
      // A second attempt would mean a shifted matrix, and directions from differently shifted
      // matrices would not be comparable.
      EXPECT_EQ(engine.attempts(), 1u);
      EXPECT_LT(data.current.gtd, 0.0);
      directions.push_back(data.current.direction);
    }
    // The tolerance follows the largest component of the dense direction but does not drop below
    // 1e-8: a largest component of 50 allows a difference of 5e-7.
    double scale = 1.0;
    for (double v : directions[0]) scale = std::max(scale, std::fabs(v));
    for (std::size_t variant = 1; variant < directions.size(); ++variant) {
      for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        EXPECT_NEAR(directions[variant][k], directions[0][k], 1e-8 * scale) << "variant " << variant << " i " << i;
      }
      ++compared;
    }
  }
  // 24 trials with two sparse variants each; the count shows that no comparison was skipped.
  EXPECT_EQ(compared, 48);
}

// Every HS problem forced through each linear system of the exact Newton
// method, with bounds kept by the box solver and with bounds as rows.
TEST(ExactNewtonVariantsTest, HsProblemsReachTheirOptimaThroughEachSystem) {
  using namespace exact_newton_test;
  for (const Problem& problem : hsProblems()) {
    for (int type : {1, 2, 4}) {
      for (bool boundsAsRows : {false, true}) {
        NlpParameters params;
        params.nlpAlgorithm = 5;
        params.alHessianType = type;
        // Tighter than the 1e-6 asked of the objective below, so that the stopping rule does not
        // use up the margin.
        params.epsilonKKTAbs = 1e-8;
        FunctionModel model(&params, problem, boundsAsRows);
        AL al(&model);
        ALResult result;
        al.start(problem.start, {}, {});
        al.run(result);
        const std::string name = al.subsolver().name();
        SCOPED_TRACE(problem.name + " type " + std::to_string(type) + " " + name);
        // Without this check a run that fell back to another linear system could still reach the
        // optimum and pass.
        EXPECT_EQ(name, std::string(boundsAsRows ? "ua-en " : "box-en ") + variantText(type));
        EXPECT_EQ(result.status, AlResultStatus::Optimal);
        EXPECT_LE(relativeError(result.objectiveValue, problem.optimum), 1e-6) << result.objectiveValue;
        EXPECT_EQ(result.nbViolated, 0);
      }
    }
  }
}

// A matrix no shift repairs: the attempts end at their bound with the
// scaled steepest descent, or after the first attempt once a stop is
// requested; the sparse solver's factorization sees the request too.
TEST(ExactNewtonVariantsTest, UnrepairableMatrixEndsAtTheBoundOrOnAStop) {
  using namespace exact_newton_test;
  std::mt19937_64 rng(7);
  SparseInstance instance = randomInstance(rng, 6, 1, 1);
  instance.nanHessian = true;
  SCOPED_TRACE(instance.text());
  for (int type : {1, 2, 4}) {
    for (bool stop : {false, true}) {
      SCOPED_TRACE("type " + std::to_string(type) + " stop " + std::to_string(stop));
      NlpParameters params;
      params.alHessianType = type;
      SparseModel model(&params, instance, true);
      AL al(&model);
      // With bounds as rows this covers 14 records: the two constraint rows and two for each of
      // the six variables.
      for (AlConstraintRecord& e : model.records()) e.penalty = 2.0;
      IterData& data = al.iterData();
      data.current.x = std::vector<double>(6, 0.25);
      data.reevaluateCurrentPoint();
      ExactNewton engine(&model, &data);
      // The request comes before the computation starts. The expected count of one shows that
      // computeDirection neither drops it nor returns before its first attempt.
      if (stop) engine.requestStop();
      engine.computeDirection(false, 0);
      EXPECT_EQ(engine.attempts(), stop ? 1u : ExactNewton::kMaxAttempts);
      // The fallback is the negative gradient divided by its largest absolute component: (4, -2)
      // becomes (-1, 0.5). The gradient is finite because the NaN enters only second derivatives.
      double largest = 0.0;
      for (double g : data.current.gradient) largest = std::max(largest, std::fabs(g));
      for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(data.current.direction[i], -data.current.gradient[i] / largest);
      }
      EXPECT_LT(data.current.gtd, 0.0);
    }
  }
}

namespace exact_newton_test {

// Chained problems with a tridiagonal Hessian given by positions: the
// generalized Rosenbrock function, or the convex chain
//   sum_i (x_i - 1)^4 + (x_i - 1)^2 + sum_i (x_i - x_(i+1))^2.
class ChainModel final : public AlSmoothModel {
public:
  // Bounds stay a box and there are no rows, so the objective gradient alone decides stationarity;
  // runLargeChain relies on this.
  ChainModel(const NlpParameters* params, bool rosenbrock, int n, std::vector<double> lower,
             std::vector<double> upper)
      : AlSmoothModel(params), rosenbrock_(rosenbrock), n_(n), lower_(std::move(lower)), upper_(std::move(upper)) {
    setBoundsAsRows(false);
    initRecords();
  }
  bool isDff() const override { return true; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override { return n_; }
  std::int32_t nbVariables() const override { return n_; }
  std::int32_t nbEqualities() const override { return 0; }
  std::int32_t nbInequalities() const override { return 0; }
  std::int64_t constraintSize() const override { return 0; }
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override { return false; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return lower_; }
  const std::vector<double>& upperBounds() const override { return upper_; }
  double objectiveLowerBound() const override { return -INFINITY; }
  double objectiveUpperBound() const override { return INFINITY; }
  bool isQuadratizable() const override { return true; }
  double objectiveConstant() const override { return 0.0; }
  double objectiveValue(const double* x) override {
    double s = 0.0;
    if (!rosenbrock_) {
      for (int i = 0; i < n_; ++i) {
        const double d = x[i] - 1.0;
        s += d * d * d * d + d * d;
        // The last variable has no right neighbour; without the guard x[n] would be read past the
        // end.
        if (i + 1 < n_) s += (x[i] - x[i + 1]) * (x[i] - x[i + 1]);
      }
      return s;
    }
    for (int i = 0; i + 1 < n_; ++i) {
      const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
      s += 100.0 * a * a + b * b;
    }
    return s;
  }
  void objectiveGradientAt(const double* x, double* g) override {
    // Each term of the chain adds to both components i and i + 1, so g must start at zero.
    std::fill(g, g + n_, 0.0);
    if (!rosenbrock_) {
      for (int i = 0; i < n_; ++i) {
        const double d = x[i] - 1.0;
        g[i] += 4.0 * d * d * d + 2.0 * d;
        if (i + 1 < n_) g[i] += 2.0 * (x[i] - x[i + 1]), g[i + 1] -= 2.0 * (x[i] - x[i + 1]);
      }
      return;
    }
    for (int i = 0; i + 1 < n_; ++i) {
      const double a = x[i + 1] - x[i] * x[i];
      // At x_i = 0 and x_(i+1) = 1 the term gives -2 here and 200 to the next component.
      g[i] += -400.0 * x[i] * a - 2.0 * (1.0 - x[i]);
      g[i + 1] += 200.0 * a;
    }
  }
  void constraintValues(const double*, double*) override {}
  void constraintGradientAt(std::int32_t, const double*, SparseRow& row) override { row.clear(); }
  void lagrangianHessianProduct(const double* x, double w0, const double* w, const double* v,
                                double* out) override {
    if (!rosenbrock_) {
      // The layout is that of lagrangianHessianValues: n diagonals, then the n - 1 elements (i, i
      // + 1), so the element right of diagonal i sits at n + i.
      std::vector<double> values(static_cast<std::size_t>(2 * n_ - 1));
      lagrangianHessianValues(x, w0, w, values.data());
      for (int i = 0; i < n_; ++i) out[i] += values[static_cast<std::size_t>(i)] * v[i];
      for (int i = 0; i + 1 < n_; ++i) {
        const double off = values[static_cast<std::size_t>(n_ + i)];
        out[i] += off * v[i + 1], out[i + 1] += off * v[i];
      }
      return;
    }
    for (int i = 0; i + 1 < n_; ++i) {
      // The second derivative of one term in x_i. At x_i = 0 and x_(i+1) = 1 it is -398, so the
      // Rosenbrock Hessian can be indefinite; at all ones it is 802.
      const double dii = 1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0;
      const double off = -400.0 * x[i];
      out[i] += w0 * (dii * v[i] + off * v[i + 1]);
      out[i + 1] += w0 * (off * v[i] + 200.0 * v[i + 1]);
    }
  }
  // Marks the test as failed rather than filling the array: at 10,000 variables a dense matrix of
  // doubles takes 800 MB, and these problems are meant for the sparse systems.
  void lagrangianHessianDense(const double*, double, const double*, double*) override {
    ADD_FAILURE() << "the dense Hessian of a chained problem was asked for";
  }
  bool hasSparseLagrangianHessian() const override { return true; }
  // (i, i) for every i, then (i, i + 1).
  void lagrangianHessianPositions(PositionList& positions) override {
    positions.clear();
    for (int i = 0; i < n_; ++i) positions.emplace_back(i, i);
    for (int i = 0; i + 1 < n_; ++i) positions.emplace_back(i, i + 1);
  }
  void lagrangianHessianValues(const double* x, double w0, const double*, double* values) override {
    if (!rosenbrock_) {
      for (int i = 0; i < n_; ++i) {
        const double d = x[i] - 1.0;
        // Each neighbour adds 2. At x = 1 the end variables get 4 and the inner ones 6, against
        // off-diagonals of -2, so for positive w0 the matrix is diagonally dominant and positive
        // definite.
        values[i] = w0 * (12.0 * d * d + 2.0 + (i > 0 ? 2.0 : 0.0) + (i + 1 < n_ ? 2.0 : 0.0));
        if (i + 1 < n_) values[n_ + i] = -2.0 * w0;
      }
      return;
    }
    // Inner diagonals collect from two terms, so they are zeroed first and then added to. At all
    // ones with w0 = 1 the first is 802, the inner ones 1002 and the last 200. Off-diagonals
    // belong to one term each and are simply assigned.
    for (int i = 0; i < n_; ++i) values[i] = 0.0;
    for (int i = 0; i + 1 < n_; ++i) {
      values[i] += w0 * (1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0);
      values[i + 1] += w0 * 200.0;
      values[n_ + i] = w0 * (-400.0 * x[i]);
    }
  }

private:
  bool rosenbrock_;
  int n_;
  std::vector<double> lower_, upper_;
};

// The box solver's exact Newton on a chained problem with random boxes;
// `hessianType` 0 lets the size rules choose the system. Both problems have
// their unconstrained optimum at all ones.
void runLargeChain(bool rosenbrock, int n, int hessianType, const char* expectedName,
                   const std::vector<bool>& boxesAroundTheOptimum) {
  for (bool containsOptimum : boxesAroundTheOptimum) {
    // Each kind of box has its own seed, so its data depend only on n and not on which other kinds
    // the caller lists before it.
    std::mt19937_64 rng(containsOptimum ? 11 : 12);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> lower(n), upper(n), start(n);
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
      if (containsOptimum) {
        // Lower bounds fall in [-2, -1) and upper ones in [1.5, 2.5), so 1 is strictly inside
        // every interval and no bound is active at the optimum.
        lower[k] = -2.0 + u(rng), upper[k] = 1.5 + u(rng);
      } else {
        // Lower bounds fall in [-2, 0.5) and widths in [0.2, 1.2), so no box is empty. Many
        // exclude 1: a lower bound of -1 ends at 0.2 at most, which forces active bounds at the
        // solution.
        lower[k] = -2.0 + 2.5 * u(rng);
        upper[k] = lower[k] + 0.2 + u(rng);
      }
      start[k] = lower[k] + (upper[k] - lower[k]) * u(rng);
    }
    NlpParameters params;
    params.nlpAlgorithm = 5;
    params.alHessianType = hessianType;
    // Leaves room for the tens of thousands of steps that a random box can take.
    params.alMaxIter = 200000;
    // Half the 1e-6 checked below. The zero relative tolerance leaves the absolute one to decide.
    params.epsilonKKTAbs = 5e-7;
    params.epsilonKKTRel = 0.0;
    ChainModel model(&params, rosenbrock, n, lower, upper);
    AL al(&model);
    ALResult result;
    al.start(start, {}, {});
    al.run(result);
    SCOPED_TRACE(containsOptimum ? "box around the optimum" : "random box");
    EXPECT_EQ(al.subsolver().name(), expectedName);
    std::vector<double> g(static_cast<std::size_t>(n));
    // Recomputed from the model at the returned point, so the check does not rest on the solver's
    // own residuals.
    model.objectiveGradientAt(result.x.data(), g.data());
    double pg = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
      // A step along the negative gradient, clipped to the box, is zero exactly at a stationary
      // point. At a lower bound of 0 a slope of 3 is clipped back and counts nothing, while a
      // slope of -3 with upper bound 0.5 counts 0.5.
      const double moved = std::clamp(result.x[k] - g[k], lower[k], upper[k]) - result.x[k];
      pg += moved * moved;
    }
    EXPECT_LT(std::sqrt(pg), 1e-6);
    // The convex chain has no other stationary point; the Rosenbrock
    // function has a second local minimiser (x_1 near -1) that Newton steps
    // may reach.
    if (containsOptimum && !rosenbrock) {
      // The chain's curvature is at least 2 in every direction, so with no bound active a gradient
      // norm below 1e-6 puts x within 5e-7 of all ones. Both limits leave ample room, and the
      // optimal value is 0.
      double worst = 0.0;
      for (double v : result.x) worst = std::max(worst, std::fabs(v - 1.0));
      EXPECT_LT(worst, 1e-5);
      EXPECT_LT(result.objectiveValue, 1e-10);
    }
    // Printed for information only; no check depends on the iteration or factorization counts.
    std::cout << (rosenbrock ? "[ rosenbrock ] " : "[ chain ] ") << n << " variables, " << expectedName << (containsOptimum ? " (box around the optimum)" : " (random box)")
              << ": " << result.innerIterations << " inner iterations, " << result.outerIterations
              << " outer, " << al.subsolver().factorizationCount() << " factorizations\n";
  }
}

}  // namespace exact_newton_test

// 10,000 variables: the size rules choose the sparse normal system. On a
// random box the box loop's steps meet the bounds one at a time (tens of
// thousands of steps at this size), so random boxes run on 1,000 variables.
TEST(ExactNewtonVariantsTest, LargeBoundConstrainedChainChoosesTheSparseNormalSystem) {
  exact_newton_test::runLargeChain(false, 10000, 0, "box-en with eigen (normal system)", {true});
  exact_newton_test::runLargeChain(false, 1000, 0, "box-en with eigen (normal system)", {false});
}

// Type 4 forces the system instead of leaving it to the size rules. Sizes and seeds match the
// previous test, so both solve the same boxes from the same starts.
TEST(ExactNewtonVariantsTest, LargeBoundConstrainedChainThroughTheAugmentedSystem) {
  exact_newton_test::runLargeChain(false, 10000, 4, "box-en with eigen (aug. system)", {true});
  exact_newton_test::runLargeChain(false, 1000, 4, "box-en with eigen (aug. system)", {false});
}

// The generalized Rosenbrock function needs thousands of Newton steps from
// a random start on 10,000 variables; 1,000 keep the test short and still
// leave the dense system to the size rules' refusal. The run must end at a
// stationary point of the box problem.
TEST(ExactNewtonVariantsTest, BoundConstrainedRosenbrockThroughTheSparseNormalSystem) {
  // For this function both kinds of box are checked for stationarity alone, not for closeness to
  // all ones.
  exact_newton_test::runLargeChain(true, 1000, 0, "box-en with eigen (normal system)", {true, false});
}

}  // namespace vorlan::al_test
