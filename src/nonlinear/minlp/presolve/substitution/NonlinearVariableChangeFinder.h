// Presolve action "NCHG": variables that occur in exactly one relation of a
// factored model, in no row and not in the objective are pivoted out.
//
// Such a variable v only ties the other variables of its relation to the
// values v may take. The relation first propagates its bounds both ways;
// when v's bounds then no longer restrict the other variables (every value
// they may take gives v a value within its bounds), the relation is deleted
// and a postsolve record computes v back from them: y = f(x) forward, or x
// from y by the inverse of f (the record's `inverted` flag). An integer v
// is pivoted out only when the recomputed value is integral.
//
// Reductions: one per pivoted variable (and one per product x y = 0 whose
// other factor is fixed to 0), kept in "minlp.presolve.nchg".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class AbsRelation;
class BilinearRelation;
class ComparisonRelation;
class FactoredModel;
class MaxRelation;
class MinRelation;
class OddPowerRelation;
class PiecewiseRelation;
class ProductRelation;
class TrigoRelation;
class UnaryRelation;

class NonlinearVariableChangeFinder final : public PresolveAction {
public:
  NonlinearVariableChangeFinder() : PresolveAction("NCHG") {}
  std::unique_ptr<PresolveAction> clone() const override {
    return std::make_unique<NonlinearVariableChangeFinder>(*this);
  }
  void apply(Presolver& presolver, int unused) override;
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;

  // Whether v occurs in one relation and nowhere else.
  bool isCandidate(const FactoredModel& model, std::uint64_t v) const;

  // One step per relation kind; each returns whether v was pivoted out.
  bool pivotAbs(Presolver& presolver, AbsRelation& relation, std::uint64_t v);
  bool pivotTrigo(Presolver& presolver, TrigoRelation& relation, std::uint64_t v);
  bool pivotUnary(Presolver& presolver, UnaryRelation& relation, std::uint64_t v);
  bool pivotOddPower(Presolver& presolver, OddPowerRelation& relation, std::uint64_t v);
  bool pivotProduct(Presolver& presolver, ProductRelation& relation, std::uint64_t v);
  bool pivotBilinear(Presolver& presolver, BilinearRelation& relation, std::uint64_t v);
  bool pivotComparison(Presolver& presolver, ComparisonRelation& relation, std::uint64_t v);
  bool pivotMin(Presolver& presolver, MinRelation& relation, std::uint64_t v);
  bool pivotMax(Presolver& presolver, MaxRelation& relation, std::uint64_t v);
  bool pivotPiecewise(Presolver& presolver, PiecewiseRelation& relation, std::uint64_t v);

  std::uint64_t current = 0;  // the variable being examined

private:
  // The common end of a pivot: v is computed by the postsolve now.
  void markPivoted(Presolver& presolver, std::uint64_t v);
  // v integer and not implied integer: `other` loses its implied-integer
  // mark, which may have come through v.
  static void clearImpliedThrough(FactoredModel& model, std::uint64_t v, std::uint64_t other);
  // Pivots out v, the result of the minimum or maximum `relation` (`pick`
  // folding two values into the extremum), recorded as a `Pivot`.
  template <class Pivot, class Relation, class Pick>
  bool pivotExtremum(Presolver& presolver, Relation& relation, std::uint64_t v, Pick pick);

  std::vector<bool> inObjective_;
};

}  // namespace vorlan
