#include "nonlinear/minlp/presolve/PostsolveStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"

namespace vorlan {
namespace postsolve_stack_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Values = std::vector<double>;

std::string show(const Values& v) {
  std::ostringstream out;
  out.precision(17);
  out << '(';
  for (std::size_t i = 0; i < v.size(); ++i) out << (i ? ", " : "") << v[i];
  out << ')';
  return out.str();
}

// A model with float variables in [lo, hi].
std::unique_ptr<FactoredModel> floatModel(NlpParameters& parameters, std::size_t n, double lo = -kInf,
                                          double hi = kInf) {
  auto model = std::make_unique<FactoredModel>(parameters);
  for (std::size_t v = 0; v < n; ++v) model->addFloatVariable(lo, hi);
  return model;
}

LinearExpression expression(double constant, std::vector<std::pair<std::uint64_t, double>> terms) {
  LinearExpression e;
  e.constant = constant;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  return e;
}

// --- A dense linear model reduced by test-side reductions that push the
// records a presolve would push. ---

struct Row {
  std::vector<double> a;  // one coefficient per current variable
  double c = 0.0;
  bool equality = false;
  bool dropped = false;  // eliminated through a pivot: must evaluate to 0
};

struct DenseModel {
  std::vector<Row> rows;
  Row objective;
  std::size_t n = 0;

