/*
 * Checks that variables tied by equalities x_a - x_b = 0 are merged into one representative
 * without changing the feasible set or the optimum. A test builds a model in State, runs one or
 * more actions on it, then compares the model's printed summary, the postsolve records or the
 * mapped-back points with what is expected. DuplicatesFinder turns repeated relations into
 * equalities and DuplicateRemover merges on such equalities, so the finder goes first where both
 * run, and VariableCleaner goes last. Tables with hand-worked answers cover single cases. The
 * random test at the end enumerates whole-valued points on an untouched copy of the model and on
 * the presolved one.
 */
#include "nonlinear/minlp/presolve/cleanup/DuplicateActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/RoundingModeGuard.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"
#include "nonlinear/minlp/presolve/cleanup/VariableCleaner.h"

#include "../PresolveTestSupport.h"

namespace vorlan::DuplicateActionsTest {

// Starting value of the running minima in the oracle. With the sign that suits the relation, it is
// also a min or max constant that has no effect: min(x, y, +inf) = min(x, y).
constexpr double kInf = std::numeric_limits<double>::infinity();

// A row is marked deleted by a NaN constant. NaN is unequal to itself, so the test needs isnan and
// not a comparison.
bool isDeleted(const SparseLinearFunction& row) { return std::isnan(row.constant); }
bool isDeleted(const SparseQuadraticFunction& row) { return std::isnan(row.constant); }
// Relations have no constant to spoil, so one index field holds kDeletedIndex instead. Which field
// is read depends on the kind.
bool isDeleted(const MinRelation& r) { return r.result == kDeletedIndex; }
bool isDeleted(const MaxRelation& r) { return r.result == kDeletedIndex; }
bool isDeleted(const BilinearRelation& r) { return r.factor1 == kDeletedIndex; }
// The generic lambdas below call isDeleted on each kind the model visits. A kind with no overload
// of its own must convert to this base type, or those lambdas do not compile.
bool isDeleted(const PresolvableBinaryConstraint& r) { return r.argument == kDeletedIndex; }

// Drops the deleted rows and relations, as the clean-up pass does.
void compactDeleted(Presolver& presolver) {
  // Erasing shifts the later elements down, so a position noted before this call may name another
  // constraint afterwards.
  presolver.model.visitConstraintKinds(
      [](auto& constraints) { std::erase_if(constraints, [](const auto& c) { return isDeleted(c); }); });
  // The index over relations was built on the old positions and has to be marked stale once they
  // have moved.
  presolver.relationIndexValid = false;
}

// Test fixture that holds the model, the postsolve stack and the presolver for one scenario. The
// constructor installs compactDeleted as the clean-up step, before either start or run can be
// called.
struct State : presolve_test_support::PresolveState {
  State() { factories.cleanUp = compactDeleted; }
  // Sizes determined by the variables present now, so the model's variables must be added before
  // the first start or run.
  Presolver& start() {
    Presolver& p = PresolveState::start();
    p.determined.assign(model.nbVariables, false);
    return p;
  }
  // Runs the action once under the presolve's upward rounding.
  void run(PresolveAction& action) {
    // The presolver is created on the first run only. Later runs on the same State reuse it, so
    // determined still carries the marks left by an earlier action, which the oracle relies on.
    if (!presolver) start();
    // The guard is a local of this function, so upward rounding covers the action and ends before
    // the test compares anything.
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    action.execute(*presolver);
  }
};

// The variables (bounds, "I" when integer, "!0" when nonzero), the
// consistency flag and every live row and relation.
std::string summary(FactoredModel& model) {
  // The stream keeps its default six significant digits, which is why the fixed point of the
  // cosine appears as 0.739085 in the expected text.
  std::ostringstream out;
  const FactoredDomain& d = model.domain;
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    out << 'x' << v << " [" << d.lowerBounds[v] << ", " << d.upperBounds[v] << ']' << (d.integer[v] ? " I" : "")
        << (d.nonzero[v] ? " !0" : "") << '\n';
  }
  if (!d.consistent) out << "inconsistent\n";
  const auto rows = [&out](const auto& constraints, const char* sense) {
    for (const auto& c : constraints) {
      // Adding 0.0 turns a negative zero into plain zero, so the text reads "0" and never "-0". A
      // row whose terms have all cancelled is still live and prints as "0 = 0".
      if (!isDeleted(c)) out << c.constant + 0.0 << c.termsToString() << sense << '\n';
    }
  };
  rows(model.linearEqs, " = 0");
  rows(model.linearIneqs, " <= 0");
  model.visitRelationKinds([&out](const auto& relations) {
    for (const auto& c : relations) {
      if (!isDeleted(c)) out << c.toString() << '\n';
    }
  });
  for (const auto& c : model.quadraticEqs) out << c.toString() << '\n';
  for (const auto& c : model.quadraticIneqs) out << c.toString() << '\n';
  return out.str();
}

std::string describeRecords(const PostsolveStack& stack) {
  std::string text;
  // Records are listed from index 0 upwards. One record may span several lines, as the expected
  // texts of the linking table show.
  for (std::size_t k = 0; k < stack.size(); ++k) text += stack[k].describe() + "\n";
  return text;
}

// --- linking ---

struct LinkCase {
  const char* name;
  std::uint64_t n;
  std::vector<LinearExpression> rows;
  std::vector<std::uint64_t> representative;  // empty: nothing merged
  const char* record;
};

