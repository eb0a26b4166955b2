// UnderCover's cover: for each relation kind the variables whose fixing
// makes it linear, and the cover MIP's answer against a brute force over
// every subset of the variables of tiny random models (fixed seed): the
// cover found leaves every relation linear and no smaller set does. A
// model that needs no cover fails the run at once.
#include "nonlinear/minlp/heuristics/UnderCover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "HeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/solvers/AbstractSolver.h"

namespace vorlan::under_cover_test {

using heuristic_test_support::DffTestBuilder;
using heuristic_test_support::N;

// The cover MIP reads no more of the relaxation solver than its stop.
class IdleSolver final : public AbstractSolver {
public:
  // The base class is given the address of the caller's parameters, so CoverBench declares them
  // before the solver and destroys them after it.
  explicit IdleSolver(const NlpParameters& parameters) : AbstractSolver(nullptr, &parameters) {}
  // The three solve methods leave the solution untouched, so a caller that read a result from it
  // would only see what it passed in.
  void solve(SolverSolution&, SolverRunStatistics*) override {}
  void solveFrom(SolverSolution&, SolverRunStatistics*, std::uint32_t) override {}
  void resolve(SolverSolution&, SolverRunStatistics*, std::uint32_t) override {}
  std::string name() const override { return "idle"; }
};

// Fills the place of the diving relaxation in the constructor of UnderCover. Its bounds are empty,
// so code that indexed them by variable would read out of range, and its updates do nothing.
class IdleRelaxation final : public DivingRelaxation {
public:
  const std::vector<double>& lowerBounds() const override { return none; }
  const std::vector<double>& upperBounds() const override { return none; }
  void updateAtPoint(const std::vector<double>&) override {}
  void tightenByReducedCosts(const SolverSolution&) override {}
  // A member and not a local, because both bound methods return a reference to it.
  std::vector<double> none;
};

// One relation of a tiny model, as the test states when fixing a set of
// variables makes it linear.
struct Relation {
  // The order matters: randomTinyModel casts a number from 0 to 9 to Kind, and describe prints the
  // number. A new kind needs a wider draw there and a case in the switches of linearOnceFixed and
  // CoverBench.
  enum class Kind { Bilinear, Product, Abs, Exp, Square, Trigo, OddPower, CompareEqual, CompareAtLeast, Min };
  Kind kind;
  std::vector<std::uint64_t> v;  // Bilinear: z, x, y; Min: z, operands...; others: result, argument
};

struct TinyModel {
  // The position of a variable in the list is its index in the relations, in the bit masks and in
  // the factored model.
  struct Variable {
    bool integer;
    double lo, hi;
  };
  std::vector<Variable> variables;
  std::vector<Relation> relations;