  double value(const Row& row, const Values& x) const {
    double s = row.c;
    for (std::size_t j = 0; j < n; ++j) s += row.a[j] * x[j];
    return s;
  }
  template <class F>
  void forEachRow(F&& f) {
    for (Row& r : rows) {
      if (!r.dropped) f(r);
    }
    f(objective);
  }
  // Removes column j; returns the kept list (old index of each new one).
  std::vector<std::uint64_t> removeColumn(std::size_t j) {
    forEachRow([j](Row& r) { r.a.erase(r.a.begin() + static_cast<std::ptrdiff_t>(j)); });
    std::vector<std::uint64_t> kept;
    for (std::size_t i = 0; i < n; ++i) {
      if (i != j) kept.push_back(i);
    }
    --n;
    return kept;
  }
};

// Pushes the renumbering that drops column j, as the variable cleaner does.
void pushRemoval(DenseModel& m, PostsolveStack& stack, std::size_t j, std::ostringstream& log) {
  const std::size_t oldCount = m.n;
  const std::vector<std::uint64_t> kept = m.removeColumn(j);
  const bool identity = j == oldCount - 1;
  stack.push(std::make_unique<VariablesReorderer>(identity ? std::vector<std::uint64_t>{} : kept, identity,
                                                  oldCount, m.n));
  log << "  remove x" << j << " of " << oldCount << "\n";
}

// Applies one random reduction; counts[kind] grows when it was applied.
void reduceOnce(DenseModel& m, PostsolveStack& stack, std::mt19937& rng, std::ostringstream& log,
                std::array<int, 7>& counts) {
  auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const int kind = std::uniform_int_distribution<int>(0, 6)(rng);
  const std::size_t before = stack.size();
  struct Count {
    const PostsolveStack& stack;
    std::size_t before;
    int& count;
    ~Count() { count += stack.size() > before ? 1 : 0; }
  } count{stack, before, counts[static_cast<std::size_t>(kind)]};
  if (kind == 0 && m.n > 1) {  // fix
    const std::size_t j = pick(m.n);
    const double value = std::uniform_int_distribution<int>(-3, 3)(rng);
    m.forEachRow([&](Row& r) { r.c += r.a[j] * value; });
    stack.push(std::make_unique<VariablesFixer>(std::vector<std::uint64_t>{j}, Values{value}));
    log << "fix x" << j << " = " << value << "\n";
    pushRemoval(m, stack, j, log);
  } else if (kind == 1) {  // permute: old variable i moves to position p[i]
    std::vector<std::uint64_t> p(m.n);
    std::iota(p.begin(), p.end(), 0);
    std::shuffle(p.begin(), p.end(), rng);
    m.forEachRow([&](Row& r) {
      const std::vector<double> old = r.a;
      for (std::size_t i = 0; i < m.n; ++i) r.a[p[i]] = old[i];
    });
    stack.push(std::make_unique<VariablesPermuter>(p));
    log << "permute\n";
  } else if (kind == 2 && m.n > 1) {  // duplicate k of j
    const std::size_t j = pick(m.n);
    std::size_t k = pick(m.n - 1);
    if (k >= j) ++k;
    m.forEachRow([&](Row& r) { r.a[j] += r.a[k]; });
    stack.push(std::make_unique<DuplicatesHandler>(std::vector<std::uint64_t>{k}, std::vector<std::uint64_t>{j}));
    log << "x" << k << " duplicate of x" << j << "\n";
    pushRemoval(m, stack, k, log);
  } else if (kind == 3 && m.n > 1) {  // x_t = a x_s + b
    const std::size_t s = pick(m.n);
    std::size_t t = pick(m.n - 1);
    if (t >= s) ++t;
    const double a = std::uniform_int_distribution<int>(-2, 2)(rng);
    const double b = std::uniform_int_distribution<int>(-2, 2)(rng);
    m.forEachRow([&](Row& r) {
      r.a[s] += a * r.a[t];
      r.c += b * r.a[t];
    });
    PivotTwoVars::Entry entry;
    entry.target = static_cast<std::uint32_t>(t);
    entry.source = static_cast<std::uint32_t>(s);
    entry.a = a;
    entry.b = b;
    entry.lower = -kInf;
    entry.upper = kInf;
    stack.push(std::make_unique<PivotTwoVars>(std::vector<PivotTwoVars::Entry>{entry}));
    log << "x" << t << " = " << a << " x" << s << " + " << b << "\n";
    pushRemoval(m, stack, t, log);
  } else if (kind == 4 && m.n > 1) {  // pivot an equality on one of its variables
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
      if (m.rows[i].equality && !m.rows[i].dropped) candidates.push_back(i);
    }
    if (candidates.empty()) return;
    Row& pivotRow = m.rows[candidates[pick(candidates.size())]];
    const std::size_t j = pick(m.n);
    const double b = pivotRow.a[j];
    if (b == 0.0) return;
    SparseQuadraticFunction f;
    f.constant = pivotRow.c;
    for (std::size_t i = 0; i < m.n; ++i) {
      if (pivotRow.a[i] == 0.0) continue;
      f.linearVariables.push_back(i);
      f.linearCoefficients.push_back(pivotRow.a[i]);
    }
    f.nbLinear = f.linearVariables.size();
    const Row definition = pivotRow;
    pivotRow.dropped = true;
    // x_j = -(definition without j) / b in every other row.
    m.forEachRow([&](Row& r) {
      const double factor = r.a[j] / b;
      for (std::size_t i = 0; i < m.n; ++i) {
        if (i != j) r.a[i] -= factor * definition.a[i];
      }
      r.c -= factor * definition.c;
      r.a[j] = 0.0;
    });
    pivotRow.a.erase(pivotRow.a.begin() + static_cast<std::ptrdiff_t>(j));  // kept aligned, never read
    stack.push(std::make_unique<PivotQuadratic>(f, j, -kInf, kInf, false));
    log << "pivot x" << j << " in a row\n";
    pushRemoval(m, stack, j, log);
  } else if (kind == 6) {  // two proportional columns aggregated into a new y = x_j + r x_k
    for (std::size_t j = 0; j < m.n; ++j) {
      for (std::size_t k = j + 1; k < m.n; ++k) {
        for (const double r : {-2.0, -1.0, 1.0, 2.0}) {
          bool proportional = true;
          bool nonzero = false;
          m.forEachRow([&](Row& row) {
            proportional = proportional && row.a[k] == r * row.a[j];
            nonzero = nonzero || row.a[j] != 0.0;
          });
          if (!proportional || !nonzero) continue;
          stack.push(std::make_unique<NewVariableCleaner>(m.n));
          m.forEachRow([j](Row& row) { row.a.push_back(row.a[j]); });
          const std::uint64_t y = m.n++;
          stack.push(std::make_unique<SubSumDesaggregator>(y, -30.0, 30.0, std::vector<std::uint64_t>{j, k},
                                                           Values{1, r}, Values{-10, -10}, Values{10, 10}));
          log << "x" << y << " = x" << j << " + " << r << " x" << k << "\n";
          pushRemoval(m, stack, k, log);
          pushRemoval(m, stack, j, log);
          return;
        }
      }
    }
  } else if (kind == 5) {  // a new, unused variable
    stack.push(std::make_unique<NewVariableCleaner>(m.n));
    m.forEachRow([](Row& r) { r.a.push_back(0.0); });
    ++m.n;
    log << "new x" << (m.n - 1) << "\n";
  }
}