// Each case lists, for every variable, the index it should be replaced by. In these cases that is
// the smallest index of the class: rows x3 = x5 and x5 = x7 send both x5 and x7 to x3, not x7 to
// x5.
TEST(DuplicateActionsTest, LinkingTable) {
  // A row links two variables when it has two terms with opposite nonzero coefficients and a
  // constant of exactly zero. So 2 x1 - 2 x4 = 0 links, while a constant of 1e-12 does not: there
  // is no tolerance. In the last case {x0, x2} and {x1, x3} are separate classes until x2 - x3 = 0
  // joins them under x0.
  const std::vector<LinkCase> cases = {
      {"chain", 8, {{{{3, 1.0}, {5, -1.0}}, 0.0}, {{{5, 1.0}, {7, -1.0}}, 0.0}}, {0, 1, 2, 3, 4, 3, 6, 3},
       "Removed the following duplicates :\nx5 replaced by x3\nx7 replaced by x3\n"},
      {"common factor", 5, {{{{1, 2.0}, {4, -2.0}}, 0.0}}, {0, 1, 2, 3, 1},
       "Removed the following duplicates :\nx4 replaced by x1\n"},
      {"negative factor", 5, {{{{1, -3.0}, {4, 3.0}}, 0.0}}, {0, 1, 2, 3, 1},
       "Removed the following duplicates :\nx4 replaced by x1\n"},
      {"unequal factors", 5, {{{{1, 1.0}, {4, -2.0}}, 0.0}}, {}, ""},
      {"tiny constant", 5, {{{{1, 1.0}, {4, -1.0}}, 1e-12}}, {}, ""},
      {"same sign", 5, {{{{1, 1.0}, {4, 1.0}}, 0.0}}, {}, ""},
      {"zero coefficients", 5, {{{{1, 0.0}, {4, -0.0}}, 0.0}}, {}, ""},
      {"three terms", 5, {{{{1, 1.0}, {2, -1.0}, {4, 1.0}}, 0.0}}, {}, ""},
      {"two classes joined", 6,
       {{{{0, 1.0}, {2, -1.0}}, 0.0}, {{{1, 1.0}, {3, -1.0}}, 0.0}, {{{2, 1.0}, {3, -1.0}}, 0.0}},
       {0, 0, 0, 0, 4, 5},
       "Removed the following duplicates :\nx1 replaced by x0\nx2 replaced by x0\nx3 replaced by x0\n"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    for (std::uint64_t v = 0; v < c.n; ++v) s.model.addFloatVariable(-10.0, 10.0);
    for (const LinearExpression& e : c.rows) s.model.linearEqs.emplace_back(e);
    DuplicateRemover action;
    s.run(action);
    // An empty list stands for "no merge". Only the count and the stack are checked then, and the
    // content of action.representative is left open.
    if (c.representative.empty()) {
      EXPECT_EQ(action.reductions, 0u);
      EXPECT_TRUE(s.postsolve.empty());
    } else {
      EXPECT_EQ(action.representative, c.representative);
      EXPECT_EQ(describeRecords(s.postsolve), c.record);
    }
  }
}

// Finds the root of v in a union-find forest, where a root is its own parent. Each step hangs v on
// its grandparent and jumps there, so the call shortens the paths it walks. With 3 -> 2 -> 1 -> 0,
// a search from 3 sets parent[3] = 1, moves to 1, and ends at 0.
std::uint64_t componentOf(std::vector<std::uint64_t>& parent, std::uint64_t v) {
  while (parent[v] != v) v = parent[v] = parent[parent[v]];
  return v;
}

// Random equalities x_a - x_b = 0: a variable is only ever merged into a
// variable its rows connect it to, every representative is its own, and
// the postsolve gives each merged variable its representative's value.
TEST(DuplicateActionsTest, LinkingMergesOnlyConnectedVariables) {
  RandomGenerator rng(4131);
  for (int trial = 0; trial < 200; ++trial) {
    State s;
    // Between 2 and 8 variables, with at most 7 rows below, so both sparse and fully connected
    // cases come up.
    const std::uint64_t n = 2 + rng.below(7);
    for (std::uint64_t v = 0; v < n; ++v) s.model.addFloatVariable(-1.0, 1.0);
    std::vector<std::uint64_t> parent(n);
    // Each variable starts as the root of its own component, which componentOf needs in order to
    // stop.
    for (std::uint64_t v = 0; v < n; ++v) parent[v] = v;
    std::ostringstream text;
    for (std::uint32_t k = 0, rows = 1 + rng.below(7); k < rows; ++k) {
      const std::uint64_t a = rng.below(static_cast<std::uint32_t>(n));
      const std::uint64_t b = rng.below(static_cast<std::uint32_t>(n));
      // A row over a single variable says nothing about a pair, so the draw is dropped. A trial
      // can therefore end up with fewer rows, or none.
      if (a == b) continue;
      s.model.addLinearEq2(1.0, a, -1.0, b, 0.0);
      // The reference forest joins components with no preference for an index, so its roots need
      // not match the action's representatives. The checks below compare components and not roots.
      parent[componentOf(parent, a)] = componentOf(parent, b);
      text << " x" << a << "=x" << b;
    }
    DuplicateRemover action;
    s.run(action);
    // With nothing merged there is no mapping to check.
    if (action.reductions == 0) continue;
    const std::vector<std::uint64_t>& r = action.representative;
    for (std::uint64_t v = 0; v < n; ++v) {
      // A representative maps to itself, so one lookup is enough and no chain has to be followed.
      EXPECT_EQ(r[r[v]], r[v]) << text.str();
      // This is one direction only: merged variables must be connected. It does not demand that
      // connected variables be merged.
      EXPECT_EQ(componentOf(parent, v), componentOf(parent, r[v])) << text.str();
    }
    std::vector<double> values(n);
    // Each entry holds its own index, so after the postsolve a value tells which variable it was
    // copied from. With representatives {0, 1, 0}, the values {0, 1, 2} become {0, 1, 0}.
    for (std::uint64_t v = 0; v < n; ++v) values[v] = static_cast<double>(v);
    s.postsolve.postsolve(s.model, values);
    for (std::uint64_t v = 0; v < n; ++v) EXPECT_EQ(values[v], static_cast<double>(r[v])) << text.str();
  }
}

TEST(DuplicateActionsTest, DeletedRowDoesNotLink) {
  State s;
  for (int v = 0; v < 2; ++v) s.model.addFloatVariable(0.0, 1.0);
  s.model.addLinearEq2(1.0, 0, -1.0, 1, 0.0);
  // The two opposite terms stay in place. The NaN constant alone tells the remover that this row
  // no longer counts.
  s.model.linearEqs[0].constant = std::numeric_limits<double>::quiet_NaN();
  DuplicateRemover action;
  s.run(action);
  EXPECT_EQ(action.reductions, 0u);
  EXPECT_TRUE(s.postsolve.empty());
}

// --- merging: bounds, integrality, postsolve ---

TEST(DuplicateActionsTest, ClassBoundsAreIntersectedIntoEveryMember) {
  State s;
  s.model.addFloatVariable(-1.5, 2.5);  // x0
  s.model.addIntVariable(0.0, 5.0);     // x1
  s.model.addFloatVariable(-3.0, 2.2);  // x2
  s.model.domain.nonzero[2] = true;
  s.model.addLinearEq2(1.0, 0, -1.0, 1, 0.0);
  s.model.addLinearEq2(1.0, 1, -1.0, 2, 0.0);
  // x2 + x0 - 3 <= 0 becomes 2 x0 - 3 <= 0: renaming makes the two terms meet and their
  // coefficients are added.
  s.model.addLinearIneq2(1.0, 2, 1.0, 0, -3.0);
  QuadraticExpression objective;
  // After the renaming the three terms fall on x0 with 1 + 2 - 4 = -1.
  objective.linearTerms = {{0, 1.0}, {1, 2.0}, {2, -4.0}};
  s.model.objective.assign(objective);
  s.model.finalize();
  // Without this check, the test for null after the run would also pass if finalize had never
  // built the index.
  ASSERT_NE(s.model.binaryRowIndex, nullptr);
  DuplicateRemover action;
  s.run(action);
  // A class of three loses two members, and each one counts.
  EXPECT_EQ(action.reductions, 2u);
  // The cached tables named merged-away variables.
  EXPECT_EQ(s.model.binaryRowIndex, nullptr);
  EXPECT_EQ(s.model.implicationTable, nullptr);
  EXPECT_EQ(summary(s.model),
            "x0 [1, 2] I !0\n"
            "x1 [1, 2] I !0\n"
            "x2 [1, 2] I !0\n"
            "0 = 0\n"
            "0 = 0\n"
            "-3 + 2 x0 <= 0\n");
  EXPECT_EQ(s.model.objective.nbLinear, 1u);
  EXPECT_EQ(s.model.objective.linearVariables[0], 0u);
  EXPECT_EQ(s.model.objective.linearCoefficients[0], -1.0);
  // The marks name the variables that were merged away, not the representative.
  EXPECT_EQ(s.presolver->determined, (std::vector<bool>{false, true, true}));
  // The zeros for x1 and x2 are placeholders which the postsolve overwrites with the value of x0.
  std::vector<double> values = {2.0, 0.0, 0.0};
  s.postsolve.postsolve(s.model, values);
  EXPECT_EQ(values, (std::vector<double>{2.0, 2.0, 2.0}));
}

// The representative that only the objective uses survives the variable
// cleaner: the renamed objective lists it.
TEST(DuplicateActionsTest, RepresentativeUsedByTheObjectiveOnlyIsKept) {
  // The merge intersects [-1, 4] and [0, 5] into [0, 4]. The objective starts out on x1 alone, so
  // x0 gets its only remaining use from the renaming.
  State s;
  s.model.addFloatVariable(-1.0, 4.0);
  s.model.addFloatVariable(0.0, 5.0);
  s.model.addLinearEq2(1.0, 0, -1.0, 1, 0.0);
  QuadraticExpression objective;
  objective.linearTerms = {{1, 3.0}};
  objective.quadraticTerms = {{1, 1, 1.0}};
  s.model.objective.assign(objective);
  s.model.finalize();
  DuplicateRemover remover;
  s.run(remover);
  // The cleaner has to come second. Before the merge both variables appear in the equality, and
  // only afterwards is x1 unused and free to go.
  VariableCleaner cleaner;
  s.run(cleaner);
  EXPECT_EQ(cleaner.reductions, 1u);
  EXPECT_EQ(summary(s.model), "x0 [0, 4]\n0 = 0\n");
  EXPECT_EQ(s.model.objective.linearVariables, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(s.model.objective.quadFirst, (std::vector<std::uint64_t>{0}));
  // The point starts in the cleaned model with a single entry. Undoing the cleaner brings back a
  // place for x1, and undoing the merge fills it with the value of x0.
  std::vector<double> values = {2.5};
  s.postsolve.postsolve(s.model, values);
  EXPECT_EQ(values, (std::vector<double>{2.5, 2.5}));
}

// The first two pairs have disjoint ranges. In the third, [0.2, 0.8] overlaps [0, 1], but rounding
// inwards gives a lower bound of 1 above an upper bound of 0.
TEST(DuplicateActionsTest, IncompatibleBoundsMakeTheModelInconsistent) {
  const std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> cases = {
      {{0.0, 1.0}, {3.0, 4.0}}, {{-5.0, -2.0}, {-1.0, 0.0}}, {{0.2, 0.8}, {0.0, 1.0}}};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    State s;
    s.model.addFloatVariable(cases[k].first.first, cases[k].first.second);
    // The third case: an integer member leaves no whole value in the float's range.
    if (k == 2) {
      s.model.addIntVariable(cases[k].second.first, cases[k].second.second);
    } else {
      s.model.addFloatVariable(cases[k].second.first, cases[k].second.second);
    }
    s.model.addLinearEq2(1.0, 0, -1.0, 1, 0.0);
    DuplicateRemover action;
    s.run(action);
    EXPECT_FALSE(s.model.domain.consistent);
  }
}

// A representative may stay implied integer only if its whole class is. Here x1 is a true integer
// and is merged away, so x0 must take over that role and loses its mark. In the pair x2, x3 both
// are implied and both marks stay.
TEST(DuplicateActionsTest, TrueIntegerMemberClearsTheImpliedMarkOfItsRepresentative) {
  State s;
  s.model.addIntVariable(0.0, 3.0);
  s.model.addIntVariable(0.0, 3.0);
  s.model.addIntVariable(0.0, 3.0);
  s.model.addIntVariable(0.0, 3.0);
  s.model.impliedInteger = {true, false, true, true};
  s.model.addLinearEq2(1.0, 0, -1.0, 1, 0.0);
  s.model.addLinearEq2(1.0, 2, -1.0, 3, 0.0);
  DuplicateRemover action;
  s.run(action);
  EXPECT_EQ(s.model.impliedInteger, (std::vector<bool>{false, false, true, true}));
}

// The relation here joins x1 and x0, which the first row also sets equal. x1 is kept as its own
// representative, so the relation still has two distinct ends. x2 is nevertheless merged into x0,
// although the rows connect the two only by way of x1.
TEST(DuplicateActionsTest, PiecewiseAndTangentPairsAreNotMerged) {
  for (const bool piecewise : {true, false}) {
    SCOPED_TRACE(piecewise);
    State s;
    s.model.addFloatVariable(-1.0, 1.0);
    s.model.addFloatVariable(-1.0, 1.0);
    s.model.addFloatVariable(-1.0, 1.0);
    if (piecewise) {
      s.model.piecewiseRelations.emplace_back(1, 0, std::vector<double>{-1.0, 1.0}, std::vector<double>{0.0, 1.0});
    } else {
      s.model.addTrigoRelation(1, 0, TrigoRelation::kTan);
    }
    s.model.addLinearEq2(1.0, 0, -1.0, 1, 0.0);
    s.model.addLinearEq2(1.0, 1, -1.0, 2, 0.0);
    DuplicateRemover action;
    s.run(action);
    // The class {x0, x1, x2} loses x1, the other end of the relation.
    EXPECT_EQ(action.representative, (std::vector<std::uint64_t>{0, 1, 0}));
  }
}

TEST(DuplicateActionsTest, StatisticsCloneAndNewVariables) {
  State s;
  s.model.addFloatVariable(-3.0, 3.0);
  s.model.addFloatVariable(-3.0, 3.0);
  s.model.addLinearEq2(1.0, 0, -1.0, 1, 0.0);
  // With x1 merged into x0 this reads x0 * x0 = 4. On [-3, 3] both -2 and 2 solve it, so a binary
  // is needed to choose between them.
  s.model.addProductRelation(0, 1, 4.0);
  DuplicateRemover action;
  s.run(action);
  // One merge and one product resolved by a two-value choice on a new binary.
  EXPECT_EQ(action.reductions, 2u);
  EXPECT_EQ(s.statistics.presolve.ndup, 2);
  // The list has grown to cover the new binary x2, which represents itself.
  EXPECT_EQ(action.representative, (std::vector<std::uint64_t>{0, 0, 2}));
  EXPECT_EQ(s.model.nbVariables, 3u);
  // The clone carries the result of the run along with the type, which the cast and comparison
  // below confirm.
  const std::unique_ptr<PresolveAction> copy = action.clone();
  EXPECT_EQ(copy->code, "DUPR");
  EXPECT_EQ(dynamic_cast<DuplicateRemover&>(*copy).representative, action.representative);
  EXPECT_EQ(DuplicatesFinder().clone()->code, "DUPF");
  const PresolveActionFactories& standard = standardPresolveActions();
  NlpParameters parameters;
  // The lookup with at throws for a code that is not registered, so a missing entry fails the
  // test.
  EXPECT_EQ(standard.actions.at("DUPF")(parameters)->code, "DUPF");
  EXPECT_EQ(standard.actions.at("DUPR")(parameters)->code, "DUPR");
}

// --- degenerate relations ---

struct DegenerateCase {
  const char* name;
  double lower;  // bounds of x0 and x1, linked by x0 - x1 = 0
  double upper;
  std::function<void(FactoredModel&)> add;
  const char* expected;  // summary after the run
};

MinRelation minOf(std::uint64_t y, std::vector<std::uint64_t> operands, double c) {
  return MinRelation(y, std::move(operands), c);
}

// Once its variables are merged, a relation y = f(x) becomes the equation x = f(x) on the range of
// x. The expected text shows its solutions as bounds, integrality, an extra binary or an
// inconsistent model. For instance x = |x| keeps [0, 3] of [-2, 3], x = x^3 leaves -1, 0 and 1,
// and x = exp(x) has no solution.
TEST(DuplicateActionsTest, DegenerateRelationsTable) {
  // Two solutions with a gap need a binary: x = 1/x allows -1 and 1 but not 0, so 1 + x0 - 2 x3 =
  // 0 gives -1 for x3 = 0 and 1 for x3 = 1. Likewise x0 = x2 * x0 means x0 = 0 or x2 = 1, written
  // as two comparisons of which at least one must hold. For odd powers the range picks among -1, 0
  // and 1: [-3, 0.5] keeps -1 and 0, while [2, 3] keeps none.
  const std::vector<DegenerateCase> cases = {
      {"square from bilinear", -2, 3, [](FactoredModel& m) { m.addBilinearRelation(2, 0, 1); },
       "x0 [-2, 3]\nx1 [-2, 3]\nx2 [-5, 5]\n0 = 0\nx2 = x0^2\n"},
      {"bilinear with z merged: z = 0 or y = 1", -2, 3,
       [](FactoredModel& m) { m.addBilinearRelation(0, 2, 1); },
       "x0 [-2, 3]\nx1 [-2, 3]\nx2 [-5, 5]\nx3 [0, 1] I\nx4 [0, 1] I\n0 = 0\n1 - x3 - x4 <= 0\n"
       "x3 = (x0 == 0)\nx4 = (x2 == 1)\n"},
      {"bilinear all merged", -2, 3,
       [](FactoredModel& m) {
         // The second link pulls x2 into the class too, so the relation reads x = x * x, which
         // only 0 and 1 solve.
         m.addLinearEq2(1.0, 1, -1.0, 2, 0.0);
         m.addBilinearRelation(2, 0, 1);
       },
       "x0 [0, 1] I\nx1 [0, 1] I\nx2 [0, 1] I\n0 = 0\n0 = 0\n"},
      {"min: bounded by the others and by its constant", -2, 3,
       [](FactoredModel& m) {
         // x = min(x, x2, 1.5) holds exactly when x <= x2 and x <= 1.5. The first becomes a row,
         // and the second lowers the upper bound from 3 to 1.5.
         MinRelation r = minOf(0, {1, 2}, 1.5);
         m.addMinRelation(r);
       },
       "x0 [-2, 1.5]\nx1 [-2, 1.5]\nx2 [-5, 5]\n0 = 0\n0 + x0 - x2 <= 0\n"},
      {"max: bounded by the others and by its constant", -2, 3,
       [](FactoredModel& m) {
         // The mirror image of the min: x >= x2 becomes a row and x >= -1 raises the lower bound
         // from -2.
         MaxRelation r(1, {0, 2}, -1.0);
         m.addMaxRelation(r);
       },
       "x0 [-1, 3]\nx1 [-1, 3]\nx2 [-5, 5]\n0 = 0\n0 - x0 + x2 <= 0\n"},
      {"comparison b = (b >= 0.5) keeps b boolean", -2, 3,
       [](FactoredModel& m) { m.addComparisonRelation(1, 0, ComparisonRelation::kGreaterEqual, 0.5); },
       "x0 [0, 1] I\nx1 [0, 1] I\nx2 [-5, 5]\n0 = 0\n"},
      {"comparison b = (b >= 2)", -2, 3,
       [](FactoredModel& m) { m.addComparisonRelation(1, 0, ComparisonRelation::kGreaterEqual, 2.0); },
       "x0 [0, 0] I\nx1 [0, 0] I\nx2 [-5, 5]\n0 = 0\n"},
      {"comparison b = (b == 0)", -2, 3,
       [](FactoredModel& m) { m.addComparisonRelation(1, 0, ComparisonRelation::kEqual, 0.0); },
       "x0 [0, 1] I\nx1 [0, 1] I\nx2 [-5, 5]\ninconsistent\n0 = 0\n"},
      {"abs", -2, 3, [](FactoredModel& m) { m.addAbsRelation(1, 0); },
       "x0 [0, 3]\nx1 [0, 3]\nx2 [-5, 5]\n0 = 0\n"},
      {"exp", -2, 3, [](FactoredModel& m) { m.addUnaryRelation(1, 0, UnaryKind::Exp); },
       "x0 [-2, 3]\nx1 [-2, 3]\nx2 [-5, 5]\ninconsistent\n0 = 0\n"},
      {"log", -2, 3, [](FactoredModel& m) { m.addUnaryRelation(1, 0, UnaryKind::Log); },
       "x0 [-2, 3]\nx1 [-2, 3]\nx2 [-5, 5]\ninconsistent\n0 = 0\n"},
      {"sqrt", -2, 3, [](FactoredModel& m) { m.addUnaryRelation(1, 0, UnaryKind::Sqrt); },
       "x0 [0, 1] I\nx1 [0, 1] I\nx2 [-5, 5]\n0 = 0\n"},
      {"square", -2, 3, [](FactoredModel& m) { m.addUnaryRelation(0, 1, UnaryKind::Square); },
       "x0 [0, 1] I\nx1 [0, 1] I\nx2 [-5, 5]\n0 = 0\n"},
      {"power 3 keeps -1", -2, 3, [](FactoredModel& m) { m.unaryRelations.emplace_back(1, 0, 3.0); },
       "x0 [-1, 1] I\nx1 [-1, 1] I\nx2 [-5, 5]\n0 = 0\n"},
      {"power 0.5", -2, 3, [](FactoredModel& m) { m.unaryRelations.emplace_back(1, 0, 0.5); },
       "x0 [0, 1] I\nx1 [0, 1] I\nx2 [-5, 5]\n0 = 0\n"},
      {"power 1 always holds", -2, 3, [](FactoredModel& m) { m.unaryRelations.emplace_back(1, 0, 1.0); },
       "x0 [-2, 3]\nx1 [-2, 3]\nx2 [-5, 5]\n0 = 0\n"},
      {"power 0 leaves only 1", -2, 3, [](FactoredModel& m) { m.unaryRelations.emplace_back(1, 0, 0.0); },
       "x0 [1, 1]\nx1 [1, 1]\nx2 [-5, 5]\n0 = 0\n"},
      {"power -1: -1 or 1", -2, 3, [](FactoredModel& m) { m.unaryRelations.emplace_back(1, 0, -1.0); },
       "x0 [-1, 1] I\nx1 [-1, 1] I\nx2 [-5, 5]\nx3 [0, 1] I\n0 = 0\n1 + x0 - 2 x3 = 0\n"},
      {"cos", -2, 3, [](FactoredModel& m) { m.addTrigoRelation(1, 0, TrigoRelation::kCos); },
       "x0 [0.739085, 0.739085]\nx1 [0.739085, 0.739085]\nx2 [-5, 5]\n0 = 0\n"},
      {"sin", -2, 3, [](FactoredModel& m) { m.addTrigoRelation(1, 0, TrigoRelation::kSin); },
       "x0 [0, 0]\nx1 [0, 0]\nx2 [-5, 5]\n0 = 0\n"},
      {"odd power, [-3, 3]", -3, 3, [](FactoredModel& m) { m.addOddPowerRelation(1, 0, 1); },
       "x0 [-1, 1] I\nx1 [-1, 1] I\nx2 [-5, 5]\n0 = 0\n"},
      {"odd power, [-3, 0.5]", -3, 0.5, [](FactoredModel& m) { m.addOddPowerRelation(1, 0, 2); },
       "x0 [-1, 0] I\nx1 [-1, 0] I\nx2 [-5, 5]\n0 = 0\n"},
      {"odd power, [-0.5, 3]", -0.5, 3, [](FactoredModel& m) { m.addOddPowerRelation(1, 0, 1); },
       "x0 [0, 1] I\nx1 [0, 1] I\nx2 [-5, 5]\n0 = 0\n"},
      {"odd power, [-3, -0.5]", -3, -0.5, [](FactoredModel& m) { m.addOddPowerRelation(1, 0, 1); },
       "x0 [-1, -1]\nx1 [-1, -1]\nx2 [-5, 5]\n0 = 0\n"},
      {"odd power, [-0.5, 0.5]", -0.5, 0.5, [](FactoredModel& m) { m.addOddPowerRelation(1, 0, 1); },
       "x0 [0, 0]\nx1 [0, 0]\nx2 [-5, 5]\n0 = 0\n"},
      {"odd power, [0.5, 3]", 0.5, 3, [](FactoredModel& m) { m.addOddPowerRelation(1, 0, 1); },
       "x0 [1, 1]\nx1 [1, 1]\nx2 [-5, 5]\n0 = 0\n"},
      {"odd power, [2, 3]", 2, 3, [](FactoredModel& m) { m.addOddPowerRelation(1, 0, 1); },
       "x0 [2, 3]\nx1 [2, 3]\nx2 [-5, 5]\ninconsistent\n0 = 0\n"},
      {"odd power x^1", -2, 3, [](FactoredModel& m) { m.addOddPowerRelation(1, 0, 0); },
       "x0 [-2, 3]\nx1 [-2, 3]\nx2 [-5, 5]\n0 = 0\n"},
      {"product x^2 = 4", -3, 3, [](FactoredModel& m) { m.addProductRelation(0, 1, 4.0); },
       "x0 [-2, 2] I\nx1 [-2, 2] I\nx2 [-5, 5]\nx3 [0, 1] I\n0 = 0\n2 + x0 - 4 x3 = 0\n"},
      {"product x^2 = 4 on [0, 3]", 0, 3, [](FactoredModel& m) { m.addProductRelation(0, 1, 4.0); },
       "x0 [2, 2] I\nx1 [2, 2] I\nx2 [-5, 5]\n0 = 0\n"},
      {"product x^2 = -1", -3, 3, [](FactoredModel& m) { m.addProductRelation(0, 1, -1.0); },
       "x0 [-3, 3]\nx1 [-3, 3]\nx2 [-5, 5]\ninconsistent\n0 = 0\n"},
  };
  for (const DegenerateCase& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    s.model.addFloatVariable(c.lower, c.upper);
    s.model.addFloatVariable(c.lower, c.upper);
    s.model.addFloatVariable(-5.0, 5.0);
    // The link stays in the model as a row whose terms cancel, so each expected text contains "0 =
    // 0" for it.
    s.model.addLinearEq2(1.0, 0, -1.0, 1, 0.0);
    c.add(s.model);
    DuplicateRemover action;
    s.run(action);
    EXPECT_EQ(summary(s.model), c.expected);
  }
}

// Every kind of row and relation, the objective included, names the
// representatives after the run.
TEST(DuplicateActionsTest, EveryKindIsRenamed) {
  // The classes are {x0, x2} and {x1, x3}. x4 and x5 stay outside and serve mostly as results, so
  // no relation here has both of its ends in one class, and what is tested is the renaming alone.
  State s;
  for (int v = 0; v < 6; ++v) s.model.addFloatVariable(-4.0, 4.0);
  s.model.addLinearEq2(1.0, 0, -1.0, 2, 0.0);
  s.model.addLinearEq2(1.0, 1, -1.0, 3, 0.0);
  s.model.addLinearIneq3(1.0, 2, 2.0, 3, 1.0, 0, -1.0);
  MinRelation low(4, {2, 3});
  s.model.addMinRelation(low);
  // Both operands become x0 and are listed once, which leaves max(x0, 1).
  MaxRelation high(5, {2, 0}, 1.0);
  s.model.addMaxRelation(high);
  s.model.piecewiseRelations.emplace_back(4, 3, std::vector<double>{-4.0, 4.0}, std::vector<double>{0.0, 1.0});
  s.model.addComparisonRelation(5, 2, ComparisonRelation::kGreaterEqual, 1.0);
  s.model.addAbsRelation(4, 3);
  s.model.addUnaryRelation(5, 3, UnaryKind::Exp);
  s.model.addTrigoRelation(4, 2, TrigoRelation::kSin);
  s.model.addOddPowerRelation(5, 3, 1);
  // Renaming alone would give x1 * x0. The expected text has x0 first, so the factors are put back
  // in index order.
  s.model.addProductRelation(3, 2, 2.0);
  s.model.addBilinearRelation(4, 3, 2);
  QuadraticExpression row;
  row.constant = -5.0;
  row.linearTerms = {{4, 1.0}};
  row.quadraticTerms = {{2, 3, 1.0}};
  s.model.addQuadraticIneq(row, false);
  QuadraticExpression cancelling;
  cancelling.linearTerms = {{5, 1.0}};
  // -x0^2 + x2^2 vanishes once x2 is renamed, so the row shrinks to x5 = 0.
  cancelling.quadraticTerms = {{0, 0, -1.0}, {2, 2, 1.0}};
  s.model.addQuadraticEq(cancelling);
  QuadraticExpression objective;
  objective.linearTerms = {{2, 1.0}, {3, 1.0}};
  s.model.objective.assign(objective);
  s.model.finalize();
  DuplicateRemover action;
  s.run(action);
  // Only the two merges count as reductions. Renaming a row or relation does not.
  EXPECT_EQ(action.reductions, 2u);
  EXPECT_EQ(summary(s.model),
            "x0 [-4, 4]\nx1 [-4, 4]\nx2 [-4, 4]\nx3 [-4, 4]\nx4 [-4, 4]\nx5 [-4, 4]\n"
            "0 = 0\n"
            "0 = 0\n"
            "-1 + 2 x0 + 2 x1 <= 0\n"
            "x4 = min(x0,x1)\n"
            "x5 = max(x0, 1)\n"
            "x4 = piecewise([-4,4,], [0,1,], 1)\n"
            "x5 = (x0 >= 1)\n"
            "x4 = |x1|\n"
            "x5 = exp(x1)\n"
            "x4 = sin(x0)\n"
            "x5 = pow(x1, 3)\n"
            "x0 * x1 = 2\n"
            "x4 = x0 * x1\n"
            "0 ==  + x5\n"
            "5 >=  + x4 + x0 x1\n");
  EXPECT_EQ(s.model.piecewiseRelations[0].argument, 1u);
  EXPECT_EQ(s.model.objective.linearVariables, (std::vector<std::uint64_t>{0, 1}));
}

TEST(DuplicateActionsTest, FinderSkipsDeletedRelations) {
  State s;
  for (int v = 0; v < 3; ++v) s.model.addIntVariable(0.0, 1.0);
  s.model.addBilinearRelation(2, 0, 1);
  // The first two relations are equal on purpose: if the deletion marks were ignored, the finder
  // would treat them as a duplicate pair.
  s.model.addBilinearRelation(2, 0, 1);
  s.model.addBilinearRelation(1, 0, 2);
  s.model.addComparisonRelation(1, 0, ComparisonRelation::kEqual, 1.0);
  // The marked entries stay in the list because nothing compacts it before the finder runs. Their
  // factors are now both kDeletedIndex, so they are still equal to each other and do not name real
  // variables.
  for (int k = 0; k < 2; ++k) {
    s.model.bilinearRelations[k].factor1 = s.model.bilinearRelations[k].factor2 = kDeletedIndex;
    s.model.bilinearRelations[k].result = kDeletedIndex;
  }
  // While live, x1 = (x0 == 1) on a binary x0 would be turned into the row x0 - x1 = 0. No such
  // row may appear in the summary.
  s.model.comparisonRelations[0].argument = s.model.comparisonRelations[0].result = kDeletedIndex;
  DuplicatesFinder finder;
  s.run(finder);
  EXPECT_EQ(finder.reductions, 0u);
  EXPECT_EQ(summary(s.model), "x0 [0, 1] I\nx1 [0, 1] I\nx2 [0, 1] I\nx1 = x0 * x2\n");
}

// --- the finder ---

TEST(DuplicateActionsTest, FinderMergesBilinearRelationsOverTheSamePair) {
  State s;
  for (int v = 0; v < 6; ++v) s.model.addFloatVariable(-2.0, 2.0);
  s.model.addBilinearRelation(2, 0, 1);
  s.model.addBilinearRelation(4, 3, 5);
  s.model.addBilinearRelation(3, 1, 0);
  s.model.addBilinearRelation(2, 0, 1);
  DuplicatesFinder finder;
  s.run(finder);
  EXPECT_EQ(finder.reductions, 2u);
  EXPECT_EQ(summary(s.model),
            "x0 [-2, 2]\nx1 [-2, 2]\nx2 [-2, 2]\nx3 [-2, 2]\nx4 [-2, 2]\nx5 [-2, 2]\n"
            "0 + x2 - x3 = 0\n"
            "x2 = x0 * x1\n"
            "x4 = x3 * x5\n");
  // The finder only adds an equality and merges no variable, so there is nothing to undo and the
  // duplicate counter does not move.
  EXPECT_TRUE(s.postsolve.empty());
  EXPECT_EQ(s.statistics.presolve.ndup, 0);
}

TEST(DuplicateActionsTest, FinderKeepsSwappedFactorsApart) {
  State s;
  for (int v = 0; v < 3; ++v) s.model.addFloatVariable(-2.0, 2.0);
  s.model.addBilinearRelation(2, 0, 1);
  s.model.addBilinearRelation(2, 0, 1);
  // The swap is made on the stored relation, because a pair passed to addBilinearRelation in
  // either order is matched, as in the test above. The finder compares the stored factors position
  // by position.
  std::swap(s.model.bilinearRelations[1].factor1, s.model.bilinearRelations[1].factor2);
  DuplicatesFinder finder;
  s.run(finder);
  EXPECT_EQ(finder.reductions, 0u);
  EXPECT_EQ(s.model.bilinearRelations.size(), 2u);
  EXPECT_TRUE(s.model.linearEqs.empty());
}

// xBinary chooses the upper bound of the integer x0, 1 or 2. expected holds only the lines after
// the variables.
struct ComparisonCase {
  std::uint16_t kind;
  double value;
  bool xBinary;
  const char* expected;
};

TEST(DuplicateActionsTest, FinderComparisonTable) {
  // On a binary x0, x1 = (x0 == 1) is the same as x1 = x0, and x1 = (x0 == 0) is x1 = 1 - x0, so
  // each becomes a row. With x0 in [0, 2] the value 2 breaks this equivalence, and the relation
  // stays. Other thresholds and the >= kind also stay as relations.
  const std::vector<ComparisonCase> cases = {
      {ComparisonRelation::kEqual, 1.0, true, "0 + x0 - x1 = 0\n"},
      {ComparisonRelation::kEqual, 0.0, true, "-1 + x0 + x1 = 0\n"},
      {ComparisonRelation::kEqual, 0.5, true, "x1 = (x0 == 0.5)\n"},
      {ComparisonRelation::kGreaterEqual, 1.0, true, "x1 = (x0 >= 1)\n"},
      {ComparisonRelation::kEqual, 1.0, false, "x1 = (x0 == 1)\n"},
  };
  for (const ComparisonCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value) + (c.xBinary ? " binary" : " integer"));
    State s;
    s.model.addIntVariable(0.0, c.xBinary ? 1.0 : 2.0);
    s.model.addIntVariable(0.0, 1.0);
    s.model.addComparisonRelation(1, 0, c.kind, c.value);
    DuplicatesFinder finder;
    s.run(finder);
    const std::string variables = std::string("x0 [0, ") + (c.xBinary ? "1" : "2") + "] I\nx1 [0, 1] I\n";
    EXPECT_EQ(summary(s.model), variables + c.expected);
  }
}