  std::string describe() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < variables.size(); ++i) {
      out << "x" << i << (variables[i].integer ? " int" : " float") << " [" << variables[i].lo << ", "
          << variables[i].hi << "]\n";
    }
    for (const Relation& r : relations) {
      out << "relation " << static_cast<int>(r.kind) << " over";
      for (const std::uint64_t v : r.v) out << " x" << v;
      out << "\n";
    }
    return out.str();
  }

  // An integer with other bounds, such as [0, 2], does not count, nor does a float in [0, 1].
  bool binary(std::uint64_t v) const { return variables[v].integer && variables[v].lo == 0 && variables[v].hi == 1; }
  bool fixed(std::uint64_t v) const { return variables[v].lo == variables[v].hi; }
  // Strict on both sides: [-1, 5] changes sign, [0, 5] does not.
  bool signChange(std::uint64_t v) const { return variables[v].lo < 0 && 0 < variables[v].hi; }

  // Whether every relation is linear once the variables of `set` (a bit
  // mask) are fixed.
  bool linearOnceFixed(std::uint64_t set) const {
    // The shift binds tighter than &, so this reads bit v. The 64-bit mask limits a model to 64
    // variables.
    const auto in = [set](std::uint64_t v) { return (set >> v & 1u) != 0; };
    for (const Relation& r : relations) {
      bool linear = false;
      switch (r.kind) {
        // A product with a bounded binary factor can be written with linear rows, so it needs no
        // fixing. Fixing the result does not count, since x y = constant is still nonlinear.
        case Relation::Kind::Bilinear: {
          const std::uint64_t x = r.v[1];
          const std::uint64_t y = r.v[2];
          linear = binary(x) || binary(y) || fixed(x) || fixed(y) || in(x) || in(y);
          break;
        }
        // Fixing either variable leaves a linear condition on the other. A result of 1 in exp
        // gives the argument 0, one factor of a product with a constant result leaves a linear
        // equation in the other, and a fixed result of >= leaves a plain bound on the argument.
        case Relation::Kind::Product:
        case Relation::Kind::Exp:
        case Relation::Kind::OddPower:
        case Relation::Kind::CompareAtLeast:
          linear = in(r.v[0]) || in(r.v[1]);
          break;
        // Without a sign change the absolute value is just x or -x. With one, fixing the result
        // does not help: a result of 3 leaves x = 3 or x = -3.
        case Relation::Kind::Abs:
          linear = !signChange(r.v[1]) || in(r.v[1]);
          break;
        case Relation::Kind::Square:
          // Monotone without a sign change: fixing the result fixes x.
          linear = in(r.v[1]) || (!signChange(r.v[1]) && in(r.v[0]));
          break;
        // A fixed sine still allows many arguments, and a false == allows all values but one,
        // which is no interval. Only a fixed argument settles these two.
        case Relation::Kind::Trigo:
        case Relation::Kind::CompareEqual:
          linear = in(r.v[1]);
          break;
        // All operands but one must be fixed, so three operands ask for two. Fixing the result is
        // not counted as a help.
        case Relation::Kind::Min: {
          int free = 0;
          for (std::size_t k = 1; k < r.v.size(); ++k) free += in(r.v[k]) ? 0 : 1;
          linear = free <= 1;
          break;
        }
      }
      if (!linear) return false;
    }
    return true;
  }

  // The smallest number of variables whose fixing makes everything linear.
  int minimumCover() const {
    // Tries each of the 2^n subsets. The empty one is among them and gives 0 when nothing needs
    // fixing. The random models have at most nine variables, which makes 512 subsets.
    const std::uint64_t count = std::uint64_t{1} << variables.size();
    // One more than a subset can hold. The full set makes each kind linear, so the result never
    // exceeds the number of variables.
    int best = static_cast<int>(variables.size()) + 1;
    for (std::uint64_t set = 0; set < count; ++set) {
      if (linearOnceFixed(set)) best = std::min(best, std::popcount(set));
    }
    return best;
  }
};

// The factored model of a tiny model and an UnderCover over it.
struct CoverBench {
  // model and solver are built from parameters, which works because parameters is declared first:
  // members are initialized in the order of their declaration, not in that of this list.
  explicit CoverBench(const TinyModel& tiny) : model(parameters), solver(parameters) {
    // Added in the order of the tiny model, since the relations below pass its indices on
    // unchanged.
    for (const TinyModel::Variable& v : tiny.variables) {
      if (v.integer) {
        model.addIntVariable(v.lo, v.hi);
      } else {
        model.addFloatVariable(v.lo, v.hi);
      }
    }
    for (const Relation& r : tiny.relations) {
      switch (r.kind) {
        case Relation::Kind::Bilinear: model.addBilinearRelation(r.v[0], r.v[1], r.v[2]); break;
        case Relation::Kind::Product: model.addProductRelation(r.v[0], r.v[1], 2.0); break;
        case Relation::Kind::Abs: model.addAbsRelation(r.v[0], r.v[1]); break;
        case Relation::Kind::Exp: model.addUnaryRelation(r.v[0], r.v[1], UnaryKind::Exp); break;
        case Relation::Kind::Square: model.addUnaryRelation(r.v[0], r.v[1], UnaryKind::Square); break;
        case Relation::Kind::Trigo: model.addTrigoRelation(r.v[0], r.v[1], TrigoRelation::kSin); break;
        case Relation::Kind::OddPower: model.addOddPowerRelation(r.v[0], r.v[1], 1); break;
        case Relation::Kind::CompareEqual: model.addComparisonRelation(r.v[0], r.v[1], 2, 0.5); break;
        case Relation::Kind::CompareAtLeast: model.addComparisonRelation(r.v[0], r.v[1], 0, 0.5); break;
        case Relation::Kind::Min: {
          MinRelation min(r.v[0], std::vector<std::uint64_t>(r.v.begin() + 1, r.v.end()));
          model.addMinRelation(min);
          break;
        }
      }
    }
    // Comes after the last variable and relation, and before the relaxation and the heuristic that
    // are built on the model.
    model.finalize();
    // A DFF with one variable and an objective, unrelated to the tiny model. It is there because
    // the heuristic takes a DffSolution, while the relations to cover come from the factored
    // model.
    DffTestBuilder g;
    g.objective(g.floatVar(0, 1), true);
    graph = g.build();
    point = std::make_unique<DffSolution>(*graph);
    convex = std::make_unique<ConvexRelaxation>(model, parameters, true);
    heuristic = std::make_unique<UnderCover>(*point, model, random, statistics, diving, solver, *convex);
  }