DenseModel randomDenseModel(std::mt19937& rng, std::size_t n, std::size_t rows) {
  auto coefficient = [&rng] { return static_cast<double>(std::uniform_int_distribution<int>(-3, 3)(rng)); };
  DenseModel m;
  m.n = n;
  for (std::size_t i = 0; i < rows; ++i) {
    Row r;
    for (std::size_t j = 0; j < n; ++j) r.a.push_back(coefficient());
    r.c = coefficient();
    r.equality = i % 2 == 0;
    m.rows.push_back(r);
  }
  for (std::size_t j = 0; j < n; ++j) m.objective.a.push_back(coefficient());
  m.objective.c = coefficient();
  // Often a pair of proportional columns: x1's column is twice x0's.
  if (std::uniform_int_distribution<int>(0, 1)(rng) == 1) {
    m.forEachRow([](Row& r) { r.a[1] = 2 * r.a[0]; });
  }
  return m;
}

bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// Random records over random models (fixings, permutations, duplicates,
// affine substitutions, pivots of equalities, new variables and sub-sum
// aggregations, each followed by the renumbering a cleaner would push): a
// random point of the reduced model
// maps back to a point of the original with the same row and objective
// values, and every eliminated equality holds there; carried forward, that
// point gives the reduced point again, bit for bit when no variable was
// added.
TEST(PostsolveStackTest, RandomReductionsMapBackValuePreserving) {
  std::mt19937 rng(20261220);
  NlpParameters parameters;
  std::array<int, 7> counts{};
  for (int instance = 0; instance < 300; ++instance) {
    const std::size_t n0 = std::uniform_int_distribution<std::size_t>(2, 7)(rng);
    DenseModel original = randomDenseModel(rng, n0, 4);
    DenseModel reduced = original;
    PostsolveStack stack;
    std::ostringstream log;
    const int steps = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int s = 0; s < steps; ++s) reduceOnce(reduced, stack, rng, log, counts);
    Values z(reduced.n);
    for (double& v : z) v = std::uniform_int_distribution<int>(-40, 40)(rng) / 8.0;
    const auto presolved = floatModel(parameters, reduced.n);
    Values x = z;
    stack.postsolve(*presolved, x);
    SCOPED_TRACE("instance " + std::to_string(instance) + ", " + std::to_string(n0) + " variables\n" + log.str() +
                 "reduced point " + show(z) + "\nmapped " + show(x));
    ASSERT_EQ(x.size(), n0);
    for (const double v : x) ASSERT_FALSE(std::isnan(v));
    for (std::size_t i = 0; i < original.rows.size(); ++i) {
      const double expected = reduced.rows[i].dropped ? 0.0 : reduced.value(reduced.rows[i], z);
      EXPECT_TRUE(close(original.value(original.rows[i], x), expected))
          << "row " << i << ": " << original.value(original.rows[i], x) << " vs " << expected;
    }
    EXPECT_TRUE(close(original.value(original.objective, x), reduced.value(reduced.objective, z)));

    bool added = false;
    for (std::size_t r = 0; r < stack.size(); ++r) added = added || stack[r].needsCompletion();
    if (added) continue;
    Values forward = x;
    ASSERT_TRUE(stack.pushForward(*presolved, forward, false));
    EXPECT_EQ(show(forward), show(z));
    Values back = forward;
    stack.postsolve(*presolved, back);
    EXPECT_EQ(show(back), show(x));
  }
  // Every kind of reduction took part.
  for (std::size_t kind = 0; kind < counts.size(); ++kind) EXPECT_GT(counts[kind], 10) << "reduction " << kind;
}

TEST(PostsolveStackTest, PostsolveRoundsIntegerValuesOfThePresolvedModel) {
  NlpParameters parameters;
  FactoredModel presolved(parameters);
  presolved.addIntVariable(-10, 10);
  presolved.addFloatVariable(-10, 10);
  presolved.addFloatVariable(-100, 100);
  PostsolveStack stack;
  stack.push(std::make_unique<PivotBilinear>(2, 0, 1, false));
  Values v = {2.4999995, 1.25, kNaN};
  stack.postsolve(presolved, v);
  // 2.4999995 + 0.5 + 1e-6 passes 3: rounded up before the records run;
  // the floats stay.
  EXPECT_EQ(show(v), show({3, 1.25, 3.75}));
  Values w = {-1.6, 1.25};
  PostsolveStack().postsolve(presolved, w);
  EXPECT_EQ(show(w), show({-2, 1.25}));
}