// --- the oracle ---

// One random model: every variable in a small integer range (integer, or
// float that the enumeration samples on whole values), a linear and
// quadratic objective over every variable, equalities x_i = x_j and
// relations on few variables so that merges make them degenerate.
struct Instance {
  std::uint64_t n = 0;
  std::vector<double> lower, upper;
  std::vector<bool> integer;
  // The rows and relations are stored as steps to replay, so that the same instance can be built
  // twice: once as the reference and once for the presolve.
  std::vector<std::function<void(FactoredModel&)>> items;
  QuadraticExpression objective;
  // A readable copy of the instance, added to failure messages so that a failing trial can be
  // rebuilt by hand.
  std::ostringstream text;

  // Variables go in first because the items refer to them by index, and finalize comes after the
  // last change to the model.
  void build(FactoredModel& model) const {
    for (std::uint64_t v = 0; v < n; ++v) {
      if (integer[v]) {
        model.addIntVariable(lower[v], upper[v]);
      } else {
        model.addFloatVariable(lower[v], upper[v]);
      }
    }
    for (const auto& item : items) item(model);
    model.objective.assign(objective);
    model.finalize();
  }
};

// Fills an empty instance with 3 to 5 variables. The number is kept low so that links and
// relations often share variables, and so that enumerating the points stays cheap.
void makeInstance(RandomGenerator& rng, Instance& instance) {
  const std::uint64_t n = 3 + rng.below(3);
  instance.n = n;
  const auto pick = [&] { return static_cast<std::uint64_t>(rng.below(static_cast<std::uint32_t>(n))); };
  for (std::uint64_t v = 0; v < n; ++v) {
    // One shape in five is a binary, two are general integers and two are floats. Bounds lie
    // between -2 and 2, so a variable has at most five whole values.
    const std::uint32_t shape = rng.below(5);
    const bool binary = shape == 0;
    const double lo = binary ? 0.0 : -static_cast<double>(rng.below(3));
    const double hi = binary ? 1.0 : 1.0 + rng.below(2);
    instance.lower.push_back(lo);
    instance.upper.push_back(hi);
    instance.integer.push_back(binary || shape == 1 || shape == 2);
    instance.text << 'x' << v << " in [" << lo << ", " << hi << ']' << (instance.integer.back() ? " int" : "") << '\n';
  }
  for (std::uint32_t k = 0, links = 1 + rng.below(3); k < links; ++k) {
    const std::uint64_t a = pick();
    const std::uint64_t b = pick();
    if (a == b) continue;
    const double f = 1.0 + rng.below(2);
    // The closures run after this function has returned, so they capture by value. The
    // coefficients f and -f are opposite, so the row links a and b for either factor.
    instance.items.push_back([=](FactoredModel& m) { m.addLinearEq2(f, a, -f, b, 0.0); });
    instance.text << f << " x" << a << " - " << f << " x" << b << " = 0\n";
  }
  std::vector<std::uint64_t> binaries;
  for (std::uint64_t v = 0; v < n; ++v) {
    // Chosen by bounds and not by shape, so a general integer that happened to draw [0, 1] is
    // included. A lower bound of -0.0 also passes, since it compares equal to 0.0.
    if (instance.integer[v] && instance.lower[v] == 0.0 && instance.upper[v] == 1.0) binaries.push_back(v);
  }
  for (std::uint32_t k = 0, relations = 1 + rng.below(4); k < relations; ++k) {
    const std::uint64_t x = pick();
    const std::uint64_t y = pick();
    const std::uint64_t z = pick();
    // Ten outcomes, of which 0 and 1 both give a bilinear relation and 9 falls to the default. A
    // break before the push drops the draw without a retry, so an instance can have fewer
    // relations than were drawn.
    switch (rng.below(10)) {
      case 0:
      case 1:
        if (x == y) break;
        instance.items.push_back([=](FactoredModel& m) { m.addBilinearRelation(z, x, y); });
        instance.text << 'x' << z << " = x" << x << " * x" << y << '\n';
        break;
      case 2: {
        if (binaries.empty()) break;
        // The result of a comparison is a truth value, so it is taken from the variables with
        // range [0, 1].
        const std::uint64_t b = binaries[rng.below(static_cast<std::uint32_t>(binaries.size()))];
        const std::uint16_t kind = static_cast<std::uint16_t>(rng.below(3));
        // The thresholds are -0.5, 0, 0.5, 1, 1.5 and 2, so some of them lie between whole values.
        const double v = static_cast<double>(rng.below(3)) - 0.5 * rng.below(2);
        instance.items.push_back([=](FactoredModel& m) { m.addComparisonRelation(b, x, kind, v); });
        instance.text << 'x' << b << " = (x" << x << (kind == 0 ? " >= " : kind == 1 ? " <= " : " == ") << v << ")\n";
        break;
      }
      case 3:
        // x and y may be the same variable here, which gives an equation such as x = |x| before
        // any merge.
        instance.items.push_back([=](FactoredModel& m) { m.addAbsRelation(y, x); });
        instance.text << 'x' << y << " = |x" << x << "|\n";
        break;
      case 4:
        instance.items.push_back([=](FactoredModel& m) { m.addUnaryRelation(y, x, UnaryKind::Square); });
        instance.text << 'x' << y << " = x" << x << "^2\n";
        break;
      case 5:
        instance.items.push_back([=](FactoredModel& m) { m.addOddPowerRelation(y, x, 1); });
        instance.text << 'x' << y << " = x" << x << "^3\n";
        break;
      case 6: {
        if (x == y) break;
        const double c = static_cast<double>(rng.below(3));
        // The right side is 0, 1 or 4. If x and y merge, the solutions are -c and c, which are
        // whole numbers and so can be reached by the enumeration.
        const double square = c * c;
        instance.items.push_back([=](FactoredModel& m) { m.addProductRelation(x, y, square); });
        instance.text << 'x' << x << " * x" << y << " = " << square << '\n';
        break;
      }
      case 7: {
        const bool isMin = rng.below(2) == 0;
        // Half of the draws take the infinity that leaves the min or max unaffected, and the
        // others a constant of -1, 0 or 1 that can cut into the range.
        const double c = rng.below(2) == 0 ? (isMin ? kInf : -kInf) : static_cast<double>(rng.below(3)) - 1.0;
        instance.items.push_back([=](FactoredModel& m) {
          if (isMin) {
            MinRelation r(z, {x, y}, c);
            m.addMinRelation(r);
          } else {
            MaxRelation r(z, {x, y}, c);
            m.addMaxRelation(r);
          }
        });
        instance.text << 'x' << z << (isMin ? " = min(x" : " = max(x") << x << ", x" << y << ", " << c << ")\n";
        break;
      }
      case 8: {
        QuadraticExpression q;
        q.constant = -static_cast<double>(rng.below(3));
        q.linearTerms = {{z, 1.0}};
        // The smaller index goes first. With x equal to y the term is a square.
        q.quadraticTerms = {{std::min(x, y), std::max(x, y), -1.0}};
        instance.items.push_back([=](FactoredModel& m) { m.addQuadraticIneq(q, false); });
        instance.text << "x" << z << " - x" << x << " x" << y << " + " << q.constant << " <= 0\n";
        break;
      }
      default: {
        const double c = -static_cast<double>(rng.below(3));
        instance.items.push_back([=](FactoredModel& m) { m.addLinearIneq2(1.0, x, 1.0, y, c); });
        instance.text << 'x' << x << " + x" << y << " + " << c << " <= 0\n";
        break;
      }
    }
  }
  for (std::uint64_t v = 0; v < n; ++v) {
    // Coefficients run from -2 to 2 and a zero becomes 1, so no variable is missing from the
    // generated objective.
    const double a = static_cast<double>(rng.below(5)) - 2.0;
    instance.objective.linearTerms.push_back({v, a == 0.0 ? 1.0 : a});
  }
  const std::uint64_t i = pick();
  const std::uint64_t j = pick();
  // With whole coefficients and this single term of 0.5, the objective at a whole-valued point is
  // a small multiple of 0.5. Doubles hold such values exactly, which the comparison of the optima
  // depends on.
  instance.objective.quadraticTerms.push_back({std::min(i, j), std::max(i, j), 0.5});
  instance.objective.normalize();
  instance.text << "objective:";
  for (const auto& t : instance.objective.linearTerms) instance.text << ' ' << t.coefficient << " x" << t.variable;
  instance.text << " + 0.5 x" << i << " x" << j << '\n';
}

