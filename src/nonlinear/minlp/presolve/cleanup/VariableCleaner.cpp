// The variable cleaner: one pass over the variables decides which are
// still used; the kept ones move down to dense indices, taking their
// bounds and flags along, and every constraint is renamed through one map.
#include "nonlinear/minlp/presolve/cleanup/VariableCleaner.h"

#include <cmath>
#include <utility>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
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

namespace vorlan {

// For example, [0, 1] gives 1 and [0.2, 0.8] gives 0.2, since the rounded midpoint 1 lies outside.
// An infinite end makes m infinite or NaN, so [3, inf) gives 3 and an interval unbounded on both
// sides gives 0.
double pickValueInInterval(double lower, double upper) noexcept {
  if (lower == upper) return lower;
  const double m = (lower + upper) / 2;
  if (std::isfinite(m)) {
    // Halves round up, and the extra 1e-6 lets a midpoint a hair below a half, such as 2.4999999,
    // still go to 3.
    const double r = std::floor(m + 0.5 + 1e-6);
    if (lower <= r && r <= upper) return r;
  }
  if (lower >= 0) return lower;
  if (upper <= 0) return upper;
  return 0.0;
}

void renumberModelVariables(FactoredModel& model, const std::vector<std::uint64_t>& map) {
  model.visitConstraintKinds([&map](auto& constraints) {
    for (auto& c : constraints) c.renumberVariables(map);
  });
}

namespace {
namespace variable_cleaner {

// Moves entry kept[i] of a per-variable vector to i and cuts it to the
// kept count.
template <class Vector>
void compact(Vector& values, const std::vector<std::uint64_t>& kept) {
  // Copying in place works because kept is strictly increasing: kept[i] >= i, so no entry is
  // overwritten before it is read.
  for (std::size_t i = 0; i < kept.size(); ++i) values[i] = values[kept[i]];
  values.resize(kept.size());
}

}  // namespace variable_cleaner
}  // namespace

void VariableCleaner::apply(Presolver& presolver, int) {
  using variable_cleaner::compact;
  FactoredModel& model = presolver.model;
  presolver.refreshIndexes();
  const std::uint64_t n = model.nbVariables;
  std::vector<std::uint64_t> map(n);
  std::vector<std::uint64_t> kept;
  std::vector<std::uint64_t> fixed;
  std::vector<double> values;
  for (std::uint64_t a = 0; a < n; ++a) {
    if (presolver.isVariableUnused(a)) {
      // A variable whose bit is set gets its value from an earlier record, so it is removed
      // without a fixed value but still counts as a reduction.
      if (a >= presolver.determined.size() || !presolver.determined[a]) {
        fixed.push_back(a);
        // The value is taken from the bounds under the old index, which the compaction below
        // overwrites.
        values.push_back(pickValueInInterval(model.domain.lowerBounds[a], model.domain.upperBounds[a]));
      }
      if (a < presolver.determined.size()) presolver.determined[a] = true;
      map[a] = kRemovedVariable;
      ++reductions;
    } else {
      map[a] = kept.size();
      kept.push_back(a);
    }
  }
  if (kept.size() == n) return;

  if (!fixed.empty()) presolver.postsolve.push(std::make_unique<VariablesFixer>(fixed, values));
  // Only trailing variables removed: every kept variable keeps its index.
  const bool identity = kept.empty() || kept.back() == kept.size() - 1;
  // kept is increasing, so its last entry tells whether it is a prefix: of 5 variables, {0, 1, 2}
  // ends in 2 = 3 - 1 and an empty list is passed, while {0, 2, 4} ends in 4 and is passed whole.
  presolver.postsolve.push(std::make_unique<VariablesReorderer>(
      identity ? std::vector<std::uint64_t>{} : kept, identity, n, kept.size()));

  // These indexes are keyed by the old numbers; clearing the flags marks them stale until the
  // refresh at the end.
  presolver.objectivePositionsValid = false;
  presolver.relationIndexValid = false;
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  presolver.quadraticEqualityIndexValid = false;
  presolver.quadraticInequalityIndexValid = false;

  model.objective.renumber(map);
  renumberModelVariables(model, map);
  model.binaryRowIndex.reset();
  model.implicationTable.reset();

  FactoredDomain& domain = model.domain;
  compact(domain.lowerBounds, kept);
  compact(domain.upperBounds, kept);
  compact(domain.integer, kept);
  compact(domain.nonzero, kept);
  compact(model.impliedInteger, kept);
  compact(model.originNodes, kept);
  model.nbVariables = kept.size();

  model.resetSearchStructures();
  model.detectImpliedIntegers();
  model.countVariableKinds();
  // The size is rebuilt from zero. With 4 variables and an objective of 1 quadratic and 2 linear
  // terms, the last sum adds 12 + 1 + 2 + 1 = 16 to the constraints' share.
  model.size = 0;
  model.addConstraintSizes();
  model.size += 3 * model.nbVariables + model.objective.nbQuadratic + model.objective.nbLinear + 1;

  presolver.refreshIndexes();
  // The old bits were indexed by the old numbering, so they are dropped rather than compacted.
  presolver.determined.assign(model.nbVariables, false);
}

}  // namespace vorlan
