/*
 * Builds small models, runs the variable cleaner on them and checks both the compacted model and
 * the way back to the original point. A test adds its variables and rows first, then takes a
 * presolver from the state's start(), applies the cleaner, and reads the renumbered model, the
 * determined bits and the records on the postsolve stack. The later tests also push a compact
 * point through that stack and compare it with the values expected in the old numbering. Model,
 * presolver and stack belong to one state object, so the order of these calls matters: the
 * presolver's per-variable data is sized from the model at start().
 */
#include "nonlinear/minlp/presolve/cleanup/VariableCleaner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan {
namespace variable_cleaner_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct State : presolve_test_support::PresolveState {
  // A presolver whose indexes are all to be rebuilt, one determined bit per
  // variable.
  Presolver& start() {
    Presolver& p = PresolveState::start();
    // Cleared after the base start() so that nothing it set survives; the cleaner then meets no
    // index marked as valid.
    p.objectivePositionsValid = p.relationIndexValid = p.linearEqualityIndexValid = false;
    p.linearInequalityIndexValid = p.quadraticEqualityIndexValid = p.quadraticInequalityIndexValid = false;
    // Sized from the current variable count, so start() must come after the last variable is
    // added.
    p.determined.assign(model.nbVariables, false);
    return p;
  }
};

// Builds the function constant + sum of a * x_v; linear(0.25, {{0, 1.5}, {1, 2.5}}) is 1.5 x0 +
// 2.5 x1 + 0.25. Terms keep the given order and repeated variables are not merged.
LinearExpression linear(double constant, std::vector<std::pair<std::uint64_t, double>> terms) {
  LinearExpression e;
  e.constant = constant;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  return e;
}

// Turns a point into text for comparison. The stream prints six significant digits, so differences
// in the last bits do not fail a test, but -0 prints as "-0" and differs from 0.
std::string show(const std::vector<double>& v) {
  std::ostringstream out;
  for (const double x : v) out << x << ' ';
  return out.str();
}

struct PickCase {
  double lower, upper, expected;
};

TEST(VariableCleanerTest, PickValueInInterval) {
  // The cases pin these choices: an unbounded side gives 0 if the interval contains it, otherwise
  // the finite end ([3, inf] gives 3). A finite interval gives an integer inside it, which need
  // not be the one nearest 0 ([-3, -1] gives -2). With no integer inside, it is the end nearest 0
  // ([-0.4, -0.2] gives -0.2).
  const std::vector<PickCase> cases = {
      {2, 2, 2},       {0.2, 0.4, 0.2},  {-3, -1, -2},       {-0.4, -0.2, -0.2},
      {-5, kInf, 0},   {-kInf, -7, -7},  {-kInf, kInf, 0},   {1.5, 2.5, 2},
      {3, kInf, 3},    {-kInf, kInf, 0}, {0.6, 0.9, 0.6},    {-1.5, -0.5, -1},
  };
  for (const PickCase& c : cases) {
    // Exact comparison is intended: an end such as 0.2 must be returned as it is, not recomputed
    // with rounding.
    EXPECT_EQ(pickValueInInterval(c.lower, c.upper), c.expected) << "[" << c.lower << ", " << c.upper << "]";
  }
}

// x0 and x1 occur in the equality and x2 in the inequality, so there is nothing to remove. Even a
// record that maps each variable to itself would be wrong here, hence the check for an empty
// stack.
TEST(VariableCleanerTest, EveryVariableUsedChangesNothing) {
  State s;
  for (int v = 0; v < 3; ++v) s.model.addFloatVariable(-5, 5);
  s.model.addLinearEq(linear(0.25, {{0, 1.5}, {1, 2.5}}));
  s.model.objective.assign(QuadraticExpression{});
  s.model.addLinearIneq(linear(0.25, {{2, 1.5}}));
  Presolver& p = s.start();
  VariableCleaner cleaner;
  cleaner.execute(p);
  EXPECT_EQ(cleaner.reductions, 0u);
  EXPECT_FALSE(p.changed);
  EXPECT_TRUE(s.postsolve.empty());
  EXPECT_EQ(s.model.nbVariables, 3u);
}

