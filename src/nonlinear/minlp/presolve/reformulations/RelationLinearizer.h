// The relation linearizer (code "RLIN"): replaces relations of the factored
// model by linear rows, so that a model whose only nonlinearity lies in
// such relations becomes a mixed-integer linear model.
//
// Binary mode rewrites only what holds exactly because an operand is
// binary (a function of a binary argument is the line through its two
// values; a product with binary factors is a complementarity or a
// McCormick envelope that is exact). Full mode adds the big-M forms that
// create binaries: min and max selectors, the sign of an abs argument, the
// sides of a comparison, and bilinear products with one binary factor.
//
// A rewritten relation is deleted (its variable fields set to
// kDeletedIndex) and counts one reduction. Every big-M constant is a
// difference of bounds of magnitude at most 1e9; a rule that would need a
// larger (or infinite) bound leaves its relation in place. New binaries that no other variable
// determines get a SolutionModifier record computing their values from a
// start point carried forward.
//
// The pass expects a compacted model: it does not skip deleted relations.
#pragma once

#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class AbsRelation;
class BilinearRelation;
class ComparisonRelation;
class MaxRelation;
class MinRelation;
class OddPowerRelation;
class ProductRelation;
class TrigoRelation;
class UnaryRelation;

class RelationLinearizer final : public PresolveAction {
public:
  // full: every rule; otherwise only the exact rewrites of binary operands.
  explicit RelationLinearizer(bool full) : PresolveAction("RLIN"), full(full) {}

  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<RelationLinearizer>(*this); }
  // One pass over the relations through FactoredModel::visitRelations.
  void apply(Presolver& presolver, int unused) override;
  // Adds the reductions to "minlp.presolve.nlin".
  void reportStatistics(MinlpStatistics::Presolve& statistics) override;

  // The per-kind rules; each deletes and counts the relation it rewrites.
  void visit(Presolver& presolver, MinRelation& relation);
  void visit(Presolver& presolver, MaxRelation& relation);
  void visit(Presolver& presolver, ComparisonRelation& relation);
  void visit(Presolver& presolver, AbsRelation& relation);
  void visit(Presolver& presolver, UnaryRelation& relation);
  void visit(Presolver& presolver, TrigoRelation& relation);
  void visit(Presolver& presolver, OddPowerRelation& relation);
  void visit(Presolver& presolver, ProductRelation& relation);
  void visit(Presolver& presolver, BilinearRelation& relation);

  bool full;

private:
  // The comparison of an integer operand against the integers it accepts.
  void linearizeIntegerComparison(Presolver& presolver, ComparisonRelation& relation);
  void linearizeContinuousComparison(Presolver& presolver, ComparisonRelation& relation);
};

// The separation gap of a continuous comparison against v: the smallest
// offset beyond which a value no longer compares equal to v at tolerance
// 1e-6, rounded outward.
double separationGap(double v) noexcept;

}  // namespace vorlan
