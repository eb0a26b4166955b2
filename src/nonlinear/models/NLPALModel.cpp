/*
 * Lays out the augmented-Lagrangian records of a model and applies the rules by which a linear
 * system is chosen for its Newton steps. Whether bounds are rows must be settled before
 * initRecords, which sizes the record list by it, and the records must exist before
 * analyzeStructure, which takes the dimension of the extended system from their number. The three
 * preference tests then work on the stored counts alone.
 */
#include "nonlinear/models/NLPALModel.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"

namespace vorlan {

void NLPALModel::initRecords() {
  const double tolerance = params_->epsilonFeas;
  const double boundTolerance = params_->epsilonFeasBnd;
  const std::int32_t mE = nbEqualities();
  const std::int32_t mI = nbInequalities();
  const std::int32_t n = nbVariables();
  records_.reserve(records_.size() + static_cast<std::size_t>(mE) + static_cast<std::size_t>(mI) +
                   (boundsAsRows_ ? 2 * static_cast<std::size_t>(n) : 0));
  AlConstraintRecord row;
  row.active = true;
  row.tolerance = tolerance;
  for (std::int32_t i = 0; i < mE; ++i) records_.push_back(row);
  // The one template record changes kind between the two loops, so the equalities must be appended
  // first; the bound records later copy it as an active inequality.
  row.isInequality = true;
  for (std::int32_t i = 0; i < mI; ++i) records_.push_back(row);
  if (!boundsAsRows_) return;
  // lower_j - x_j <= 0 and x_j - upper_j <= 0 for every variable j.
  AlConstraintRecord bound = row;
  bound.dropCurvatureAtZero = true;
  bound.tolerance = boundTolerance;
  for (std::int32_t j = 0; j < 2 * n; ++j) records_.push_back(bound);
}

void NLPALModel::analyzeStructure() {
  constexpr std::int64_t kNotBuilt = kAlNoHessianSize;
  const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int32_t>(nbVariables(), 0));
  hessianTriangle_ = static_cast<double>(n * (n + 1) / 2);
  // 1000 variables give 0.23 * 3 - 0.43 = 0.26. Up to 74 variables the limit is 0, and the size
  // rules then cannot choose the sparse system.
  densityLimit_ = std::max(0.0, 0.23 * std::log10(static_cast<double>(n)) - 0.43);
  implicitTerms_ = hessianSizeWithLinear();
  explicitTerms_ = hessianSize();
  augmentedSizeEstimate_ = extendedHessianSize();
  const std::int32_t type = params_->alHessianType;
  const bool buildKkt =
      boundsAsRows_ &&
      (type == 4 || (type == 0 && augmentedSizeEstimate_ <= 20000000 && kktNonzeros_ <= 2000000));
  if (buildKkt) {
    SparsityPattern kkt(n + static_cast<std::uint64_t>(records_.size()));
    extendedHessianPattern(&kkt);
    kkt.finalize();
    kktNonzeros_ = static_cast<std::int64_t>(kkt.nbEntries());
  } else {
    // The sentinel, about 4.29e9, makes an unbuilt pattern count as a very large one in the
    // comparisons that follow.
    kktNonzeros_ = kNotBuilt;
  }
  // The test reads the density limit, the term count and kktNonzeros_, so all three must be set
  // before it.
  if (prefersSparseNormalSystem()) {
    SparsityPattern pattern(n);
    hessianPattern(&pattern);
    pattern.finalize();
    hessianNonzeros_ = static_cast<std::int64_t>(pattern.nbEntries());
  } else {
    hessianNonzeros_ = kNotBuilt;
  }
  const double rows = static_cast<double>(nbEqualities()) + static_cast<double>(nbInequalities());
  hessianDensity_ = hessianTriangle_ > 0.0
                        ? std::min(1.0, static_cast<double>(hessianNonzeros_) / hessianTriangle_)
                        : 1.0;
  const double kktSize = hessianTriangle_ + static_cast<double>(n) * rows;
  kktDensity_ = kktSize > 0.0 ? std::min(1.0, static_cast<double>(kktNonzeros_) / kktSize) : 1.0;
}

bool NLPALModel::prefersDenseNormalSystem() const {
  const std::int32_t type = params_->alHessianType;
  if (type == 1) return true;
  if (type != 0) return false;
  // Under type 0 this density test is the exact opposite of the sparse one, so the two systems are
  // never both preferred.
  const double nonzeros = static_cast<double>(hessianNonzeros_);
  return nbVariables() <= 4000 && nonzeros >= densityLimit_ * hessianTriangle_ &&
         10.0 * static_cast<double>(kktNonzeros_) >= hessianTriangle_;
}

bool NLPALModel::prefersSparseNormalSystem() const {
  const std::int32_t type = params_->alHessianType;
  if (type == 2) return true;
  if (type != 0) return false;
  const double nonzeros = static_cast<double>(hessianNonzeros_);
  return explicitTerms_ <= 20000000 && densityLimit_ * hessianTriangle_ > nonzeros &&
         1.93 * static_cast<double>(kktNonzeros_) >= nonzeros;
}

bool NLPALModel::prefersAugmentedSystem() const {
  const std::int32_t type = params_->alHessianType;
  // Without bound rows even a forced type 4 is refused, and then none of the three tests holds.
  if (!boundsAsRows_) return false;
  if (type == 4) return true;
  if (type != 0) return false;
  return augmentedSizeEstimate_ <= 20000000 && kktNonzeros_ <= 2000000;
}

}  // namespace vorlan