double objectiveValue(const FactoredModel& model, const std::vector<double>& point) {
  const CompensatedPair terms = model.objective.evaluate(point);
  // evaluate returns the terms as a sum and its error part, and the constant is added separately.
  return model.objective.constant + terms.sum + terms.error;
}

// Calls visit(point) for every point of whole values within the bounds of
// the variables `free`; the other entries of the point are left to `fill`.
void enumerate(const FactoredModel& model, const std::vector<std::uint64_t>& free,
               const std::function<void(std::vector<double>&)>& fill,
               const std::function<void(const std::vector<double>&)>& visit) {
  // One buffer is reused for each point, so visit has to copy what it wants to keep. The bounds of
  // the free variables must be finite, or the loop has no end, and fill must not change their
  // entries, because they also serve as the counter.
  std::vector<double> point(model.nbVariables, 0.0);
  std::vector<double> lo(free.size());
  std::vector<double> hi(free.size());
  for (std::size_t k = 0; k < free.size(); ++k) {
    lo[k] = std::ceil(model.domain.lowerBounds[free[k]]);
    hi[k] = std::floor(model.domain.upperBounds[free[k]]);
    // A range without a whole value, such as [0.2, 0.8] with ceil 1 above floor 0, means there is
    // no point to visit.
    if (lo[k] > hi[k]) return;
    point[free[k]] = lo[k];
  }
  while (true) {
    // The dependent entries are set again for each point, since the free entries they are copied
    // from have just changed.
    fill(point);
    visit(point);
    // Counts like an odometer with the first free variable running fastest: an entry at its upper
    // end goes back to its lower end and carries to the next. Two variables in [0, 1] give (0,0),
    // (1,0), (0,1), (1,1). With no free variable, one point is visited and the function returns.
    std::size_t k = 0;
    while (k < free.size() && point[free[k]] >= hi[k]) {
      point[free[k]] = lo[k];
      ++k;
    }
    if (k == free.size()) return;
    point[free[k]] += 1.0;
  }
}

