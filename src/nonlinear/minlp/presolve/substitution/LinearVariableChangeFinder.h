// The linear variable change finder (code "AFFI"): two-term linear
// equalities l xt + m xo + k = 0 replace one of their variables by an
// affine function of the other, xo = (-l / m) xt - k / m.
//
// The substitutions of one run are collected into a table (one entry per
// variable, the identity for the variables kept), chains are composed so
// that every entry is expressed through a kept variable, each substituted
// variable's bounds move onto the variable it is expressed through, and
// the objective, every row and the comparison relations are rewritten. The
// equalities used are deleted and one PivotTwoVars record holds the whole
// table.
//
// A variable is substituted only when it occurs in relations as the
// compared variable of comparisons at most; an integer variable only by an
// integer variable with an integral scale and offset. The divisor must
// pass the shared pivot rules and the scale lie in [1e-6, 1e6]. A
// substitution whose chain of sources leads back to the substituted
// variable is refused, so the table stays acyclic. An integer variable's
// substitution must keep its rows' integer terms exact: its largest
// coefficient times the offset and the source's reach stay below 2^53.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class ComparisonRelation;

class LinearVariableChangeFinder final : public PresolveAction {
public:
  // x[target] = scale * x[source] + offset; lower and upper are the bounds
  // of target after the bound transfer.
  struct SubstitutionEntry {
    std::uint32_t target = 2147483647;
    std::uint32_t source = 2147483647;
    double scale = 0.0;
    double offset = 0.0;
    double lower = 0.0;
    double upper = 0.0;

    bool isIdentity() const noexcept { return target == source && target < 2147483647 && scale == 1.0 && offset == 0.0; }
  };

  LinearVariableChangeFinder() : PresolveAction("AFFI") {}
  std::unique_ptr<PresolveAction> clone() const override {
    return std::make_unique<LinearVariableChangeFinder>(*this);
  }
  // Reductions: one per substitution, plus one per comparison that became
  // a comparison of its boolean with itself.
  void apply(Presolver& presolver, int unused) override;
  // Adds the reductions to npiv2.
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;

  std::vector<SubstitutionEntry> table;
  std::vector<SubstitutionEntry> applied;  // the non-identity entries of the last run
  std::vector<bool> pinned;
  // The variables of a quadratic term of the objective or of a row.
  std::vector<bool> quadratic_;
  // The largest magnitude of each variable's coefficients in the rows and
  // the objective.
  std::vector<double> largestCoefficient_;

private:
  void findSubstitutions(Presolver& presolver);
  // Whether x[variable] may be replaced by scale * x[partner] + offset.
  bool canReplace(const Presolver& presolver, std::uint64_t variable, std::uint64_t partner, double scale,
                  double offset, double divisor, double rowMax) const;
  // Whether the comparisons of an integer x[variable] at integral
  // thresholds map onto integral thresholds of the source exactly (see the
  // definition).
  static bool mapsIntegerComparisons(const Presolver& presolver, std::uint64_t variable, double scale,
                                     double offset);
  // Whether replacing x[variable] keeps its quadratic terms at their
  // magnitude (see the definition).
  bool keepsQuadraticResolution(const Presolver& presolver, std::uint64_t variable, std::uint64_t partner,
                                double scale, double offset) const;
  // Whether x[variable] is the compared variable of a comparison relation.
  static bool comparesVariable(const Presolver& presolver, std::uint64_t variable);
  // Whether the comparisons of x[variable] keep their tolerance band when
  // rewritten over x = scale * source + offset (see the definition).
  static bool keepsComparisonBands(const Presolver& presolver, std::uint64_t variable, double scale, double offset);
  void composeChains(const Presolver& presolver);
  void transferBounds(Presolver& presolver);
  void rewriteComparisons(Presolver& presolver);
  // The threshold over an integer source of a comparison of a continuous
  // argument, from the argument's tolerance band (see the definition).
  static void settleIntegerThreshold(ComparisonRelation& relation, double oldThreshold, const SubstitutionEntry& e);
};

}  // namespace vorlan
