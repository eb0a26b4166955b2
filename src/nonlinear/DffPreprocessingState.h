// What a nonlinear engine keeps of its private preprocessing: the map from
// model expressions to presolve (and DFF) nodes, the values presolve fixed,
// the collection decisions it removed and the objective bounds it found.
// Both nonlinear environments fill it from their own preprocessor once it
// has run; before that the bounds are infinite and the model is feasible.
#pragma once

#include <cstdint>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "presolve/Preprocessor.h"

namespace vorlan {

class BModel;

class DffPreprocessingState {
public:
  explicit DffPreprocessingState(const BModel& model) : dualBounds_(model) {
    dualBounds_.resetToInfinity();
    dualBounds_.setInfeasibility(0);
  }

  // Takes over what `preprocessor` (which has run) exports.
  void capture(const Preprocessor& preprocessor) {
    preprocessor.exportNodeMap(nodeMap_);
    preprocessor.expandScalarValues(preprocessor.fixedScalarValues(), fixedScalarValues_);
    removedCollections_ = preprocessor.removedCollectionDecisions();
    preprocessor.expandWideValues(preprocessor.fixedIntervalValues(), fixedIntervalValues_);
    preprocessor.exportBounds(dualBounds_);
  }
  // Takes over only the objective bounds (a model the engine refuses).
  void captureBounds(const Preprocessor& preprocessor) { preprocessor.exportBounds(dualBounds_); }
  // Takes over the objective bounds already exported from `preprocessor`.
  void takeBounds(const BDualBounds& bounds) { dualBounds_ = bounds; }
  // Takes over everything but the objective bounds.
  void captureMaps(const Preprocessor& preprocessor) {
    preprocessor.exportNodeMap(nodeMap_);
    preprocessor.expandScalarValues(preprocessor.fixedScalarValues(), fixedScalarValues_);
    removedCollections_ = preprocessor.removedCollectionDecisions();
    preprocessor.expandWideValues(preprocessor.fixedIntervalValues(), fixedIntervalValues_);
  }

  const BDualBounds& dualBounds() const noexcept { return dualBounds_; }
  // The presolve node (and DFF node) of each model expression; -1 for none.
  const std::vector<std::uint32_t>& nodeMap() const noexcept { return nodeMap_; }
  const std::vector<FixedScalarValue>& fixedScalarValues() const noexcept { return fixedScalarValues_; }
  const std::vector<std::uint32_t>& removedCollections() const noexcept { return removedCollections_; }
  const std::vector<FixedIntervalValue>& fixedIntervalValues() const noexcept { return fixedIntervalValues_; }

private:
  BDualBounds dualBounds_;
  std::vector<std::uint32_t> nodeMap_;
  std::vector<FixedScalarValue> fixedScalarValues_;
  std::vector<std::uint32_t> removedCollections_;
  std::vector<FixedIntervalValue> fixedIntervalValues_;
};

}  // namespace vorlan
