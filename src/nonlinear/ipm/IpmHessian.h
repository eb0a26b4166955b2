// The Hessian of the Lagrangian as the interior-point engine sees it: an
// interface for the products the solve methods need, the entries the KKT
// assembly appends, and the KKT system matching the representation.
// IpmHessianMatrix is the exact sparse Hessian refilled by the model at
// every evaluation.
#pragma once

#include <cstdint>
#include <memory>

#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

class IpmAbstractKKTSystem;

class IpmAbstractHessian {
public:
  IpmAbstractHessian() = default;
  IpmAbstractHessian(const IpmAbstractHessian&) = delete;
  IpmAbstractHessian& operator=(const IpmAbstractHessian&) = delete;
  virtual ~IpmAbstractHessian();

  // r = H v. v and r hold at least n entries; a null r leaves everything
  // untouched.
  virtual void multiply(const double* v, double* r) const = 0;
  // v^T H v.
  virtual double quadraticForm(const double* v) const = 0;
  // Appends the Hessian's one-triangle entries to the target in storage
  // order; a null target is ignored.
  virtual void appendTo(SparseTripletMatrix* target) const = 0;
  // Stored entries, duplicates included.
  virtual std::int64_t nonZeros() const = 0;
  // A new KKT system for this Hessian; the system may keep a reference to
  // the Hessian, which must outlive it.
  virtual std::unique_ptr<IpmAbstractKKTSystem> createKKTSystem() = 0;
};

// The exact Hessian: one triangle as triplets (an off-diagonal entry stands
// for itself and its mirror; repeated positions act as their sum).
class IpmHessianMatrix final : public IpmAbstractHessian {
public:
  // An empty n x n matrix.
  explicit IpmHessianMatrix(std::int64_t order);

  std::int64_t order() const noexcept { return order_; }
  // The model empties and refills these at every evaluation.
  SparseTripletMatrix& entries() noexcept { return entries_; }
  const SparseTripletMatrix& entries() const noexcept { return entries_; }

  // Zeroes the first nbRows entries of r, then adds every entry (and its
  // mirror off the diagonal) in storage order.
  void multiply(const double* v, double* r) const override;
  double quadraticForm(const double* v) const override;
  void appendTo(SparseTripletMatrix* target) const override;
  std::int64_t nonZeros() const override;
  // An IpmAugmentedSystem with a fresh linear solver.
  std::unique_ptr<IpmAbstractKKTSystem> createKKTSystem() override;

private:
  std::int64_t order_;
  SparseTripletMatrix entries_;
};

}  // namespace vorlan
