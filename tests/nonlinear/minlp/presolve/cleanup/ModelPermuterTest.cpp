// The model permuter: its generator, a permutation fixed by the seed, and
// an optimum that permutation leaves unchanged (brute force over small
// random integer models, before and after).
#include "nonlinear/minlp/presolve/cleanup/ModelPermuter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

#include "../PresolveTestSupport.h"

namespace vorlan::ModelPermuterTest {

using presolve_test_support::PresolveState;

TEST(ModelPermuterTest, TheGeneratorDrawsByItsLinearCongruence) {
  std::uint32_t state = 1;
  PermutationGenerator generator(state);
  EXPECT_EQ(generator.draw(10), 2u);
  EXPECT_EQ(state, 1015568748u);
  EXPECT_EQ(generator.draw(1), 0u);
  EXPECT_EQ(state, 1015568748u);  // a draw below 1 does not advance
  // With seed 1 and 10 elements, positions 0 and 2 are swapped first;
  // later steps never touch position 0.
  std::uint32_t again = 1;
  std::vector<int> elements = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  PermutationGenerator(again).shuffle(elements);
  EXPECT_EQ(elements[0], 2);
  std::vector<int> sorted = elements;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A random model over integers in small ranges: a few linear rows and a
// linear objective, kept small enough to enumerate.
void buildRandomModel(PresolveState& s, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  const int n = 3 + pick(3);
  for (int v = 0; v < n; ++v) s.model.addIntVariable(-1, 1 + pick(2));
  const int rows = 2 + pick(3);
  for (int r = 0; r < rows; ++r) {
    LinearExpression e;
    for (int v = 0; v < n; ++v) {
      if (pick(2) == 0) e.terms.push_back({static_cast<std::uint64_t>(v), static_cast<double>(pick(7) - 3)});
    }
    e.constant = pick(5) - 3;
    if (pick(3) == 0) {
      s.model.addLinearEq(e);
    } else {
      s.model.addLinearIneq(e);
    }
  }
  QuadraticExpression objective;
  for (int v = 0; v < n; ++v) objective.linearTerms.push_back({static_cast<std::uint64_t>(v), static_cast<double>(pick(9) - 4)});
  s.model.objective.assign(objective);
  s.model.finalize();
}

double objectiveAt(const FactoredModel& model, const std::vector<double>& point) {
  const CompensatedPair value = model.objective.evaluate(point);
  return value.sum + value.error + model.objective.constant;
}

// The smallest objective over the integer box; +inf when no point is
// feasible; `argmin` receives a best point.
double enumerate(FactoredModel& model, std::vector<double>* argmin) {
  const std::uint64_t n = model.nbVariables;
  std::vector<double> point(n);
  for (std::uint64_t v = 0; v < n; ++v) point[v] = model.domain.lowerBounds[v];
  double best = std::numeric_limits<double>::infinity();
  while (true) {
    if (isFeasiblePoint(model, point, 1e-9)) {
      const double value = objectiveAt(model, point);
      if (value < best) {
        best = value;
        if (argmin != nullptr) *argmin = point;
      }
    }
    std::uint64_t v = 0;
    while (v < n && point[v] >= model.domain.upperBounds[v]) {
      point[v] = model.domain.lowerBounds[v];
      ++v;
    }
    if (v == n) break;
    point[v] += 1.0;
  }
  return best;
}

std::string describe(const FactoredModel& model) {
  std::ostringstream out;
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    out << "x" << v << " in [" << model.domain.lowerBounds[v] << ", " << model.domain.upperBounds[v] << "]\n";
  }
  for (const auto& row : model.linearEqs) out << row.termsToString() << " + " << row.constant << " = 0\n";
  for (const auto& row : model.linearIneqs) out << row.termsToString() << " + " << row.constant << " <= 0\n";
  out << "min" << model.objective.linearTermsToString() << '\n';
  return out.str();
}

// Permuting keeps the optimum; the permuted optimum maps back to a
// feasible original point of the same value; the same seed permutes
// identically.
TEST(ModelPermuterTest, OptimumIsUnchangedAndTheSameSeedPermutesIdentically) {
  int feasible = 0;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    PresolveState original;
    buildRandomModel(original, seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed << '\n' << describe(original.model));
    const double optimum = enumerate(original.model, nullptr);

    std::vector<std::vector<std::uint64_t>> permutations;
    std::vector<std::string> texts;
    for (int run = 0; run < 2; ++run) {
      PresolveState s;
      buildRandomModel(s, seed);
      ModelPermuter permuter(static_cast<std::uint32_t>(seed * 7919));
      permuter.apply(s.start(), 0);
      EXPECT_TRUE(permuter.applied);
      EXPECT_EQ(permuter.reductions, 1u);
      ASSERT_EQ(s.postsolve.size(), 1u);
      const auto* record = dynamic_cast<const VariablesPermuter*>(&s.postsolve[0]);
      ASSERT_NE(record, nullptr);
      permutations.push_back(record->permutation);
      texts.push_back(describe(s.model));
      s.presolver->refreshIndexes();
      std::vector<double> best;
      const double permuted = enumerate(s.model, &best);
      EXPECT_EQ(permuted, optimum) << texts.back();
      if (!std::isfinite(permuted)) continue;
      ++feasible;
      s.postsolve.postsolve(s.model, best);
      EXPECT_TRUE(isFeasiblePoint(original.model, best, 1e-9));
      EXPECT_EQ(objectiveAt(original.model, best), optimum);
    }
    EXPECT_EQ(permutations[0], permutations[1]);
    EXPECT_EQ(texts[0], texts[1]);
  }
  EXPECT_GT(feasible, 20);
}

}  // namespace vorlan::ModelPermuterTest