TEST(PostsolveStackTest, NewVariableRecordAloneShortensAndCompletesForward) {
  NlpParameters parameters;
  PostsolveStack stack;
  stack.push(std::make_unique<NewVariableCleaner>(2));
  // Before: x0, x1; the presolve added x2 = x0 + x1 through a row.
  auto presolved = floatModel(parameters, 3, -100, 100);
  presolved->addLinearEq(0.0, {1, 1, -1}, {0, 1, 2});
  Values v = {1, 2, 3};
  stack.postsolve(*presolved, v);
  EXPECT_EQ(show(v), show({1, 2}));
  Values start = {3, 4};
  ASSERT_TRUE(stack.pushForward(*presolved, start, false));
  EXPECT_EQ(show(start), show({3, 4, 7}));
  // The model's domain is as it was.
  EXPECT_EQ(show(presolved->domain.lowerBounds), show({-100, -100, -100}));
  EXPECT_EQ(show(presolved->domain.upperBounds), show({100, 100, 100}));
  EXPECT_TRUE(presolved->domain.consistent);
}

struct CompletionCase {
  const char* name;
  Values solution;
  bool succeeds;
  Values expected;  // the solution afterwards
};

TEST(PostsolveStackTest, CompletionFixesWhatPropagationDetermines) {
  NlpParameters parameters;
  // x2 = x0 + x1 (a row), x3 = 2 x0 - 1 (a two-term row), x4 integer fixed at 2, x5 float in [-1, 1].
  auto model = floatModel(parameters, 4, -100, 100);
  model->addIntVariable(2, 2);
  model->addFloatVariable(-1, 1);
  model->addLinearEq(0.0, {1, 1, -1}, {0, 1, 2});
  model->addLinearEq(-1.0, {2, -1}, {0, 3});
  const std::vector<CompletionCase> cases = {
      {"everything determined", {3, 4, kNaN, kNaN, kNaN, 0}, true, {3, 4, 7, 5, 2, 0}},
      {"a free float stays unfixed", {3, 4, kNaN, kNaN, kNaN, kNaN}, false, {3, 4, kNaN, kNaN, kNaN, kNaN}},
      {"a row gives an operand", {3, kNaN, 7, kNaN, 2, 0}, true, {3, 4, 7, 5, 2, 0}},
      {"an integer value that is not whole fails", {3, 4, kNaN, kNaN, 2.5, 0}, false, {3, 4, kNaN, kNaN, 2.5, 0}},
      {"contradicting values fail", {3, 4, 8, kNaN, 2, 0}, false, {3, 4, 8, kNaN, 2, 0}},
  };
  for (const CompletionCase& c : cases) {
    Values v = c.solution;
    EXPECT_EQ(PostsolveStack::completeSolution(*model, v), c.succeeds) << c.name;
    EXPECT_EQ(show(v), show(c.expected)) << c.name;
    EXPECT_EQ(show(model->domain.lowerBounds), show({-100, -100, -100, -100, 2, -1})) << c.name;
    EXPECT_EQ(show(model->domain.upperBounds), show({100, 100, 100, 100, 2, 1})) << c.name;
    EXPECT_TRUE(model->domain.consistent) << c.name;
  }
  // A known nonzero float keeps its value up to the few ulps it was given.
  Values v = {3, 4, kNaN, kNaN, kNaN, 0.5};
  ASSERT_TRUE(PostsolveStack::completeSolution(*model, v));
  EXPECT_EQ(show({v[0], v[1], v[2], v[3], v[4]}), show({3, 4, 7, 5, 2}));
  EXPECT_NEAR(v[5], 0.5, 2 * std::sqrt(6.0) * 2.23e-16 * 0.5);
}

// Variables the presolve introduced as results of relations are computed
// from their operands.
TEST(PostsolveStackTest, CompletionThroughRelations) {
  NlpParameters parameters;
  // x2 = x0 x1, x3 = exp(x0), x4 = |x1|.
  auto model = floatModel(parameters, 5, -100, 100);
  model->addBilinearRelation(2, 0, 1);
  model->addUnaryRelation(3, 0, UnaryKind::Exp);
  model->addAbsRelation(4, 1);
  PostsolveStack stack;
  for (std::uint64_t n = 2; n < 5; ++n) stack.push(std::make_unique<NewVariableCleaner>(n));
  Values start = {0, -3};
  ASSERT_TRUE(stack.pushForward(*model, start, false));
  EXPECT_EQ(show(start), show({0, -3, 0, 1, 3}));
  Values back = start;
  stack.postsolve(*model, back);
  EXPECT_EQ(show(back), show({0, -3}));
}

TEST(PostsolveStackTest, PushForwardClampsIntoTheBoxAndReportsFailedCompletion) {
  NlpParameters parameters;
  auto model = floatModel(parameters, 2, 0, 5);
  PostsolveStack stack;
  Values v = {-3, 9};
  ASSERT_TRUE(stack.pushForward(*model, v, false));
  EXPECT_EQ(show(v), show({0, 5}));
  // Forced completion of a point with a free variable fails.
  Values w = {1, kNaN};
  EXPECT_FALSE(stack.pushForward(*model, w, true));
}

