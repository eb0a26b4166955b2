// The extractor's listener on the model it builds. Every notified relation
// the model appends while the extraction runs has its key recorded in one
// of the extractor's relation indexes (insert-unique: an equal later
// relation is not indexed), so that the get-or-create operations reuse it
// instead of creating an equal one. Every linear row passes by it too;
// the rows that say
// that exactly one (equality) or at most one (inequality) of a set of
// binaries is 1 are copied into the extractor, whose logical and array
// rules reuse them instead of adding rows and variables of their own. The
// listener sees every notified addition, whether a rule or the model made
// it.
#pragma once

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/FactoredModelListener.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"

namespace vorlan {

class SparseLinearFunction;

class ModelExtractor::ModelListener final : public FactoredModelListener {
public:
  // Appends the listener to the model's listeners.
  ModelListener(FactoredModel& model, ModelExtractor& extractor);
  // Removes every occurrence of the listener from the model's listeners,
  // keeping the order of the others.
  ~ModelListener() override;
  ModelListener(const ModelListener&) = delete;
  ModelListener& operator=(const ModelListener&) = delete;

  void onAbsRelation(const AbsRelation& relation) override;
  void onBilinearRelation(const BilinearRelation& relation) override;
  void onComparisonRelation(const ComparisonRelation& relation) override;
  void onLinearEq(const SparseLinearEq& row) override;
  void onLinearIneq(const SparseLinearIneq& row) override;
  void onProductRelation(const ProductRelation& relation) override;
  void onTrigoRelation(const TrigoRelation& relation) override;
  void onUnaryRelation(const UnaryRelation& relation) override;

  // Whether the row terms + constant (= 0 or <= 0) says that exactly one,
  // or at most one, of its variables is 1: constant exactly -1, at least
  // two terms, every coefficient exactly 1 on an integer variable with
  // bounds exactly [0, 1] in the model's domain. Stops at the first
  // failing term.
  bool isPartitionRow(const SparseLinearFunction& function) const;

  FactoredModel* model;
  ModelExtractor* extractor;
};

}  // namespace vorlan