  // Members are destroyed in the reverse of this order: the heuristic goes first, before the
  // relaxations, solver and point it was given, and parameters goes last. Moving a member can
  // leave another with a dangling reference.
  NlpParameters parameters;
  FactoredModel model;
  MinlpStatistics statistics;
  std::unique_ptr<LightDff> graph;
  std::unique_ptr<DffSolution> point;
  RandomGenerator random{3};
  IdleSolver solver;
  IdleRelaxation diving;
  std::unique_ptr<ConvexRelaxation> convex;
  std::unique_ptr<UnderCover> heuristic;
};

using K = Relation::Kind;
const TinyModel::Variable kBinary{true, 0, 1};
// Changes sign, unlike kPositive, so the two take different paths for Abs and Square in
// linearOnceFixed.
const TinyModel::Variable kFloat{false, -1, 2};
const TinyModel::Variable kPositive{false, 0, 5};
// Wide enough for results such as that of the square over [0, 5], which reaches 25.
const TinyModel::Variable kResult{false, -100, 100};

struct CoverCase {
  const char* name;
  TinyModel model;
  int expectedSize;
};

// The cover of `tiny` checked against the brute force; its size returned.
void expectMinimumCover(const TinyModel& tiny, int expectedSize) {
  SCOPED_TRACE(tiny.describe());
  CoverBench bench(tiny);
  const bool built = bench.heuristic->buildCover();
  const std::vector<std::uint64_t>& cover = bench.heuristic->cover;
  // An empty cover is a correct answer for a model that is already linear, and buildCover must
  // report it as false.
  EXPECT_EQ(built, !cover.empty());
  EXPECT_TRUE(std::is_sorted(cover.begin(), cover.end()));
  // Turns the indices into the bit mask that linearOnceFixed takes: the cover {0, 2} becomes 5.
  std::uint64_t set = 0;
  for (const std::uint64_t v : cover) set |= std::uint64_t{1} << v;
  // This shows that the set is enough, and the next check that no smaller one is. Sizes are
  // compared and not sets, because there can be several minimum covers, such as either factor of a
  // product of two floats.
  EXPECT_TRUE(tiny.linearOnceFixed(set));
  EXPECT_EQ(static_cast<int>(cover.size()), tiny.minimumCover());
  // A negative size means that there is no expectation worked out by hand, and the brute force
  // alone decides.
  if (expectedSize >= 0) {
    EXPECT_EQ(static_cast<int>(cover.size()), expectedSize);
  }
}

TEST(UnderCoverTest, EachRelationKindAsksForTheVariablesThatMakeItLinear) {
  // Each entry lists the variables by index and then the relations, so Bilinear {2, 0, 1} reads x2
  // = x0 x1. The sizes at the end are fixed by hand, so they also test the rules in
  // linearOnceFixed, which the cover MIP and the brute force could otherwise both get wrong in the
  // same way.
  const CoverCase cases[] = {
      {"bilinear of two binaries", {{kBinary, kBinary, kResult}, {{K::Bilinear, {2, 0, 1}}}}, 0},
      {"bilinear of a binary and a float", {{kBinary, kFloat, kResult}, {{K::Bilinear, {2, 0, 1}}}}, 0},
      {"bilinear with a fixed factor", {{{false, 3, 3}, kFloat, kResult}, {{K::Bilinear, {2, 0, 1}}}}, 0},
      {"bilinear of two floats", {{kFloat, kFloat, kResult}, {{K::Bilinear, {2, 0, 1}}}}, 1},
      {"abs over [0, 5]", {{kPositive, kResult}, {{K::Abs, {1, 0}}}}, 0},
      {"abs over [-1, 5]", {{{false, -1, 5}, kResult}, {{K::Abs, {1, 0}}}}, 1},
      {"square over a sign change", {{kFloat, kResult}, {{K::Square, {1, 0}}}}, 1},
      {"square over [0, 5]", {{kPositive, kResult}, {{K::Square, {1, 0}}}}, 1},
      {"exp", {{kFloat, kResult}, {{K::Exp, {1, 0}}}}, 1},
      {"sin", {{kFloat, kResult}, {{K::Trigo, {1, 0}}}}, 1},
      {"odd power", {{kFloat, kResult}, {{K::OddPower, {1, 0}}}}, 1},
      {"product", {{kPositive, kPositive}, {{K::Product, {0, 1}}}}, 1},
      {"comparison ==", {{kFloat, kBinary}, {{K::CompareEqual, {1, 0}}}}, 1},
      {"comparison >=", {{kFloat, kBinary}, {{K::CompareAtLeast, {1, 0}}}}, 1},
      {"min of three", {{kFloat, kFloat, kFloat, kResult}, {{K::Min, {3, 0, 1, 2}}}}, 2},
      // One variable in two bilinear terms covers both.
      {"a shared factor", {{kFloat, kFloat, kFloat, kResult, kResult}, {{K::Bilinear, {3, 0, 1}}, {K::Bilinear, {4, 0, 2}}}}, 1},
  };
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectMinimumCover(c.model, c.expectedSize);
  }
}

