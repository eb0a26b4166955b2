// The common base of the rows of the convex relaxation: convex constraints
// g(x) <= 0 that stand in for the nonconvex relations and quadratic rows of
// the factored model (odd-power and product relaxations, the quadratic
// relaxation, the two- and three-variable linear rows).
//
// The relaxation solvers reach these rows through the constraint interface
// like the model's own rows. A relaxation is not part of the model: it
// takes no part in renumbering, substitution, presolve reasoning, lock
// counting or the writing of linear relaxation rows, and books no
// violation unless its class says so. Every such operation does nothing
// here and every such query answers false.
//
// FactoredConstraint is a virtual base, so that a class that also derives
// from BinaryConstraint holds one constraint interface.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"

namespace vorlan {

class RelaxationConstraint : public virtual FactoredConstraint {
public:
  void renumberVariables(const std::vector<std::uint64_t>&) override {}
  void permuteVariables(const std::vector<std::uint64_t>&) override {}
  void mergeVariables(const std::vector<std::uint64_t>&, double) override {}
  void substituteVariables(const std::vector<VariableSubstitution>&, double) override {}

  bool isMilpRepresentable(const FactoredDomain&) const override { return false; }
  bool isMonotone(const FactoredDomain&) const override { return false; }

  void normalize(const FactoredDomain&) override {}
  void computeValue(std::vector<double>&, std::uint64_t, const FactoredDomain&) override {}
  void inferIntegrality(FactoredDomain&) override {}
  void propagateSigns(FactoredDomain&) override {}
  void tightenBounds(FactoredDomain&) override {}
  void propagateLocks(DirectionTracker&, std::uint8_t) override {}

  void reserveRelaxation(RelaxationRowLists&, const FactoredDomain&) override {}
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  void addBoundRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}

  void recordViolation(BranchingStatistics&, const std::vector<double>&) const override {}

protected:
  RelaxationConstraint() = default;
  RelaxationConstraint(const RelaxationConstraint&) = default;
  RelaxationConstraint(RelaxationConstraint&&) = default;
  RelaxationConstraint& operator=(const RelaxationConstraint&) = default;
  RelaxationConstraint& operator=(RelaxationConstraint&&) = default;
};

}  // namespace vorlan
