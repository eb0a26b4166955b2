/*
 * Draws one random renumbering of the variables and carries the model over to it. The map perm,
 * from old number to new, ties the steps together: the postsolve record, the per-variable vectors,
 * the objective and the constraints must all use the same one, or bounds and terms would refer to
 * different variables. The rows of each kind are then shuffled with further draws from the same
 * generator state, and the indexes built on the old order are invalidated last.
 */
#include "nonlinear/minlp/presolve/cleanup/ModelPermuter.h"

#include <cstddef>
#include <numeric>
#include <utility>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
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

namespace vorlan {

std::uint32_t PermutationGenerator::draw(std::uint32_t count) noexcept {
  if (count <= 1) return 0;
  *state_ = *state_ * 1664525u + 1013904223u;
  // The 64-bit product stays below count * 2^32, so the result is below count: with count 3 and
  // state 2^31 it is 1.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(count) * *state_) >> 32);
}

namespace model_permuter {

// values[perm[i]] = old values[i].
template <class Vector>
void moveEntries(Vector& values, const std::vector<std::uint64_t>& perm) {
  // A vector of another length stays as it is, which also keeps perm's targets in range.
  if (values.size() != perm.size()) return;
  // The copy is needed because writes overtake reads: perm {1, 2, 0} turns {a, b, c} into {c, a,
  // b}, but in place would spread a everywhere.
  const Vector old = values;
  for (std::size_t i = 0; i < perm.size(); ++i) values[perm[i]] = old[i];
}

}  // namespace model_permuter

void ModelPermuter::apply(Presolver& presolver, int) {
  FactoredModel& model = presolver.model;
  PermutationGenerator generator(*state);
  std::vector<std::uint64_t> perm(model.nbVariables);
  std::iota(perm.begin(), perm.end(), std::uint64_t{0});
  generator.shuffle(perm);
  presolver.postsolve.push(std::make_unique<VariablesPermuter>(perm));

  FactoredDomain& domain = model.domain;
  model_permuter::moveEntries(domain.lowerBounds, perm);
  model_permuter::moveEntries(domain.upperBounds, perm);
  model_permuter::moveEntries(domain.integer, perm);
  model_permuter::moveEntries(domain.nonzero, perm);
  model_permuter::moveEntries(model.impliedInteger, perm);
  model_permuter::moveEntries(model.originNodes, perm);
  model_permuter::moveEntries(presolver.determined, perm);

  model.objective.renumberAndSort(perm);
  model.visitConstraintKinds([&perm](auto& constraints) {
    for (auto& constraint : constraints) constraint.permuteVariables(perm);
  });
  model.visitConstraintKinds([&generator](auto& constraints) { generator.shuffle(constraints); });
  // The cached indexes over the old numbering are dropped; the next reader
  // rebuilds them.
  model.binaryRowIndex.reset();
  model.implicationTable.reset();

  // Variable numbers and row positions have both changed, so neither kind of index still holds.
  presolver.objectivePositionsValid = false;
  presolver.relationIndexValid = false;
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  presolver.quadraticEqualityIndexValid = false;
  presolver.quadraticInequalityIndexValid = false;
  applied = true;
  ++reductions;
}

}  // namespace vorlan