TEST(VariableCleanerTest, StandardTableRunsTheCleanerBetweenRounds) {
  const PresolveActionFactories& table = standardPresolveActions();
  const auto entry = table.actions.find("VREM");
  // Must stop the test on failure, since the end iterator is dereferenced below.
  ASSERT_NE(entry, table.actions.end());
  NlpParameters parameters;
  const std::unique_ptr<PresolveAction> action = entry->second(parameters);
  EXPECT_EQ(action->code, "VREM");
  // The code string alone would not show which class the factory built, so the dynamic type is
  // checked as well.
  EXPECT_NE(dynamic_cast<VariableCleaner*>(action.get()), nullptr);
  EXPECT_EQ(action->clone()->code, "VREM");
}

// In the expected text, '|' separates records and a newline separates the variables within one
// record. "Fixed" lines use the old numbering; "Reordered" lines go from old to new.
struct RemovalCase {
  const char* name;
  std::vector<bool> used;        // per variable: occurs in a row
  std::vector<bool> determined;  // determined bits before the run
  std::string records;           // descriptions of the pushed records
};

// Variable v ranges over [v, v + 0.5], whose only integer is v, so "Fixed x2 to 2" also shows that
// the value came from the bounds of x2. The record of fixed values comes before the reordering. A
// removed variable whose determined bit is set gets no "Fixed" line, and if that holds for all
// removed ones the first record is absent.
TEST(VariableCleanerTest, RecordsOfARemoval) {
  const std::vector<RemovalCase> cases = {
      {"trailing variables", {true, true, false, false}, {false, false, false, false},
       "Fixed x2 to 2\nFixed x3 to 3|Reordered x0 to x0\nReordered x1 to x1"},
      {"a middle variable", {true, false, true, true}, {false, false, false, false},
       "Fixed x1 to 1|Reordered x0 to x0\nReordered x2 to x1\nReordered x3 to x2"},
      {"a determined variable gets no value", {true, false, true, false}, {false, true, false, false},
       "Fixed x3 to 3|Reordered x0 to x0\nReordered x2 to x1"},
      {"only determined variables", {false, true, true, true}, {true, false, false, false},
       "Reordered x1 to x0\nReordered x2 to x1\nReordered x3 to x2"},
  };
  for (const RemovalCase& c : cases) {
    State s;
    // Variable v in [v, v]: its fixed value names it.
    for (std::size_t v = 0; v < c.used.size(); ++v) s.model.addFloatVariable(v, v + 0.5);
    // Only the occurrence matters: 1.5 * v + 0.25 is positive for v >= 0, so these rows could not
    // hold within the bounds.
    for (std::size_t v = 0; v < c.used.size(); ++v) {
      if (c.used[v]) s.model.addLinearIneq(linear(0.25, {{v, 1.5}}));
    }
    Presolver& p = s.start();
    // Replaces the cleared bits from start(); the list needs one entry per variable, as `used`
    // does.
    p.determined = c.determined;
    VariableCleaner cleaner;
    cleaner.apply(p, 0);
    std::string records;
    for (std::size_t r = 0; r < s.postsolve.size(); ++r) records += (r ? "|" : "") + s.postsolve[r].describe();
    EXPECT_EQ(records, c.records) << c.name;
    std::uint64_t removed = 0;
    for (const bool u : c.used) removed += u ? 0 : 1;
    EXPECT_EQ(cleaner.reductions, removed) << c.name;
    EXPECT_EQ(s.model.nbVariables, c.used.size() - removed) << c.name;
    // The bits must shrink with the model. In these cases the set bits belong to removed
    // variables, so the remaining ones are all false.
    EXPECT_EQ(p.determined, std::vector<bool>(s.model.nbVariables, false)) << c.name;
    // Each case removes at least one variable, so the stack is not empty and the reordering is its
    // last record.
    const auto* reorderer = dynamic_cast<const VariablesReorderer*>(&s.postsolve[s.postsolve.size() - 1]);
    ASSERT_NE(reorderer, nullptr) << c.name;
    // Removing x2 and x3 from the end leaves x0 and x1 at their indices, so only that case is an
    // identity. It is recognised by its label, so a renamed case must be changed here too.
    EXPECT_EQ(reorderer->identity, std::string(c.name) == "trailing variables") << c.name;
  }
}