TinyModel randomTinyModel(std::mt19937& rng) {
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  TinyModel m;
  const int n = pick(5, 9);
  for (int i = 0; i < n; ++i) {
    // Only case 0 yields a binary, since the integers of case 3 have an upper bound of at least 2.
    // The default is a variable fixed at 2, which makes a bilinear relation linear at no cost.
    switch (pick(0, 4)) {
      case 0: m.variables.push_back(kBinary); break;
      case 1: m.variables.push_back({false, static_cast<double>(pick(-3, 0)), static_cast<double>(pick(1, 3))}); break;
      case 2: m.variables.push_back({false, static_cast<double>(pick(0, 2)), static_cast<double>(pick(3, 5))}); break;
      case 3: m.variables.push_back({true, static_cast<double>(pick(-3, 0)), static_cast<double>(pick(2, 4))}); break;
      default: m.variables.push_back({false, 2, 2}); break;
    }
  }
  const auto var = [&] { return static_cast<std::uint64_t>(pick(0, n - 1)); };
  for (int k = pick(2, 6); k > 0; --k) {
    const auto kind = static_cast<K>(pick(0, 9));
    Relation r{kind, {}};
    const std::uint64_t a = var();
    std::uint64_t b = var();
    // The two variables must differ. The modulo wraps round at the end of the list: with n = 5 and
    // a = b = 4, b becomes 0.
    if (b == a) b = (a + 1) % static_cast<std::uint64_t>(n);
    if (kind == K::Bilinear) {
      // A clash with a or b moves c on to the next free index. The search ends because there are
      // at least five variables.
      std::uint64_t c = var();
      while (c == a || c == b) c = (c + 1) % static_cast<std::uint64_t>(n);
      r.v = {c, std::min(a, b), std::max(a, b)};
    } else if (kind == K::Min) {
      r.v = {a};
      for (std::uint64_t v = 0; v < static_cast<std::uint64_t>(n); ++v) {
        if (v != a && pick(0, 1) == 1) r.v.push_back(v);
      }
      // The result and at least two operands are needed. A smaller draw is dropped and not
      // repeated, so a model can end up with fewer relations than were drawn, or with none.
      if (r.v.size() < 3) continue;
    } else if (kind == K::CompareEqual || kind == K::CompareAtLeast) {
      // The result of a comparison is a boolean.
      if (!m.binary(a)) continue;
      r.v = {a, b};
    } else if (kind == K::Product) {
      r.v = {std::min(a, b), std::max(a, b)};
    } else {
      r.v = {a, b};
    }
    m.relations.push_back(r);
  }
  return m;
}

TEST(UnderCoverTest, TheCoverOfTinyRandomModelsIsAMinimumOne) {
  std::mt19937 rng(515);
  int covered = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const TinyModel m = randomTinyModel(rng);
    // Happens when all drawn relations were dropped; there is nothing to cover then.
    if (m.relations.empty()) continue;
    expectMinimumCover(m, -1);
    // Counts only models that need at least one variable fixed. Models with a minimum of 0 pass
    // through the same checks but say little about the choice of a cover.
    covered += m.minimumCover() > 0 ? 1 : 0;
  }
  EXPECT_GT(covered, 50);
}

TEST(UnderCoverTest, AModelThatNeedsNoCoverFailsAtOnce) {
  const TinyModel m{{kBinary, kBinary, kResult}, {{K::Bilinear, {2, 0, 1}}}};
  CoverBench bench(m);
  // Calls run and not buildCover, so the empty cover has to surface as a failed run. The product
  // of two binaries is the table entry with expected size 0.
  EXPECT_FALSE(bench.heuristic->run());
  EXPECT_TRUE(bench.heuristic->cover.empty());
}

}  // namespace vorlan::under_cover_test
