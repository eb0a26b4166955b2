// The rewrites of the cost terms written over a permutation list into
// weighted sums of its arc variables.
//
// With n values, x the arcs of the permutation (index n the depot) and r
// its return arcs (PermutationVariables.h), each term node is rewritten in
// place, keeping its node index and its parents:
//   distance term, matrix D:    sum over i != j of D[i][j] x[i][j]
//   return-arc term, matrix R:  sum over i != j of R[i][j] r[i][j]
//   to-depot term, values v:    sum over i of v[i] x[i][n]
//   from-depot term, values v:  sum over i of v[i] x[n][i]
// The operands are added row by row, columns ascending; a zero weight adds
// nothing, so a term whose data is all zero becomes an empty sum (the
// constant 0). The diagonal of a matrix is never read. After the last term
// of its vector, each reformulator hands back, in collection order, the
// former operands of its terms (with what lies below them) that nothing
// uses any more.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/PermutationDetection.h"
#include "presolve/routing/PermutationVariables.h"

namespace vorlan {

// Rewrites `node` in place into `type` (sub value type `subValueType`) over
// `operands`: the node loses its operands and its folded constant (with
// `keepConstant`, the constant of a kind that has one stays and a kind
// without one leaves 0), then
// receives the operands in order, each with its coefficient when
// `coefficients` is not empty (it then has one per operand, and an operand
// whose coefficient is 0 is skipped with it). A domain holding more than
// the former operands implied is carried over, and the restriction marks
// are finalised from the ones the node had. Runs under downward rounding;
// traced on channel "pp" from level 7 ("Resetting " before, "       to "
// after).
void rewritePermutationTerm(PNode node, NodeKind type, SubValueType subValueType, std::span<const PNode> operands,
                            std::span<const double> coefficients, bool keepConstant = false);

// The shared run of the four rewrites: the terms of one vector of the match,
// each rewritten over the arcs `arcOf` names.
class PermutationArcCostReformulator : public Reformulator {
public:
  using Reformulator::Reformulator;

  // Rewrites every term the reformulator reads and appends to `out` the
  // nodes the rewrites left unused. Errors of the graph operations
  // propagate.
  void run(std::vector<PNode>& out, const PermutationMatch& match, const PermutationVariables& variables);

protected:
  // The terms read.
  virtual const std::vector<PermutationTerm>& terms(const PermutationMatch& match) const = 0;
  // Appends the weighted arcs of one term, in the order of the table.
  virtual void weightedArcs(const PermutationTerm& term, const PermutationVariables& variables, std::uint32_t n,
                            std::vector<PNode>& operands, std::vector<double>& coefficients) const = 0;
};

class PermutationDistanceReformulator final : public PermutationArcCostReformulator {
public:
  using PermutationArcCostReformulator::PermutationArcCostReformulator;
  std::string name() const override { return "PermutationDistanceReformulator"; }

protected:
  const std::vector<PermutationTerm>& terms(const PermutationMatch& match) const override {
    return match.distanceTerms;
  }
  void weightedArcs(const PermutationTerm& term, const PermutationVariables& variables, std::uint32_t n,
                    std::vector<PNode>& operands, std::vector<double>& coefficients) const override;
};

class PermutationReturnArcReformulator final : public PermutationArcCostReformulator {
public:
  using PermutationArcCostReformulator::PermutationArcCostReformulator;
  std::string name() const override { return "PermutationReturnArcReformulator"; }

protected:
  const std::vector<PermutationTerm>& terms(const PermutationMatch& match) const override {
    return match.returnArcTerms;
  }
  void weightedArcs(const PermutationTerm& term, const PermutationVariables& variables, std::uint32_t n,
                    std::vector<PNode>& operands, std::vector<double>& coefficients) const override;
};

class PermutationToDepotDistanceReformulator final : public PermutationArcCostReformulator {
public:
  using PermutationArcCostReformulator::PermutationArcCostReformulator;
  std::string name() const override { return "PermutationToDepotDistanceReformulator"; }

protected:
  const std::vector<PermutationTerm>& terms(const PermutationMatch& match) const override {
    return match.toDepotTerms;
  }
  void weightedArcs(const PermutationTerm& term, const PermutationVariables& variables, std::uint32_t n,
                    std::vector<PNode>& operands, std::vector<double>& coefficients) const override;
};

class PermutationFromDepotDistanceReformulator final : public PermutationArcCostReformulator {
public:
  using PermutationArcCostReformulator::PermutationArcCostReformulator;
  std::string name() const override { return "PermutationFromDepotDistanceReformulator"; }

protected:
  const std::vector<PermutationTerm>& terms(const PermutationMatch& match) const override {
    return match.fromDepotTerms;
  }
  void weightedArcs(const PermutationTerm& term, const PermutationVariables& variables, std::uint32_t n,
                    std::vector<PNode>& operands, std::vector<double>& coefficients) const override;
};

}  // namespace vorlan
