// The cached linear indexes built on first use, and the test whether the
// model is exactly a mixed-integer linear program: linear rows plus the
// relations a MIP states exactly with binaries and big-M rows (min, max,
// abs, comparison, and products with a binary factor).
#include <cstdint>
#include <memory>
#include <utility>

#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/model/FactoredModel.h"

namespace vorlan {

void FactoredModel::ensureLinearIndex() {
  if (binaryRowIndex) return;
  std::unique_ptr<BinaryRowIndex> built = buildLinearIndex();
  binaryRowIndex = std::move(built);
}

void FactoredModel::ensureImpliedBoundIndex() {
  if (implicationTable) return;
  std::unique_ptr<ImplicationTable> built = buildImplicationTable();
  implicationTable = std::move(built);
}

bool FactoredModel::isMipRepresentable() const {
  if (objective.nbQuadratic > 0) return false;
  return relationsAreMipRepresentable();
}

bool FactoredModel::relationsAreMipRepresentable() const {
  if (!piecewiseRelations.empty() || !unaryRelations.empty() || !trigoRelations.empty() ||
      !oddPowerRelations.empty() || !productRelations.empty() || !quadraticEqs.empty() || !quadraticIneqs.empty()) {
    return false;
  }
  for (const BilinearRelation& r : bilinearRelations) {
    const bool binaryFactor = (r.factor1 < nbVariables && isBinary(r.factor1)) ||
                              (r.factor2 < nbVariables && isBinary(r.factor2));
    if (!binaryFactor) return false;
  }
  return true;
}

}  // namespace vorlan
