/*
 * Records the relations and rows that a factored model announces in the extractor's lookup tables,
 * so that a result variable can be found again from its operands. Constructing the listener adds
 * it to the model's listener list and destroying it takes it off. Relation callbacks add index
 * entries, while the two row callbacks keep a copy of a row only if it passes the partition test.
 */
#include "nonlinear/factored/extraction/ExtractionListener.h"

#include <algorithm>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

namespace vorlan {

ModelExtractor::ModelListener::ModelListener(FactoredModel& model_, ModelExtractor& extractor_)
    : model(&model_), extractor(&extractor_) {
  // The model stores this object's address, and the destructor uses the model again, so the model
  // must outlive the listener.
  model->listeners.push_back(this);
}

ModelExtractor::ModelListener::~ModelListener() {
  std::erase(model->listeners, static_cast<FactoredModelListener*>(this));
}

// Accepts x1 + x2 + ... - 1 over at least two 0-1 integer variables. Comparisons are exact, so 2
// x1 + 2 x2 - 2 is refused, and bounds are read as they stand when the row arrives.
bool ModelExtractor::ModelListener::isPartitionRow(const SparseLinearFunction& function) const {
  if (function.constant != -1.0 || function.nbTerms < 2) return false;
  const FactoredDomain& domain = model->domain;
  for (std::uint64_t k = 0; k < function.nbTerms; ++k) {
    const std::uint64_t v = function.indices[k];
    if (function.coefficients[k] != 1.0 || !domain.integer[v] || domain.lowerBounds[v] != 0.0 ||
        domain.upperBounds[v] != 1.0) {
      return false;
    }
  }
  return true;
}

void ModelExtractor::ModelListener::onAbsRelation(const AbsRelation& relation) {
  extractor->absIndex.emplace(relation.argument, relation.result);
}

// For x3 * x5 = x9 the entries are (3, 5) to 9, (3, 9) to 5 and (5, 9) to 3. Factors keep the
// relation's order, so (5, 3) is not entered.
void ModelExtractor::ModelListener::onBilinearRelation(const BilinearRelation& relation) {
  extractor->bilinearByOperands.emplace(std::make_pair(relation.factor1, relation.factor2), relation.result);
  extractor->bilinearByFirst.emplace(std::make_pair(relation.factor1, relation.result), relation.factor2);
  extractor->bilinearBySecond.emplace(std::make_pair(relation.factor2, relation.result), relation.factor1);
}

void ModelExtractor::ModelListener::onComparisonRelation(const ComparisonRelation& relation) {
  extractor->comparisonIndex.emplace(RelationKey{relation.argument, relation.kind, relation.threshold},
                                     relation.result);
}

void ModelExtractor::ModelListener::onProductRelation(const ProductRelation& relation) {
  extractor->productByFirst.emplace(relation.argument, std::make_pair(relation.result, relation.constant));
  extractor->productBySecond.emplace(relation.result, std::make_pair(relation.argument, relation.constant));
}

void ModelExtractor::ModelListener::onTrigoRelation(const TrigoRelation& relation) {
  // The key's third field has no role here and is fixed at 0.0.
  extractor->trigoIndex.emplace(RelationKey{relation.argument, relation.kind, 0.0}, relation.result);
}

void ModelExtractor::ModelListener::onUnaryRelation(const UnaryRelation& relation) {
  // The exponent is part of the key, which keeps different powers of one argument apart.
  extractor->unaryIndex.emplace(RelationKey{relation.argument, relation.kind, relation.exponent}, relation.result);
}

void ModelExtractor::ModelListener::onLinearEq(const SparseLinearEq& row) {
  if (isPartitionRow(row)) extractor->partitionEqs.push_back(row);
}

void ModelExtractor::ModelListener::onLinearIneq(const SparseLinearIneq& row) {
  if (isPartitionRow(row)) extractor->partitionIneqs.push_back(row);
}

}  // namespace vorlan