// Random models: the feasible whole-valued points of the original model
// are exactly the presolved model's feasible points mapped back through
// the postsolve stack, each mapped point passes postsolveChecked with the
// objective value it had, so the optimum is the same; a model found
// inconsistent has no feasible point.
TEST(DuplicateActionsTest, OraclePresolveKeepsTheFeasibleSetAndTheOptimum) {
  constexpr double kTolerance = 1e-9;
  RandomGenerator rng(20261220);
  int merged = 0;
  int inconsistent = 0;
  int feasible = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Instance instance;
    makeInstance(rng, instance);
    const std::string text = "trial " + std::to_string(trial) + "\n" + instance.text.str();
    NlpParameters parameters;
    // The reference model is built from the same steps but no action runs on it, so it can judge
    // the results.
    FactoredModel original(parameters);
    instance.build(original);
    State s;
    instance.build(s.model);

    // The points are compared exactly, without a tolerance. That works because the entries are
    // whole numbers.
    std::set<std::vector<double>> originalPoints;
    double originalOptimum = kInf;
    std::vector<std::uint64_t> all(original.nbVariables);
    for (std::uint64_t v = 0; v < all.size(); ++v) all[v] = v;
    enumerate(
        original, all, [](std::vector<double>&) {},
        [&](const std::vector<double>& p) {
          if (!isFeasiblePoint(original, p, kTolerance)) return;
          originalPoints.insert(p);
          originalOptimum = std::min(originalOptimum, objectiveValue(original, p));
        });

    DuplicatesFinder finder;
    DuplicateRemover remover;
    // The order matters: equalities the finder derives from repeated relations are links that the
    // remover can merge on.
    s.run(finder);
    s.run(remover);
    if (remover.reductions > 0) ++merged;
    // Checked in one direction only. A model without a feasible point may also go undetected, and
    // then both point sets below are empty and both optima stay infinite.
    if (!s.model.domain.consistent) {
      ++inconsistent;
      EXPECT_TRUE(originalPoints.empty()) << text << summary(s.model);
      continue;
    }
    const DuplicatesHandler* handler = nullptr;
    for (std::size_t k = 0; k < s.postsolve.size(); ++k) {
      // The last record of this type is kept. The pointer stays null when nothing was merged, and
      // fill allows for that.
      if (const auto* h = dynamic_cast<const DuplicatesHandler*>(&s.postsolve[k])) handler = h;
    }
    // The merged-away variables are unused and leave with the variable
    // cleaner, bounds and all: only the mapped point answers for them.
    std::vector<std::uint64_t> free;
    // This loop runs over the variables after the presolve, so binaries added by the remover are
    // enumerated as well. determined must have grown with them.
    for (std::uint64_t v = 0; v < s.model.nbVariables; ++v) {
      if (!s.presolver->determined[v]) {
        free.push_back(v);
      } else {
        // enumerate reads only the bounds of free variables, so these infinities never reach its
        // loops. They only stop isFeasiblePoint from judging a merged-away variable by its own old
        // range.
        s.model.domain.lowerBounds[v] = -kInf;
        s.model.domain.upperBounds[v] = kInf;
        s.model.domain.integer[v] = false;
      }
    }
    // A merged-away variable takes its representative's value.
    const auto fill = [handler](std::vector<double>& p) {
      if (handler == nullptr) return;
      for (std::size_t k = 0; k < handler->variables.size(); ++k) {
        p[handler->variables[k]] = p[handler->replacements[k]];
      }
    };
    std::set<std::vector<double>> mappedPoints;
    double presolvedOptimum = kInf;
    bool ok = true;
    enumerate(s.model, free, fill, [&](const std::vector<double>& p) {
      // enumerate cannot be stopped from inside, so after the first failed check the remaining
      // points are skipped and one bad trial does not flood the output.
      if (!ok || !isFeasiblePoint(s.model, p, kTolerance)) return;
      const double value = objectiveValue(s.model, p);
      presolvedOptimum = std::min(presolvedOptimum, value);
      std::vector<double> mapped = p;
      // mapped enters as a point of the presolved model and comes back as one of the original,
      // which is why it can be compared with originalPoints below.
      const bool checked = s.postsolve.postsolveChecked(s.model, original, mapped, kTolerance);
      EXPECT_TRUE(checked) << text << summary(s.model);
      EXPECT_NEAR(objectiveValue(original, mapped), value, 1e-9) << text;
      ok = checked;
      mappedPoints.insert(mapped);
    });
    if (!originalPoints.empty()) ++feasible;
    // Equality tests both directions: a missing point was lost by the presolve, and an additional
    // one was wrongly let in.
    EXPECT_EQ(mappedPoints, originalPoints) << text << summary(s.model);
    // If no point is feasible, both sides are still infinity and compare equal.
    EXPECT_EQ(presolvedOptimum, originalOptimum) << text << summary(s.model);

    // After the variable cleaner: the same optimum, every feasible point
    // mapped back through the whole stack.
    VariableCleaner cleaner;
    s.run(cleaner);
    // The cleaner renumbers what it keeps, so the list is built from the new variable count. The
    // merged-away variables are gone, so no fill is needed.
    std::vector<std::uint64_t> kept(s.model.nbVariables);
    for (std::uint64_t v = 0; v < kept.size(); ++v) kept[v] = v;
    double cleanedOptimum = kInf;
    enumerate(s.model, kept, [](std::vector<double>&) {}, [&](const std::vector<double>& p) {
      if (!ok || !isFeasiblePoint(s.model, p, kTolerance)) return;
      const double value = objectiveValue(s.model, p);
      cleanedOptimum = std::min(cleanedOptimum, value);
      std::vector<double> mapped = p;
      ok = s.postsolve.postsolveChecked(s.model, original, mapped, kTolerance);
      EXPECT_TRUE(ok) << text << summary(s.model);
      EXPECT_NEAR(objectiveValue(original, mapped), value, 1e-9) << text;
    });
    // After the cleaner the point sets are not compared again: each point is checked on its own,
    // and the optimum shows that the best one is still there.
    EXPECT_EQ(cleanedOptimum, originalOptimum) << text << summary(s.model);
  }
  // The generator reaches the cases it is meant to reach.
  EXPECT_GT(merged, 150);
  // These counts follow from the fixed seed. Adding or reordering a draw in makeInstance changes
  // the later trials, so the thresholds may then need to be measured again.
  EXPECT_GT(inconsistent, 5);
  EXPECT_GT(feasible, 100);
}

}  // namespace vorlan::DuplicateActionsTest
