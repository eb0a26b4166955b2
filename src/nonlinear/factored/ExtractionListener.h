// The extractor's listener on the model it builds. Every linear row the
// model appends while the extraction runs passes by it; the rows that say
// that exactly one (equality) or at most one (inequality) of a set of
// binaries is 1 are copied into the extractor, whose logical and array
// rules reuse them instead of adding rows and variables of their own. The
// listener sees every notified addition, whether a rule or the model made
// it.
#pragma once

#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/factored/FactoredModelListener.h"
#include "nonlinear/factored/ModelExtractor.h"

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

  void onLinearEq(const SparseLinearEq& row) override;
  void onLinearIneq(const SparseLinearIneq& row) override;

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
