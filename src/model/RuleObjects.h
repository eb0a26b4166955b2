// Discriminators and checkers shared by many operators.
#pragma once

#include <cstdint>

#include "model/Operator.h"

namespace vorlan {

// Accepts an expression whose lambda operand is a one-argument lambda whose
// body, typed with the iterable operand's element type, has a type in
// `returnTypes`.
class IterableLambdaDiscriminator final : public OperatorDiscriminator {
public:
  IterableLambdaDiscriminator(TypeMask returnTypes, std::uint32_t lambdaOperand = 1, std::uint32_t iterableOperand = 0)
      : returnTypes_(returnTypes), lambdaOperand_(lambdaOperand), iterableOperand_(iterableOperand) {}

  bool test(BModelPropagator& propagator, std::uint32_t expr) const override;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;

private:
  ExprType bodyType(BModelPropagator& propagator, std::uint32_t expr) const;

  TypeMask returnTypes_;
  std::uint32_t lambdaOperand_;
  std::uint32_t iterableOperand_;
};

// Bounds of float, int, interval and optionalInterval decisions: two
// constants, lower bound not above the upper one.
class DecisionBoundsChecker final : public OperatorChecker {
public:
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Domain size of list and set decisions: a constant in [1, 100000000].
class CollectionDomainChecker final : public OperatorChecker {
public:
  static constexpr std::int64_t kMaxDomainSize = 100000000;
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;
};

// Every operand is a list decision (or every one a set decision) and all
// have the same domain size.
class SameDomainChecker final : public OperatorChecker {
public:
  explicit SameDomainChecker(std::int32_t collectionOperator) : collectionOperator_(collectionOperator) {}
  void check(BModelPropagator& propagator, std::uint32_t expr) const override;

private:
  std::int32_t collectionOperator_;
};

}  // namespace vorlan