TEST(PostsolveStackTest, CopiesCloneEveryRecordAndAppendMoves) {
  PostsolveStack a;
  a.push(std::make_unique<NewVariableCleaner>(4));
  a.push(std::make_unique<VariablesFixer>(std::vector<std::uint64_t>{0}, Values{1}));
  const PostsolveStack b = a;
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NE(&a[0], &b[0]);
  EXPECT_EQ(b[0].describe(), "Cleaned x4");
  EXPECT_EQ(b[1].describe(), "Fixed x0 to 1");
  PostsolveStack c;
  c.push(std::make_unique<NewVariableCleaner>(1));
  PostsolveStack d = b;
  c.append(std::move(d));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(c[2].describe(), "Fixed x0 to 1");
}

// A point that the presolved model would reject must not come out as a
// feasible point of the original: the mapped point is checked on the
// original model itself.
struct CheckCase {
  const char* name;
  Values reduced;
  bool feasible;
};

TEST(PostsolveStackTest, MappedPointsAreCheckedOnTheOriginalModel) {
  NlpParameters parameters;
  // Original: x0 + x1 + x2 - 4 = 0, x0 - x2 <= 0, x0, x2 in [0, 10], x1 integer in [0, 3].
  FactoredModel original(parameters);
  original.addFloatVariable(0, 10);
  original.addIntVariable(0, 3);
  original.addFloatVariable(0, 10);
  original.addLinearEq(-4.0, {1, 1, 1}, {0, 1, 2});
  original.addLinearIneq(expression(0.0, {{0, 1.0}, {2, -1.0}}));
  // Presolved: x1 fixed to 1 and removed; x2 = 3 - x0 pivoted out of the row.
  PostsolveStack stack;
  stack.push(std::make_unique<VariablesFixer>(std::vector<std::uint64_t>{1}, Values{1}));
  stack.push(std::make_unique<VariablesReorderer>(std::vector<std::uint64_t>{0, 2}, false, 3, 2));
  SparseQuadraticFunction row;
  row.constant = -3;
  row.nbLinear = 2;
  row.linearVariables = {0, 1};
  row.linearCoefficients = {1, 1};
  stack.push(std::make_unique<PivotQuadratic>(row, 1, 0.0, 10.0, false));
  stack.push(std::make_unique<VariablesReorderer>(std::vector<std::uint64_t>{}, true, 2, 1));
  auto presolved = floatModel(parameters, 1, 0, 1.5);
  const std::vector<CheckCase> cases = {
      {"a feasible point", {1}, true},
      {"beyond the presolved bound breaks x0 <= x2", {2}, false},
      {"the pivot clamps x2 at 0 and breaks the row", {4}, false},
      {"a NaN value", {kNaN}, false},
  };
  for (const CheckCase& c : cases) {
    Values v = c.reduced;
    EXPECT_EQ(stack.postsolveChecked(*presolved, original, v, 1e-9), c.feasible) << c.name << ": " << show(v);
    EXPECT_EQ(v.size(), 3u) << c.name;
  }
}

struct FeasibleCase {
  const char* name;
  Values point;
  bool feasible;
};

TEST(PostsolveStackTest, FeasibilityCoversBoundsIntegralityAndRows) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  model.addFloatVariable(0, 10);
  model.addIntVariable(0, 3);
  model.addLinearEq(-4.0, {1, 1}, {0, 1});
  model.addLinearIneq(expression(-3.5, {{0, 1.0}}));
  // The relations x2 = x0 x1 and x3 = |x0|.
  model.addFloatVariable(-100, 100);
  model.addFloatVariable(-100, 100);
  model.addBilinearRelation(2, 0, 1);
  model.addAbsRelation(3, 0);
  const std::vector<FeasibleCase> cases = {
      {"feasible", {3, 1, 3, 3}, true},
      {"row residual within the tolerance", {3 + 1e-10, 1, 3, 3}, true},
      {"equality broken", {3.1, 1, 3.1, 3.1}, false},
      {"inequality broken", {4, 0, 0, 4}, false},
      {"fractional integer", {2.5, 1.5, 3.75, 2.5}, false},
      {"below a bound", {5, -1, -5, 5}, false},
      {"bilinear relation broken", {3, 1, 4, 3}, false},
      {"abs relation broken", {3, 1, 3, -3}, false},
      {"wrong size", {3, 1, 3}, false},
  };
  for (const FeasibleCase& c : cases) EXPECT_EQ(isFeasiblePoint(model, c.point, 1e-9), c.feasible) << c.name;
}

}  // namespace postsolve_stack_test
}  // namespace vorlan