// Bounds differ per variable (x_v lies in [-1 - v, 1 + v]), so a shifted entry shows up. The kept
// x1, x3 and x4 become 0, 1 and 2, and each per-variable list must be compacted in the same way.
TEST(VariableCleanerTest, BoundsAndFlagsFollowTheirVariable) {
  State s;
  for (int v = 0; v < 5; ++v) s.model.addFloatVariable(-1.0 - v, 1.0 + v);
  // These lists are overwritten whole, so each needs five entries, one per variable.
  s.model.domain.integer = {false, true, false, false, true};
  s.model.impliedInteger = {false, false, false, false, true};
  s.model.domain.nonzero = {false, false, true, true, false};
  s.model.originNodes = {10, 11, 12, 13, 14};
  // x0 and x2 unused; x1, x3, x4 in a row with fractional coefficients.
  s.model.addLinearEq(linear(0.25, {{1, 1.5}, {3, 2.5}, {4, 0.5}}));
  Presolver& p = s.start();
  VariableCleaner cleaner;
  cleaner.apply(p, 0);
  ASSERT_EQ(s.model.nbVariables, 3u);
  EXPECT_EQ(show(s.model.domain.lowerBounds), show({-2, -4, -5}));
  EXPECT_EQ(show(s.model.domain.upperBounds), show({2, 4, 5}));
  EXPECT_EQ(s.model.domain.integer, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(s.model.impliedInteger, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(s.model.domain.nonzero, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.model.originNodes, (std::vector<std::int64_t>{11, 13, 14}));
  EXPECT_EQ(s.model.linearEqs[0].indices, (std::vector<std::uint64_t>{0, 1, 2}));
  // The flags were written directly into the list, so the counts have to be derived from the kept
  // flags: x1 and x4 make 2.
  EXPECT_EQ(s.model.nbGeneralIntegers + s.model.nbBinaries, 2u);
  EXPECT_EQ(s.model.linearEqOccurrences.size(), 3u);
  // Back: the removed variables at their chosen values.
  std::vector<double> v = {1, 2, 3};
  s.postsolve.postsolve(s.model, v);
  // x0 and x2 return to their old places with value 0, chosen from [-1, 1] and [-3, 3]; 1, 2, 3 go
  // back to x1, x3, x4.
  EXPECT_EQ(show(v), show({0, 1, 0, 2, 3}));
}

// The objective's and the quadratic rows' variable lists follow the new
// numbering, and the refreshed indexes see them there.
TEST(VariableCleanerTest, QuadraticFunctionsAreIndexedInTheNewNumbering) {
  // x0 and x1 are unused. x2 and x3 occur only in a product and x4 only in the objective, so each
  // kind of use alone must keep a variable; they become 0, 1 and 2.
  State s;
  for (int v = 0; v < 5; ++v) s.model.addFloatVariable(-3, 3);
  QuadraticExpression objective;
  objective.linearTerms = {{4, 0.5}};
  s.model.objective.assign(objective);
  QuadraticExpression row;
  row.constant = -0.75;
  row.quadraticTerms = {{2, 3, 1.5}};
  s.model.addQuadraticIneq(row, false);
  s.model.prepareQuadraticFunctions();
  Presolver& p = s.start();
  VariableCleaner cleaner;
  cleaner.apply(p, 0);
  ASSERT_EQ(s.model.nbVariables, 3u);
  EXPECT_EQ(s.model.objective.variables, (std::vector<std::uint64_t>{2}));
  // Maps a variable to its position in the objective's variable list: only the new variable 2 is
  // there, at position 0.
  EXPECT_EQ(s.model.objectiveTermIndex, (std::vector<std::int64_t>{FactoredModel::kAbsentIndex,
                                                                    FactoredModel::kAbsentIndex, 0}));
  EXPECT_EQ(s.model.quadraticIneqs[0].variables, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(s.model.quadraticIneqOccurrences[0].size(), 1u);
  // The new variable 2 occurs in the objective alone, which must not count as an occurrence in a
  // quadratic row.
  EXPECT_EQ(s.model.quadraticIneqOccurrences[2].size(), 0u);
}

// Random models with rows, quadratic rows, relations and an objective over
// some of their variables: the cleaner keeps exactly the variables a
// recount finds in use, in their order, and every constraint and the
// objective take the same value at the compacted point; the postsolve
// restores the point.
TEST(VariableCleanerTest, RenumberingMatchesARecount) {
  // The fixed seed makes each trial repeatable; the instance text names the failing model.
  RandomGenerator rng(20261220);
  for (int trial = 0; trial < 200; ++trial) {
    State s;
    const std::uint64_t n = 2 + rng.below(9);
    for (std::uint64_t v = 0; v < n; ++v) s.model.addFloatVariable(-8.0 - v, 8.0 + v);
    std::set<std::uint64_t> used;
    std::ostringstream instance;
    instance << "trial " << trial << ", " << n << " variables:";
    // The candidates for use: a random subset.
    std::vector<std::uint64_t> pool;
    for (std::uint64_t v = 0; v < n; ++v) {
      if (rng.below(3) != 0) pool.push_back(v);
    }
    // term() draws an index below the pool size, so the pool must not be empty.
    if (pool.empty()) pool.push_back(rng.below(static_cast<std::uint32_t>(n)));
    const auto term = [&] { return pool[rng.below(static_cast<std::uint32_t>(pool.size()))]; };
    // `used` is the reference the cleaner is judged by, so this is called only where a constraint
    // or objective is really added.
    const auto use = [&used](std::initializer_list<std::uint64_t> vs) { used.insert(vs.begin(), vs.end()); };
    for (int r = 0, rows = static_cast<int>(rng.below(4)); r < rows; ++r) {
      const std::uint64_t a = term();
      const std::uint64_t b = term();
      // Variables are drawn with replacement, so both may be equal; the row is then skipped and
      // nothing is marked as used.
      if (a == b) continue;
      use({a, b});
      instance << " row(x" << a << ",x" << b << ")";
      if (r % 2) {
        s.model.addLinearIneq(linear(0.25, {{a, 1.5}, {b, -2.5}}));
      } else {
        s.model.addLinearEq(linear(0.25, {{a, 1.5}, {b, -2.5}}));
      }
    }
    if (rng.below(2)) {
      QuadraticExpression q;
      q.constant = -0.75;
      const std::uint64_t a = term();
      const std::uint64_t b = term();
      const std::uint64_t c = term();
      // The smaller index goes first. a == b is allowed and gives a square.
      q.quadraticTerms = {{std::min(a, b), std::max(a, b), 1.5}};
      q.linearTerms = {{c, 2.5}};
      use({a, b, c});
      instance << " quad(x" << a << "*x" << b << "+x" << c << ")";
      s.model.addQuadraticIneq(q, false);
    }
    if (rng.below(2)) {
      const std::uint64_t z = term(), x = term(), y = term();
      if (z != x && z != y && x != y) {
        use({z, x, y});
        instance << " bilinear(x" << z << "=x" << x << "*x" << y << ")";
        s.model.addBilinearRelation(z, x, y);
      }
    }
    if (rng.below(2)) {
      const std::uint64_t y = term(), x = term();
      if (x != y) {
        use({x, y});
        instance << " abs(x" << y << "=|x" << x << "|)";
        s.model.addAbsRelation(y, x);
      }
    }
    if (rng.below(2)) {
      const std::uint64_t y = term(), x = term();
      if (x != y) {
        use({x, y});
        instance << " exp(x" << y << "=exp(x" << x << "))";
        s.model.addUnaryRelation(y, x, UnaryKind::Exp);
      }
    }
    if (rng.below(2)) {
      const std::uint64_t a = term();
      QuadraticExpression objective;
      objective.linearTerms = {{a, 0.5}};
      objective.constant = 1.25;
      s.model.objective.assign(objective);
      use({a});
      instance << " objective(x" << a << ")";
    }
    // The recount: the used variables get dense indices in their order.
    std::vector<std::uint64_t> kept(used.begin(), used.end());
    // Residuals at a point, in the fixed kind order, then the objective.
    auto residuals = [](FactoredModel& model, const std::vector<double>& x) {
      std::vector<double> out;
      model.visitConstraintKinds([&](auto& constraints) {
        for (auto& c : constraints) out.push_back(c.evaluate(x));
      });
      const CompensatedPair f = model.objective.evaluate(x);
      // evaluate() yields a sum and its rounding error without the constant, which is added here.
      out.push_back(f.sum + f.error + model.objective.constant);
      return out;
    };
    std::vector<double> x(n);
    // Multiples of 0.25 from -2 to 2: exact in binary and inside every variable's bounds.
    for (std::uint64_t v = 0; v < n; ++v) x[v] = static_cast<double>(rng.below(17)) / 4.0 - 2.0;
    // Taken before the run, because afterwards the constraints expect points in the new numbering.
    const std::vector<double> before = residuals(s.model, x);
    s.model.prepareQuadraticFunctions();

    Presolver& p = s.start();
    VariableCleaner cleaner;
    cleaner.apply(p, 0);
    SCOPED_TRACE(instance.str());
    // `used` may be empty if no constraint or objective was drawn; the model must then end with no
    // variables.
    ASSERT_EQ(s.model.nbVariables, kept.size());
    EXPECT_EQ(cleaner.reductions, n - kept.size());
    ASSERT_EQ(s.model.domain.lowerBounds.size(), kept.size());
    std::vector<double> compact(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      compact[i] = x[kept[i]];
      // The lower bound -8 - v identifies the old variable: with x1 and x4 kept, the bounds must
      // be -9 and -12.
      EXPECT_EQ(s.model.domain.lowerBounds[i], -8.0 - static_cast<double>(kept[i]));
    }
    EXPECT_EQ(show(residuals(s.model, compact)), show(before));
    // The refreshed indexes name the new numbering: a second run finds
    // every variable in use.
    VariableCleaner again;
    // Runs without another start(), which would clear the index flags, so it relies on what the
    // first run left behind.
    again.apply(p, 0);
    EXPECT_EQ(again.reductions, 0u);
    EXPECT_EQ(s.model.nbVariables, kept.size());
    // Covers both runs: neither may push a record when no variable is unused.
    if (kept.size() == n) {
      EXPECT_TRUE(s.postsolve.empty());
      continue;
    }
    // Back: the kept values in place, the others at their chosen values.
    std::vector<double> back = compact;
    s.postsolve.postsolve(s.model, back);
    ASSERT_EQ(back.size(), n);
    for (std::uint64_t v = 0; v < n; ++v) {
      // Removed variables have bounds symmetric around 0, so their chosen value is 0.
      const double expected = used.count(v) ? x[v] : 0.0;
      EXPECT_EQ(back[v], expected) << "x" << v;
    }
    // Forward again.
    ASSERT_TRUE(s.postsolve.pushForward(s.model, back, false));
    // The forward pass rewrites `back` in place, dropping the removed variables, so it must equal
    // the point the way back started from.
    EXPECT_EQ(show(back), show(compact));
  }
}

}  // namespace variable_cleaner_test
}  // namespace vorlan
